/*
 * Checks that DownloadURLAndConvertLinks saves a page's bytes as the server sent them to one file
 * and writes a converted teaching page to another. The pages come from a local HTTP server with
 * two routes: a small topic list and an empty body. Each test goes through the fixture's Fetch,
 * which always writes the as-sent copy to asIs_ and lets the test choose the teaching page's path
 * and the download way.
 */
#include "sync/download_url_and_convert_links.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/test_support.h"
#include "local_http_server.h"
#include "origin_server.h"
#include "sync/get_document_from_url.h"

namespace {

// Lines end in LF only on the wire; the teaching page counts in the page's
// lines joined with CR LF.
const char kTopicList[] =
    "<html><head><title>Forum</title><link rel=stylesheet href=s.css></head>\n"
    "<body><a href='t.php?id=1'>First topic</a> <i>3</i>\n"
    "<img src=i.gif></body></html>\n";

class DownloadAndConvert : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qmtest::KeepPlainDownloadsLocal();
    ASSERT_TRUE(InitDocumentDownloads());
  }
  void SetUp() override {
    // Routes are set before Start; any other target, such as /f/missing.php, is answered by the
    // server's own 404.
    http_.server().Get("/f/list.php", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kTopicList, "text/html");
    });
    http_.server().Get("/f/empty.php", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("", "text/html");
    });
    ASSERT_TRUE(http_.Start());
    dir_ = qmtest::MakeTempDir("teach");
    asIs_ = dir_ + "/asis.htm";
    converted_ = dir_ + "/teaching.htm";
  }
  // Only the converted path varies, so a test can aim it at a folder that does not exist.
  bool Fetch(const std::string& url, const std::string& converted, bool alternative = false) {
    return DownloadURLAndConvertLinks(url, asIs_, converted, TProxyServerInfo{}, alternative);
  }

  qmtest::LocalHttpServer http_;
  std::string dir_, asIs_, converted_;
};

TEST_F(DownloadAndConvert, WritesThePageAsSentAndItsTeachingPage) {
  const std::string url = http_.Url("/f/list.php");
  ASSERT_TRUE(Fetch(url, converted_));
  EXPECT_EQ(qmtest::ReadFileBytes(asIs_), kTopicList);
  // Relative links are made absolute against the page's folder, so "s.css" becomes base + "s.css".
  const std::string base = http_.Url("/f/");
  EXPECT_EQ(qmtest::ReadFileBytes(converted_),
            "<html><head><title>Forum</title><link rel=stylesheet href=" + base +
                "s.css></head>\r\n"
                "<body><a href='100,110'>First topic</a> <i><a href='119,119'>3</a></i>\r\n"
                "<img src=" +
                base + "i.gif></body></html>\r\n");
}

TEST_F(DownloadAndConvert, AnEmptyPageFailsAndLeavesAnEmptyTeachingPage) {
  // Filled beforehand so the test shows that the empty page truncates the old teaching page rather
  // than leaving it.
  qmtest::WriteFileBytes(converted_, "old teaching page");
  EXPECT_FALSE(Fetch(http_.Url("/f/empty.php"), converted_));
  EXPECT_EQ(qmtest::ReadFileBytes(converted_), "");
}

TEST_F(DownloadAndConvert, FailuresWriteNoTeachingPage) {
  EXPECT_FALSE(Fetch(http_.Url("/f/missing.php"), converted_)) << "404";
  // No alternative download is installed here, so the browser way fails.
  EXPECT_FALSE(Fetch(http_.Url("/f/list.php"), converted_, /*alternative=*/true)) << "browser way";
  EXPECT_FALSE(std::filesystem::exists(converted_));
  EXPECT_FALSE(Fetch(http_.Url("/f/list.php"), dir_ + "/no such folder/teaching.htm")) << "unwritable";
}

}  // namespace
