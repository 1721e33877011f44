#pragma once
// The fetch through the browser engine, which lives in a layer above this
// one: that layer installs it at start, and GetDocumentFromURL calls it for
// the alternative way.
#include <string>

#include "store/proxy_settings.h"
#include "sync/get_document_from_url.h"

namespace qm {

// Loads the URL in the engine and writes the page as the engine holds it,
// scripts removed; Page when the file was written, otherwise why not in
// `cause` (never null). Any thread.
using TAlternativeDownload = TDownloadResult (*)(const std::string& url, const std::string& targetPath,
                                                 const TProxyServerInfo& proxy, TDownloadCause* cause);

// Installs the fetch (null removes it). Safe from any thread.
void SetAlternativeDownload(TAlternativeDownload download);

// The installed fetch's result; Failed, with no cause, when none is installed.
TDownloadResult AlternativeDownload(const std::string& url, const std::string& targetPath,
                                    const TProxyServerInfo& proxy, TDownloadCause* cause);

}  // namespace qm
