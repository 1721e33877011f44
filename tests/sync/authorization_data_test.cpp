/*
 * Tests the writer and reader of the authorization data file, which holds one FormSubmitInfo
 * record. They check the exact bytes and owner-only mode of a small record, round trips of varied
 * records, rejection of cut files and impossible counts, a bound on file size and type, and that a
 * failed atomic write leaves the old file.
 */
#include "sync/authorization_data.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/test_support.h"
#include "platform/atomic_file.h"

namespace {

using HookAuthorizeInternal::FormSubmitInfo;

// The record u / f / one input n=v changed / flag 0 / index 0 and its bytes.
const std::string kSmallFile("\x01\0\0\0u\x01\0\0\0f\x01\0\0\0\x01\0\0\0n\x01\0\0\0v\x01\0\0\0\0\0", 30);

// The record kSmallFile encodes, so reading that file must give back an equal value.
FormSubmitInfo SmallRecord() {
  FormSubmitInfo info;
  info.PageURL = "u";
  info.Form.FormName = "f";
  info.Form.Inputs.push_back({"n", "v", 1});
  return info;
}

class AuthorizationData : public ::testing::Test {
 protected:
  // A fresh temporary folder per test keeps the files of different tests apart.
  void SetUp() override { path_ = qmtest::MakeTempDir("auth") + "/authorization.data"; }
  std::string path_;
};

TEST_F(AuthorizationData, WritesTheFixedLayoutReadableByOwnerOnly) {
  ASSERT_TRUE(WriteAuthorizationData(path_, SmallRecord()));
  EXPECT_EQ(qmtest::ReadFileBytes(path_), kSmallFile);
  struct stat st = {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // Only the permission bits are compared: read and write for the owner, nothing for group or
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AuthorizationData, RecordsComeBackEqual) {
  FormSubmitInfo full;
  full.PageURL = "http://example.org/login?\xe9\xff";
  full.Form.FormName = "";
  // The values include empty strings, bytes that are not UTF-8 and an embedded NUL, built with an
  // explicit length.
  full.Form.Inputs = {{"user", "\xd0\x9f\xd1\x80", 1}, {"", "", 0}, {"hidden", std::string("a\0b", 3), 0}};
  full.Form.Flag = 7;
  full.FormIndex = -3;
  FormSubmitInfo noInputs;
  noInputs.FormIndex = 2;
  for (const FormSubmitInfo& written : {SmallRecord(), full, noInputs}) {
    ASSERT_TRUE(WriteAuthorizationData(path_, written));
    FormSubmitInfo read;
    // A leftover input is placed first, so equality shows the reader replaces the list instead of
    // appending to it.
    read.Form.Inputs.push_back({"stale", "x", 1});
    ASSERT_TRUE(ReadAuthorizationData(path_, read));
    EXPECT_EQ(read, written);
  }
}

TEST_F(AuthorizationData, EveryCutFailsAndExtraBytesAreIgnored) {
  // Every proper prefix, from the empty file to one byte short, must fail.
  for (size_t length = 0; length < kSmallFile.size(); ++length) {
    qmtest::WriteFileBytes(path_, kSmallFile.substr(0, length));
    FormSubmitInfo read;
    EXPECT_FALSE(ReadAuthorizationData(path_, read)) << length;
  }
  qmtest::WriteFileBytes(path_, kSmallFile + "trailing");
  FormSubmitInfo read;
  ASSERT_TRUE(ReadAuthorizationData(path_, read));
  EXPECT_EQ(read, SmallRecord());
}

TEST_F(AuthorizationData, CountsBeyondTheFileFailWithoutAllocating) {
  // Each case puts one of these four-byte values where the reader takes a count, a count the rest
  // of the file cannot hold; every case must fail.
  const std::string huge("\xff\xff\xff\x7f", 4);
  const std::string negative("\xfe\xff\xff\xff", 4);
  const std::string cases[] = {
      huge + "u",
      negative + "u",
      kSmallFile.substr(0, 5) + huge,
      kSmallFile.substr(0, 10) + huge + std::string(40, '\0'),
      kSmallFile.substr(0, 10) + negative + std::string(40, '\0'),
      kSmallFile.substr(0, 14) + huge + "n",
  };
  for (const std::string& bytes : cases) {
    qmtest::WriteFileBytes(path_, bytes);
    FormSubmitInfo read;
    EXPECT_FALSE(ReadAuthorizationData(path_, read));
  }
  FormSubmitInfo read;
  EXPECT_FALSE(ReadAuthorizationData(path_ + ".missing", read));
}

TEST_F(AuthorizationData, OnlyARegularFileOfBoundedSizeIsRead) {
  // A valid record with padding behind it reads at the bound and fails above it.
  const auto padded = [](unsigned long long size) {
    // The padding brings the file to exactly size bytes, with a valid record at its start.
    return kSmallFile + std::string(size - kSmallFile.size(), 'x');
  };
  struct Row {
    const char* what;
    std::function<void(const std::string&)> make;
    bool read;
  };
  const Row rows[] = {
      {"a file at the bound",
       [&](const std::string& p) { qmtest::WriteFileBytes(p, padded(kMaxAuthorizationDataBytes)); }, true},
      {"a file above the bound",
       [&](const std::string& p) { qmtest::WriteFileBytes(p, padded(kMaxAuthorizationDataBytes + 1)); },
       false},
      {"a named pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false},
      {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string path = qmtest::MakeTempDir("odd") + "/authorization.data";
    row.make(path);
    // read starts as the opposite of the expected result, so the check fails if the call never
    // ran.
    bool read = !row.read;
    FormSubmitInfo info;
    // Opening a named pipe for reading can block until a writer appears, so the read runs under a
    // guard that reports whether it returned.
    EXPECT_TRUE(qmtest::ReturnsWithoutBlocking([&] { read = ReadAuthorizationData(path, info); }, path));
    EXPECT_EQ(read, row.read);
  }
}

TEST_F(AuthorizationData, FailedWriteKeepsTheOldFile) {
  ASSERT_TRUE(WriteAuthorizationData(path_, SmallRecord()));
  FormSubmitInfo other = SmallRecord();
  other.PageURL = "http://elsewhere/";
  qm::SetAtomicRenameFailureForTesting(true);
  EXPECT_FALSE(WriteAuthorizationData(path_, other));
  qm::SetAtomicRenameFailureForTesting(false);
  EXPECT_EQ(qmtest::ReadFileBytes(path_), kSmallFile);
  // A path through a folder that does not exist cannot be written.
  EXPECT_FALSE(WriteAuthorizationData(path_ + "/../no-such-folder/x/authorization.data", other));
}

}  // namespace
