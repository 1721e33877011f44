#include "ui/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCryptographicHash>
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

struct TClaim {
  // A run that ends without giving the claim up (the program's end) still
  // removes its socket; the file alone, as the application object may be
  // gone by now.
  ~TClaim() {
    if (server && !socketPath.empty()) ::unlink(socketPath.c_str());
  }
  int lock = -1;
  QLocalServer* server = nullptr;
  std::string socketPath;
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

// A folder only this user can enter: not a link, not another's, closed to
// group and others, so no one else can put a socket where starts look.
bool OwnClosedFolder(const std::string& path) {
  struct stat st = {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 077) == 0;
}

// Where every start of this user finds the socket, whatever its temporary
// folder: the session's runtime folder, or else a folder of the user's own
// in /tmp; "" when neither will do. The path must fit a socket address.
std::string SocketFolder(size_t nameLength) {
  const auto fits = [nameLength](const std::string& folder) {
    return folder.size() + 1 + nameLength < sizeof(sockaddr_un{}.sun_path);
  };
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/' && fits(runtime) && OwnClosedFolder(runtime)) return runtime;
  const std::string own = "/tmp/quillmere-" + std::to_string(::getuid());
  ::mkdir(own.c_str(), 0700);
  return OwnClosedFolder(own) ? own : std::string();
}

// The socket's path, named after the data folder; "" when there is no place
// for it.
QString SocketPath(const std::string& dataFolder) {
  const QByteArray hash =
      QCryptographicHash::hash(QByteArray::fromStdString(dataFolder), QCryptographicHash::Sha256).toHex();
  const std::string name = "quillmere-" + hash.left(32).toStdString();
  const std::string folder = SocketFolder(name.size());
  return folder.empty() ? QString() : QString::fromStdString(folder + "/" + name);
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

void Listen(const QString& path) {
  if (path.isEmpty()) return;
  auto* server = new QLocalServer();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  // A socket file left by a killed run would stop the listening; only the
  // lock's holder gets here.
  QLocalServer::removeServer(path);
  if (!server->listen(path)) {
    delete server;
    return;
  }
  QObject::connect(server, &QLocalServer::newConnection, server, [server] {
    while (QLocalSocket* socket = server->nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] { Answer(socket); });
      Answer(socket);
    }
  });
  Claim().server = server;
  Claim().socketPath = server->fullServerName().toStdString();
}

bool TryLock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

// A later start while another run holds the folder (fd, locked by that
// run): asks it for its window, and once it ends (it says so, its socket is
// gone or it drops the request unanswered) waits for the lock instead. The
// lock is looked at throughout, so a run that lets the folder go at any
// point leaves it to this start.
TDataFolderClaim AwaitTheHolder(int fd, const QString& path, int answerWaitMs, int endWaitMs) {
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
      socket = std::make_unique<QLocalSocket>();
      if (!path.isEmpty()) socket->connectToServer(path);
      if (!path.isEmpty() && socket->waitForConnected(static_cast<int>(kLookAgain.count())) &&
          socket->write(kRequest) == static_cast<qint64>(std::strlen(kRequest)) &&
          socket->waitForBytesWritten(answerWaitMs)) {
        Report(TLaterStartStep::Asked);
      } else {
        // No socket (yet, or any more): a run still starting will listen
        // soon, an ending one never again.
        socket.reset();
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

}  // namespace

TDataFolderClaim ClaimDataFolder(std::function<void()> onAnotherStart, int answerWaitMs, int endWaitMs) {
  ReleaseDataFolder();
  std::string dataFolder;
  try {
    dataFolder = qm::DataFolderPath();
  } catch (const std::runtime_error&) {
    return TDataFolderClaim::Taken;  // the start reports the missing folder itself
  }
  std::error_code ec;
  std::filesystem::create_directories(dataFolder, ec);
  // The folder itself is locked, not a file in it: a lock file deleted or
  // replaced (by a folder, a dangling link) while held would let the next
  // start lock another and run beside this one. Reading the folder is all a
  // lock needs, so a read-only folder is claimed too.
  const int fd = ::open(dataFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    Claim().error = std::strerror(errno);
    return TDataFolderClaim::Failed;
  }
  const QString path = SocketPath(dataFolder);
  if (!TryLock(fd)) {
    const int error = errno;
    const TDataFolderClaim claim =
        error == EWOULDBLOCK ? AwaitTheHolder(fd, path, answerWaitMs, endWaitMs) : TDataFolderClaim::Failed;
    if (error != EWOULDBLOCK) Claim().error = std::strerror(error);
    if (claim != TDataFolderClaim::Taken) {
      ::close(fd);
      return claim;
    }
  }
  Claim().lock = fd;
  Claim().onAnotherStart = std::move(onAnotherStart);
  Listen(path);
  return TDataFolderClaim::Taken;
}

std::string DataFolderClaimError() { return Claim().error; }

void StopAnsweringLaterStarts() {
  TClaim& claim = Claim();
  claim.ending = true;
  // The socket file goes now; requests already taken are told "ending".
  if (claim.server) claim.server->close();
  claim.socketPath.clear();
}

void ReleaseDataFolder() {
  TClaim& claim = Claim();
  delete claim.server;
  claim.server = nullptr;
  claim.socketPath.clear();
  claim.ending = false;
  claim.onAnotherStart = nullptr;
  claim.error.clear();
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
  } else {
    ShowWarningMessage(texts.Edit154->text() + "\n\n" + folder + "\n" +
                       QString::fromStdString(DataFolderClaimError()));
  }
  return false;
}

void SetLaterStartStepHookForTests(std::function<void(TLaterStartStep)> hook) {
  LaterStartStepHook() = std::move(hook);
}
