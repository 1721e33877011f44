#include "sync/get_document_from_url.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/test_support.h"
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
// error page is told apart, as a later page of a forum may answer one.
TEST_F(PlainDownload, FailuresKeepTheOldFileAndLeaveNoTemporaryFile) {
  using qm::TDownloadResult;
  const std::string closedPort = "http://127.0.0.1:" + std::to_string(qmtest::FreeLocalPort()) + "/page";
  const std::pair<std::string, TDownloadResult> cases[] = {
      {origin_.Url("/missing"), TDownloadResult::ErrorStatus},
      {origin_.Url("/broken"), TDownloadResult::ErrorStatus},
      {origin_.Url("/cut"), TDownloadResult::Failed},
      {closedPort, TDownloadResult::Failed},
      {"not a url", TDownloadResult::Failed},
  };
  for (const auto& [url, expected] : cases) {
    EXPECT_FALSE(Fetch(url)) << url;
    EXPECT_EQ(qm::DownloadDocument(url, target_, TProxyServerInfo{}, false), expected) << url;
    EXPECT_EQ(qmtest::ReadFileBytes(target_), "old page") << url;
    EXPECT_EQ(FilesIn(dir_), 1u) << url;
  }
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
    EXPECT_FALSE(Fetch(origin_.Url(path))) << path;
    EXPECT_EQ(qmtest::ReadFileBytes(target_), "old page") << path;
  }
  qm::SetDownloadTimeLimitsForTesting(qm::kDownloadConnectSeconds, qm::kDownloadStallSeconds);
}

// An endless or trickling body from a hostile server ends in a failure that
// keeps the old page, not in a full disk or a synchronisation that never ends.
TEST_F(PlainDownload, BodySizeAndTransferTimeAreCapped) {
  const std::string most = std::to_string(qm::kMaxDownloadBytes);
  const std::string beyond = std::to_string(qm::kMaxDownloadBytes + 1);
  const struct {
    const char* what;
    std::string path;
    long totalSeconds;
    bool fetched;
  } cases[] = {
      {"a body of the largest size", "/bytes?n=" + most, qm::kDownloadTotalSeconds, true},
      {"one byte more", "/bytes?n=" + beyond, qm::kDownloadTotalSeconds, false},
      {"one byte more, announced", "/sized?n=" + beyond, qm::kDownloadTotalSeconds, false},
      {"a body that trickles past the time limit", "/trickle", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qmtest::WriteFileBytes(target_, "old page");
    qm::SetDownloadTotalTimeLimitForTesting(c.totalSeconds);
    EXPECT_EQ(Fetch(origin_.Url(c.path)), c.fetched);
    qm::SetDownloadTotalTimeLimitForTesting(qm::kDownloadTotalSeconds);
    if (c.fetched)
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
  qm::SetAlternativeDownload([](const std::string& url, const std::string& path, const TProxyServerInfo&) {
    asked = url;
    if (url.find("/missing") != std::string::npos) return qm::TDownloadResult::ErrorStatus;
    return SaveStringToFile(path, "engine page") ? qm::TDownloadResult::Page : qm::TDownloadResult::Failed;
  });
  EXPECT_EQ(qm::DownloadDocument(origin_.Url("/missing"), target_, TProxyServerInfo{}, true),
            qm::TDownloadResult::ErrorStatus);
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
