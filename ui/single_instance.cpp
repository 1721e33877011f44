#include "ui/single_instance.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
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
  // The claim's own files go from the folder claimed, wherever it is now:
  // nothing is taken from a tree put at its name.
  void LeaveThePlace() {
    if (placed) ::unlinkat(folder, kPlaceFile, 0);
    placed = false;
    SayNoMoreStarting();
    if (!madeFolder.empty()) ::rmdir(madeFolder.c_str());
    madeFolder.clear();
  }
  void SayNoMoreStarting() {
    if (starting) ::unlinkat(folder, kStartingFile, 0);
    starting = false;
  }
  int lock = -1;        // the lock file, or the folder when it has none
  int folderLock = -1;  // the folder, for earlier versions
  int folder = -1;      // the folder claimed, for the claim's own files
  QLocalServer* server = nullptr;
  std::string socketPath;
  bool placed = false;     // the socket's record written by this run
  bool starting = false;   // said while this run makes its windows
  std::string madeFolder;  // made by this run for its socket
  bool ending = false;
  std::function<void()> onAnotherStart;
  std::string error;
  std::string foreign;  // the folder a Foreign or ForeignSettings claim names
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

// Another account's (root's aside): what it made at the user's folder's name.
bool Anothers(const struct stat& st) { return st.st_uid != ::getuid() && st.st_uid != 0; }

enum class TFolderOwner { Usable, AnothersLink, AnothersFolder };

// Makes the folder (missing parents as the system makes them) closed to
// others, and closes an existing one of this user's; what it holds stays.
// A link is used as it is: its mode is never changed through a link. Not
// usable when it is another account's link, or leads to another account's
// folder open to others: that account could hold the claim or change the data.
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
  if (link || (st.st_mode & 077) == 0) return TFolderOwner::Usable;
  // The folder looked at, not whatever a link put at its name meanwhile.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return TFolderOwner::Usable;
  if (::fstat(fd, &st) == 0 && st.st_uid == ::getuid() && (st.st_mode & 077) != 0)
    ::fchmod(fd, st.st_mode & (S_ISUID | S_ISGID | S_ISVTX | 0700));
  ::close(fd);
  return TFolderOwner::Usable;
}

// Nothing on the folder's way is open to another account, before anything
// is made there and once the folder is (made, closed, its link followed);
// otherwise what stands in the way, with the folder to name. As a program's
// files on such a way could be swapped for another account's at any time,
// nothing there is trusted.
TFolderOwner FitFolder(std::string folder, std::string& named) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const auto refusedAt = [&named](std::string at) {
    named = std::move(at);
    struct stat st = {};
    return ::lstat(named.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && Anothers(st)
               ? TFolderOwner::AnothersLink
               : TFolderOwner::AnothersFolder;
  };
  if (std::string open = qm::FolderOpenToOtherAccounts(std::filesystem::path(folder).parent_path().string());
      !open.empty())
    return refusedAt(std::move(open));
  if (const TFolderOwner owner = MakeClosedFolder(folder); owner != TFolderOwner::Usable) {
    named = folder;
    return owner;
  }
  std::string open = qm::FolderOpenToOtherAccounts(folder);
  return open.empty() ? TFolderOwner::Usable : refusedAt(std::move(open));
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

// Writes the socket's path beside the lock, whole or not at all; true when
// it is there.
bool RecordTheSocket(const std::string& dataFolder, const std::string& socketPath) {
  std::string path = dataFolder + kPlaceFile;
  std::string written = path + ".XXXXXX";
  const int fd = ::mkstemp(written.data());  // mode 0600
  if (fd < 0) return false;
  const std::string text = socketPath + "\n";
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(written.c_str(), path.c_str()) == 0) return true;
  ::unlink(written.c_str());
  return false;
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

// Says that this run makes its windows, or (false) that it answers; true
// when it says it makes them.
bool SayStarting(const std::string& dataFolder, bool starting) {
  std::string path = dataFolder + kStartingFile;
  ::unlink(path.c_str());
  if (!starting) return false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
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
  claim.placed = RecordTheSocket(dataFolder, claim.socketPath);
}

bool TryLock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

// The claimed data folder was found moved or replaced (in any thread): said
// once, in the main thread's events, in the texts' language.
void TellTheDataFolderLost(const std::string& folder) {
  QCoreApplication* application = QCoreApplication::instance();
  if (!application) return;
  QMetaObject::invokeMethod(
      application,
      [folder] {
        const auto say = [&folder](const TLangForm& texts) {
          ShowWarningMessage(texts.Edit211->text() + "\n\n" + QString::fromStdString(folder));
        };
        if (LangForm) {
          say(*LangForm);
        } else {
          const TLangForm texts;
          say(texts);
        }
      },
      Qt::QueuedConnection);
}

// Whose a holder of a lock is, as far as this user can tell.
enum class THolder { Own, Anothers, Gone };

// A process of this user's (real or effective), another account's, or gone.
// Where /proc does not show it (mounted hidepid, or it went meanwhile) the
// system tells by whether this user may signal it. A pid that names no
// process of this namespace (0, from another one) cannot be told: the
// user's, so a program of the folder's is never passed over.
THolder HolderOf(const std::string& pid) {
  char* end = nullptr;
  const long number = std::strtol(pid.c_str(), &end, 10);
  if (end == pid.c_str() || *end != '\0' || number <= 0) return THolder::Own;
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 4, "Uid:") != 0) continue;
    std::istringstream uids(line.substr(4));
    uid_t real = 0, effective = 0;
    if (!(uids >> real >> effective)) break;
    return real == ::getuid() || effective == ::getuid() ? THolder::Own : THolder::Anothers;
  }
  if (::kill(static_cast<pid_t>(number), 0) == 0) return THolder::Own;
  if (errno == EPERM) return THolder::Anothers;
  return errno == ESRCH ? THolder::Gone : THolder::Own;
}

// The file (fd) is locked by live processes of other accounts alone, as
// /proc/locks names the holders of its flock.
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
    // Gone meanwhile: the lock tells.
    const THolder holder = HolderOf(pid);
    if (holder == THolder::Own) return false;
    others += holder == THolder::Anothers;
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
    if (const TDataFolderClaim settings =
            refusal(FitFolder(qm::ConfigFolderPath(), Claim().foreign), TDataFolderClaim::ForeignSettingsLink,
                    TDataFolderClaim::ForeignSettings);
        settings != TDataFolderClaim::Taken)
      return settings;
  } catch (const std::runtime_error&) {
    // The settings store reports a missing folder itself.
  }
  if (const TDataFolderClaim data = refusal(FitFolder(dataFolder, Claim().foreign),
                                            TDataFolderClaim::ForeignLink, TDataFolderClaim::Foreign);
      data != TDataFolderClaim::Taken)
    return data;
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
  Claim().folder = ::openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  // What is written below the folder from now on goes into this folder or
  // nowhere, whatever is put at its name later.
  qm::SetDataFolderLostHandler(TellTheDataFolderLost);
  qm::KeepClaimedDataFolder(dataFolder, folder);
  if (file >= 0 && TryLock(folder))
    Claim().folderLock = folder;
  else if (file >= 0)
    ::close(folder);
  Claim().onAnotherStart = std::move(onAnotherStart);
  // Said before the socket is there, so no later start finds it silent
  // without being told why; a killed run's word goes.
  Claim().starting = SayStarting(dataFolder, starting);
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
  claim.foreign.clear();
  qm::ForgetClaimedDataFolder();
  if (claim.folder >= 0) ::close(claim.folder);
  claim.folder = -1;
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
  if (claim == TDataFolderClaim::Refused) {
    ShowWarningMessage(texts.Edit152->text() + "\n\n" + folder);
  } else if (claim == TDataFolderClaim::Foreign) {
    ShowWarningMessage(texts.Edit165->text() + "\n\n" + QString::fromStdString(Claim().foreign));
  } else if (claim == TDataFolderClaim::ForeignLink) {
    ShowWarningMessage(texts.Edit223->text() + "\n\n" + QString::fromStdString(Claim().foreign));
  } else if (claim == TDataFolderClaim::ForeignSettings) {
    ShowWarningMessage(texts.Edit210->text() + "\n\n" + QString::fromStdString(Claim().foreign));
  } else if (claim == TDataFolderClaim::ForeignSettingsLink) {
    ShowWarningMessage(texts.Edit224->text() + "\n\n" + QString::fromStdString(Claim().foreign));
  } else {
    ShowWarningMessage(texts.Edit154->text() + "\n\n" + folder + "\n" +
                       QString::fromStdString(DataFolderClaimError()));
  }
  return false;
}

void ProgramWindowShown() { Claim().SayNoMoreStarting(); }

void SetLaterStartStepHookForTests(std::function<void(TLaterStartStep)> hook) {
  LaterStartStepHook() = std::move(hook);
}
