#include "ui/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>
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
    if (!madeFolder.empty()) ::rmdir(madeFolder.c_str());
    madeFolder.clear();
  }
  int lock = -1;        // the lock file, or the folder when it has none
  int folderLock = -1;  // the folder, for earlier versions
  QLocalServer* server = nullptr;
  std::string socketPath;
  std::string placeFile;   // written by this run
  std::string madeFolder;  // made by this run for its socket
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

// Makes the folder (missing parents as the system makes them) closed to
// others, and closes an existing one of this user's; what it holds stays.
// False when it is another account's and open to others: that account could
// hold the claim or change the data.
bool MakeClosedFolder(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), ec);
  ::mkdir(folder.c_str(), 0700);
  struct stat st = {};
  // A folder that cannot be had: the claim says why.
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
  if (st.st_uid != ::getuid()) return (st.st_mode & 077) == 0;
  if ((st.st_mode & 077) != 0) ::chmod(folder.c_str(), st.st_mode & 0700);
  return true;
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
    if (SafeSocket(place)) safe.push_back(place);
  return safe;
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

// The first socket of the folder's program that takes the connection, or
// null.
std::unique_ptr<QLocalSocket> ConnectToTheHolder(const std::string& dataFolder) {
  for (const std::string& place : PlacesToAsk(dataFolder)) {
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(QString::fromStdString(place));
    if (socket->waitForConnected(static_cast<int>(kLookAgain.count()))) return socket;
  }
  return nullptr;
}

// A later start while another run holds the lock (fd, locked by that run):
// asks it for its window, and once it ends (it says so, its socket is gone
// or it drops the request unanswered) waits for the lock instead. The lock
// is looked at throughout, so a run that lets the folder go at any point
// leaves it to this start. A holder that may be another account's (of the
// folder itself) and has no socket is no program of this user's: Taken,
// though the lock is not.
TDataFolderClaim AwaitTheHolder(int fd, const std::string& dataFolder, int answerWaitMs, int endWaitMs,
                                bool holderMayBeAnothers) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(answerWaitMs);
  bool waiting = false;
  bool heard = false;  // told it ends, or dropped: asking again would not help
  const auto wait = [&] {
    if (!waiting) {
      waiting = true;
      deadline = Clock::now() + std::chrono::milliseconds(endWaitMs);
      Report(TLaterStartStep::Waiting);
    }
  };
  std::unique_ptr<QLocalSocket> socket;
  for (;;) {
    if (TryLock(fd)) return TDataFolderClaim::Taken;
    if (errno != EWOULDBLOCK) {
      Claim().error = std::strerror(errno);
      return TDataFolderClaim::Failed;
    }
    if (Clock::now() >= deadline) return TDataFolderClaim::Refused;
    if (!socket && !heard) {
      socket = ConnectToTheHolder(dataFolder);
      if (socket && socket->write(kRequest) == static_cast<qint64>(std::strlen(kRequest)) &&
          socket->waitForBytesWritten(answerWaitMs)) {
        Report(TLaterStartStep::Asked);
      } else {
        socket.reset();
        if (holderMayBeAnothers) return TDataFolderClaim::Taken;
        // No socket (yet, or any more): a run still starting will listen
        // soon, an ending one never again.
        wait();
        std::this_thread::sleep_for(kLookAgain);
        continue;
      }
    }
    if (!socket) {
      std::this_thread::sleep_for(kLookAgain);
      continue;
    }
    if (!socket->canReadLine()) socket->waitForReadyRead(static_cast<int>(kLookAgain.count()));
    if (socket->canReadLine()) {
      const QByteArray answer = socket->readLine();
      if (answer == kAnswer) return TDataFolderClaim::HandedOver;
      socket.reset();
      heard = true;
      wait();
    } else if (socket->state() == QLocalSocket::UnconnectedState) {
      socket.reset();
      heard = true;
      wait();
    }
  }
}

// Claims the lock (fd): Taken, or what awaiting its holder gave.
TDataFolderClaim Lock(int fd, const std::string& dataFolder, int answerWaitMs, int endWaitMs,
                      bool holderMayBeAnothers) {
  if (TryLock(fd)) return TDataFolderClaim::Taken;
  if (errno == EWOULDBLOCK)
    return AwaitTheHolder(fd, dataFolder, answerWaitMs, endWaitMs, holderMayBeAnothers);
  Claim().error = std::strerror(errno);
  return TDataFolderClaim::Failed;
}

}  // namespace

TDataFolderClaim ClaimDataFolder(std::function<void()> onAnotherStart, int answerWaitMs, int endWaitMs) {
  ReleaseDataFolder();
  std::string dataFolder;
  try {
    dataFolder = qm::DataFolderPath();
  } catch (const std::runtime_error&) {
    return TDataFolderClaim::Taken;  // the start reports the missing folder itself
  }
  try {
    MakeClosedFolder(qm::ConfigFolderPath());
  } catch (const std::runtime_error&) {
    // The settings store reports a missing folder itself.
  }
  if (!MakeClosedFolder(dataFolder)) return TDataFolderClaim::Foreign;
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
  TDataFolderClaim claim = Lock(lock, dataFolder, answerWaitMs, endWaitMs, false);
  // Held by a program that answers on this user's socket: an earlier
  // version's, or one whose lock file went. Without a socket the holder may
  // be another account, which must not keep this user's program from
  // starting.
  if (claim == TDataFolderClaim::Taken && file >= 0)
    claim = Lock(folder, dataFolder, answerWaitMs, endWaitMs, true);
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
  Listen(dataFolder);
  return TDataFolderClaim::Taken;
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
  const TDataFolderClaim claim = ClaimDataFolder([] {
    if (Form1) Form1->RestoreFromTray();
  });
  if (claim == TDataFolderClaim::Taken || claim == TDataFolderClaim::HandedOver)
    return claim == TDataFolderClaim::Taken;
  // The forms, and with them the message texts, are not made yet.
  ApplyLanguage(ReadStringSetting("Language", "English"));
  const TLangForm texts;
  const QString folder = QString::fromStdString(qm::DataFolderPath());
  if (claim == TDataFolderClaim::Refused) {
    ShowWarningMessage(texts.Edit152->text() + "\n\n" + folder);
  } else if (claim == TDataFolderClaim::Foreign) {
    ShowWarningMessage(texts.Edit165->text() + "\n\n" + folder);
  } else {
    ShowWarningMessage(texts.Edit154->text() + "\n\n" + folder + "\n" +
                       QString::fromStdString(DataFolderClaimError()));
  }
  return false;
}

void SetLaterStartStepHookForTests(std::function<void(TLaterStartStep)> hook) {
  LaterStartStepHook() = std::move(hook);
}
