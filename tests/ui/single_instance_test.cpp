// One program per data folder, with real processes: a later start brings the
// folder's program to the front, a program that does not answer refuses it,
// a killed or ending one leaves the folder to it, and the two find each
// other whatever their temporary folders and wherever the socket must go.
#include "ui/single_instance.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QEventLoop>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "browser/browser_engine.h"
#include "common/delete_forms.h"
#include "common/language_state.h"
#include "common/message_box_answer.h"
#include "common/test_support.h"
#include "forum_fixture.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "tests/ui/resources_fixture.h"
#include "ui/app_hint_unit.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/non_visual_unit.h"
#include "ui/sync_manager/sync_manager_form.h"

namespace {

const char* kTest = "SingleInstance.ALaterStartHandsOverOrIsRefused";

// In a child: the calling thread gets a mount namespace of its own whose
// /proc shows no process of another account's (hidepid), and the process
// becomes the account, its saved ids staying root's. False when the system
// will not have it; nothing reaches the machine's own /proc then.
bool BecomeAnAccountThatSeesOnlyItsOwn(uid_t account) {
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return false;
  if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, "hidepid=invisible") != 0 &&
      ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, "hidepid=2") != 0)
    return false;
  return ::setgroups(0, nullptr) == 0 && ::setresgid(account, account, 0) == 0 &&
         ::setresuid(account, account, 0) == 0;
}

// In a child: claims the shared data folder, then answers later starts
// ("answering", until it was asked or its input ends), never serves them
// ("mute", until its input ends) or is killed ("killed"). "ending" exits
// when its input ends without giving its claim up (the process's end does).
// The rest have begun their end and keep the folder until their input ends:
// "decided" serves events, "decided mute" does not, "stopped" has closed its
// socket as the program's end does and serves none. The temporary folder is
// the parent's with QM_SHARED_TMP, the runtime folder the one
// QM_SHARED_RUNTIME names (none when empty), the settings folder's the one
// QM_SHARED_CONFIG names. "hidden" claims as the account QM_ACCOUNT, which
// sees no process of another account's ("hidden no" when that cannot be
// had), waits 300 ms at most and gives the claim up.
void ChildRun(const std::string& role) {
  setenv("XDG_DATA_HOME", std::getenv("QM_SHARED_DATA"), 1);
  if (const char* tmp = std::getenv("QM_SHARED_TMP")) setenv("TMPDIR", tmp, 1);
  if (const char* config = std::getenv("QM_SHARED_CONFIG")) setenv("XDG_CONFIG_HOME", config, 1);
  if (const char* runtime = std::getenv("QM_SHARED_RUNTIME")) {
    if (*runtime)
      setenv("XDG_RUNTIME_DIR", runtime, 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }
  if (role == "hidden") {
    const auto account = static_cast<uid_t>(std::stoul(std::getenv("QM_ACCOUNT")));
    if (!BecomeAnAccountThatSeesOnlyItsOwn(account)) {
      std::cout << "hidden no" << std::endl;
      return;
    }
    const TDataFolderClaim claim = ClaimDataFolder(nullptr, 300, 300);
    std::cout << "claimed " << static_cast<int>(claim) << std::endl;
    ReleaseDataFolder();
    // Root again, so the child's own folders go at its end.
    if (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0) std::cout << "not root again" << std::endl;
    return;
  }
  // The claim keeps the loop: a run that keeps its claim past this function
  // may still be asked while the test program ends.
  const auto loop = std::make_shared<QEventLoop>();
  const TDataFolderClaim claim = ClaimDataFolder([loop] {
    std::cout << "brought to front" << std::endl;
    loop->quit();
  });
  std::cout << "claimed " << static_cast<int>(claim) << std::endl;
  if (role == "killed") raise(SIGKILL);
  std::atomic<bool> inputEnded{false};
  std::thread reader([&] {
    std::string rest;
    std::getline(std::cin, rest);
    inputEnded = true;
    // A parent whose claim went wrong ends the input rather than wait for ever.
    if (role == "answering") QMetaObject::invokeMethod(loop.get(), &QEventLoop::quit, Qt::QueuedConnection);
  });
  if (role == "answering") loop->exec();
  if (role == "decided" || role == "decided mute") qm::DecideProgramEnd();
  if (role == "stopped") StopAnsweringLaterStarts();
  if (role == "decided") qm::WaitServingEvents([&] { return inputEnded.load(); });
  reader.join();
  // "ending": a run that exits without giving anything up itself (the test
  // program's own end skips the static objects' destruction).
  if (role == "ending") std::exit(0);
  if (role == "mute" || role == "answering") ReleaseDataFolder();
}

std::vector<std::string> ChildEnvironment(const std::string& role, bool sharedTmp = true) {
  std::vector<std::string> environment{"QM_CLAIM_ROLE=" + role,
                                       std::string("QM_SHARED_DATA=") + std::getenv("XDG_DATA_HOME")};
  if (sharedTmp) environment.push_back(std::string("QM_SHARED_TMP=") + std::getenv("TMPDIR"));
  return environment;
}

const std::string kTaken = std::to_string(static_cast<int>(TDataFolderClaim::Taken));

// A later start asks the answering program, which says it brought its
// window to the front.
void HandsOverTo(qmtest::TTestChild& first) {
  EXPECT_EQ(ClaimDataFolder(nullptr), TDataFolderClaim::HandedOver);
  first.CloseInput();
  EXPECT_EQ(first.ReadLine("brought "), "to front");
}

TEST(SingleInstance, ALaterStartHandsOverOrIsRefused) {
  if (const char* role = std::getenv("QM_CLAIM_ROLE")) return ChildRun(role);
  // Two starts of one session may have temporary folders of their own.
  for (const bool sharedTmp : {true, false}) {
    SCOPED_TRACE(sharedTmp ? "one temporary folder" : "a temporary folder each");
    {
      SCOPED_TRACE("the folder's program answers");
      qmtest::TTestChild first(kTest, ChildEnvironment("answering", sharedTmp));
      ASSERT_EQ(first.ReadLine("claimed "), kTaken);
      HandsOverTo(first);
      const int status = first.Wait();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      // Ended, it leaves the folder to the next start.
      EXPECT_EQ(ClaimDataFolder(nullptr), TDataFolderClaim::Taken);
      ReleaseDataFolder();
    }
    {
      SCOPED_TRACE("the folder's program is killed");
      qmtest::TTestChild first(kTest, ChildEnvironment("killed", sharedTmp));
      ASSERT_EQ(first.ReadLine("claimed "), kTaken);
      const int status = first.Wait();
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      EXPECT_EQ(ClaimDataFolder(nullptr), TDataFolderClaim::Taken);
      ReleaseDataFolder();
    }
    {
      SCOPED_TRACE("the folder's program does not answer");
      qmtest::TTestChild first(kTest, ChildEnvironment("mute", sharedTmp));
      ASSERT_EQ(first.ReadLine("claimed "), kTaken);
      EXPECT_EQ(ClaimDataFolder(nullptr, 500), TDataFolderClaim::Refused);
      first.CloseInput();
      const int status = first.Wait();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_EQ(ClaimDataFolder(nullptr), TDataFolderClaim::Taken);
      ReleaseDataFolder();
    }
  }
}

// A program that has begun its end brings no window forward, and one that
// does not answer refuses a later start only while it holds the folder: the
// later start waits and takes the folder once that program has let it go,
// whether it still serves events meanwhile (and says it ends), has closed
// its socket, or serves nothing. The program's input ends at the later
// start's step named (with none, once the claim has returned).
TEST(SingleInstance, ALaterStartDuringTheEndTakesTheFolderOnceItIsFree) {
  if (const char* role = std::getenv("QM_CLAIM_ROLE")) return ChildRun(role);
  struct Case {
    const char* role;
    std::optional<TLaterStartStep> releaseAt;
    int answerWaitMs;
    int endWaitMs;
    TDataFolderClaim claim;
  };
  constexpr int kLong = 120000;
  const Case cases[] = {
      {"decided", TLaterStartStep::Waiting, kLong, kLong, TDataFolderClaim::Taken},
      {"stopped", TLaterStartStep::Waiting, kLong, kLong, TDataFolderClaim::Taken},
      {"decided mute", TLaterStartStep::Asked, kLong, kLong, TDataFolderClaim::Taken},
      // Not ending, but gone before it answered.
      {"mute", TLaterStartStep::Asked, kLong, kLong, TDataFolderClaim::Taken},
      // Held past the waits.
      {"stopped", std::nullopt, kLong, 300, TDataFolderClaim::Refused},
      {"decided", std::nullopt, kLong, 300, TDataFolderClaim::Refused},
      {"mute", std::nullopt, 300, kLong, TDataFolderClaim::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.role) + (c.releaseAt ? ", let go" : ", held"));
    qmtest::TTestChild first("SingleInstance.ALaterStartDuringTheEndTakesTheFolderOnceItIsFree",
                             ChildEnvironment(c.role));
    ASSERT_EQ(first.ReadLine("claimed "), kTaken);
    SetLaterStartStepHookForTests([&](TLaterStartStep step) {
      if (step == c.releaseAt) first.CloseInput();
    });
    EXPECT_EQ(ClaimDataFolder(nullptr, c.answerWaitMs, c.endWaitMs), c.claim);
    SetLaterStartStepHookForTests(nullptr);
    ReleaseDataFolder();
    first.CloseInput();
    EXPECT_EQ(first.ReadRest().find("brought to front"), std::string::npos)
        << "the program brought its window forward";
    const int status = first.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Gone, it leaves the folder to the next start.
    EXPECT_EQ(ClaimDataFolder(nullptr, 300, 300), TDataFolderClaim::Taken);
    ReleaseDataFolder();
  }
}

// The claim holds whatever becomes of its lock file while the folder's
// program runs: a user deleting "a stale lock", or something else in its
// place.
TEST(SingleInstance, TheClaimHoldsWhateverIsPutInPlaceOfALockFile) {
  if (const char* role = std::getenv("QM_CLAIM_ROLE")) return ChildRun(role);
  const std::string lockFile = qm::DataFolderPath() + "Quillmere.lock";
  enum { kDeleted, kFolder, kDanglingLink };
  for (const int change : {kDeleted, kFolder, kDanglingLink}) {
    SCOPED_TRACE(change);
    // A program that does not answer: whatever the claim gives, ending its
    // input ends it.
    qmtest::TTestChild first("SingleInstance.TheClaimHoldsWhateverIsPutInPlaceOfALockFile",
                             ChildEnvironment("mute"));
    ASSERT_EQ(first.ReadLine("claimed "), kTaken);
    std::filesystem::remove_all(lockFile);
    if (change == kFolder) std::filesystem::create_directory(lockFile);
    if (change == kDanglingLink) std::filesystem::create_symlink(lockFile + ".gone", lockFile);
    EXPECT_EQ(ClaimDataFolder(nullptr, 300), TDataFolderClaim::Refused);
    ReleaseDataFolder();
    first.CloseInput();
    const int status = first.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ClaimDataFolder(nullptr), TDataFolderClaim::Taken);
    ReleaseDataFolder();
    std::filesystem::remove_all(lockFile);
  }
}

// A data folder that cannot be locked ends the start with the system's
// reason, not with a second program on it.
TEST(SingleInstance, AFolderThatCannotBeLockedFailsTheClaimWithItsReason) {
  std::string folder = qm::DataFolderPath();
  if (folder.back() == '/') folder.pop_back();
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(std::filesystem::path(folder).parent_path());
  qmtest::WriteFileBytes(folder, "not a folder");
  EXPECT_EQ(ClaimDataFolder(nullptr), TDataFolderClaim::Failed);
  EXPECT_EQ(DataFolderClaimError(), std::strerror(ENOTDIR));
  std::filesystem::remove(folder);
  EXPECT_EQ(ClaimDataFolder(nullptr), TDataFolderClaim::Taken);
  ReleaseDataFolder();
}

// A run leaves no socket behind, also when it ends without giving its claim
// up.
TEST(SingleInstance, TheSocketGoesWithTheRun) {
  if (const char* role = std::getenv("QM_CLAIM_ROLE")) return ChildRun(role);
  const auto sockets = [] {
    int count = 0;
    for (const char* folder : {"TMPDIR", "XDG_RUNTIME_DIR"})
      for (const auto& entry : std::filesystem::directory_iterator(std::getenv(folder)))
        count += entry.path().filename().string().rfind("quillmere-", 0) == 0;
    return count;
  };
  ASSERT_EQ(sockets(), 0);
  qmtest::TTestChild run("SingleInstance.TheSocketGoesWithTheRun", ChildEnvironment("ending"));
  ASSERT_EQ(run.ReadLine("claimed "), kTaken);
  EXPECT_EQ(sockets(), 1);
  run.CloseInput();
  const int status = run.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(sockets(), 0);
}

// A listening socket that never accepts: what another user could put where
// a start looks for the folder's program. True once someone has knocked.
class TPlantedSocket {
 public:
  explicit TPlantedSocket(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(fd_, 4) == 0;
  }
  ~TPlantedSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Listening() const { return listening_; }
  bool Knocked() const {
    pollfd look{fd_, POLLIN, 0};
    return ::poll(&look, 1, 0) == 1;
  }

 private:
  int fd_;
  bool listening_ = false;
};

std::vector<std::string> SocketsIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_socket()) names.push_back(entry.path().filename().string());
  return names;
}

// The folder's program and a later start find each other wherever the
// session's runtime folder is, or is not: none, one whose path leaves no
// room for the socket's name, one that others may enter (where a socket is
// planted at the program's name), one of another user's (when the test may
// make one). Nothing of theirs lands in a folder they must not use.
TEST(SingleInstance, ALaterStartFindsTheProgramWhereverTheRuntimeFolderIs) {
  if (const char* role = std::getenv("QM_CLAIM_ROLE")) return ChildRun(role);
  const std::string test = "SingleInstance.ALaterStartFindsTheProgramWhereverTheRuntimeFolderIs";
  const std::string ownRuntime = std::getenv("XDG_RUNTIME_DIR");
  // The name the program listens at in a folder it may use.
  std::string socketName;
  {
    qmtest::TTestChild first(test, ChildEnvironment("answering", false));
    ASSERT_EQ(first.ReadLine("claimed "), kTaken);
    const std::vector<std::string> names = SocketsIn(ownRuntime);
    HandsOverTo(first);
    ASSERT_EQ(names.size(), 1u) << "the program listens elsewhere than in the runtime folder";
    socketName = names[0];
    first.Wait();
  }
  enum Kind { kNone, kLongPath, kOpenToOthers, kAnotherUsers };
  struct Case {
    const char* name;
    Kind kind;
  };
  const Case cases[] = {{"no runtime folder", kNone},
                        {"a path too long for a socket", kLongPath},
                        {"open to others", kOpenToOthers},
                        {"another user's", kAnotherUsers}};
  const std::string base = std::string(std::getenv("QM_TEST_ROOT")) + "/runtime";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.kind == kAnotherUsers && ::getuid() != 0) {
      std::cout << "skipped \"" << c.name << "\": only root makes a folder of another user's\n";
      continue;
    }
    std::filesystem::remove_all(base);
    std::string runtime;
    if (c.kind == kLongPath) runtime = base + "/" + std::string(100, 'r');
    if (c.kind == kOpenToOthers || c.kind == kAnotherUsers) runtime = base + "/" + std::to_string(c.kind);
    if (!runtime.empty()) {
      std::filesystem::create_directories(runtime);
      ASSERT_EQ(::chmod(runtime.c_str(), c.kind == kOpenToOthers ? 0777 : 0700), 0);
      if (c.kind == kAnotherUsers) {
        ASSERT_EQ(::chown(runtime.c_str(), 65534, 65534), 0);
      }
    }
    std::unique_ptr<TPlantedSocket> planted;
    if (c.kind == kOpenToOthers || c.kind == kAnotherUsers) {
      planted = std::make_unique<TPlantedSocket>(runtime + "/" + socketName);
      ASSERT_TRUE(planted->Listening());
    }
    if (runtime.empty())
      unsetenv("XDG_RUNTIME_DIR");
    else
      setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    std::vector<std::string> environment = ChildEnvironment("answering", false);
    environment.push_back("QM_SHARED_RUNTIME=" + runtime);
    {
      qmtest::TTestChild first(test, environment);
      EXPECT_EQ(first.ReadLine("claimed "), kTaken);
      HandsOverTo(first);
      const int status = first.Wait();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    setenv("XDG_RUNTIME_DIR", ownRuntime.c_str(), 1);
    if (planted) {
      EXPECT_FALSE(planted->Knocked()) << "a start asked the planted socket";
      EXPECT_EQ(SocketsIn(runtime), std::vector<std::string>{socketName});
    } else if (!runtime.empty()) {
      EXPECT_EQ(SocketsIn(runtime), std::vector<std::string>());
    }
  }
}

// A socket record naming a socket of the user's that takes the request and
// never answers (an agent's, a stale record's reused path) hides nothing: the
// later start asks the usual places too and is handed over within its bound.
TEST(SingleInstance, ALaterStartFindsTheProgramPastARecordThatNeverAnswers) {
  if (const char* role = std::getenv("QM_CLAIM_ROLE")) return ChildRun(role);
  qmtest::TTestChild first("SingleInstance.ALaterStartFindsTheProgramPastARecordThatNeverAnswers",
                           ChildEnvironment("answering"));
  ASSERT_EQ(first.ReadLine("claimed "), kTaken);
  const std::string agent = std::string(std::getenv("QM_TEST_ROOT")) + "/agent";
  std::filesystem::remove_all(agent);
  ASSERT_EQ(::mkdir(agent.c_str(), 0700), 0);
  TPlantedSocket silent(agent + "/socket");
  ASSERT_TRUE(silent.Listening());
  const std::string record = qm::DataFolderPath() + "Quillmere.socket";
  qmtest::WriteFileBytes(record, agent + "/socket\n");
  ASSERT_EQ(::chmod(record.c_str(), 0600), 0);
  EXPECT_EQ(ClaimDataFolder(nullptr), TDataFolderClaim::HandedOver);
  first.CloseInput();
  EXPECT_EQ(first.ReadLine("brought "), "to front");
  const int status = first.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::filesystem::remove(record);
  std::filesystem::remove_all(agent);
}

std::string WithoutSlash(std::string folder) {
  if (folder.back() == '/') folder.pop_back();
  return folder;
}

// The kind and permissions of what is at the path, not following a link; 0
// for nothing.
int ModeOf(const std::string& path) {
  struct stat st = {};
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & (S_IFMT | 07777)) : 0;
}

// The names in the folder, sorted.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Settings whose language, were they read, would be the message's.
constexpr char kAnothersSettings[] = "[Settings]\nLanguage=German\n";

// The program's own data and settings folders are closed to others, made so
// or closed when found open, with what they hold kept; a data folder of
// another account's that others may enter ends the start with a message
// naming it, and is left as it is.
TEST(SingleInstance, TheDataAndSettingsFoldersAreTheUsersAlone) {
  const std::string data = WithoutSlash(qm::DataFolderPath());
  const std::string settings = WithoutSlash(qm::ConfigFolderPath());
  const std::string kept = "/kept by the user";
  {
    SCOPED_TRACE("made");
    std::filesystem::remove_all(data);
    std::filesystem::remove_all(settings);
    EXPECT_EQ(ClaimDataFolder(nullptr), TDataFolderClaim::Taken);
    ReleaseDataFolder();
    EXPECT_EQ(ModeOf(data), S_IFDIR | 0700);
    EXPECT_EQ(ModeOf(settings), S_IFDIR | 0700);
  }
  {
    SCOPED_TRACE("found open");
    for (const std::string& folder : {data, settings}) {
      ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
      qmtest::WriteFileBytes(folder + kept, "mine");
    }
    EXPECT_EQ(ClaimDataFolder(nullptr), TDataFolderClaim::Taken);
    ReleaseDataFolder();
    for (const std::string& folder : {data, settings}) {
      EXPECT_EQ(ModeOf(folder), S_IFDIR | 0700) << folder;
      EXPECT_EQ(qmtest::ReadFileBytes(folder + kept), "mine") << folder;
      std::filesystem::remove(folder + kept);
    }
  }
  if (::getuid() != 0) {
    std::cout << "skipped \"another account's\": only root makes a folder of another account's\n";
    return;
  }
  SCOPED_TRACE("another account's, open to others");
  std::filesystem::remove(data + "/Quillmere.lock");
  ASSERT_EQ(::chown(data.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(data.c_str(), 0777), 0);
  EXPECT_EQ(ClaimDataFolder(nullptr), TDataFolderClaim::Foreign);
  {
    qmtest::MessageBoxAnswerer answerer(QMessageBox::Ok);
    EXPECT_FALSE(StartAsTheDataFoldersProgram());
    EXPECT_EQ(answerer.count, 1);
    EXPECT_TRUE(answerer.text.contains(QString::fromStdString(data))) << answerer.text.toStdString();
    EXPECT_TRUE(answerer.text.contains("another user account")) << answerer.text.toStdString();
  }
  EXPECT_EQ(ModeOf(data), S_IFDIR | 0777);
  EXPECT_FALSE(std::filesystem::exists(data + "/Quillmere.lock")) << "the start made a file in it";
  ASSERT_EQ(::chown(data.c_str(), 0, 0), 0);
  EXPECT_EQ(ClaimDataFolder(nullptr), TDataFolderClaim::Taken);
  ReleaseDataFolder();
  EXPECT_EQ(ModeOf(data), S_IFDIR | 0700);
}

// The data and settings folders as links or in another account's hands: a
// link of the user's own (to a folder shared with a group) is used as it
// is; another account's link (to a folder of the user's) or another
// account's open folder ends the start with a message naming it, the
// settings folder's without reading the settings kept there. No mode is
// changed through a link, nothing of another account's is closed, and
// nothing is written where the start was refused.
TEST(SingleInstance, AFolderBehindALinkOrAnotherAccountsIsNeitherChangedNorUsed) {
  qmtest::TLanguageStateReset language;
  const std::string data = WithoutSlash(qm::DataFolderPath());
  const std::string settings = WithoutSlash(qm::ConfigFolderPath());
  const std::string elsewhere = std::string(std::getenv("QM_TEST_ROOT")) + "/elsewhere";
  enum Kind { kOwnLink, kAnothersLink, kAnothersFolder };
  struct Case {
    const char* name;
    bool isData;
    Kind kind;
    TDataFolderClaim claim;
    const char* said;  // what the message says is another account's
  };
  const Case cases[] = {
      {"the data folder the user's link", true, kOwnLink, TDataFolderClaim::Taken, ""},
      {"the settings folder the user's link", false, kOwnLink, TDataFolderClaim::Taken, ""},
      // The link is another account's, the folder it leads to the user's own.
      {"the data folder another account's link", true, kAnothersLink, TDataFolderClaim::ForeignLink,
       "data folder is reached through a link that belongs to another user account"},
      {"the settings folder another account's link", false, kAnothersLink,
       TDataFolderClaim::ForeignSettingsLink,
       "settings folder is reached through a link that belongs to another user account"},
      {"the settings folder another account's, open", false, kAnothersFolder,
       TDataFolderClaim::ForeignSettings,
       "settings folder, or a folder on its way, belongs to another user account"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.kind != kOwnLink && ::getuid() != 0) {
      std::cout << "skipped \"" << c.name << "\": only root acts as another account\n";
      continue;
    }
    const std::string folder = c.isData ? data : settings;
    std::filesystem::remove_all(data);
    std::filesystem::remove_all(settings);
    std::filesystem::remove_all(elsewhere);
    std::filesystem::create_directories(std::filesystem::path(folder).parent_path());
    // What the link leads to: a folder shared with a group, or one of the
    // user's own that others may read (as a home's "Documents").
    const int mode = c.kind == kOwnLink ? 0770 : c.kind == kAnothersLink ? 0755 : 0777;
    const std::string target = c.kind == kAnothersFolder ? folder : elsewhere;
    std::filesystem::create_directories(target);
    ASSERT_EQ(::chmod(target.c_str(), static_cast<mode_t>(mode)), 0);
    if (c.kind != kAnothersFolder) std::filesystem::create_directory_symlink(elsewhere, folder);
    if (c.kind == kAnothersLink) {
      ASSERT_EQ(::lchown(folder.c_str(), 65534, 65534), 0);
    }
    // Another account's settings, which name a language.
    if (!c.isData && c.kind != kOwnLink)
      qmtest::WriteFileBytes(target + "/Quillmere Veln.conf", kAnothersSettings);
    if (c.kind == kAnothersFolder) {
      ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    }
    const std::vector<std::string> before = Entries(target);
    if (c.claim == TDataFolderClaim::Taken) {
      EXPECT_EQ(ClaimDataFolder(nullptr), c.claim);
      if (c.isData) {
        EXPECT_EQ(ModeOf(data + "/Quillmere.lock"), S_IFREG | 0600);
      }
      ReleaseDataFolder();
    } else {
      EXPECT_EQ(ClaimDataFolder(nullptr), c.claim);
      qmtest::MessageBoxAnswerer answerer(QMessageBox::Ok);
      EXPECT_FALSE(StartAsTheDataFoldersProgram());
      EXPECT_EQ(answerer.count, 1);
      const std::string named = c.isData ? data : settings;
      EXPECT_TRUE(answerer.text.contains(QString::fromStdString(named))) << answerer.text.toStdString();
      EXPECT_TRUE(answerer.text.contains(c.said)) << answerer.text.toStdString();
      EXPECT_EQ(Entries(target), before) << "the refused start wrote where it was refused";
      if (!c.isData) {
        EXPECT_EQ(qmtest::ReadFileBytes(target + "/Quillmere Veln.conf"), kAnothersSettings);
      }
    }
    EXPECT_EQ(ModeOf(target), S_IFDIR | mode) << "a mode changed through a link or of another account's";
    if (c.kind != kAnothersFolder) {
      EXPECT_EQ(ModeOf(folder) & S_IFMT, S_IFLNK);
    }
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(elsewhere);
  }
  std::filesystem::remove_all(data);
  std::filesystem::remove_all(settings);
  EXPECT_EQ(ClaimDataFolder(nullptr), TDataFolderClaim::Taken);
  ReleaseDataFolder();
}

// Every entry below the folder with its kind, links not followed, sorted.
std::vector<std::string> Tree(const std::string& folder) {
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    entries.push_back(entry.path().string() + (entry.is_symlink()     ? " link"
                                               : entry.is_directory() ? "/"
                                                                      : ""));
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Sets the variable while it lives, then puts the old value back.
class TEnvironmentSetting {
 public:
  TEnvironmentSetting(const char* name, const std::string& value) : name_(name), old_(std::getenv(name)) {
    setenv(name, value.c_str(), 1);
  }
  ~TEnvironmentSetting() { setenv(name_, old_.c_str(), 1); }
  TEnvironmentSetting(const TEnvironmentSetting&) = delete;
  TEnvironmentSetting& operator=(const TEnvironmentSetting&) = delete;

 private:
  const char* name_;
  std::string old_;
};

// A folder anywhere on the way to the data or settings folder, a link
// included, that another account may write (no sticky bit; by a group only
// where it holds another account) or owns, ends the start with the folder's
// message naming that folder, before anything is made there; what only the
// user (and root) can change is used as it is.
TEST(SingleInstance, AFolderOnTheWayThatAnotherAccountCouldChangeEndsTheStart) {
  qmtest::TLanguageStateReset language;
  const std::string base = std::string(std::getenv("QM_TEST_ROOT")) + "/ways";
  const std::string share = base + "/share";
  const std::string config = base + "/config";
  const std::string vendor = share + "/Brindlecot Software";
  const std::string documents = base + "/Documents";
  enum Kind {
    kOpen,                 // the user's data home, writable by all
    kSticky,               // the same with the sticky bit
    kAnothers,             // the data home another account's, closed
    kVendorAnothersLink,   // the vendor folder another account's link to the user's own folder
    kOwnLinkToOpen,        // the data home the user's link to a folder writable by all
    kOwnLinkToClosed,      // the same to a folder of the user's alone
    kGroupHoldsAnother,    // the settings home writable by a group of another account's
    kGroupHoldsNoneOther,  // the same by a group of no other account's
  };
  struct Case {
    const char* name;
    Kind kind;
    TDataFolderClaim claim;
    std::string named;
  };
  const Case cases[] = {
      {"the data home open to all", kOpen, TDataFolderClaim::Foreign, share},
      {"the data home open to all, sticky", kSticky, TDataFolderClaim::Taken, ""},
      {"the data home another account's", kAnothers, TDataFolderClaim::Foreign, share},
      {"the vendor folder another account's link", kVendorAnothersLink, TDataFolderClaim::ForeignLink,
       vendor},
      {"the data home a link to a folder open to all", kOwnLinkToOpen, TDataFolderClaim::Foreign, documents},
      {"the data home a link to the user's folder", kOwnLinkToClosed, TDataFolderClaim::Taken, ""},
      {"the settings home a group's with another account", kGroupHoldsAnother,
       TDataFolderClaim::ForeignSettings, config},
      {"the settings home a group's without another account", kGroupHoldsNoneOther, TDataFolderClaim::Taken,
       ""},
  };
  const TEnvironmentSetting dataHome("XDG_DATA_HOME", share);
  const TEnvironmentSetting configHome("XDG_CONFIG_HOME", config);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (::getuid() != 0) {
      std::cout << "skipped \"" << c.name << "\": only root acts as another account\n";
      continue;
    }
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(documents);
    // Made as a start the way allows would make it.
    std::filesystem::create_directories(config + "/Brindlecot Software");
    ASSERT_EQ(::chmod((config + "/Brindlecot Software").c_str(), 0700), 0);
    if (c.kind == kOwnLinkToOpen || c.kind == kOwnLinkToClosed) {
      std::filesystem::create_directory_symlink(documents, share);
      ASSERT_EQ(::chmod(documents.c_str(), c.kind == kOwnLinkToOpen ? 0777 : 0755), 0);
    } else {
      std::filesystem::create_directories(share);
    }
    if (c.kind == kOpen || c.kind == kSticky) {
      ASSERT_EQ(::chmod(share.c_str(), c.kind == kOpen ? 0777 : 01777), 0);
    }
    if (c.kind == kAnothers) {
      ASSERT_EQ(::chown(share.c_str(), 65534, 65534), 0);
    }
    if (c.kind == kVendorAnothersLink) {
      std::filesystem::create_directory_symlink(documents, vendor);
      ASSERT_EQ(::lchown(vendor.c_str(), 65534, 65534), 0);
    }
    if (c.kind == kGroupHoldsAnother || c.kind == kGroupHoldsNoneOther) {
      // nogroup is nobody's own group; root's holds no account but root.
      ASSERT_EQ(::chown(config.c_str(), 0, c.kind == kGroupHoldsAnother ? 65534 : 0), 0);
      ASSERT_EQ(::chmod(config.c_str(), 0775), 0);
    }
    const std::vector<std::string> before = Tree(base);
    if (c.claim == TDataFolderClaim::Taken) {
      EXPECT_EQ(ClaimDataFolder(nullptr), TDataFolderClaim::Taken);
      EXPECT_EQ(ModeOf(qm::DataFolderPath() + "Quillmere.lock"), S_IFREG | 0600);
      ReleaseDataFolder();
      continue;
    }
    EXPECT_EQ(ClaimDataFolder(nullptr), c.claim);
    qmtest::MessageBoxAnswerer answerer(QMessageBox::Ok);
    EXPECT_FALSE(StartAsTheDataFoldersProgram());
    EXPECT_EQ(answerer.count, 1);
    EXPECT_TRUE(answerer.text.endsWith(QString::fromStdString("\n\n" + c.named)))
        << answerer.text.toStdString();
    const TLangForm texts;
    const QString said = c.claim == TDataFolderClaim::Foreign       ? texts.Edit165->text()
                         : c.claim == TDataFolderClaim::ForeignLink ? texts.Edit223->text()
                                                                    : texts.Edit210->text();
    EXPECT_TRUE(answerer.text.startsWith(said)) << answerer.text.toStdString();
    EXPECT_EQ(Tree(base), before) << "the refused start made or changed something on the way";
  }
  std::filesystem::remove_all(base);
}

// Every file below the folder with its bytes, and every folder and link,
// links not followed.
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string path = entry.path().string();
    contents[path] = entry.is_symlink()     ? "link"
                     : entry.is_directory() ? "folder"
                                            : qmtest::ReadFileBytes(path);
  }
  return contents;
}

// The paths whose entries differ between the two, each marked "+" (made),
// "-" (gone) or "~" (changed).
std::vector<std::string> Changes(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
  std::vector<std::string> changes;
  for (const auto& [path, content] : after) {
    const auto was = before.find(path);
    if (was == before.end())
      changes.push_back("+ " + path);
    else if (was->second != content)
      changes.push_back("~ " + path);
  }
  for (const auto& [path, content] : before)
    if (after.count(path) == 0) changes.push_back("- " + path);
  return changes;
}

// Once the program has claimed its data folder, the folder is renamed aside
// and another tree put at its name (a copy, as another account would make
// it look the same): no synchronisation, no save of the window's and none
// of the end's writes into that tree, read back from the disk; the user is
// told once, naming the folder, and the synchronisation's log says why.
TEST(SingleInstance, NothingIsWrittenIntoATreePutInPlaceOfTheClaimedDataFolder) {
  uitest::ResetProfile();
  qmtest::ForumServer forum;
  forum.SetPage("/list.php?f=1", qmtest::ForumPage(qmtest::PageTopics(1, 5)));
  ASSERT_TRUE(forum.Start());
  const std::string resource = uitest::ResourceFolder("RES1");
  ASSERT_TRUE(qmtest::WriteForumResource(resource, "Watched", forum.Url("/list.php?f=1")));
  qmtest::WriteFileBytes(qm::ResourcesFolderPath() + "nodes.xml",
                         "<?xml version=\"1.0\"?>\n<Item ID=\"ROOT\" VirtualNodeDataKind=\"0\">"
                         "<Item ID=\"RES1\" VirtualNodeDataKind=\"1\"/></Item>\n");
  // The engine's storage, which writes by itself, is the engine's: its new
  // files go to the folder claimed wherever it is, but its cookie database
  // names its journal by the path the folder had when it was opened.
  qm::SetBrowserEngineDisabledForTesting(true);
  ASSERT_EQ(ClaimDataFolder(nullptr), TDataFolderClaim::Taken);
  NonVisual = new TNonVisual();
  Form1 = new TForm1();
  LangForm = new TLangForm();
  Form2 = new TForm2();
  AppHintForm1 = new TAppHintForm1();
  Form1->show();
  ASSERT_TRUE(uitest::WaitUntil([] { return Form1->Shown(); }));
  const auto synchronize = [] {
    StartResourceSynchronization("RES1", 1);
    return uitest::WaitUntil([] { return !IsResourceQueued("RES1"); });
  };
  // Stored where it was claimed.
  ASSERT_TRUE(synchronize());
  ASSERT_EQ(qmtest::TopicsNamedByStoredIndex(resource), 5u);

  const std::string vendor = std::filesystem::path(WithoutSlash(qm::DataFolderPath())).parent_path().string();
  std::filesystem::rename(vendor, vendor + ".aside");
  std::filesystem::copy(vendor + ".aside", vendor, std::filesystem::copy_options::recursive);
  const std::map<std::string, std::string> before = Contents(vendor);
  forum.SetPage("/list.php?f=1", qmtest::ForumPage(qmtest::PageTopics(1, 8)));
  {
    qmtest::MessageBoxAnswerer answerer(QMessageBox::Ok);
    ASSERT_TRUE(synchronize());
    EXPECT_TRUE(uitest::WaitUntil([&] { return answerer.count > 0; }));
    EXPECT_EQ(answerer.count, 1);
    EXPECT_EQ(answerer.text.toStdString(),
              LangForm->Edit211->text().toStdString() + "\n\n" + qm::DataFolderPath());
    EXPECT_TRUE(Form2->Memo1->toPlainText().contains(LangForm->Edit155->text() + LangForm->Edit212->text()))
        << Form2->Memo1->toPlainText().toStdString();
  }
  {
    // Told once: the store's own failure is all a save says now.
    qmtest::MessageBoxAnswerer answerer(QMessageBox::Ok);
    Form1->MarkAllTopicsOfResourceRead("RES1");
    EXPECT_FALSE(answerer.text.contains(LangForm->Edit211->text())) << answerer.text.toStdString();
  }
  Form1->CloseProgram();
  qmtest::DeleteForms(AppHintForm1, Form2, LangForm, Form1, NonVisual);
  qm::ReopenAfterShutdown();
  ReleaseDataFolder();
  EXPECT_EQ(Changes(before, Contents(vendor)), std::vector<std::string>())
      << "written into the tree put in the data folder's place";
  std::filesystem::remove_all(vendor);
  std::filesystem::rename(vendor + ".aside", vendor);
  qm::SetBrowserEngineDisabledForTesting(false);
}

// A live process holding a lock on the path and listening nowhere: a child
// that opens it, as anyone could while it was open to others, becomes the
// account (when it is another: uid and gid 65534, root only), takes the lock
// and keeps it while this lives.
class THeldLock {
 public:
  explicit THeldLock(const std::string& path, uid_t account = 65534) {
    int ready[2];
    int hold[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    if (::pipe2(hold, O_CLOEXEC) != 0) {
      ::close(ready[0]);
      ::close(ready[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      const bool became = account == ::getuid() || (::setresgid(account, account, account) == 0 &&
                                                    ::setresuid(account, account, account) == 0);
      const char locked = fd >= 0 && became && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
      if (::write(ready[1], &locked, 1) != 1) ::_exit(1);
      char end = 0;
      ssize_t got = ::read(hold[0], &end, 1);
      ::_exit(got < 0 ? 1 : 0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    hold_ = hold[1];
    char locked = 0;
    locked_ = pid_ > 0 && ::read(ready[0], &locked, 1) == 1 && locked;
    ::close(ready[0]);
  }
  ~THeldLock() {
    if (hold_ >= 0) ::close(hold_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  THeldLock(const THeldLock&) = delete;
  THeldLock& operator=(const THeldLock&) = delete;
  bool Locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  bool locked_ = false;
};

// An account of no one's (not root, not nobody), for starts that are not
// root's.
constexpr uid_t kSpareAccount = 65533;

// Folders of the account's own for a start of the account's (data, settings,
// temporary and runtime folders below the test's work folder, which the
// account may pass through meanwhile), and the child's environment for them.
class TAccountsFolders {
 public:
  explicit TAccountsFolders(uid_t account)
      : work_(std::getenv("QM_TEST_ROOT")),
        root_(std::filesystem::path(work_).parent_path().string()),
        base_(work_ + "/account") {
    std::filesystem::remove_all(base_);
    ok_ = ::chmod(root_.c_str(), 0711) == 0 && ::chmod(work_.c_str(), 0711) == 0;
    for (const std::string& folder :
         {base_, base_ + "/data", base_ + "/config", base_ + "/tmp", base_ + "/run", Data()}) {
      std::filesystem::create_directories(folder);
      // The data folder as earlier versions made it.
      ok_ = ok_ && ::chmod(folder.c_str(), folder == Data() ? 0755 : 0700) == 0 &&
            ::chown(folder.c_str(), account, account) == 0;
    }
    const std::string vendor = std::filesystem::path(Data()).parent_path().string();
    ok_ = ok_ && ::chown(vendor.c_str(), account, account) == 0;
  }
  ~TAccountsFolders() {
    std::filesystem::remove_all(base_);
    ::chmod(work_.c_str(), 0700);
    ::chmod(root_.c_str(), 0700);
  }
  TAccountsFolders(const TAccountsFolders&) = delete;
  TAccountsFolders& operator=(const TAccountsFolders&) = delete;

  bool Made() const { return ok_; }
  std::string Data() const { return base_ + "/data/Brindlecot Software/Quillmere"; }
  std::vector<std::string> Environment(const std::string& role, uid_t account) const {
    return {"QM_CLAIM_ROLE=" + role,
            "QM_ACCOUNT=" + std::to_string(account),
            "QM_SHARED_DATA=" + base_ + "/data",
            "QM_SHARED_CONFIG=" + base_ + "/config",
            "QM_SHARED_TMP=" + base_ + "/tmp",
            "QM_SHARED_RUNTIME=" + base_ + "/run"};
  }

 private:
  std::string work_, root_, base_;
  bool ok_ = false;
};

// A lock on the data folder itself, as earlier versions claim it, held by a
// live process that answers on no socket (an earlier version in another
// session, one listening nowhere): the user's own is a program of the
// folder's, so the start waits and refuses; another account's is passed
// over, also where /proc hides it from the user (hidepid): the system tells
// whose it is, as the user may not signal it. Either way the start keeps no
// claim it was refused.
TEST(SingleInstance, AFolderLockOfTheUsersOwnKeepsALaterStartOut) {
  if (const char* role = std::getenv("QM_CLAIM_ROLE")) return ChildRun(role);
  const std::string data = WithoutSlash(qm::DataFolderPath());
  struct Case {
    const char* name;
    bool hidden;  // the start is kSpareAccount's, under hidepid
    bool own;     // the holder is the starting account's
    TDataFolderClaim claim;
  };
  const Case cases[] = {{"the user's own", false, true, TDataFolderClaim::Refused},
                        {"another account's", false, false, TDataFolderClaim::Taken},
                        {"another account's, hidden", true, false, TDataFolderClaim::Taken},
                        {"the user's own, hidden", true, true, TDataFolderClaim::Refused}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if ((c.hidden || !c.own) && ::getuid() != 0) {
      std::cout << "skipped \"" << c.name << "\": only root acts as another account\n";
      continue;
    }
    if (c.hidden) {
      TAccountsFolders folders(kSpareAccount);
      ASSERT_TRUE(folders.Made());
      THeldLock lock(folders.Data(), c.own ? kSpareAccount : 65534);
      ASSERT_TRUE(lock.Locked());
      qmtest::TTestChild start("SingleInstance.AFolderLockOfTheUsersOwnKeepsALaterStartOut",
                               folders.Environment("hidden", kSpareAccount));
      const std::string said = start.ReadRest();
      const int status = start.Wait();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      if (said.find("hidden no") != std::string::npos) {
        std::cout << "skipped \"" << c.name << "\": no /proc with hidepid can be mounted here\n";
        continue;
      }
      EXPECT_NE(said.find("claimed " + std::to_string(static_cast<int>(c.claim)) + "\n"), std::string::npos)
          << said;
      EXPECT_EQ(said.find("not root again"), std::string::npos);
      continue;
    }
    std::filesystem::create_directories(data);
    ASSERT_EQ(::chmod(data.c_str(), 0755), 0);
    {
      THeldLock lock(data, c.own ? ::getuid() : 65534);
      ASSERT_TRUE(lock.Locked());
      EXPECT_EQ(ClaimDataFolder(nullptr, 300, 300), c.claim);
      if (c.claim != TDataFolderClaim::Taken) {
        // The lock file is free again: a start made now meets the folder's lock alone.
        THeldLock lockFile(data + "/Quillmere.lock", ::getuid());
        EXPECT_TRUE(lockFile.Locked()) << "the refused start kept its lock file";
      }
      ReleaseDataFolder();
    }
    EXPECT_EQ(ClaimDataFolder(nullptr, 300, 300), TDataFolderClaim::Taken);
    ReleaseDataFolder();
  }
}

// What another account, or the user's own mishap, left where the program
// keeps its socket when the session has no runtime folder: the user's
// folder in the temporary folder.
enum class TSocketFolder {
  Usable,      // none, or the user's own closed one
  Anothers,    // another account's, open to all, a socket planted in it
  Link,        // a link to a closed folder of the user's with a socket planted in it
  File,        // a file
  OwnButOpen,  // the user's own, open to others
};

// A later start hands over to the running program within seconds whatever
// another account holds or left, and wherever the two starts' runtime
// folders are: never a minute's wait and "does not answer" while the
// program answers. The socket stays in the test's own temporary folder, and
// the program's own folder made for it goes with it.
TEST(SingleInstance, ALaterStartHandsOverWhateverAnotherAccountHolds) {
  if (const char* role = std::getenv("QM_CLAIM_ROLE")) return ChildRun(role);
  const std::string test = "SingleInstance.ALaterStartHandsOverWhateverAnotherAccountHolds";
  const std::string data = WithoutSlash(qm::DataFolderPath());
  const std::string tmp = std::getenv("TMPDIR");
  const std::string ownRuntime = std::getenv("XDG_RUNTIME_DIR");
  const std::string uid = std::to_string(::getuid());
  const std::string socketFolder = tmp + "/quillmere-" + uid;
  const std::string socketName =
      "quillmere-" +
      QCryptographicHash::hash(QByteArray::fromStdString(qm::DataFolderPath()), QCryptographicHash::Sha256)
          .toHex()
          .left(32)
          .toStdString();
  const std::string work = std::getenv("QM_TEST_ROOT");
  const std::string otherRuntime = work + "/other-runtime";
  const std::string decoys = work + "/decoys";
  struct Case {
    const char* name;
    bool folderLocked;  // by another account
    TSocketFolder socketFolder;
    std::string firstRuntime;  // "" for none
    std::string laterRuntime;
  };
  const Case cases[] = {
      {"the data folder locked by another account", true, TSocketFolder::Usable, ownRuntime, ownRuntime},
      {"the socket folder another account's", false, TSocketFolder::Anothers, "", ""},
      {"the socket folder a link", false, TSocketFolder::Link, "", ""},
      {"the socket folder a file", false, TSocketFolder::File, "", ""},
      {"the socket folder the user's, open", false, TSocketFolder::OwnButOpen, "", ""},
      {"the later start in another runtime folder", false, TSocketFolder::Usable, ownRuntime, otherRuntime},
      {"the later start without one", false, TSocketFolder::Usable, ownRuntime, ""},
      {"the first start without one", false, TSocketFolder::Usable, "", ownRuntime},
      {"both without one", true, TSocketFolder::Usable, "", ""},
  };
  const bool root = ::getuid() == 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if ((c.folderLocked || c.socketFolder == TSocketFolder::Anothers) && !root) {
      std::cout << "skipped \"" << c.name << "\": only root acts as another account\n";
      continue;
    }
    std::filesystem::remove_all(socketFolder);
    std::filesystem::remove_all(decoys);
    std::filesystem::remove_all(otherRuntime);
    ASSERT_EQ(::mkdir(otherRuntime.c_str(), 0700), 0);
    std::filesystem::create_directories(data);
    // As earlier versions made it.
    ASSERT_EQ(::chmod(data.c_str(), 0755), 0);
    std::unique_ptr<THeldLock> lock;
    if (c.folderLocked) {
      lock = std::make_unique<THeldLock>(data);
      ASSERT_TRUE(lock->Locked());
    }
    std::unique_ptr<TPlantedSocket> planted;
    switch (c.socketFolder) {
      case TSocketFolder::Usable:
        break;
      case TSocketFolder::Anothers:
        ASSERT_EQ(::mkdir(socketFolder.c_str(), 0777), 0);
        ASSERT_EQ(::chmod(socketFolder.c_str(), 0777), 0);
        planted = std::make_unique<TPlantedSocket>(socketFolder + "/" + socketName);
        ASSERT_EQ(::chown(socketFolder.c_str(), 65534, 65534), 0);
        break;
      case TSocketFolder::Link:
        ASSERT_EQ(::mkdir(decoys.c_str(), 0700), 0);
        planted = std::make_unique<TPlantedSocket>(decoys + "/" + socketName);
        std::filesystem::create_directory_symlink(decoys, socketFolder);
        break;
      case TSocketFolder::File:
        qmtest::WriteFileBytes(socketFolder, "not a folder");
        break;
      case TSocketFolder::OwnButOpen:
        ASSERT_EQ(::mkdir(socketFolder.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(socketFolder.c_str(), 0755), 0);
        break;
    }
    if (planted) {
      ASSERT_TRUE(planted->Listening());
    }
    std::vector<std::string> environment = ChildEnvironment("answering");
    environment.push_back("QM_SHARED_RUNTIME=" + c.firstRuntime);
    qmtest::TTestChild first(test, environment);
    ASSERT_EQ(first.ReadLine("claimed "), kTaken);
    EXPECT_EQ(ModeOf(data), S_IFDIR | 0700);
    // Where the first listens when it has no runtime folder: the user's
    // own socket folder, or one made beside it when that will not do.
    std::vector<std::string> made;
    for (const auto& entry : std::filesystem::directory_iterator(tmp))
      if (entry.path().filename().string().rfind("quillmere-" + uid + ".", 0) == 0)
        made.push_back(entry.path().string());
    if (c.firstRuntime.empty() && c.socketFolder != TSocketFolder::Usable &&
        c.socketFolder != TSocketFolder::OwnButOpen) {
      ASSERT_EQ(made.size(), 1u) << "the program made no folder of its own for its socket";
      EXPECT_EQ(ModeOf(made[0]), S_IFDIR | 0700);
      EXPECT_EQ(SocketsIn(made[0]), std::vector<std::string>{socketName});
    } else if (c.firstRuntime.empty()) {
      EXPECT_EQ(made, std::vector<std::string>());
      EXPECT_EQ(ModeOf(socketFolder), S_IFDIR | 0700);
      EXPECT_EQ(SocketsIn(socketFolder), std::vector<std::string>{socketName});
    }
    if (c.laterRuntime.empty())
      unsetenv("XDG_RUNTIME_DIR");
    else
      setenv("XDG_RUNTIME_DIR", c.laterRuntime.c_str(), 1);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(ClaimDataFolder(nullptr), TDataFolderClaim::HandedOver);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(20));
    setenv("XDG_RUNTIME_DIR", ownRuntime.c_str(), 1);
    first.CloseInput();
    EXPECT_EQ(first.ReadLine("brought "), "to front");
    const int status = first.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    if (planted) {
      EXPECT_FALSE(planted->Knocked()) << "a start asked the planted socket";
    }
    // What another account left stays as it was; the folder made goes.
    const int left = c.socketFolder == TSocketFolder::Anothers ? S_IFDIR | 0777
                     : c.socketFolder == TSocketFolder::Link   ? S_IFLNK
                     : c.socketFolder == TSocketFolder::File   ? S_IFREG
                                                               : 0;
    if (left != 0) {
      EXPECT_EQ(
          c.socketFolder == TSocketFolder::Anothers ? ModeOf(socketFolder) : ModeOf(socketFolder) & S_IFMT,
          left);
    }
    for (const std::string& folder : made) EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
    // Ended, it leaves the folder to the next start, whatever another
    // account holds.
    EXPECT_EQ(ClaimDataFolder(nullptr, 300, 300), TDataFolderClaim::Taken);
    ReleaseDataFolder();
  }
  std::filesystem::remove_all(socketFolder);
}

}  // namespace
