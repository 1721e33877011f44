#pragma once
// The fetch through the browser engine, which lives in a layer above this
// one: that layer installs it at start, and GetDocumentFromURL calls it for
// the alternative way.
#include <string>

#include "store/proxy_settings.h"
#include "sync/get_document_from_url.h"

namespace qm {

// Loads the URL in the engine and writes the page as the engine holds it,
// scripts removed; Page when the file was written. Any thread.
using TAlternativeDownload = TDownloadResult (*)(const std::string& url, const std::string& targetPath,
                                                 const TProxyServerInfo& proxy);

// Installs the fetch (null removes it). Safe from any thread.
void SetAlternativeDownload(TAlternativeDownload download);

// The installed fetch's result; Failed when none is installed.
TDownloadResult AlternativeDownload(const std::string& url, const std::string& targetPath,
                                    const TProxyServerInfo& proxy);

}  // namespace qm
