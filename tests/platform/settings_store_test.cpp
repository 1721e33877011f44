#include "platform/settings_store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

// The file as it is on the disk now ("" when missing).
std::string OnDisk() {
  return std::filesystem::exists(SettingsFile()) ? qmtest::ReadFileBytes(SettingsFile()) : std::string();
}

bool OnDiskHas(const std::string& text) { return OnDisk().find(text) != std::string::npos; }

TEST_F(SettingsStoreTest, ABatchWritesTheFileOnceWhenTheOutermostEnds) {
  ASSERT_TRUE(qm::WriteSettingInteger("Scheduler", "RES1", 1));
  const int before = qm::SettingsFileWritesForTests();
  {
    qm::TSettingsBatch outer;
    ASSERT_TRUE(qm::WriteSettingInteger("Settings", "F1w", 800));
    ASSERT_TRUE(qm::WriteSettingText("Settings", "Search_Text", "Grüße"));
    EXPECT_TRUE(qm::RemoveSettingSubkey("Scheduler"));
    {
      qm::TSettingsBatch inner;
      ASSERT_TRUE(qm::WriteSettingInteger("Scheduler", "RES2", 1));
      ASSERT_TRUE(qm::WriteSettingBinary("Settings", "ProxyPasswrd", std::string("\x00\x01", 2)));
      EXPECT_TRUE(inner.End());
    }
    EXPECT_EQ(qm::SettingsFileWritesForTests(), before);
    EXPECT_FALSE(OnDiskHas("F1w")) << OnDisk();
    EXPECT_FALSE(OnDiskHas("RES2")) << OnDisk();
    EXPECT_TRUE(OnDiskHas("RES1")) << OnDisk();
    EXPECT_TRUE(outer.End());
  }
  EXPECT_EQ(qm::SettingsFileWritesForTests(), before + 1);
  const std::string file = OnDisk();
  for (const char* name : {"F1w=", "Search_Text=", "RES2=", "ProxyPasswrd="})
    EXPECT_NE(file.find(name), std::string::npos) << name << "\n" << file;
  EXPECT_EQ(file.find("RES1"), std::string::npos) << file;

  // A batch that changed nothing writes nothing, also when it read.
  {
    qm::TSettingsBatch reading;
    EXPECT_TRUE(qm::ReadSettingValue("Settings", "F1w"));
  }
  EXPECT_EQ(qm::SettingsFileWritesForTests(), before + 1);
}

TEST_F(SettingsStoreTest, ReadsInsideABatchSeeItsValuesBeforeTheFileDoes) {
  ASSERT_TRUE(qm::WriteSettingInteger("Settings", "Old", 1));
  ASSERT_TRUE(qm::WriteSettingText("Lists", "Search0", "alt"));
  qm::TSettingsBatch batch;
  ASSERT_TRUE(qm::WriteSettingInteger("Settings", "New", 5));
  ASSERT_TRUE(qm::RemoveSettingSubkey("Lists"));
  ASSERT_TRUE(qm::WriteSettingText("Lists", "Search1", "neu"));
  const auto fresh = qm::ReadSettingValue("Settings", "New");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->integer, 5);
  EXPECT_TRUE(qm::ReadSettingValue("Settings", "Old"));
  EXPECT_FALSE(qm::ReadSettingValue("Lists", "Search0"));
  EXPECT_EQ(qm::SettingValueNames("Lists"), std::vector<std::string>{"Search1"});
  EXPECT_TRUE(OnDiskHas("Search0")) << OnDisk();
  EXPECT_FALSE(OnDiskHas("New")) << OnDisk();
  ASSERT_TRUE(batch.End());
  EXPECT_FALSE(OnDiskHas("Search0")) << OnDisk();
  EXPECT_TRUE(OnDiskHas("Search1=neu")) << OnDisk();
  EXPECT_TRUE(OnDiskHas("New=")) << OnDisk();
}

// The write fails (no file can be opened any more, which holds for root
// too): the batch says so and the old file stays as it was.
TEST_F(SettingsStoreTest, ABatchWhoseWriteFailsKeepsTheOldFile) {
  {
    // A batch ended before the limit too: the sanitizer build checks the
    // batch store's type at its first deletion, through a pipe of its own.
    qm::TSettingsBatch first;
    ASSERT_TRUE(qm::WriteSettingText("Settings", "Language", "German"));
    ASSERT_TRUE(first.End());
  }
  const std::string old = OnDisk();
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlimit none{0, limit.rlim_max};
  bool written = true;
  {
    qm::TSettingsBatch batch;
    ASSERT_TRUE(qm::WriteSettingText("Settings", "Language", "English"));
    ASSERT_TRUE(qm::WriteSettingInteger("Settings", "F1w", 800));
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    written = batch.End();
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  EXPECT_FALSE(written);
  EXPECT_EQ(OnDisk(), old);
  // The process keeps what was not written; a write that succeeds takes it
  // along, so no later test meets it.
  EXPECT_TRUE(qm::WriteSettingText("Settings", "Language", "German"));
}

// Another thread writes at once, alone or in a batch of its own, while this
// one holds a batch; neither undoes the other.
TEST_F(SettingsStoreTest, OtherThreadsWriteOnTheirOwnDuringABatch) {
  struct Case {
    const char* name;
    std::function<void()> theirs;
  };
  const Case cases[] = {
      {"single write", [] { EXPECT_TRUE(qm::WriteSettingText("Settings", "Theirs", "t")); }},
      {"own batch",
       [] {
         qm::TSettingsBatch own;
         EXPECT_TRUE(qm::WriteSettingText("Settings", "Theirs", "t"));
         EXPECT_TRUE(qm::WriteSettingInteger("Scheduler", "RES9", 1));
         EXPECT_TRUE(own.End());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(SettingsFile());
    qm::TSettingsBatch mine;
    ASSERT_TRUE(qm::WriteSettingText("Settings", "Mine", "m"));
    EXPECT_FALSE(OnDiskHas("Mine")) << OnDisk();
    std::thread(c.theirs).join();
    EXPECT_TRUE(OnDiskHas("Theirs=t")) << OnDisk();
    const auto theirs = qm::ReadSettingValue("Settings", "Theirs");
    ASSERT_TRUE(theirs);
    EXPECT_EQ(theirs->bytes, "t");
    ASSERT_TRUE(qm::WriteSettingText("Settings", "Mine", "m2"));
    ASSERT_TRUE(mine.End());
    EXPECT_TRUE(OnDiskHas("Theirs=t")) << OnDisk();
    EXPECT_TRUE(OnDiskHas("Mine=m2")) << OnDisk();
  }
}

}  // namespace
