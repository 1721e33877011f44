#include "sync/download_url_and_convert_links.h"

#include "platform/atomic_file.h"
#include "recognition/teaching/page_disarm.h"
#include "store/page_lines.h"
#include "sync/get_document_from_url.h"

bool DownloadURLAndConvertLinks(const std::string& url, const std::string& asIsPath,
                                const std::string& convertedPath, const TProxyServerInfo& proxy,
                                bool alternative, qm::TDownloadCause* cause) {
  if (qm::DownloadDocument(url, asIsPath, proxy, alternative, nullptr, cause) != qm::TDownloadResult::Page)
    return false;
  // The offsets the teaching page names count in the joined lines, the text
  // the wizards' parsing of the as-is file rebuilds.
  const std::optional<std::string> text = LoadPageText(asIsPath);
  if (!text) return false;
  if (text->empty()) {
    qm::WriteFileAtomically(convertedPath, std::string_view());
    return false;
  }
  return qm::WriteFileAtomically(convertedPath, MakeTeachingPage(*text, url));
}
