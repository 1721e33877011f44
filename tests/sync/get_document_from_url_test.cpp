#include "sync/get_document_from_url.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/test_support.h"
#include "download_failures.h"
#include "download_fixture.h"
#include "local_http_server.h"
#include "sync/alternative_download.h"

namespace {

std::size_t FilesIn(const std::string& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

class PlainDownload : public qmtest::DownloadFixture {
 protected:
  bool Fetch(const std::string& url) { return GetDocumentFromURL(url, target_, TProxyServerInfo{}, false); }
};

TEST_F(PlainDownload, SavesThePageByteForByteOverTheOldFile) {
  ASSERT_TRUE(Fetch(origin_.Url("/page")));
  EXPECT_EQ(qmtest::ReadFileBytes(target_), qmtest::SamplePage());
  EXPECT_EQ(FilesIn(dir_), 1u);
}

TEST_F(PlainDownload, EmptyBodyIsAnEmptyPage) {
  ASSERT_TRUE(Fetch(origin_.Url("/empty")));
  EXPECT_EQ(qmtest::ReadFileBytes(target_), "");
}

TEST_F(PlainDownload, FollowsRedirects) {
  ASSERT_TRUE(Fetch(origin_.Url("/hop1")));
  EXPECT_EQ(qmtest::ReadFileBytes(target_), qmtest::SamplePage());
}

// An error page or a shortened body must never replace the stored page; an
// error page is told apart, as a later page of a forum may answer one. Each
// failure names its cause, for the message that reports it.
TEST_F(PlainDownload, FailuresKeepTheOldFileLeaveNoTemporaryFileAndNameTheirCause) {
  using qm::TDownloadFailure;
  using qm::TDownloadResult;
  qmtest::RefusingPort refusing;
  ASSERT_GT(refusing.port(), 0);
  const std::string refusedPort = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/page";
  qm::SetUnresolvableHostForTesting("forum.invalid");
  const std::string otherScheme = "ftp://127.0.0.1/page";
  const qmtest::TCauseCase cases[] = {
      {origin_.Url("/missing"), TDownloadResult::ErrorStatus, TDownloadFailure::ErrorStatus, 404},
      {origin_.Url("/broken"), TDownloadResult::ErrorStatus, TDownloadFailure::ErrorStatus, 500},
      {origin_.Url("/cut"), TDownloadResult::Failed, TDownloadFailure::BrokenAnswer, 0},
      {refusedPort, TDownloadResult::Failed, TDownloadFailure::Refused, 0},
      {"http://forum.invalid/page", TDownloadResult::Failed, TDownloadFailure::HostNotFound, 0},
      // The origin server does not speak TLS.
      {"https" + origin_.Url("/page").substr(4), TDownloadResult::Failed, TDownloadFailure::Secure, 0},
      {origin_.Url("/sized?n=" + std::to_string(qm::kMaxDownloadBytes + 1)), TDownloadResult::Failed,
       TDownloadFailure::TooLarge, 0},
      {"not a url", TDownloadResult::Failed, TDownloadFailure::BadAddress, 0},
      {"ftp://127.0.0.1/page", TDownloadResult::Failed, TDownloadFailure::BadAddress, 0},
      {origin_.Url("/loop"), TDownloadResult::Failed, TDownloadFailure::Redirects, 0},
      // The server's address, not the typed one, is what no download follows.
      {origin_.Url("/redirect?to=" + otherScheme), TDownloadResult::Failed, TDownloadFailure::BadRedirect, 0},
      {origin_.Url("/redirect?to=http://[bad"), TDownloadResult::Failed, TDownloadFailure::BadRedirect, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_FALSE(Fetch(c.url));
    qm::TDownloadCause cause;
    cause.Status = -1;
    EXPECT_EQ(qm::DownloadDocument(c.url, target_, TProxyServerInfo{}, false, nullptr, &cause), c.result);
    EXPECT_EQ(static_cast<int>(cause.Failure), static_cast<int>(c.failure));
    EXPECT_EQ(cause.Status, c.status);
    // Only a cause the program names by its kind alone carries the transfer's words.
    EXPECT_EQ(cause.Detail.empty(), c.failure < TDownloadFailure::NoConnection);
    // A redirect to another scheme names where it led.
    if (c.failure == TDownloadFailure::BadRedirect && c.url.find("ftp:") != std::string::npos) {
      EXPECT_EQ(cause.Detail, otherScheme);
    }
    EXPECT_EQ(qmtest::ReadFileBytes(target_), "old page");
    EXPECT_EQ(FilesIn(dir_), 1u);
  }
  qm::SetUnresolvableHostForTesting("");
  // A page leaves no cause behind from an earlier failure.
  qm::TDownloadCause cause;
  cause.Failure = TDownloadFailure::Refused;
  EXPECT_EQ(qm::DownloadDocument(origin_.Url("/page"), target_, TProxyServerInfo{}, false, nullptr, &cause),
            TDownloadResult::Page);
  EXPECT_EQ(static_cast<int>(cause.Failure), static_cast<int>(TDownloadFailure::None));
}

// Addresses come from pages; nothing but http and https is ever fetched, not
// even when a server redirects elsewhere.
TEST_F(PlainDownload, OtherSchemesReachNoServer) {
  qm::SetDownloadTimeLimitsForTesting(2, 1);  // keeps a wrongly allowed fetch short
  qmtest::SilentListener other;
  ASSERT_GT(other.port(), 0);
  const std::string at = "://127.0.0.1:" + std::to_string(other.port()) + "/1x";
  const std::string urls[] = {
      "ftp" + at,
      "gopher" + at,
      "dict" + at,
      origin_.Url("/redirect?to=ftp" + at),
      origin_.Url("/redirect?to=gopher" + at),
      origin_.Url("/redirect?to=file:///etc/hostname"),
  };
  for (const std::string& url : urls) {
    EXPECT_FALSE(Fetch(url)) << url;
    EXPECT_FALSE(other.AnyoneConnected()) << url;
    EXPECT_EQ(qmtest::ReadFileBytes(target_), "old page") << url;
  }
  qm::SetDownloadTimeLimitsForTesting(qm::kDownloadConnectSeconds, qm::kDownloadStallSeconds);
}

TEST_F(PlainDownload, StalledServerTimesOut) {
  qm::SetDownloadTimeLimitsForTesting(2, 1);
  for (const char* path : {"/stall-head", "/stall-body"}) {
    qm::TDownloadCause cause;
    EXPECT_EQ(qm::DownloadDocument(origin_.Url(path), target_, TProxyServerInfo{}, false, nullptr, &cause),
              qm::TDownloadResult::Failed)
        << path;
    EXPECT_EQ(static_cast<int>(cause.Failure), static_cast<int>(qm::TDownloadFailure::TimedOut)) << path;
    EXPECT_EQ(qmtest::ReadFileBytes(target_), "old page") << path;
  }
  qm::SetDownloadTimeLimitsForTesting(qm::kDownloadConnectSeconds, qm::kDownloadStallSeconds);
}

// An endless or trickling body from a hostile server ends in a failure that
// keeps the old page, not in a full disk or a synchronisation that never ends.
TEST_F(PlainDownload, BodySizeAndTransferTimeAreCapped) {
  const std::string most = std::to_string(qm::kMaxDownloadBytes);
  const std::string beyond = std::to_string(qm::kMaxDownloadBytes + 1);
  using qm::TDownloadFailure;
  const struct {
    const char* what;
    std::string path;
    long totalSeconds;
    TDownloadFailure failure;  // None: fetched
  } cases[] = {
      {"a body of the largest size", "/bytes?n=" + most, qm::kDownloadTotalSeconds, TDownloadFailure::None},
      {"one byte more", "/bytes?n=" + beyond, qm::kDownloadTotalSeconds, TDownloadFailure::TooLarge},
      {"one byte more, announced", "/sized?n=" + beyond, qm::kDownloadTotalSeconds,
       TDownloadFailure::TooLarge},
      {"a body that trickles past the time limit", "/trickle", 1, TDownloadFailure::TimedOut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qmtest::WriteFileBytes(target_, "old page");
    qm::SetDownloadTotalTimeLimitForTesting(c.totalSeconds);
    qm::TDownloadCause cause;
    const bool fetched = qm::DownloadDocument(origin_.Url(c.path), target_, TProxyServerInfo{}, false,
                                              nullptr, &cause) == qm::TDownloadResult::Page;
    qm::SetDownloadTotalTimeLimitForTesting(qm::kDownloadTotalSeconds);
    EXPECT_EQ(static_cast<int>(cause.Failure), static_cast<int>(c.failure)) << cause.Detail;
    EXPECT_EQ(fetched, c.failure == TDownloadFailure::None);
    if (fetched)
      EXPECT_EQ(std::filesystem::file_size(target_), qm::kMaxDownloadBytes);
    else
      EXPECT_EQ(qmtest::ReadFileBytes(target_), "old page");
    EXPECT_EQ(FilesIn(dir_), 1u);
  }
}

// Links taken from pages can hold blanks and bytes beyond ASCII; they go out
// percent-encoded, and so does every other byte a URL may not hold.
TEST_F(PlainDownload, BytesNotAllowedInAURLArePercentEncoded) {
  ASSERT_TRUE(Fetch(origin_.Url("/echo-target?q=two words&r=\"<>\\^`{|}\x01\x7F caf\xC3\xA9&s=%41#part")));
  EXPECT_EQ(qmtest::ReadFileBytes(target_),
            "/echo-target?q=two%20words&r=%22%3C%3E%5C%5E%60%7B%7C%7D%01%7F%20caf%C3%A9&s=%41");
}

TEST(URLForRequest, EncodesOnlyWhatAURLCannotHoldAfterItsHost) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://f.example/a b?c=d e#f g", "http://f.example/a%20b?c=d%20e#f%20g"},
      {"http://f.example/%20%zz/~!$&'()*+,;=:@", "http://f.example/%20%zz/~!$&'()*+,;=:@"},
      {"http://caf\xC3\xA9.example/caf\xC3\xA9", "http://caf\xC3\xA9.example/caf%C3%A9"},
      {"https://u:p@f.example:81?q=|", "https://u:p@f.example:81?q=%7C"},
      {"http://f.example", "http://f.example"},
      {"no scheme here", "no%20scheme%20here"},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(qm::URLForRequest(url), expected) << url;
}

TEST_F(PlainDownload, SendsADesktopBrowsersUserAgent) {
  ASSERT_TRUE(Fetch(origin_.Url("/agent")));
  EXPECT_EQ(qmtest::ReadFileBytes(target_), qm::kDesktopUserAgent);
}

TEST_F(PlainDownload, MissingTargetFolderFails) {
  EXPECT_FALSE(
      GetDocumentFromURL(origin_.Url("/page"), dir_ + "/no/such/file.htm", TProxyServerInfo{}, false));
}

// The fetch through the browser engine is installed by the browser layer;
// without it the alternative way fails without touching the target.
TEST_F(PlainDownload, AlternativeWayGoesToTheInstalledFetchOnly) {
  EXPECT_FALSE(GetDocumentFromURL(origin_.Url("/page"), target_, TProxyServerInfo{}, true));
  EXPECT_EQ(qmtest::ReadFileBytes(target_), "old page");
  static std::string asked;
  qm::SetAlternativeDownload([](const std::string& url, const std::string& path, const TProxyServerInfo&,
                                qm::TDownloadCause* cause) {
    asked = url;
    if (url.find("/missing") != std::string::npos) {
      cause->Failure = qm::TDownloadFailure::ErrorStatus;
      cause->Status = 404;
      return qm::TDownloadResult::ErrorStatus;
    }
    return SaveStringToFile(path, "engine page") ? qm::TDownloadResult::Page : qm::TDownloadResult::Failed;
  });
  qm::TDownloadCause cause;
  EXPECT_EQ(qm::DownloadDocument(origin_.Url("/missing"), target_, TProxyServerInfo{}, true, nullptr, &cause),
            qm::TDownloadResult::ErrorStatus);
  // The engine's cause comes back to the caller as it gave it.
  EXPECT_EQ(cause.Failure, qm::TDownloadFailure::ErrorStatus);
  EXPECT_EQ(cause.Status, 404);
  EXPECT_EQ(qmtest::ReadFileBytes(target_), "old page");
  EXPECT_TRUE(GetDocumentFromURL(origin_.Url("/page"), target_, TProxyServerInfo{}, true));
  qm::SetAlternativeDownload(nullptr);
  EXPECT_EQ(asked, origin_.Url("/page"));
  EXPECT_EQ(qmtest::ReadFileBytes(target_), "engine page");
}

TEST(SaveStringToFile, WritesTheBytesUnchanged) {
  const std::string dir = qmtest::MakeTempDir("save");
  const std::string text("a\r\nb\n\0c\xff", 8);
  qmtest::WriteFileBytes(dir + "/f.htm", "a much longer old content");
  ASSERT_TRUE(SaveStringToFile(dir + "/f.htm", text));
  EXPECT_EQ(qmtest::ReadFileBytes(dir + "/f.htm"), text);
  EXPECT_FALSE(SaveStringToFile(dir + "/no/such/f.htm", text));
}

}  // namespace
