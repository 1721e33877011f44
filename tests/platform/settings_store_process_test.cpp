// The settings store seen from other processes: a run whose temporary folder
// cannot be used, and a writer killed while it held the file's lock. The
// children are this test program again, running one child test; the parent
// reads the settings file back from the disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QProcess>
#include <QSettings>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/settings_on_disk.h"
#include "common/test_support.h"
#include "platform/paths.h"
#include "platform/settings_store.h"
#include "platform/system_error_text.h"

namespace {

// Set in a child: the parent's configuration folder, the child's part and
// what it needs, one a line.
constexpr const char* kChildVariable = "QM_SETTINGS_STORE_CHILD";

std::string SettingsFile() { return qm::ConfigFolderPath() + "Quillmere Veln.conf"; }

// The child's lines after the parent's configuration folder, which it takes;
// nothing when this process is no such child.
std::optional<std::vector<std::string>> ChildLines() {
  const char* setting = std::getenv(kChildVariable);
  if (!setting) return std::nullopt;
  std::vector<std::string> lines;
  std::string rest = setting;
  for (size_t end; (end = rest.find('\n')) != std::string::npos; rest.erase(0, end + 1))
    lines.push_back(rest.substr(0, end));
  lines.push_back(rest);
  setenv("XDG_CONFIG_HOME", lines[0].c_str(), 1);
  lines.erase(lines.begin());
  return lines;
}

std::string ChildSetting(const std::vector<std::string>& lines) {
  std::string setting = std::string(kChildVariable) + "=" + std::getenv("XDG_CONFIG_HOME");
  for (const std::string& line : lines) setting += "\n" + line;
  return setting;
}

// The value as a fresh reader finds it in the file on the disk: a copy of
// its bytes under a name no reader of this process has read before.
QVariant OnDisk(const std::string& key) { return qmtest::SettingInFile(SettingsFile(), key); }

// Writes as the program does, alone and in a batch, with TMPDIR as given;
// prints whether all went well and every failure the store told.
TEST(SettingsStoreChild, WritesWithTheGivenTemporaryFolder) {
  const auto lines = ChildLines();
  if (!lines || lines->size() < 2 || (*lines)[0] != "write") GTEST_SKIP() << "a child of another test";
  setenv("TMPDIR", (*lines)[1].c_str(), 1);
  std::string told;
  qm::SetSettingsWriteFailureHandler(
      [&told](const qm::SettingsWriteFailure& f) { told += " " + f.path + ": " + f.cause; });
  bool written = qm::WriteSettingText("Settings", "Language", "German");
  written = qm::WriteSettingInteger("Settings", "F1w", 800) && written;
  {
    qm::TSettingsBatch saving;
    qm::WriteSettingText("Lists", "Search0", "neu");
    qm::WriteSettingInteger("Scheduler", "RES1", 1);
    written = saving.End() && written;
  }
  written = qm::RemoveSettingSubkey("Scheduler") && written;
  qm::SetSettingsWriteFailureHandler(nullptr);
  std::printf("written=%d\ntold=%s\n", written ? 1 : 0, told.c_str());
  std::fflush(stdout);
}

// Writes into a configuration folder that is then filled: prints whether
// the refused write failed and what it named.
TEST(SettingsStoreChild, WritesIntoAFolderThatFills) {
  const auto lines = ChildLines();
  if (!lines || lines->size() < 2 || (*lines)[0] != "fill") GTEST_SKIP() << "a child of another test";
  setenv("XDG_CONFIG_HOME", (*lines)[1].c_str(), 1);
  const bool first = qm::WriteSettingText("Settings", "Language", "German");
  for (int n = 0;; ++n) {
    std::FILE* file = std::fopen(((*lines)[1] + "/fill-" + std::to_string(n)).c_str(), "w");
    if (!file) break;
    const bool full = std::fputs(std::string(4096, 'x').c_str(), file) < 0;
    if (std::fclose(file) != 0 || full) break;
  }
  std::string told;
  qm::SetSettingsWriteFailureHandler(
      [&told](const qm::SettingsWriteFailure& f) { told = f.path + "|" + f.cause; });
  const bool second = qm::WriteSettingText("Settings", "Language", "English");
  qm::SetSettingsWriteFailureHandler(nullptr);
  std::printf("written=%d%d\ntold=%s\n", first ? 1 : 0, second ? 1 : 0, told.c_str());
  std::fflush(stdout);
}

// A writer that holds the file's lock in its write until it is killed.
TEST(SettingsStoreChild, HoldsTheLockInAWriteUntilKilled) {
  const auto lines = ChildLines();
  if (!lines || lines->empty() || (*lines)[0] != "hold") GTEST_SKIP() << "a child of another test";
  qm::SetSettingsLockTakenHookForTests([] {
    std::printf("holding=1\n");
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  });
  qm::WriteSettingText("Settings", "Holder", "h");
}

// Runs the child in a mount namespace of its own (also without root,
// through a user namespace), with a tmpfs mounted at QM_TMPFS with the
// options QM_TMPFS_OPTIONS; with QM_TMPFS_FILL, filled until it takes no
// folder (the script fails with 98 where it still does).
const char kMountScript[] =
    "mount -t tmpfs -o \"$QM_TMPFS_OPTIONS\" tmpfs \"$QM_TMPFS\" || exit 97\n"
    "if [ -n \"$QM_TMPFS_FILL\" ]; then\n"
    "  { cat /dev/zero >\"$QM_TMPFS/blocks\"; } 2>/dev/null\n"
    "  i=0; while { true >\"$QM_TMPFS/inode$i\"; } 2>/dev/null; do i=$((i+1)); done\n"
    "  mkdir \"$QM_TMPFS/probe\" 2>/dev/null && exit 98\n"
    "fi\n"
    "exec \"$@\"\n";

// Whether `mount -t tmpfs` runs in such a namespace here.
bool MountNamespacesWork(const std::string& point) {
  return QProcess::execute("unshare", {"-rm", "sh", "-c", "mount -t tmpfs tmpfs \"$0\"",
                                       QString::fromStdString(point)}) == 0;
}

// With TMPDIR missing, read-only or full and the settings folder healthy,
// every change reaches the file and no failure is told. The read-only and
// the full folder are a small tmpfs in a mount namespace of the child's
// (root writes into a folder whatever its mode says); the script checks that
// no folder can be made there before the child runs.
TEST(SettingsStoreProcesses, EveryChangeIsSavedWithoutAUsableTemporaryFolder) {
  const std::string root = qmtest::MakeTempDir("tmpdir");
  struct Case {
    const char* what;
    const char* mount;  // the tmpfs's options, or null for no mount
  };
  const Case cases[] = {
      {"missing", nullptr},
      {"read-only", "ro,size=64k"},
      {"full", "size=64k,nr_inodes=16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(SettingsFile());
    const std::string tmp = root + "/" + c.what;
    std::vector<std::string> wrapper;
    std::vector<std::string> environment;
    if (c.mount) {
      std::filesystem::create_directories(tmp);
      if (!MountNamespacesWork(tmp)) {
        std::printf("[ SKIPPED  ] %s: no mount namespace can be made here\n", c.what);
        continue;
      }
      wrapper = {"unshare", "-rm", "sh", "-c", kMountScript, "sh"};
      environment = {std::string("QM_TMPFS=") + tmp, std::string("QM_TMPFS_OPTIONS=") + c.mount,
                     "QM_TMPFS_FILL=1"};
    } else {
      ASSERT_FALSE(std::filesystem::exists(tmp));
    }
    environment.push_back(ChildSetting({"write", tmp}));
    qmtest::TTestChild child("SettingsStoreChild.WritesWithTheGivenTemporaryFolder", environment, wrapper);
    ASSERT_TRUE(child.Started());
    const std::string written = child.ReadLine("written=");
    const std::string told = child.ReadLine("told=");
    const int status = child.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_EQ(WEXITSTATUS(status), 0) << "98: the temporary folder takes folders";
    EXPECT_EQ(written, "1");
    EXPECT_EQ(told, "");
    EXPECT_EQ(OnDisk("Settings/Language").toString().toStdString(), "German");
    EXPECT_EQ(OnDisk("Settings/F1w").toInt(), 800);
    EXPECT_EQ(OnDisk("Lists/Search0").toString().toStdString(), "neu");
    EXPECT_FALSE(OnDisk("Scheduler/RES1").isValid());
  }
}

// The settings folder itself is full (a small tmpfs in a mount namespace of
// the child's): the refused write names the folder, where no new file can be
// made, and the cause.
TEST(SettingsStoreProcesses, AFullSettingsFolderIsNamedWithItsCause) {
  const std::string config = qmtest::MakeTempDir("full-config");
  if (!MountNamespacesWork(config)) GTEST_SKIP() << "no mount namespace can be made here";
  qmtest::TTestChild child("SettingsStoreChild.WritesIntoAFolderThatFills",
                           {std::string("QM_TMPFS=") + config, "QM_TMPFS_OPTIONS=size=64k,nr_inodes=16",
                            ChildSetting({"fill", config})},
                           {"unshare", "-rm", "sh", "-c", kMountScript, "sh"});
  ASSERT_TRUE(child.Started());
  const std::string written = child.ReadLine("written=");
  const std::string told = child.ReadLine("told=");
  const int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(written, "10");
  EXPECT_EQ(told, config + "/Brindlecot Software|" + SystemErrorText(ENOSPC));
}

// A writer killed while it held the lock leaves the lock file, naming a
// process that is gone. The writes refused while it lived keep their
// changes; the next write takes the lock over and all of them reach the file.
TEST(SettingsStoreProcesses, ALockLeftByAKilledWriterIsTakenOverAtTheNextWrite) {
  std::filesystem::remove(SettingsFile());
  ASSERT_TRUE(qm::WriteSettingText("Settings", "Language", "German"));
  qmtest::TTestChild holder("SettingsStoreChild.HoldsTheLockInAWriteUntilKilled", {ChildSetting({"hold"})});
  ASSERT_TRUE(holder.Started());
  ASSERT_EQ(holder.ReadLine("holding="), "1");
  const std::string lock = SettingsFile() + ".lock";
  ASSERT_TRUE(std::filesystem::exists(lock));

  std::vector<qm::SettingsWriteFailure> told;
  qm::SetSettingsWriteFailureHandler([&told](const qm::SettingsWriteFailure& f) { told.push_back(f); });
  qm::SetSettingsLockWaitForTests(300);
  EXPECT_FALSE(qm::WriteSettingText("Settings", "Language", "English"));
  {
    qm::TSettingsBatch saving;
    qm::WriteSettingInteger("Settings", "F1w", 800);
    EXPECT_FALSE(saving.End());
  }
  ASSERT_EQ(told.size(), 2u);
  EXPECT_TRUE(told[0].lock);
  EXPECT_EQ(told[0].path, lock);

  holder.Kill(SIGKILL);
  holder.Wait();
  ASSERT_TRUE(std::filesystem::exists(lock));
  told.clear();
  const bool written = qm::WriteSettingInteger("Settings", "F1h", 600);
  qm::SetSettingsLockWaitForTests(0);
  qm::SetSettingsWriteFailureHandler(nullptr);
  EXPECT_TRUE(written);
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(OnDisk("Settings/Language").toString().toStdString(), "English");
  EXPECT_EQ(OnDisk("Settings/F1w").toInt(), 800);
  EXPECT_EQ(OnDisk("Settings/F1h").toInt(), 600);
  EXPECT_FALSE(OnDisk("Settings/Holder").isValid());
  EXPECT_FALSE(std::filesystem::exists(lock));
}

}  // namespace
