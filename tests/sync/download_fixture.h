#pragma once
// What every download test starts from: the origin server running and a
// target file in a fresh folder already holding an "old page".
#include <gtest/gtest.h>

#include <string>

#include "common/test_support.h"
#include "origin_server.h"
#include "sync/get_document_from_url.h"

namespace qmtest {

class DownloadFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // no_proxy="*" from here on also shows that the proxy way ignores it.
    KeepPlainDownloadsLocal();
    ASSERT_TRUE(InitDocumentDownloads());
  }
  void SetUp() override {
    ASSERT_TRUE(origin_.Start());
    dir_ = MakeTempDir("dl");
    target_ = dir_ + "/document.tmp.htm";
    WriteFileBytes(target_, "old page");
  }

  OriginServer origin_;
  std::string dir_, target_;
};

}  // namespace qmtest
