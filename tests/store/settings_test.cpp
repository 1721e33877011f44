/*
 * Exercises the settings layer against a real settings file and a real data protection key, and
 * both are removed before each test. Typed reads fall back to the caller's default when a value is
 * missing or of another kind, and reads alone create neither file. Protected strings are stored as
 * binary values that must not hold the clear text. A clear password left by an older version is
 * read and then rewritten in protected form. Date-times are stored as eight binary bytes.
 */
#include "store/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/test_support.h"
#include "platform/data_protection.h"
#include "platform/paths.h"
#include "platform/settings_store.h"
#include "store/proxy_settings.h"

namespace {

std::string SettingsFile() { return qm::ConfigFolderPath() + "Quillmere Veln.conf"; }

// The stored "ProxyPasswrd", which must be a binary value.
std::string StoredPassword() {
  const auto stored = qm::ReadSettingValue("Settings", "ProxyPasswrd");
  // If the value is of any other kind, the EXPECT fails and the marker text also makes later
  // comparisons fail, so a missing value cannot pass silently.
  EXPECT_TRUE(stored && stored->kind == qm::SettingKind::Binary);
  return stored ? stored->bytes : std::string("<missing>");
}

// Every test starts from a fresh profile.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // remove does nothing when a file is absent, so the first test needs no special case.
    std::filesystem::remove(SettingsFile());
    std::filesystem::remove(qm::DataProtectionKeyPath());
  }
};

TEST_F(SettingsTest, FreshProfileReadsDefaultsAndCreatesNothing) {
  EXPECT_TRUE(ReadBoolSetting("AutoCheck", true));
  EXPECT_FALSE(ReadBoolSetting("AutoCheck", false));
  EXPECT_TRUE(ReadSubkeyBool("Scheduler", "RES1", true));
  EXPECT_EQ(ReadIntSetting("Width", 640), 640);
  EXPECT_EQ(ReadStringSetting("Language", "English"), "English");
  EXPECT_EQ(ReadSubkeyString("Lists", "F14CB1_0", "d"), "d");
  EXPECT_EQ(ReadProtectedStringSetting("ProxyPasswrd", "pw"), "pw");

  const TProxyServerInfo p = ReadProxySettings();
  EXPECT_FALSE(p.UseProxy);
  EXPECT_FALSE(p.ProxyAuthRequired);
  EXPECT_EQ(p.ProxyAddress + p.ProxyPort + p.ProxyUsername + p.ProxyPasswrd, "");

  // Reading with defaults, a protected setting included, must not create the settings file or the
  // key.
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
  EXPECT_FALSE(std::filesystem::exists(qm::DataProtectionKeyPath()));
}

TEST_F(SettingsTest, FirstWriteCreatesTheKeyAndSubkey) {
  WriteSubkeyBool("SearchCheckedResources", "RES7", true);
  EXPECT_TRUE(std::filesystem::exists(SettingsFile()));
  // A subkey write fills only that subkey, and the main Settings key stays empty.
  EXPECT_EQ(qm::SettingValueNames("SearchCheckedResources"), std::vector<std::string>{"RES7"});
  EXPECT_TRUE(qm::SettingValueNames("Settings").empty());
}

TEST_F(SettingsTest, ValuesReadBackAsWritten) {
  WriteBoolSetting("On", true);
  WriteBoolSetting("Off", false);
  WriteIntSetting("Neg", -2147483647 - 1);
  WriteStringSetting("Text", "Grüße, \"quoted\"; a=b");
  WriteSubkeyString("Lists", "L_0", "x");
  WriteStringSetting("Text", "replaced");
  EXPECT_TRUE(ReadBoolSetting("On", false));
  EXPECT_FALSE(ReadBoolSetting("Off", true));
  EXPECT_EQ(ReadIntSetting("Neg", 0), -2147483647 - 1);
  EXPECT_EQ(ReadStringSetting("Text", ""), "replaced");
  EXPECT_EQ(ReadSubkeyString("Lists", "L_0", ""), "x");
  // A value written under a subkey is not visible under the main key with the same name.
  EXPECT_EQ(ReadStringSetting("L_0", "none"), "none");
}

TEST_F(SettingsTest, AnyNonZeroIntegerReadsAsTrue) {
  WriteIntSetting("Five", 5);
  WriteIntSetting("Minus", -1);
  EXPECT_TRUE(ReadBoolSetting("Five", false));
  EXPECT_TRUE(ReadBoolSetting("Minus", false));
}

TEST_F(SettingsTest, ValueOfAnotherTypeGivesTheDefault) {
  WriteStringSetting("Text", "one");
  WriteIntSetting("Int", 1);
  // A raw binary value written straight through the store is not a bool, an integer or a text to
  // the typed readers.
  qm::WriteSettingBinary("Settings", "Bin", "1");
  for (const char* name : {"Text", "Bin"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ReadBoolSetting(name, false));
    EXPECT_EQ(ReadIntSetting(name, 42), 42);
  }
  for (const char* name : {"Int", "Bin"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadStringSetting(name, "default"), "default");
  }
  EXPECT_EQ(ReadProtectedStringSetting("Int", "default"), "default");
}

TEST_F(SettingsTest, ProtectedPasswordRoundTrip) {
  WriteProtectedStringSetting("ProxyPasswrd", "s3cr3t pässword");
  // The blob must be more than 15 bytes, and the clear text must appear nowhere in the file, so
  // what is stored is not the text itself.
  EXPECT_GT(StoredPassword().size(), 15u);
  EXPECT_EQ(qmtest::ReadFileBytes(SettingsFile()).find("s3cr3t"), std::string::npos);
  EXPECT_EQ(ReadProtectedStringSetting("ProxyPasswrd", "default"), "s3cr3t pässword");

  WriteBoolSetting("UseProxy", true);
  WriteStringSetting("ProxyAddress", " proxy.example ");
  // Proxy fields come back exactly as stored; the spaces and the non-numeric port are neither
  // trimmed nor checked.
  WriteStringSetting("ProxyPort", "80x");
  WriteBoolSetting("ProxyAuthRequired", true);
  WriteStringSetting("ProxyUsername", "me");
  const TProxyServerInfo p = ReadProxySettings();
  EXPECT_TRUE(p.UseProxy);
  EXPECT_EQ(p.ProxyAddress, " proxy.example ");
  EXPECT_EQ(p.ProxyPort, "80x");
  EXPECT_TRUE(p.ProxyAuthRequired);
  EXPECT_EQ(p.ProxyUsername, "me");
  EXPECT_EQ(p.ProxyPasswrd, "s3cr3t pässword");
}

// Values a person or another program put into the settings file: nothing of
// them is in this process's settings cache.
TEST_F(SettingsTest, PlainDecimalsWrittenIntoTheFileReadAsIntegers) {
  std::filesystem::create_directories(qm::ConfigFolderPath());
  // Each value is plain text in the file. The reads below must parse decimals that fit in 32 bits,
  // and must give the default for words, trailing letters, overflow and empty values.
  qmtest::WriteFileBytes(SettingsFile(),
                         "[Settings]\nLayout=2\nNegative=-7\nZero=0\nOn=1\nPort=8080\nWord=two\n"
                         "Mixed=2x\nTooBig=99999999999\nEmpty=\n");
  const struct {
    const char* name;
    int32_t integer;  // 42: the default
  } cases[] = {{"Layout", 2}, {"Negative", -7}, {"Zero", 0},    {"On", 1},     {"Port", 8080},
               {"Word", 42},  {"Mixed", 42},    {"TooBig", 42}, {"Empty", 42}, {"Missing", 42}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadIntSetting(c.name, 42), c.integer);
    // A failed parse gives the bool default true, and a parsed integer is true only when it is not
    // zero, so Zero is the only false case.
    EXPECT_EQ(ReadBoolSetting(c.name, true), c.integer == 42 || c.integer != 0);
  }
  // Still the texts they are, for the settings that are texts.
  EXPECT_EQ(ReadStringSetting("Port", ""), "8080");
  EXPECT_EQ(ReadStringSetting("Word", ""), "two");
}

// A password an older version left in clear is protected the first time it
// is read, and reads the same from then on.
TEST_F(SettingsTest, LegacyClearPasswordIsProtectedOnItsFirstRead) {
  // WriteStringSetting stores the password as a text value, the same shape an older version leaves
  // behind.
  WriteStringSetting("ProxyPasswrd", "clear words");
  EXPECT_EQ(ReadProxySettings().ProxyPasswrd, "clear words");
  // After the first proxy read the stored value is binary, and the clear text is gone from the
  // file.
  EXPECT_FALSE(StoredPassword().empty());
  EXPECT_EQ(qmtest::ReadFileBytes(SettingsFile()).find("clear words"), std::string::npos);
  EXPECT_EQ(ReadProtectedStringSetting("ProxyPasswrd", "default"), "clear words");
}

// Without a usable key the password is not stored at all, and the caller is
// told; a clear one left by an older version is still read.
TEST_F(SettingsTest, ProtectedWriteReportsWhetherItStored) {
  EXPECT_TRUE(WriteProtectedStringSetting("ProxyPasswrd", "secret"));
  EXPECT_TRUE(WriteProtectedStringSetting("Other", ""));
  // Both writes above succeed, the empty text included, so the failure below comes only from the
  // key's permissions.
  ASSERT_EQ(::chmod(qm::DataProtectionKeyPath().c_str(), 0644), 0);  // a key others can read is refused
  EXPECT_FALSE(WriteProtectedStringSetting("ProxyPasswrd", "new secret"));
  EXPECT_EQ(qmtest::ReadFileBytes(SettingsFile()).find("new secret"), std::string::npos);
  WriteStringSetting("Legacy", "clear");
  // Even with the key refused, a text value is still returned as stored.
  EXPECT_EQ(ReadProtectedStringSetting("Legacy", "default"), "clear");
  const auto stored = qm::ReadSettingValue("Settings", "Legacy");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->kind, qm::SettingKind::Text);  // left as it was, not lost
}

TEST_F(SettingsTest, TamperedProtectedValueReadsAsDefault) {
  WriteProtectedStringSetting("ProxyPasswrd", "secret");
  std::string blob = StoredPassword();
  // Flipping one bit of the last byte must make the protected read reject the blob and return the
  // default, not altered text.
  blob.back() = static_cast<char>(blob.back() ^ 0x40);
  qm::WriteSettingBinary("Settings", "ProxyPasswrd", blob);
  EXPECT_EQ(ReadProtectedStringSetting("ProxyPasswrd", "default"), "default");
  // A blob too short to be a protected value is rejected as well.
  qm::WriteSettingBinary("Settings", "ProxyPasswrd", "short");
  EXPECT_EQ(ReadProtectedStringSetting("ProxyPasswrd", "default"), "default");
}

TEST_F(SettingsTest, EmptyProtectedTextIsAnEmptyBinaryValue) {
  WriteProtectedStringSetting("ProxyPasswrd", "");
  // An empty text is stored as an empty value that is still of binary kind, and it reads back as
  // empty rather than as the default.
  EXPECT_EQ(StoredPassword(), "");
  EXPECT_EQ(ReadProtectedStringSetting("ProxyPasswrd", "default"), "");
}

TEST_F(SettingsTest, DateTimeIsEightLittleEndianBytesOfTheDayCount) {
  WriteDateTimeSetting("LastAutoUpdateCheck", 45000.5);
  const auto stored = qm::ReadSettingValue("Settings", "LastAutoUpdateCheck");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->kind, qm::SettingKind::Binary);
  // The day count is stored as exactly these eight binary bytes and reads back as the same number.
  EXPECT_EQ(stored->bytes, std::string("\x00\x00\x00\x00\x10\xF9\xE5\x40", 8));
  EXPECT_EQ(ReadDateTimeSetting("LastAutoUpdateCheck"), std::optional<TDateTime>(45000.5));

  struct Row {
    std::string bytes;
  };
  // Seven bytes, nine bytes, a not-a-number and an infinity must all read as no date.
  for (const Row& row : {Row{std::string("\x00\x00\x00\x00\x10\xF9\xE5", 7)},
                         Row{std::string("\x00\x00\x00\x00\x10\xF9\xE5\x40\x00", 9)},
                         Row{std::string("\x00\x00\x00\x00\x00\x00\xF8\x7F", 8)},     // not a number
                         Row{std::string("\x00\x00\x00\x00\x00\x00\xF0\x7F", 8)}}) {  // infinity
    qm::WriteSettingBinary("Settings", "LastAutoUpdateCheck", row.bytes);
    EXPECT_FALSE(ReadDateTimeSetting("LastAutoUpdateCheck")) << row.bytes.size();
  }
  // A text value is refused even when it spells the number; only the binary form reads as a date.
  WriteStringSetting("LastAutoUpdateCheck", "45000.5");
  EXPECT_FALSE(ReadDateTimeSetting("LastAutoUpdateCheck"));
  EXPECT_FALSE(ReadDateTimeSetting("Missing"));
}

}  // namespace
