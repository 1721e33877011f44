#pragma once
// Fetches a page for the resource wizards: the page as it was sent, which they
// parse, and its teaching page, which they show.
#include <string>

#include "store/proxy_settings.h"
#include "sync/get_document_from_url.h"

// Downloads `url` into `asIsPath` and writes the page's teaching page into
// `convertedPath`. False on any failure: the download, an unreadable as-is
// file, a teaching page that cannot be written, or an empty page (its
// teaching page is then left empty). Never shows a message. With `cause`,
// why the download failed (None when it did not, or the page was empty).
bool DownloadURLAndConvertLinks(const std::string& url, const std::string& asIsPath,
                                const std::string& convertedPath, const TProxyServerInfo& proxy,
                                bool alternative, qm::TDownloadCause* cause = nullptr);
