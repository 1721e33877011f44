#include "platform/settings_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/test_support.h"
#include "platform/paths.h"

namespace {

std::string SettingsFile() { return qm::ConfigFolderPath() + "Quillmere Veln.conf"; }

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::remove(SettingsFile()); }
};

TEST_F(SettingsStoreTest, MissingValueCreatesNothing) {
  EXPECT_FALSE(qm::ReadSettingValue("Settings", "Nothing"));
  EXPECT_TRUE(qm::SettingValueNames("Settings").empty());
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
}

TEST_F(SettingsStoreTest, ValuesKeepTheirKind) {
  const std::string binary("\x00\x01\xff@ByteArray(", 14);
  ASSERT_TRUE(qm::WriteSettingInteger("Settings", "Int", -7));
  ASSERT_TRUE(qm::WriteSettingText("Settings", "NumberText", "5"));
  ASSERT_TRUE(qm::WriteSettingText("Settings", "AtText", "@Variant(x)"));
  ASSERT_TRUE(qm::WriteSettingText("Settings", "Utf8", "Grüße"));
  ASSERT_TRUE(qm::WriteSettingText("Settings", "EmptyText", ""));
  ASSERT_TRUE(qm::WriteSettingBinary("Settings", "Bin", binary));
  ASSERT_TRUE(qm::WriteSettingBinary("Settings", "EmptyBin", ""));

  struct Case {
    const char* name;
    qm::SettingKind kind;
    std::string bytes;
  };
  for (const Case& c :
       {Case{"NumberText", qm::SettingKind::Text, "5"}, Case{"AtText", qm::SettingKind::Text, "@Variant(x)"},
        Case{"Utf8", qm::SettingKind::Text, "Grüße"}, Case{"EmptyText", qm::SettingKind::Text, ""},
        Case{"Bin", qm::SettingKind::Binary, binary}, Case{"EmptyBin", qm::SettingKind::Binary, ""}}) {
    SCOPED_TRACE(c.name);
    const auto v = qm::ReadSettingValue("Settings", c.name);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->kind, c.kind);
    EXPECT_EQ(v->bytes, c.bytes);
  }
  const auto i = qm::ReadSettingValue("Settings", "Int");
  ASSERT_TRUE(i);
  EXPECT_EQ(i->kind, qm::SettingKind::Integer);
  EXPECT_EQ(i->integer, -7);
}

// Read from a file written outside the process, not from the settings cache
// of a write made here: a plain number in the file is a text to the store (the
// typed settings read it as a number); a typed value of another program keeps
// its type.
TEST_F(SettingsStoreTest, ValuesWrittenByOtherProgramsAreReadFromTheFile) {
  std::filesystem::create_directories(qm::ConfigFolderPath());
  qmtest::WriteFileBytes(SettingsFile(),
                         "[Settings]\n"
                         "Layout=2\n"
                         "Unsigned=@Variant(\\0\\0\\0\\x84\\0\\0\\0\\0\\xff\\xff\\xff\\xff)\n"
                         "TooBig=@Variant(\\0\\0\\0\\x84\\0\\0\\x1\\0\\0\\0\\0\\0)\n"
                         "List=a, b\n");
  const auto layout = qm::ReadSettingValue("Settings", "Layout");
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->kind, qm::SettingKind::Text);
  EXPECT_EQ(layout->bytes, "2");
  const auto u = qm::ReadSettingValue("Settings", "Unsigned");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->kind, qm::SettingKind::Integer);
  EXPECT_EQ(u->integer, -1);
  EXPECT_FALSE(qm::ReadSettingValue("Settings", "TooBig"));
  EXPECT_FALSE(qm::ReadSettingValue("Settings", "List"));
}

TEST_F(SettingsStoreTest, SubkeysAreSeparateAndEitherSeparatorWorks) {
  ASSERT_TRUE(qm::WriteSettingInteger("Scheduler", "RES1", 1));
  ASSERT_TRUE(qm::WriteSettingInteger("Scheduler", "RES2", 0));
  ASSERT_TRUE(qm::WriteSettingText("A\\B", "V", "x"));
  EXPECT_FALSE(qm::ReadSettingValue("Settings", "RES1"));
  EXPECT_EQ(qm::SettingValueNames("Scheduler"), (std::vector<std::string>{"RES1", "RES2"}));
  const auto v = qm::ReadSettingValue("A/B", "V");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->bytes, "x");
}

TEST_F(SettingsStoreTest, RemovingASubkeyTakesItsValuesAndSubkeysOnly) {
  ASSERT_TRUE(qm::WriteSettingInteger("Scheduler", "RES1", 1));
  ASSERT_TRUE(qm::WriteSettingInteger("Scheduler\\Inner", "V", 1));
  ASSERT_TRUE(qm::WriteSettingInteger("Settings", "SchedulerInterval", 60));
  ASSERT_TRUE(qm::WriteSettingInteger("SchedulerOther", "RES1", 1));
  EXPECT_TRUE(qm::RemoveSettingSubkey("Scheduler"));
  EXPECT_TRUE(qm::SettingValueNames("Scheduler").empty());
  EXPECT_FALSE(qm::ReadSettingValue("Scheduler/Inner", "V"));
  EXPECT_TRUE(qm::ReadSettingValue("Settings", "SchedulerInterval"));
  EXPECT_TRUE(qm::ReadSettingValue("SchedulerOther", "RES1"));
  // A missing subkey is no failure; no name at all removes nothing.
  EXPECT_TRUE(qm::RemoveSettingSubkey("Scheduler"));
  EXPECT_FALSE(qm::RemoveSettingSubkey(""));
  EXPECT_TRUE(qm::ReadSettingValue("Settings", "SchedulerInterval"));
}

// Whatever stands at the file's place other than a file: the store reads
// nothing, writes nothing, leaves it as it is and names it.
TEST_F(SettingsStoreTest, AFileThatIsNoRegularFileLeavesTheDefaults) {
  ASSERT_TRUE(qm::WriteSettingText("Settings", "Language", "German"));
  struct Case {
    const char* what;
    void (*make)(const std::string& path);
  };
  const Case cases[] = {
      {"named pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"folder", [](const std::string& p) { std::filesystem::create_directory(p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(SettingsFile());
    c.make(SettingsFile());
    bool found = true;
    ASSERT_TRUE(qmtest::ReturnsWithoutBlocking(
        [&] { found = qm::ReadSettingValue("Settings", "Language").has_value(); }, SettingsFile()));
    EXPECT_FALSE(found);
    EXPECT_TRUE(qm::SettingValueNames("Settings").empty());
    EXPECT_FALSE(qm::WriteSettingText("Settings", "Language", "English"));
    EXPECT_FALSE(qm::RemoveSettingSubkey("Settings"));
    EXPECT_EQ(qm::SettingsFileProblem(), SettingsFile());
    struct stat st;
    ASSERT_EQ(::lstat(SettingsFile().c_str(), &st), 0);
    EXPECT_FALSE(S_ISREG(st.st_mode));
  }
  std::filesystem::remove(SettingsFile());
  EXPECT_EQ(qm::SettingsFileProblem(), "");
  EXPECT_TRUE(qm::WriteSettingText("Settings", "Language", "English"));
}

}  // namespace
