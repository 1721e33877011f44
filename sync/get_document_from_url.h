#pragma once
// The single download function of the program outside its embedded browsers.
// Called from the main thread and from several worker threads at once.
#include <cstdint>
#include <string>

#include "store/proxy_settings.h"

// Sets up the transfer library for the whole process. The program calls it
// once at start, before any thread downloads; later calls do nothing.
// False when the library could not be set up (every download then fails).
bool InitDocumentDownloads();

// Downloads `url` (http or https only, redirects included) into `targetPath`.
// True only when the whole body of a response below 400 was written; the
// target is replaced only then, so a failure (a body beyond kMaxDownloadBytes
// or a time limit among them) leaves any old file as it was.
// With `proxy.UseProxy` the request goes through that proxy, with its login
// when `proxy.ProxyAuthRequired`; otherwise the system's own proxy settings
// (the environment's proxy variables) apply. Never shows a message.
// Called in a TThread that is terminated, it fails at once, and a transfer
// under way ends as soon as its thread is terminated.
// Every download shares one cookie jar (sync/cookie_share.h).
// `alternative` asks for the fetch through the browser engine that the
// browser layer installs (sync/alternative_download.h); without it, false.
bool GetDocumentFromURL(const std::string& url, const std::string& targetPath, const TProxyServerInfo& proxy,
                        bool alternative);

// Writes the bytes of `text` unchanged into `path`, replacing the file.
bool SaveStringToFile(const std::string& path, const std::string& text);

namespace qm {

// What a download brought: a page, the server's answer with a status of 400
// or more (the old file kept, as for a failure), or nothing at all.
enum class TDownloadResult { Failed, Page, ErrorStatus };

// Why a download brought no page, for the message that reports it: a wrong
// address must not read as a broken connection.
enum class TDownloadFailure : uint8_t {
  None,          // a page came, or the cause is not known (a close of the program among them)
  ErrorStatus,   // the server answered with the HTTP status in Status
  Refused,       // nothing listens at the server's address and port
  HostNotFound,  // the server's name has no address
  TimedOut,      // no connection, no answer or no end within the time limits
  Secure,        // the TLS connection could not be set up or its certificate was refused
  TooLarge,      // the body grew past kMaxDownloadBytes
  NoConnection,  // no connection came about, yet none was refused (no route to the server)
  BrokenAnswer,  // the server's answer broke off, was empty or could not be read
  Proxy,         // the proxy server could not be reached or failed
  BadAddress,    // the address is not one a download can follow
  Redirects,     // the server redirected more often than a download follows
  BadRedirect,   // a web address redirected to one a download cannot follow (another scheme, malformed)
  Other,         // anything else; Detail may say what
};

struct TDownloadCause {
  TDownloadFailure Failure = TDownloadFailure::None;
  int Status = 0;  // ErrorStatus only
  // The transfer's own words (English), or empty: where the program's own
  // words name only the kind of failure (NoConnection onwards). For a bad
  // redirect, the address it led to where the transfer tells it.
  std::string Detail;
};

// GetDocumentFromURL telling an error status apart from a failure; both ways
// alike. GetDocumentFromURL is true exactly when this gives Page. With
// `page`, a Page's bytes also come back there, so the caller need not read
// the file again; it stays empty where only the file has them (the
// alternative method). With `cause`, why no page came (None for a Page).
TDownloadResult DownloadDocument(const std::string& url, const std::string& targetPath,
                                 const TProxyServerInfo& proxy, bool alternative, std::string* page = nullptr,
                                 TDownloadCause* cause = nullptr);

// The standard reason phrase of an HTTP status ("Not Found" for 404); empty
// for a status the standards do not name.
std::string HttpReasonPhrase(int status);

// A dead server must not block a synchronisation for ever, yet a slow forum on
// a slow line must still come through: a connection gets 30 s, a transfer
// that receives nothing for 60 s is given up, and so is one that has not
// ended after 5 minutes, however it trickles.
constexpr long kDownloadConnectSeconds = 30;
constexpr long kDownloadStallSeconds = 60;
constexpr long kDownloadTotalSeconds = 300;

// No forum page comes near this; a body that grows past it is refused.
constexpr unsigned long long kMaxDownloadBytes = 64ull << 20;

// What the downloads say they are: a desktop browser, as some forums refuse
// other callers. The browser layer gives its engine the same text.
constexpr char kDesktopUserAgent[] =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/102.0.5005.177 "
    "Safari/537.36";

// Test seams: shorter limits so that a stalled or trickling server fails in
// seconds.
void SetDownloadTimeLimitsForTesting(long connectSeconds, long stallSeconds);
void SetDownloadTotalTimeLimitForTesting(long totalSeconds);
// Test seam: a download whose address names this host fails as a name that
// has no address, before any name is looked up ("" ends it).
void SetUnresolvableHostForTesting(const std::string& host);

// The URL as it goes out: every byte of its path, query and fragment that may
// not stand in a URL (blanks, controls, bytes beyond ASCII, and " < > \ ^ `
// { | }) percent-encoded, as links taken from pages can hold them. Everything
// else, "%" and the host included, is kept, so an encoded URL stays as it is.
std::string URLForRequest(const std::string& url);

}  // namespace qm
