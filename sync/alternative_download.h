#pragma once
// The fetch through the browser engine, which lives in a layer above this
// one: that layer installs it at start, and GetDocumentFromURL calls it for
// the alternative way.
#include <string>

#include "store/proxy_settings.h"

namespace qm {

// Loads the URL in the engine and writes the page as the engine holds it,
// scripts removed; true when the file was written. Any thread.
using TAlternativeDownload = bool (*)(const std::string& url, const std::string& targetPath,
                                      const TProxyServerInfo& proxy);

// Installs the fetch (null removes it). Safe from any thread.
void SetAlternativeDownload(TAlternativeDownload download);

// The installed fetch's result; false when none is installed.
bool AlternativeDownload(const std::string& url, const std::string& targetPath,
                         const TProxyServerInfo& proxy);

}  // namespace qm
