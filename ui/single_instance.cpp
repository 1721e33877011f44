#include "ui/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "platform/main_thread.h"
#include "platform/paths.h"
#include "store/settings.h"
#include "ui/apply_language.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/message_dialogs.h"

namespace {

constexpr char kRequest[] = "front\n";
constexpr char kAnswer[] = "done\n";
constexpr char kEnding[] = "ending\n";
// How often a waiting start looks at the lock again.
constexpr std::chrono::milliseconds kLookAgain(20);
// In the data folder: the claim's lock, and the path of the holder's socket.
constexpr char kLockFile[] = "Quillmere.lock";
constexpr char kPlaceFile[] = "Quillmere.socket";
// In the data folder while its program makes its windows: a later start
// waits for them rather than take the silence for a program that hangs.
constexpr char kStartingFile[] = "Quillmere.starting";

std::string UserId() { return std::to_string(::getuid()); }

// The name of the folder of the user's own for sockets in a temporary
// folder, and the prefix of the private one made when that will not do.
std::string OwnSocketFolderName() { return "quillmere-" + UserId(); }
std::string MadeSocketFolderPrefix() { return OwnSocketFolderName() + "."; }

struct TClaim {
  // A run that ends without giving the claim up (the program's end) still
  // removes its socket and what says where it was; files alone, as the
  // application object may be gone by now.
  ~TClaim() {
    if (server && !socketPath.empty()) ::unlink(socketPath.c_str());
    LeaveThePlace();
  }
  void LeaveThePlace() {
    if (!placeFile.empty()) ::unlink(placeFile.c_str());
    placeFile.clear();
    if (!startingFile.empty()) ::unlink(startingFile.c_str());
    startingFile.clear();
    if (!madeFolder.empty()) ::rmdir(madeFolder.c_str());
    madeFolder.clear();
  }
  int lock = -1;        // the lock file, or the folder when it has none
  int folderLock = -1;  // the folder, for earlier versions
  QLocalServer* server = nullptr;
  std::string socketPath;
  std::string placeFile;     // written by this run
  std::string startingFile;  // while this run makes its windows
  std::string madeFolder;    // made by this run for its socket
  bool ending = false;
  std::function<void()> onAnotherStart;
  std::string error;
};

TClaim& Claim() {
  static TClaim claim;
  return claim;
}

std::function<void(TLaterStartStep)>& LaterStartStepHook() {
  static std::function<void(TLaterStartStep)> hook;
  return hook;
}

void Report(TLaterStartStep step) {
  if (LaterStartStepHook()) LaterStartStepHook()(step);
}

bool OwnClosed(const struct stat& st) { return st.st_uid == ::getuid() && (st.st_mode & 077) == 0; }

// A folder only this user can enter: not a link, not another's, closed to
// group and others, so no one else can put a socket where starts look.
bool OwnClosedFolder(const std::string& path) {
  struct stat st = {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && OwnClosed(st);
}

// Another account can put something else at the folder's name: its parent
// is writable by others (or by a group not the user's own) without the
// sticky bit.
bool PlaceOpenToOthers(const std::string& folder) {
  const size_t slash = folder.rfind('/');
  const std::string parent = slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
  struct stat st = {};
  if (::stat(parent.c_str(), &st) != 0 || (st.st_mode & S_ISVTX) != 0) return false;
  return (st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != ::getgid());
}

// Another account's (root's aside): what it made at the user's folder's name.
bool Anothers(const struct stat& st) { return st.st_uid != ::getuid() && st.st_uid != 0; }

enum class TFolderOwner { Usable, AnothersLink, AnothersFolder };

// Makes the folder (missing parents as the system makes them) closed to
// others, and closes an existing one of this user's; what it holds stays.
// A link, or a folder whose name another account could swap for one, is used
// as it is: its mode is never changed through a link. Not usable when it is
// another account's link, or leads to another account's folder open to
// others: that account could hold the claim or change the data.
TFolderOwner MakeClosedFolder(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), ec);
  ::mkdir(folder.c_str(), 0700);
  struct stat st = {};
  // A folder that cannot be had: the claim says why.
  if (::lstat(folder.c_str(), &st) != 0) return TFolderOwner::Usable;
  const bool link = S_ISLNK(st.st_mode);
  if (link && Anothers(st)) return TFolderOwner::AnothersLink;
  if (link && ::stat(folder.c_str(), &st) != 0) return TFolderOwner::Usable;
  if (!S_ISDIR(st.st_mode)) return TFolderOwner::Usable;
  if (st.st_uid != ::getuid())
    return (st.st_mode & 077) == 0 ? TFolderOwner::Usable : TFolderOwner::AnothersFolder;
  if (link || (st.st_mode & 077) == 0 || PlaceOpenToOthers(folder)) return TFolderOwner::Usable;
  // The folder looked at, not whatever a link put at its name meanwhile.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return TFolderOwner::Usable;
  if (::fstat(fd, &st) == 0 && st.st_uid == ::getuid() && (st.st_mode & 077) != 0)
    ::fchmod(fd, st.st_mode & (S_ISUID | S_ISGID | S_ISVTX | 0700));
  ::close(fd);
  return TFolderOwner::Usable;
}

// The claim's lock file, made when missing; -1 when it cannot be had (a
// read-only folder without one, something else in its place). Only this
// user may open it, so no other account can take its lock.
int OpenLockFile(const std::string& dataFolder) {
  const std::string path = dataFolder + kLockFile;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  struct stat st = {};
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  if (st.st_uid == ::getuid() && (st.st_mode & 077) != 0) ::fchmod(fd, 0600);
  return fd;
}

// The socket's name, after the data folder.
std::string SocketName(const std::string& dataFolder) {
  const QByteArray hash =
      QCryptographicHash::hash(QByteArray::fromStdString(dataFolder), QCryptographicHash::Sha256).toHex();
  return "quillmere-" + hash.left(32).toStdString();
}

bool FitsASocket(const std::string& path) { return path.size() < sizeof(sockaddr_un{}.sun_path); }

// The session's runtime folder when it will do for the socket, or "".
std::string RuntimeFolder(const std::string& name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || runtime[0] != '/' || !FitsASocket(std::string(runtime) + "/" + name)) return {};
  return OwnClosedFolder(runtime) ? runtime : std::string();
}

// Temporary folders to keep a socket in when the session has no runtime
// folder: this run's own, then the system's.
std::vector<std::string> TempRoots() {
  std::string root = QDir::tempPath().toStdString();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  std::vector<std::string> roots{root};
  if (root != "/tmp") roots.emplace_back("/tmp");
  return roots;
}

// A folder for the socket that only this user can enter: the session's
// runtime folder, or the user's own folder in a temporary folder (its mode
// mended), or else a private one made there and kept in madeFolder; ""
// when none can be had.
std::string ListeningFolder(const std::string& name, std::string& madeFolder) {
  std::string runtime = RuntimeFolder(name);
  if (!runtime.empty()) return runtime;
  for (const std::string& root : TempRoots()) {
    std::string own = root + "/" + OwnSocketFolderName();
    if (!FitsASocket(own + "/" + name)) continue;
    ::mkdir(own.c_str(), 0700);
    struct stat st = {};
    if (::lstat(own.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) {
      if ((st.st_mode & 077) == 0 || ::chmod(own.c_str(), 0700) == 0) return own;
    }
    // Another's, a link, a file: not used, and not touched.
    std::string made = own + ".XXXXXX";
    if (!FitsASocket(made + "/" + name) || !::mkdtemp(made.data())) continue;
    madeFolder = made;
    return made;
  }
  return {};
}

// The socket path the holder wrote, when only this user could have written
// it; "".
std::string RecordedSocket(const std::string& dataFolder) {
  const int fd = ::open((dataFolder + kPlaceFile).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st = {};
  std::string text(sizeof(sockaddr_un{}.sun_path) + 1, '\0');
  ssize_t got = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && OwnClosed(st))
    got = ::read(fd, text.data(), text.size());
  ::close(fd);
  if (got <= 0) return {};
  text.resize(static_cast<size_t>(got));
  if (text.back() == '\n') text.pop_back();
  return text;
}

// Writes the socket's path beside the lock, whole or not at all.
std::string RecordTheSocket(const std::string& dataFolder, const std::string& socketPath) {
  std::string path = dataFolder + kPlaceFile;
  std::string written = path + ".XXXXXX";
  const int fd = ::mkstemp(written.data());  // mode 0600
  if (fd < 0) return {};
  const std::string text = socketPath + "\n";
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(written.c_str(), path.c_str()) == 0) return path;
  ::unlink(written.c_str());
  return {};
}

// A socket of this user's in a folder only this user can enter: no one else
// can have put it there.
bool SafeSocket(const std::string& path) {
  const size_t slash = path.rfind('/');
  struct stat st = {};
  return !path.empty() && path[0] == '/' && slash != std::string::npos && slash > 0 &&
         OwnClosedFolder(path.substr(0, slash)) && ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
         st.st_uid == ::getuid();
}

// Where the folder's program may listen: where it wrote it listens, else
// where a program of this session (or an earlier version) would listen.
std::vector<std::string> PlacesToAsk(const std::string& dataFolder) {
  const std::string name = SocketName(dataFolder);
  std::vector<std::string> places{RecordedSocket(dataFolder)};
  const std::string runtime = RuntimeFolder(name);
  if (!runtime.empty()) places.push_back(runtime + "/" + name);
  for (const std::string& root : TempRoots())
    places.push_back(root + "/" + OwnSocketFolderName() + "/" + name);
  std::vector<std::string> safe;
  for (const std::string& place : places)
    if (SafeSocket(place) && std::find(safe.begin(), safe.end(), place) == safe.end()) safe.push_back(place);
  return safe;
}

// Says that this run makes its windows, or (false) that it answers.
std::string SayStarting(const std::string& dataFolder, bool starting) {
  std::string path = dataFolder + kStartingFile;
  ::unlink(path.c_str());
  if (!starting) return {};
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return {};
  ::close(fd);
  return path;
}

// The folder's program says it makes its windows, and only this user could
// have said so.
bool HolderStarting(const std::string& dataFolder) {
  struct stat st = {};
  return ::lstat((dataFolder + kStartingFile).c_str(), &st) == 0 && S_ISREG(st.st_mode) && OwnClosed(st);
}

// A private socket folder left by a killed run goes with its socket.
void RemoveAKilledRunsFolder(const std::string& dataFolder) {
  const std::string socket = RecordedSocket(dataFolder);
  const size_t slash = socket.rfind('/');
  if (slash == std::string::npos || slash == 0) return;
  const std::string folder = socket.substr(0, slash);
  const std::string name = folder.substr(folder.rfind('/') + 1);
  const std::string prefix = MadeSocketFolderPrefix();
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0 ||
      !OwnClosedFolder(folder))
    return;
  ::unlink(socket.c_str());
  ::rmdir(folder.c_str());
}

// An ending program brings no window forward: the start waits for the
// folder instead.
bool Ending() { return Claim().ending || qm::ProgramEndDecided() || qm::ShutdownBegun(); }

void Answer(QLocalSocket* socket) {
  if (!socket->canReadLine()) return;
  const bool ending = Ending();
  if (socket->readLine() == kRequest && !ending && Claim().onAnotherStart) Claim().onAnotherStart();
  socket->write(ending ? kEnding : kAnswer);
  socket->flush();
  socket->disconnectFromServer();
}

void Listen(const std::string& dataFolder) {
  TClaim& claim = Claim();
  RemoveAKilledRunsFolder(dataFolder);
  const std::string name = SocketName(dataFolder);
  const std::string folder = ListeningFolder(name, claim.madeFolder);
  if (folder.empty()) return;
  const QString path = QString::fromStdString(folder + "/" + name);
  auto* server = new QLocalServer();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  // A socket file left by a killed run would stop the listening; only the
  // lock's holder gets here.
  QLocalServer::removeServer(path);
  if (!server->listen(path)) {
    delete server;
    claim.LeaveThePlace();
    return;
  }
  QObject::connect(server, &QLocalServer::newConnection, server, [server] {
    while (QLocalSocket* socket = server->nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] { Answer(socket); });
      Answer(socket);
    }
  });
  claim.server = server;
  claim.socketPath = server->fullServerName().toStdString();
  // Later starts whose runtime folder differs (another session, none) find
  // the socket by this.
  claim.placeFile = RecordTheSocket(dataFolder, claim.socketPath);
}

bool TryLock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

// The real and effective user of the process; false when it is gone.
bool ProcessUsers(const std::string& pid, uid_t& real, uid_t& effective) {
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 4, "Uid:") != 0) continue;
    std::istringstream uids(line.substr(4));
    return static_cast<bool>(uids >> real >> effective);
  }
  return false;
}

// The file (fd) is locked by live processes of other accounts alone, as
// /proc/locks names the holders of its flock. A holder that cannot be told
// (no /proc, a process of another pid namespace) counts as the user's.
bool LockedByOtherAccountsAlone(int fd) {
  struct stat st = {};
  if (::fstat(fd, &st) != 0) return false;
  std::ifstream locks("/proc/locks");
  std::vector<std::string> holders;    // of this device and inode
  std::vector<std::string> sameInode;  // a file system may show another device
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, type, kind, access, pid, file;
    // Waiting requests ("-> FLOCK ...") hold nothing.
    if (!(fields >> number >> type >> kind >> access >> pid >> file) || type != "FLOCK") continue;
    unsigned device = 0, part = 0;
    unsigned long long inode = 0;
    if (std::sscanf(file.c_str(), "%x:%x:%llu", &device, &part, &inode) != 3 || inode != st.st_ino) continue;
    (device == major(st.st_dev) && part == minor(st.st_dev) ? holders : sameInode).push_back(pid);
  }
  if (holders.empty()) holders = sameInode;
  int others = 0;
  for (const std::string& pid : holders) {
    uid_t real = 0, effective = 0;
    // Gone meanwhile: the lock tells.
    if (!ProcessUsers(pid, real, effective)) continue;
    if (real == ::getuid() || effective == ::getuid()) return false;
    ++others;
  }
  return others > 0;
}

// A request for the window, sent to one place where the holder may listen.
struct TRequest {
  std::string place;
  std::unique_ptr<QLocalSocket> socket;
};

// Sends the request to each place not asked yet that takes a connection.
// True when one went out.
bool AskTheHolder(const std::string& dataFolder, std::vector<std::string>& asked,
                  std::vector<TRequest>& requests, int answerWaitMs) {
  bool sent = false;
  for (const std::string& place : PlacesToAsk(dataFolder)) {
    if (std::find(asked.begin(), asked.end(), place) != asked.end()) continue;
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(QString::fromStdString(place));
    // Not listening (yet, or any more): asked again next time.
    if (!socket->waitForConnected(static_cast<int>(kLookAgain.count()))) continue;
    asked.push_back(place);
    if (socket->write(kRequest) == static_cast<qint64>(std::strlen(kRequest)) &&
        socket->waitForBytesWritten(answerWaitMs)) {
      requests.push_back({place, std::move(socket)});
      sent = true;
    }
  }
  return sent;
}

// What one asked place has said: nothing yet, the window is in front, it
// ends, or it dropped the request (or said what no holder says).
enum class THeard { Nothing, Done, Ending, Dropped };

THeard HeardFrom(QLocalSocket& socket, std::chrono::milliseconds wait) {
  if (!socket.canReadLine()) socket.waitForReadyRead(static_cast<int>(wait.count()));
  if (socket.canReadLine()) {
    const QByteArray answer = socket.readLine();
    return answer == kAnswer ? THeard::Done : answer == kEnding ? THeard::Ending : THeard::Dropped;
  }
  return socket.state() == QLocalSocket::UnconnectedState ? THeard::Dropped : THeard::Nothing;
}

// A later start while another run holds the lock (fd, locked by that run):
// asks it for its window at every place it may listen (a socket of the
// user's that never answers may be among them), and once it ends (it says
// so, or every request is dropped unanswered) or has no socket waits for the
// lock instead. A holder that says it makes its windows is waited for as
// long as an ending one. The lock is looked at throughout, so a run that
// lets the folder go at any point leaves it to this start. passOver: a
// holder that is no program of this user's.
TDataFolderClaim AwaitTheHolder(int fd, const std::string& dataFolder, int answerWaitMs, int endWaitMs,
                                const std::function<bool()>& passOver) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(answerWaitMs);
  bool waiting = false;
  bool starting = false;
  bool heard = false;  // told it ends, or dropped: asking again would not help
  bool sent = false;
  const auto wait = [&] {
    if (!waiting) {
      waiting = true;
      deadline = Clock::now() + std::chrono::milliseconds(endWaitMs);
      Report(TLaterStartStep::Waiting);
    }
  };
  std::vector<std::string> asked;
  std::vector<TRequest> requests;
  for (;;) {
    if (TryLock(fd)) return TDataFolderClaim::Taken;
    if (errno != EWOULDBLOCK) {
      Claim().error = std::strerror(errno);
      return TDataFolderClaim::Failed;
    }
    if (passOver && passOver()) return TDataFolderClaim::Taken;
    if (Clock::now() >= deadline) return TDataFolderClaim::Refused;
    if (!heard && AskTheHolder(dataFolder, asked, requests, answerWaitMs) && !std::exchange(sent, true))
      Report(TLaterStartStep::Asked);
    if (!heard && !starting && !requests.empty() && HolderStarting(dataFolder)) {
      starting = true;
      deadline = std::max(deadline, Clock::now() + std::chrono::milliseconds(endWaitMs));
      Report(TLaterStartStep::Starting);
    }
    if (requests.empty()) {
      // No socket (yet, or any more): a run still starting will listen
      // soon, an ending one never again.
      if (!asked.empty()) heard = true;
      wait();
      std::this_thread::sleep_for(kLookAgain);
      continue;
    }
    // Each looked at in turn, the round about as long as one look.
    const auto look = std::max(std::chrono::milliseconds(1), kLookAgain / static_cast<int>(requests.size()));
    for (size_t i = 0; i < requests.size();) {
      const THeard said = HeardFrom(*requests[i].socket, look);
      if (said == THeard::Done) return TDataFolderClaim::HandedOver;
      if (said == THeard::Ending) {
        // The holder itself: what the other places hold is none of its.
        requests.clear();
        heard = true;
        wait();
        break;
      }
      if (said == THeard::Dropped)
        requests.erase(requests.begin() + static_cast<std::ptrdiff_t>(i));
      else
        ++i;
    }
  }
}

// Claims the lock (fd): Taken, or what awaiting its holder gave.
TDataFolderClaim Lock(int fd, const std::string& dataFolder, int answerWaitMs, int endWaitMs,
                      const std::function<bool()>& passOver = nullptr) {
  if (TryLock(fd)) return TDataFolderClaim::Taken;
  if (errno == EWOULDBLOCK) return AwaitTheHolder(fd, dataFolder, answerWaitMs, endWaitMs, passOver);
  Claim().error = std::strerror(errno);
  return TDataFolderClaim::Failed;
}

TDataFolderClaim ClaimTheFolder(std::function<void()> onAnotherStart, int answerWaitMs, int endWaitMs,
                                bool starting) {
  ReleaseDataFolder();
  std::string dataFolder;
  try {
    dataFolder = qm::DataFolderPath();
  } catch (const std::runtime_error&) {
    return TDataFolderClaim::Taken;  // the start reports the missing folder itself
  }
  // The claim refused for a folder of another account's, naming what is so;
  // Taken where none stands in the way.
  const auto refusal = [](TFolderOwner owner, TDataFolderClaim ofLink, TDataFolderClaim ofFolder) {
    return owner == TFolderOwner::AnothersLink     ? ofLink
           : owner == TFolderOwner::AnothersFolder ? ofFolder
                                                   : TDataFolderClaim::Taken;
  };
  try {
    const TDataFolderClaim settings =
        refusal(MakeClosedFolder(qm::ConfigFolderPath()), TDataFolderClaim::ForeignSettingsLink,
                TDataFolderClaim::ForeignSettings);
    if (settings != TDataFolderClaim::Taken) return settings;
  } catch (const std::runtime_error&) {
    // The settings store reports a missing folder itself.
  }
  const TDataFolderClaim data =
      refusal(MakeClosedFolder(dataFolder), TDataFolderClaim::ForeignLink, TDataFolderClaim::Foreign);
  if (data != TDataFolderClaim::Taken) return data;
  const int folder = ::open(dataFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    Claim().error = std::strerror(errno);
    return TDataFolderClaim::Failed;
  }
  // The lock file is the claim: no other account can open it. The folder
  // is locked too when it can be: earlier versions claim it so, and a lock
  // file deleted or replaced while held would let the next start lock
  // another. Reading the folder is all that needs, so a read-only folder
  // without a lock file is claimed by the folder alone.
  const int file = OpenLockFile(dataFolder);
  const int lock = file >= 0 ? file : folder;
  TDataFolderClaim claim = Lock(lock, dataFolder, answerWaitMs, endWaitMs);
  // Held by a program of this user's: an earlier version's, or one whose
  // lock file went, answering on a socket or not. Another account that
  // could open the folder must not keep this user's program from starting.
  if (claim == TDataFolderClaim::Taken && file >= 0)
    claim = Lock(folder, dataFolder, answerWaitMs, endWaitMs,
                 [folder] { return LockedByOtherAccountsAlone(folder); });
  if (claim != TDataFolderClaim::Taken) {
    if (file >= 0) ::close(file);
    ::close(folder);
    return claim;
  }
  Claim().lock = lock;
  if (file >= 0 && TryLock(folder))
    Claim().folderLock = folder;
  else if (file >= 0)
    ::close(folder);
  Claim().onAnotherStart = std::move(onAnotherStart);
  // Said before the socket is there, so no later start finds it silent
  // without being told why; a killed run's word goes.
  Claim().startingFile = SayStarting(dataFolder, starting);
  Listen(dataFolder);
  return TDataFolderClaim::Taken;
}

}  // namespace

TDataFolderClaim ClaimDataFolder(std::function<void()> onAnotherStart, int answerWaitMs, int endWaitMs) {
  return ClaimTheFolder(std::move(onAnotherStart), answerWaitMs, endWaitMs, false);
}

std::string DataFolderClaimError() { return Claim().error; }

void StopAnsweringLaterStarts() {
  TClaim& claim = Claim();
  claim.ending = true;
  // The socket file goes now; requests already taken are told "ending".
  if (claim.server) claim.server->close();
  claim.socketPath.clear();
  claim.LeaveThePlace();
}

void ReleaseDataFolder() {
  TClaim& claim = Claim();
  delete claim.server;
  claim.server = nullptr;
  claim.socketPath.clear();
  claim.LeaveThePlace();
  claim.ending = false;
  claim.onAnotherStart = nullptr;
  claim.error.clear();
  // The folder first: a start that then gets the lock file finds it free.
  if (claim.folderLock >= 0) ::close(claim.folderLock);
  claim.folderLock = -1;
  if (claim.lock >= 0) ::close(claim.lock);
  claim.lock = -1;
}

bool StartAsTheDataFoldersProgram() {
  const TDataFolderClaim claim = ClaimTheFolder(
      [] {
        if (Form1) Form1->RestoreFromTray();
      },
      kAnswerWaitMs, kEndWaitMs, true);
  if (claim == TDataFolderClaim::Taken || claim == TDataFolderClaim::HandedOver)
    return claim == TDataFolderClaim::Taken;
  // The forms, and with them the message texts, are not made yet. Another
  // account's settings are not read, their language neither.
  const bool foreignSettings =
      claim == TDataFolderClaim::ForeignSettings || claim == TDataFolderClaim::ForeignSettingsLink;
  if (!foreignSettings) ApplyLanguage(ReadStringSetting("Language", "English"));
  const TLangForm texts;
  const QString folder = QString::fromStdString(qm::DataFolderPath());
  const QString settings = QString::fromStdString(qm::ConfigFolderPath());
  if (claim == TDataFolderClaim::Refused) {
    ShowWarningMessage(texts.Edit152->text() + "\n\n" + folder);
  } else if (claim == TDataFolderClaim::Foreign) {
    ShowWarningMessage(texts.Edit165->text() + "\n\n" + folder);
  } else if (claim == TDataFolderClaim::ForeignLink) {
    ShowWarningMessage(texts.Edit223->text() + "\n\n" + folder);
  } else if (claim == TDataFolderClaim::ForeignSettings) {
    ShowWarningMessage(texts.Edit210->text() + "\n\n" + settings);
  } else if (claim == TDataFolderClaim::ForeignSettingsLink) {
    ShowWarningMessage(texts.Edit224->text() + "\n\n" + settings);
  } else {
    ShowWarningMessage(texts.Edit154->text() + "\n\n" + folder + "\n" +
                       QString::fromStdString(DataFolderClaimError()));
  }
  return false;
}

void ProgramWindowShown() {
  TClaim& claim = Claim();
  if (!claim.startingFile.empty()) ::unlink(claim.startingFile.c_str());
  claim.startingFile.clear();
}

void SetLaterStartStepHookForTests(std::function<void(TLaterStartStep)> hook) {
  LaterStartStepHook() = std::move(hook);
}
