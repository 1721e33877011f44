#pragma once
// The fetch of a page through the browser engine: the document as the
// engine holds it once its scripts have run, saved without its scripts.
#include <string>

#include "store/proxy_settings.h"
#include "sync/get_document_from_url.h"

// Loads the URL in a hidden page (the user's proxy as the settings say) and
// writes the root element's markup, script elements removed, as UTF-8 into
// the file. False, the old file kept, for a failed or timed-out load, an
// error status of the page, no engine or the program's close. Any thread.
bool GetDocumentThroughBrowser(const std::string& url, const std::string& targetPath,
                               const TProxyServerInfo& proxy);

namespace qm {
// The same, telling an error status of the page (ErrorStatus) apart from the
// other failures; with `cause`, why no page came (None for a Page, and for a
// close of the program).
TDownloadResult DownloadThroughBrowser(const std::string& url, const std::string& targetPath,
                                       const TProxyServerInfo& proxy, TDownloadCause* cause = nullptr);
}  // namespace qm
