/*
 * Tests qm::Protect and qm::Unprotect, which turn any bytes into a blob and back using the key
 * file at qm::DataProtectionKeyPath(). The fixture deletes that file before and after each test,
 * so every test starts with no key and its first Protect call makes one. The tests cover the round
 * trip, the key file's creation, mode and size, the refusal of any changed or shortened blob and
 * of a blob made with another key, and the refusal of a damaged, shared or linked key file, which
 * is left as it was.
 */
#include "platform/data_protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/test_support.h"

namespace {

class DataProtectionTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::remove(qm::DataProtectionKeyPath()); }
  void TearDown() override { std::filesystem::remove(qm::DataProtectionKeyPath()); }
};

TEST_F(DataProtectionTest, RoundTripsAnyBytes) {
  for (const std::string& text :
       {std::string(), std::string("secret"), std::string("\0\xff\n", 3), std::string(100000, 'x')}) {
    const auto blob = qm::Protect(text);
    ASSERT_TRUE(blob);
    // An empty string is found at position 0 of any blob, so for empty input the check looks for a
    // fixed three-byte sequence instead; for any other input the plain text must not appear in the
    // blob.
    EXPECT_EQ(blob->find(text.empty() ? "\x01\x02\x03" : text), std::string::npos);
    const auto back = qm::Unprotect(*blob);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, text);
  }
}

TEST_F(DataProtectionTest, KeyIsMadeOnFirstProtectWithMode0600) {
  const std::string key = qm::DataProtectionKeyPath();
  // With no key yet, a 64-byte blob is refused, and this call must not create the key file.
  EXPECT_FALSE(qm::Unprotect(std::string(64, 'a')));
  EXPECT_FALSE(std::filesystem::exists(key)) << "unprotecting must not make a key";

  const auto blob = qm::Protect("pw");
  ASSERT_TRUE(blob);
  struct stat st = {};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  // Only the permission bits are compared: 0600 is read and write for the owner alone, and the
  // file holds 32 key bytes.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  // A second protection reuses the key.
  const std::string keyBytes = qmtest::ReadFileBytes(key);
  ASSERT_TRUE(qm::Protect("pw2"));
  EXPECT_EQ(qmtest::ReadFileBytes(key), keyBytes);
  EXPECT_EQ(qm::Unprotect(*blob).value_or(""), "pw");
}

TEST_F(DataProtectionTest, DamagedBlobFails) {
  const auto blob = qm::Protect("password");
  ASSERT_TRUE(blob);
  // Nonce, authenticator and ciphertext each guard the whole.
  for (size_t pos : {size_t{0}, size_t{30}, blob->size() - 1}) {
    std::string bad = *blob;
    bad[pos] = static_cast<char>(bad[pos] ^ 0x01);
    EXPECT_FALSE(qm::Unprotect(bad)) << "byte " << pos;
  }
  EXPECT_FALSE(qm::Unprotect(blob->substr(0, blob->size() - 1)));
  EXPECT_FALSE(qm::Unprotect(blob->substr(0, 39)));
  EXPECT_FALSE(qm::Unprotect(""));
}

TEST_F(DataProtectionTest, AnotherKeyCannotUnprotect) {
  const auto blob = qm::Protect("password");
  ASSERT_TRUE(blob);
  // With the key gone, the next Protect makes a fresh one, so the earlier blob no longer matches
  // the key on disk.
  std::filesystem::remove(qm::DataProtectionKeyPath());
  ASSERT_TRUE(qm::Protect("other"));  // makes a new key
  EXPECT_FALSE(qm::Unprotect(*blob));
}

TEST_F(DataProtectionTest, DamagedKeyFileIsNeverReplaced) {
  const std::string key = qm::DataProtectionKeyPath();
  std::filesystem::create_directories(std::filesystem::path(key).parent_path());
  qmtest::WriteFileBytes(key, "short");
  // A 5-byte key file has the wrong length, so Protect fails and must not overwrite it.
  EXPECT_FALSE(qm::Protect("pw"));
  EXPECT_EQ(qmtest::ReadFileBytes(key), "short");
}

// As the private key of a secure shell: a key file that is a link or that
// others may read is not this user's secret. It is refused, never replaced,
// and protection fails.
TEST_F(DataProtectionTest, KeyFileThatIsALinkOrReadableByOthersIsRefused) {
  const std::string key = qm::DataProtectionKeyPath();
  const auto earlier = qm::Protect("pw");  // makes a good key
  ASSERT_TRUE(earlier);
  const std::string good = qmtest::ReadFileBytes(key);
  const std::string elsewhere = qmtest::MakeTempDir("key") + "/real.key";
  // Each case writes the good key's bytes with the given mode, either at the key path or behind a
  // link to it; used tells whether Protect accepts the file. Owner-only modes 0600 and 0400 are
  // accepted, while any group or other bit is refused.
  const struct {
    const char* what;
    bool link;
    mode_t mode;
    bool used;
  } cases[] = {
      {"private file", false, 0600, true},           {"read-only private file", false, 0400, true},
      {"readable by the group", false, 0640, false}, {"readable by all", false, 0644, false},
      {"writable by the group", false, 0620, false}, {"link to a private file", true, 0600, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(key);
    std::filesystem::remove(elsewhere);
    const std::string file = c.link ? elsewhere : key;
    qmtest::WriteFileBytes(file, good);
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    if (c.link) std::filesystem::create_symlink(elsewhere, key);
    const auto blob = qm::Protect("secret");
    EXPECT_EQ(blob.has_value(), c.used);
    if (blob) {
      EXPECT_EQ(qm::Unprotect(*blob).value_or(""), "secret");
    }
    // The earlier blob opens only when the file is accepted, which shows that the same key was
    // read rather than a new one made.
    EXPECT_EQ(qm::Unprotect(*earlier).has_value(), c.used);
    EXPECT_EQ(std::filesystem::is_symlink(key), c.link) << "the key file was replaced";
    // Whether the file is accepted or refused, its key bytes are never rewritten.
    EXPECT_EQ(qmtest::ReadFileBytes(file), good);
  }
}

}  // namespace
