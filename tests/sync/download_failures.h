#pragma once
// The ways a download fails that its messages name, each with the words the
// English messages give it: error statuses, a stalled answer and one larger
// than the downloads take, from the origin server on 127.0.0.1; a port there
// that refuses; and a host name the download layer is told not to find,
// which is never looked up. The stalled answer fails within a second: the
// download's time limits are short while the object lives.
#include <string>
#include <vector>

#include "local_http_server.h"
#include "origin_server.h"
#include "sync/get_document_from_url.h"

namespace qmtest {

// The hint window's text for a resource out of reach, before its cause.
inline const std::string kResourceAccessError =
    "Could not access the resource. Please check your Internet connection and firewall settings, if "
    "applicable.";

// An address and what its download must bring: the result and its cause.
struct TCauseCase {
  std::string url;
  qm::TDownloadResult result;
  qm::TDownloadFailure failure;
  int status;  // the HTTP status of an error status
};

struct TDownloadFailureRow {
  std::string name;
  std::string url;
  std::string cause;  // as the English messages say it
};

class DownloadFailures {
 public:
  static constexpr const char* kUnresolvableHost = "forum.invalid";

  DownloadFailures() {
    qm::SetDownloadTimeLimitsForTesting(2, 1);
    qm::SetUnresolvableHostForTesting(kUnresolvableHost);
  }
  ~DownloadFailures() {
    qm::SetUnresolvableHostForTesting("");
    qm::SetDownloadTimeLimitsForTesting(qm::kDownloadConnectSeconds, qm::kDownloadStallSeconds);
  }
  DownloadFailures(const DownloadFailures&) = delete;
  DownloadFailures& operator=(const DownloadFailures&) = delete;

  bool Start() { return refusing_.port() > 0 && origin_.Start(); }

  std::vector<TDownloadFailureRow> Rows() const {
    const std::string status = "the server answered with the HTTP status ";
    return {
        {"not found", origin_.Url("/missing"), status + "404 Not Found"},
        {"server error", origin_.Url("/broken"), status + "500 Internal Server Error"},
        {"refused", "http://127.0.0.1:" + std::to_string(refusing_.port()) + "/list",
         "the server refused the connection"},
        {"host not found", std::string("http://") + kUnresolvableHost + "/list",
         "the server's name was not found"},
        {"stalled", origin_.Url("/stall-head"), "the server did not answer in time"},
        {"too large", origin_.Url("/sized?n=" + std::to_string(qm::kMaxDownloadBytes + 1)),
         "the page is larger than 64 MB"},
    };
  }

 private:
  RefusingPort refusing_;
  OriginServer origin_;
};

}  // namespace qmtest
