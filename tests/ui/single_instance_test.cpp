// One program per data folder, with real processes: a later start brings the
// folder's program to the front, a program that does not answer refuses it,
// a killed or ending one leaves the folder to it, and the two find each
// other whatever their temporary folders and wherever the socket must go.
#include "ui/single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QEventLoop>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/test_support.h"
#include "platform/main_thread.h"
#include "platform/paths.h"

namespace {

const char* kTest = "SingleInstance.ALaterStartHandsOverOrIsRefused";

// In a child: claims the shared data folder, then answers later starts
// ("answering", until it was asked or its input ends), never serves them
// ("mute", until its input ends) or is killed ("killed"). "ending" exits
// when its input ends without giving its claim up (the process's end does).
// The rest have begun their end and keep the folder until their input ends:
// "decided" serves events, "decided mute" does not, "stopped" has closed its
// socket as the program's end does and serves none. The temporary folder is
// the parent's with QM_SHARED_TMP, the runtime folder the one
// QM_SHARED_RUNTIME names (none when empty).
void ChildRun(const std::string& role) {
  setenv("XDG_DATA_HOME", std::getenv("QM_SHARED_DATA"), 1);
  if (const char* tmp = std::getenv("QM_SHARED_TMP")) setenv("TMPDIR", tmp, 1);
  if (const char* runtime = std::getenv("QM_SHARED_RUNTIME")) {
    if (*runtime)
      setenv("XDG_RUNTIME_DIR", runtime, 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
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

// The claim holds whatever becomes of a file in the folder while the
// folder's program runs: a user deleting "a stale lock", or something else
// in its place.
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

}  // namespace
