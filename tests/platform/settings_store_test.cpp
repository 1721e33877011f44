#include "platform/settings_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLockFile>
#include <QSettings>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/settings_on_disk.h"
#include "common/test_support.h"
#include "platform/paths.h"
#include "platform/system_error_text.h"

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

// What a fresh reader finds in the file: a copy of its bytes under a name no
// reader of this process has read before.
QVariant InTheFile(const std::string& key, QSettings::Status* status = nullptr) {
  return qmtest::SettingInText(OnDisk(), key, status);
}

// Bytes QSettings reads with a format error: it skips what it cannot read.
std::string RandomBytes() {
  std::mt19937 bytes(70);
  std::string out(2000, '\0');
  for (char& c : out) c = static_cast<char>(bytes() & 0xFF);
  return out;
}

// A settings file QSettings reads with a format error is no failure of the
// write: one write lands, the file is written whole from what could be read
// (a fresh read finds no error left), and nothing is told. A write the
// system refuses (a file size limit, which holds for root too, where
// QSettings replaces the file with what it could write) still is told, with
// the write's own cause, and what was meant goes with the next write.
TEST_F(SettingsStoreTest, ADamagedFileIsWrittenWholeWithoutAFalseAlarm) {
  static const char kNuls[] = "[Lists]\nSearch0=alt\n\0\0\0\0\n[Settings]\nF1w=1\0\0\n";
  struct Case {
    const char* what;
    std::string bytes;
    const char* kept;  // a value QSettings can read from it, or null
  };
  const Case cases[] = {
      {"random bytes", RandomBytes(), nullptr},
      {"broken section with keys", "[Settings\nLanguage=German\n[Lists]\nSearch0=alt\nno value here\n",
       "Lists/Search0"},
      {"NUL bytes", std::string(kNuls, sizeof kNuls - 1), "Lists/Search0"},
  };
  std::vector<qm::SettingsWriteFailure> told;
  qm::SetSettingsWriteFailureHandler([&told](const qm::SettingsWriteFailure& f) { told.push_back(f); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    told.clear();
    std::filesystem::create_directories(qm::ConfigFolderPath());
    qmtest::WriteFileBytes(SettingsFile(), c.bytes);
    QSettings::Status damaged = QSettings::NoError;
    InTheFile("Settings/Language", &damaged);
    ASSERT_EQ(damaged, QSettings::FormatError);

    EXPECT_TRUE(qm::WriteSettingText("Settings", "Language", "English"));
    EXPECT_TRUE(qm::WriteSettingInteger("Settings", "F1w", 800));
    EXPECT_TRUE(told.empty()) << told.front().cause;
    QSettings::Status rewritten = QSettings::FormatError;
    EXPECT_EQ(InTheFile("Settings/Language", &rewritten).toString().toStdString(), "English");
    EXPECT_EQ(rewritten, QSettings::NoError) << OnDisk();
    EXPECT_EQ(InTheFile("Settings/F1w").toInt(), 800);
    if (c.kept) {
      EXPECT_EQ(InTheFile(c.kept).toString().toStdString(), "alt");
    }

    qmtest::WriteFileBytes(SettingsFile(), c.bytes);
    InTheFile("Settings/Language");
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit small{2048, limit.rlim_max};
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool refused = qm::WriteSettingText("Settings", "Search_Text", std::string(8000, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(refused);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_FALSE(told[0].lock);
    EXPECT_EQ(told[0].path, SettingsFile());
    EXPECT_EQ(told[0].error, EFBIG);
    // What was meant is kept; a later write without the limit writes it whole.
    told.clear();
    EXPECT_TRUE(qm::WriteSettingInteger("Settings", "F1h", 600));
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(InTheFile("Settings/Search_Text").toString().size(), 8000);
    EXPECT_EQ(InTheFile("Settings/F1h").toInt(), 600);
  }
  qm::SetSettingsWriteFailureHandler(nullptr);
}

// The settings are the user's alone: the file is 0600 after a write, made
// new or found open to others.
TEST_F(SettingsStoreTest, TheWrittenFileIsTheUsersAlone) {
  for (const int found : {-1, 0666, 0644, 0600}) {
    SCOPED_TRACE(found);
    std::filesystem::remove(SettingsFile());
    if (found >= 0) {
      std::filesystem::create_directories(qm::ConfigFolderPath());
      qmtest::WriteFileBytes(SettingsFile(), "[Settings]\nLanguage=German\n");
      ASSERT_EQ(::chmod(SettingsFile().c_str(), static_cast<mode_t>(found)), 0);
    }
    ASSERT_TRUE(qm::WriteSettingText("Settings", "Language", "English"));
    struct stat st;
    ASSERT_EQ(::lstat(SettingsFile().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(InTheFile("Settings/Language").toString().toStdString(), "English");
  }
}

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
  const auto failure = qm::LastSettingsWriteFailure();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->path, SettingsFile());
  EXPECT_EQ(failure->cause, SystemErrorText(EMFILE));
  // The process keeps what was not written; a write that succeeds takes it
  // along, so no later test meets it.
  EXPECT_TRUE(qm::WriteSettingText("Settings", "Language", "German"));
}

// Runs op on a thread of its own; true when it returned within a bound well
// below the age at which the store's own wait takes a held lock (30 s).
// Otherwise `release` runs until op has returned, so the test fails instead
// of hanging.
bool ReturnsInTime(const std::function<void()>& op, const std::function<void()>& release) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  std::thread worker([&] {
    op();
    done.set_value();
  });
  const bool returned = finished.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  while (finished.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) release();
  worker.join();
  return returned;
}

// The store writes under "<file>.lock". Whatever stands there that is no
// free lock: a write and a batch's end give up in time and say so; what was
// written stays readable and the file stays whole; once the lock is free,
// the next write takes the values kept meanwhile along.
TEST_F(SettingsStoreTest, ALockThatCannotBeTakenFailsTheWriteInTime) {
  const std::string lock = SettingsFile() + ".lock";
  QLockFile held(QString::fromStdString(lock));
  struct Case {
    const char* what;
    std::function<void()> make;
    std::function<void()> release;
  };
  const auto removeEntry = [lock] { std::filesystem::remove_all(lock); };
  const Case cases[] = {
      {"folder", [lock] { std::filesystem::create_directory(lock); }, removeEntry},
      {"named pipe", [lock] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); },
       [lock] {
         // A reader stuck opening it gets a writer that comes and goes.
         const int fd = ::open(lock.c_str(), O_WRONLY | O_NONBLOCK);
         if (fd >= 0) ::close(fd);
         std::filesystem::remove(lock);
       }},
      {"held lock", [&held] { ASSERT_TRUE(held.tryLock(0)); }, [&held] { held.unlock(); }},
  };
  std::vector<qm::SettingsWriteFailure> told;
  qm::SetSettingsWriteFailureHandler([&told](const qm::SettingsWriteFailure& f) { told.push_back(f); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    told.clear();
    ASSERT_TRUE(qm::WriteSettingText("Settings", "Language", "German"));
    const std::string old = OnDisk();
    c.make();
    bool single = true;
    bool batch = true;
    std::optional<qm::SettingValue> readInside;
    std::optional<qm::SettingValue> readAfter;
    ASSERT_TRUE(ReturnsInTime(
        [&] {
          single = qm::WriteSettingText("Settings", "Language", "English");
          qm::TSettingsBatch saving;
          qm::WriteSettingInteger("Settings", "F1w", 800);
          readInside = qm::ReadSettingValue("Settings", "F1w");
          batch = saving.End();
          readAfter = qm::ReadSettingValue("Settings", "Language");
        },
        c.release));
    EXPECT_FALSE(single);
    EXPECT_FALSE(batch);
    ASSERT_TRUE(readInside);
    EXPECT_EQ(readInside->integer, 800);
    // The change the lock kept from the file is kept for the next write.
    ASSERT_TRUE(readAfter);
    EXPECT_EQ(readAfter->bytes, "English");
    EXPECT_EQ(OnDisk(), old);
    ASSERT_EQ(told.size(), 2u);
    for (const qm::SettingsWriteFailure& f : told) {
      EXPECT_TRUE(f.lock);
      EXPECT_EQ(f.path, lock);
    }
    const auto last = qm::LastSettingsWriteFailure();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->path, lock);

    c.release();
    EXPECT_TRUE(qm::WriteSettingText("Settings", "Language", "English"));
    EXPECT_TRUE(OnDiskHas("Language=English")) << OnDisk();
    EXPECT_TRUE(OnDiskHas("F1w=")) << OnDisk();
  }
  qm::SetSettingsWriteFailureHandler(nullptr);
}

// Another process takes the lock just as the write would take it: the write
// holds the lock it waited for, so the other one finds it taken, and the
// write ends as soon as it has written.
TEST_F(SettingsStoreTest, TheWriteHoldsTheLockItWaitedFor) {
  ASSERT_TRUE(qm::WriteSettingText("Settings", "Language", "German"));
  QLockFile other(QString::fromStdString(SettingsFile() + ".lock"));
  std::atomic<int> tried{0};
  std::atomic<bool> took{false};
  qm::SetSettingsLockTakenHookForTests([&] {
    ++tried;
    took = other.tryLock(0);
  });
  bool written = false;
  const bool inTime =
      ReturnsInTime([&] { written = qm::WriteSettingText("Settings", "Language", "English"); },
                    [&] {
                      if (took) other.unlock();
                    });
  qm::SetSettingsLockTakenHookForTests(nullptr);
  if (took) other.unlock();
  EXPECT_TRUE(inTime);
  EXPECT_EQ(tried, 1);
  EXPECT_FALSE(took);
  EXPECT_TRUE(written);
  EXPECT_TRUE(OnDiskHas("Language=English")) << OnDisk();
}

// Changes wait for the file (another thread's batch) and another process
// holds the lock: a read on this thread answers from what the store holds,
// without a look at the lock. The lock's wait is made far longer than the
// test waits, so a read that waited for it would be seen.
TEST_F(SettingsStoreTest, AReadWithPendingChangesAndAHeldLockDoesNotWait) {
  ASSERT_TRUE(qm::WriteSettingText("Settings", "Language", "German"));
  qm::SetSettingsLockWaitForTests(10 * 60 * 1000);
  std::promise<void> changed;
  std::promise<void> end;
  std::shared_future<void> ending = end.get_future().share();
  bool batchWritten = false;
  std::thread saving([&] {
    qm::TSettingsBatch batch;
    qm::WriteSettingInteger("Settings", "F1w", 800);
    changed.set_value();
    ending.wait();
    batchWritten = batch.End();
  });
  changed.get_future().wait();
  QLockFile held(QString::fromStdString(SettingsFile() + ".lock"));
  ASSERT_TRUE(held.tryLock(0));

  // The read runs on this thread; a watchdog frees the lock should it wait.
  std::promise<void> read;
  std::future<void> readDone = read.get_future();
  std::atomic<bool> freedByWatchdog{false};
  std::thread watchdog([&] {
    if (readDone.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return;
    freedByWatchdog = true;
    ::unlink((SettingsFile() + ".lock").c_str());
  });
  const auto pending = qm::ReadSettingValue("Settings", "F1w");
  const auto language = qm::ReadSettingValue("Settings", "Language");
  const std::vector<std::string> names = qm::SettingValueNames("Settings");
  read.set_value();
  watchdog.join();
  held.unlock();
  end.set_value();
  saving.join();
  qm::SetSettingsLockWaitForTests(0);
  EXPECT_FALSE(freedByWatchdog);
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->integer, 800);
  ASSERT_TRUE(language);
  EXPECT_EQ(language->bytes, "German");
  EXPECT_EQ(names, (std::vector<std::string>{"F1w", "Language"}));
  EXPECT_TRUE(batchWritten);
  EXPECT_TRUE(OnDiskHas("F1w=")) << OnDisk();
}

// Another run of the program holds the lock for its own write: the store
// waits for it.
TEST_F(SettingsStoreTest, ALockHeldForAShortWriteIsWaitedFor) {
  std::filesystem::create_directories(qm::ConfigFolderPath());
  QLockFile held(QString::fromStdString(SettingsFile() + ".lock"));
  ASSERT_TRUE(held.tryLock(0));
  std::thread other([&held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    held.unlock();
  });
  EXPECT_TRUE(qm::WriteSettingText("Settings", "Language", "German"));
  other.join();
  EXPECT_TRUE(OnDiskHas("Language=German")) << OnDisk();
}

// The settings' folder has become a file: no change can be made, and the
// batch says so instead of ending as if it had written.
TEST_F(SettingsStoreTest, ABatchWhoseChangesCannotBeMadeFails) {
  ASSERT_TRUE(qm::WriteSettingText("Settings", "Language", "German"));
  std::string folder = qm::ConfigFolderPath();
  folder.pop_back();
  const std::string aside = folder + ".aside";
  std::filesystem::rename(folder, aside);
  qmtest::WriteFileBytes(folder, "");
  std::vector<qm::SettingsWriteFailure> told;
  qm::SetSettingsWriteFailureHandler([&told](const qm::SettingsWriteFailure& f) { told.push_back(f); });
  const bool single = qm::WriteSettingText("Settings", "Language", "English");
  bool ended = true;
  {
    qm::TSettingsBatch saving;
    EXPECT_FALSE(qm::WriteSettingInteger("Settings", "F1w", 800));
    ended = saving.End();
  }
  qm::SetSettingsWriteFailureHandler(nullptr);
  std::filesystem::remove(folder);
  std::filesystem::rename(aside, folder);
  EXPECT_FALSE(single);
  EXPECT_FALSE(ended);
  ASSERT_EQ(told.size(), 2u);
  for (const qm::SettingsWriteFailure& f : told) {
    EXPECT_FALSE(f.lock);
    EXPECT_EQ(f.path, SettingsFile());
    EXPECT_EQ(f.cause, SystemErrorText(ENOTDIR));
  }
  EXPECT_TRUE(OnDiskHas("Language=German")) << OnDisk();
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
