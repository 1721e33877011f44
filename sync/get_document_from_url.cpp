#include "sync/get_document_from_url.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/ascii.h"
#include "platform/atomic_file.h"
#include "platform/thread.h"
#include "store/names.h"
#include "sync/alternative_download.h"
#include "sync/cookie_share.h"

namespace {

std::atomic<long> g_connectSeconds{qm::kDownloadConnectSeconds};
std::atomic<long> g_stallSeconds{qm::kDownloadStallSeconds};
std::atomic<long> g_totalSeconds{qm::kDownloadTotalSeconds};
std::mutex g_unresolvableLock;
std::string g_unresolvableHost;

// The Base64 text of the proxy login has always been held to 256 characters,
// which "user:password" of 192 bytes fills exactly.
constexpr std::size_t kMaxProxyCredentialBytes = 192;
// Enough for any real chain of forum redirects, and an end to a loop.
constexpr long kMaxRedirects = 20;
constexpr char kWebSchemes[] = "http,https";
constexpr int kShownAddressCharacters = 200;

class EasyHandle {
 public:
  EasyHandle() : curl_(curl_easy_init()) {}
  ~EasyHandle() {
    if (curl_) curl_easy_cleanup(curl_);
  }
  EasyHandle(const EasyHandle&) = delete;
  EasyHandle& operator=(const EasyHandle&) = delete;
  CURL* get() const { return curl_; }

 private:
  CURL* curl_;
};

class HeaderList {
 public:
  ~HeaderList() { curl_slist_free_all(list_); }
  bool Append(const char* header) {
    curl_slist* grown = curl_slist_append(list_, header);
    if (!grown) return false;
    list_ = grown;
    return true;
  }
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

template <typename T>
bool Set(CURL* curl, CURLoption option, T value) {
  return curl_easy_setopt(curl, option, value) == CURLE_OK;
}

// The body is gathered in memory and written in one piece at its end: the
// page is read from memory next, and a write per received block cost a call
// into the system for each.
struct TBody {
  std::string Bytes;
  bool TooLarge = false;  // refused for its size, not for want of memory
};

// Taking less than was given ends the transfer as failed.
size_t AppendBody(char* data, size_t size, size_t count, void* target) {
  auto* body = static_cast<TBody*>(target);
  const size_t length = size * count;
  if (body->Bytes.size() + length > qm::kMaxDownloadBytes) {
    body->TooLarge = true;
    return 0;
  }
  body->Bytes.append(data, length);
  return length;
}

template <typename Keep>
std::string PercentEncoded(std::string_view bytes, Keep keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (keep(b)) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

// CURLOPT_PROXYUSERPWD decodes %XX in the name and the password; encoding
// every byte but the unreserved ones lets a typed colon or percent sign reach
// the proxy as typed.
std::string ProxyLoginPart(std::string_view bytes) {
  return PercentEncoded(bytes, [](unsigned char b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
           b == '.' || b == '_' || b == '~';
  });
}

bool SetCommonOptions(CURL* curl, const std::string& url, TBody& body) {
  return Set(curl, CURLOPT_URL, qm::URLForRequest(url).c_str()) && Set(curl, CURLOPT_NOSIGNAL, 1L) &&
         Set(curl, CURLOPT_PROTOCOLS_STR, kWebSchemes) &&
         Set(curl, CURLOPT_REDIR_PROTOCOLS_STR, kWebSchemes) && Set(curl, CURLOPT_FOLLOWLOCATION, 1L) &&
         Set(curl, CURLOPT_MAXREDIRS, kMaxRedirects) && Set(curl, CURLOPT_USERAGENT, qm::kDesktopUserAgent) &&
         Set(curl, CURLOPT_CONNECTTIMEOUT, g_connectSeconds.load()) &&
         Set(curl, CURLOPT_LOW_SPEED_LIMIT, 1L) && Set(curl, CURLOPT_LOW_SPEED_TIME, g_stallSeconds.load()) &&
         Set(curl, CURLOPT_TIMEOUT, g_totalSeconds.load()) &&
         Set(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(qm::kMaxDownloadBytes)) &&
         Set(curl, CURLOPT_WRITEFUNCTION, &AppendBody) && Set(curl, CURLOPT_WRITEDATA, &body);
}

// The user's proxy takes every request: no bypass list, not even the one of
// the environment. Its login goes out as basic authentication to the proxy
// only, so an https origin behind the tunnel never sees it.
bool SetProxyOptions(CURL* curl, const TProxyServerInfo& proxy, HeaderList& headers) {
  const std::string proxyString = proxy.ProxyAddress + ":" + proxy.ProxyPort;
  if (!Set(curl, CURLOPT_PROXY, proxyString.c_str()) || !Set(curl, CURLOPT_NOPROXY, "")) return false;
  // A caching proxy must fetch a fresh copy from the origin.
  if (!headers.Append("Pragma: no-cache") || !Set(curl, CURLOPT_HTTPHEADER, headers.get())) return false;
  if (!proxy.ProxyAuthRequired) return true;
  const std::string login = ProxyLoginPart(proxy.ProxyUsername) + ":" + ProxyLoginPart(proxy.ProxyPasswrd);
  return Set(curl, CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_BASIC)) &&
         Set(curl, CURLOPT_PROXYUSERPWD, login.c_str());
}

// libcurl calls this at least once a second, also while it waits for a
// silent server, so a terminated thread's transfer ends within a second.
int AbortWhenTerminated(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return qm::CurrentThreadTerminated() ? 1 : 0;
}

bool SetTerminationCheck(CURL* curl) {
  return Set(curl, CURLOPT_XFERINFOFUNCTION, &AbortWhenTerminated) && Set(curl, CURLOPT_NOPROGRESS, 0L);
}

// The longest a transfer sleeps between two runs of the transfer library's
// work when neither its socket nor its thread's stop wakes it (the library's
// own time limits wake it sooner).
constexpr int kLongestSleepMs = 1000;

// The transfer, sleeping until its socket is ready or its thread is
// terminated: a window's "Cancel" or the program's end wakes it at once,
// and a download held by a silent server costs no CPU meanwhile.
CURLcode PerformUntilTerminated(CURL* curl) {
  CURLM* multi = curl_multi_init();
  if (!multi) return curl_easy_perform(curl);
  if (curl_multi_add_handle(multi, curl) != CURLM_OK) {
    curl_multi_cleanup(multi);
    return curl_easy_perform(curl);
  }
  CURLcode result = CURLE_FAILED_INIT;
  {
    const qm::TTerminationWake wake([multi] { curl_multi_wakeup(multi); });
    for (bool done = false; !done;) {
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) break;
      int left = 0;
      while (const CURLMsg* message = curl_multi_info_read(multi, &left))
        if (message->msg == CURLMSG_DONE && message->easy_handle == curl) {
          result = message->data.result;
          done = true;
        }
      if (done || running == 0) break;
      if (qm::CurrentThreadTerminated()) {
        result = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      if (curl_multi_poll(multi, nullptr, 0, kLongestSleepMs, nullptr) != CURLM_OK) break;
    }
  }
  curl_multi_remove_handle(multi, curl);
  curl_multi_cleanup(multi);
  return result;
}

std::string HostOf(const std::string& url) {
  std::string host;
  CURLU* parts = curl_url();
  char* part = nullptr;
  if (parts && curl_url_set(parts, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parts, CURLUPART_HOST, &part, 0) == CURLUE_OK)
    host = part;
  curl_free(part);
  curl_url_cleanup(parts);
  return host;
}

// Refusing the lookup's start fails the transfer as a name without an
// address, with no lookup made.
int RefuseLookup(void*, void*, void*) { return 1; }

bool SetTestedLookup(CURL* curl, const std::string& url) {
  std::string unresolvable;
  {
    std::lock_guard<std::mutex> lock(g_unresolvableLock);
    unresolvable = g_unresolvableHost;
  }
  if (unresolvable.empty() || !qm::AsciiEqualI(HostOf(url), unresolvable)) return true;
  return Set(curl, CURLOPT_RESOLVER_START_FUNCTION, &RefuseLookup);
}

qm::TDownloadCause Cause(qm::TDownloadFailure failure) {
  qm::TDownloadCause cause;
  cause.Failure = failure;
  return cause;
}

// A cause the program names by its kind only; the transfer's words go with it.
qm::TDownloadCause DetailedCause(qm::TDownloadFailure failure, CURLcode code) {
  qm::TDownloadCause cause = Cause(failure);
  cause.Detail = curl_easy_strerror(code);
  return cause;
}

// The kind of a failure the program has no words of its own for.
qm::TDownloadCause OtherCause(CURLcode code) {
  using qm::TDownloadFailure;
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      return DetailedCause(TDownloadFailure::NoConnection, code);
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
      return DetailedCause(TDownloadFailure::BrokenAnswer, code);
    case CURLE_TOO_MANY_REDIRECTS:
      return DetailedCause(TDownloadFailure::Redirects, code);
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
      return DetailedCause(TDownloadFailure::Proxy, code);
    default:
      return DetailedCause(TDownloadFailure::Other, code);
  }
}

bool IsWebAddress(const std::string& url) {
  CURLU* parts = curl_url();
  char* scheme = nullptr;
  const bool web = parts && curl_url_set(parts, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
                   curl_url_get(parts, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                   (qm::AsciiEqualI(scheme, "http") || qm::AsciiEqualI(scheme, "https"));
  curl_free(scheme);
  curl_url_cleanup(parts);
  return web;
}

// Asked for a web address, an address the transfer cannot take came from
// the server: the typed one is not to blame.
qm::TDownloadCause BadAddressCause(CURL* curl, CURLcode code, const std::string& requested) {
  if (!IsWebAddress(requested)) return DetailedCause(qm::TDownloadFailure::BadAddress, code);
  qm::TDownloadCause cause = DetailedCause(qm::TDownloadFailure::BadRedirect, code);
  // Where the redirect led, when the transfer got as far as taking it; a
  // server's address is no reason for a message of any length.
  char* reached = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &reached) == CURLE_OK && reached &&
      requested != reached) {
    cause.Detail = qm::CutToCharacters(reached, kShownAddressCharacters);
    if (cause.Detail.size() < std::strlen(reached)) cause.Detail += "...";
  }
  return cause;
}

qm::TDownloadCause CauseOfTransfer(CURL* curl, CURLcode code, const TBody& body,
                                   const std::string& requested) {
  using qm::TDownloadFailure;
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return BadAddressCause(curl, code, requested);
    case CURLE_COULDNT_RESOLVE_HOST:
      return Cause(TDownloadFailure::HostNotFound);
    case CURLE_COULDNT_CONNECT: {
      // Also an unreachable network ends here; only a refusal is named so.
      long error = 0;
      if (curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &error) == CURLE_OK && error == ECONNREFUSED)
        return Cause(TDownloadFailure::Refused);
      return OtherCause(code);
    }
    case CURLE_OPERATION_TIMEDOUT:
      return Cause(TDownloadFailure::TimedOut);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
      return Cause(TDownloadFailure::Secure);
    case CURLE_FILESIZE_EXCEEDED:
      return Cause(TDownloadFailure::TooLarge);
    case CURLE_WRITE_ERROR:
      return body.TooLarge ? Cause(TDownloadFailure::TooLarge) : OtherCause(code);
    case CURLE_ABORTED_BY_CALLBACK:
      // Only a terminated thread aborts, and its caller reports nothing.
      return {};
    default:
      return OtherCause(code);
  }
}

}  // namespace

namespace qm {

void SetDownloadTimeLimitsForTesting(long connectSeconds, long stallSeconds) {
  g_connectSeconds = connectSeconds;
  g_stallSeconds = stallSeconds;
}

void SetDownloadTotalTimeLimitForTesting(long totalSeconds) { g_totalSeconds = totalSeconds; }

void SetUnresolvableHostForTesting(const std::string& host) {
  std::lock_guard<std::mutex> lock(g_unresolvableLock);
  g_unresolvableHost = host;
}

std::string HttpReasonPhrase(int status) {
  static const std::pair<int, const char*> kPhrases[] = {
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Content Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Content"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {511, "Network Authentication Required"},
  };
  for (const auto& [code, phrase] : kPhrases)
    if (code == status) return phrase;
  return std::string();
}

std::string URLForRequest(const std::string& url) {
  // The host stays as written: the transfer library turns a name beyond ASCII
  // into its ASCII form itself.
  const size_t scheme = url.find("://");
  const size_t path =
      scheme == std::string::npos ? 0 : std::min(url.find_first_of("/?#", scheme + 3), url.size());
  return url.substr(0, path) + PercentEncoded(std::string_view(url).substr(path), [](unsigned char b) {
           return b > ' ' && b < 0x7F && !std::strchr("\"<>\\^`{|}", b);
         });
}

}  // namespace qm

bool InitDocumentDownloads() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

namespace qm {

TDownloadResult DownloadDocument(const std::string& url, const std::string& targetPath,
                                 const TProxyServerInfo& proxy, bool alternative, std::string* page,
                                 TDownloadCause* cause) {
  TDownloadCause unasked;
  TDownloadCause& why = cause ? *cause : unasked;
  why = TDownloadCause();
  if (page) page->clear();
  if (alternative)
    return CurrentThreadTerminated() ? TDownloadResult::Failed
                                     : AlternativeDownload(url, targetPath, proxy, &why);
  why.Failure = TDownloadFailure::Other;
  if (proxy.UseProxy && proxy.ProxyAuthRequired &&
      proxy.ProxyUsername.size() + 1 + proxy.ProxyPasswrd.size() > kMaxProxyCredentialBytes)
    return TDownloadResult::Failed;
  if (!InitDocumentDownloads()) return TDownloadResult::Failed;
  if (CurrentThreadTerminated()) {
    why = TDownloadCause();
    return TDownloadResult::Failed;
  }

  EasyHandle curl;
  HeaderList headers;
  TBody body;
  if (!curl.get()) return TDownloadResult::Failed;
  if (!SetCommonOptions(curl.get(), url, body) || !SetTerminationCheck(curl.get()) ||
      !UseSharedCookies(curl.get()) || !SetTestedLookup(curl.get(), URLForRequest(url)))
    return TDownloadResult::Failed;
  if (proxy.UseProxy && !SetProxyOptions(curl.get(), proxy, headers)) return TDownloadResult::Failed;

  // A body cut short is no page. An error page, a proxy's refusal among
  // them, is not saved either; whether it ends a run is the caller's choice.
  const CURLcode transfer = PerformUntilTerminated(curl.get());
  if (transfer != CURLE_OK) {
    why = CauseOfTransfer(curl.get(), transfer, body, qm::URLForRequest(url));
    return TDownloadResult::Failed;
  }
  long status = 0;
  if (curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status <= 0)
    return TDownloadResult::Failed;
  if (status >= 400) {
    why.Failure = TDownloadFailure::ErrorStatus;
    why.Status = static_cast<int>(status);
    return TDownloadResult::ErrorStatus;
  }
  if (!WriteScratchFile(targetPath, body.Bytes)) return TDownloadResult::Failed;
  if (page) *page = std::move(body.Bytes);
  why = TDownloadCause();
  return TDownloadResult::Page;
}

}  // namespace qm

bool GetDocumentFromURL(const std::string& url, const std::string& targetPath, const TProxyServerInfo& proxy,
                        bool alternative) {
  return qm::DownloadDocument(url, targetPath, proxy, alternative) == qm::TDownloadResult::Page;
}

bool SaveStringToFile(const std::string& path, const std::string& text) {
  return qm::WriteFileAtomically(path, text);
}
