#include "ui/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/paths.h"
#include "store/settings.h"
#include "ui/apply_language.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/message_dialogs.h"

namespace {

constexpr char kRequest[] = "front\n";
constexpr char kAnswer[] = "done\n";

struct TClaim {
  // A run that ends without giving the claim up (the program's end) still
  // removes its socket from the temporary folder; the file alone, as the
  // application object may be gone by now.
  ~TClaim() {
    if (server && !socketPath.empty()) ::unlink(socketPath.c_str());
  }
  int lock = -1;
  QLocalServer* server = nullptr;
  std::string socketPath;
  std::function<void()> onAnotherStart;
  std::string error;
};

TClaim& Claim() {
  static TClaim claim;
  return claim;
}

// Named after the data folder (and the user, as the sockets of all users
// share the temporary folder).
QString SocketName(const std::string& dataFolder) {
  const QByteArray hash =
      QCryptographicHash::hash(QByteArray::fromStdString(dataFolder), QCryptographicHash::Sha256).toHex();
  return QStringLiteral("quillmere-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash.left(32)));
}

void Answer(QLocalSocket* socket) {
  if (!socket->canReadLine()) return;
  if (socket->readLine() == kRequest && Claim().onAnotherStart) Claim().onAnotherStart();
  socket->write(kAnswer);
  socket->flush();
  socket->disconnectFromServer();
}

void Listen(const QString& name) {
  auto* server = new QLocalServer();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  // A socket file left by a killed run would stop the listening; only the
  // lock's holder gets here.
  QLocalServer::removeServer(name);
  if (!server->listen(name)) {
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

bool AskForTheWindow(const QString& name, int waitMs) {
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(waitMs)) return false;
  socket.write(kRequest);
  if (!socket.waitForBytesWritten(waitMs)) return false;
  while (!socket.canReadLine())
    if (!socket.waitForReadyRead(waitMs)) return false;
  return socket.readLine() == kAnswer;
}

}  // namespace

TDataFolderClaim ClaimDataFolder(std::function<void()> onAnotherStart, int answerWaitMs) {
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
  const QString name = SocketName(dataFolder);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error != EWOULDBLOCK) {
      Claim().error = std::strerror(error);
      return TDataFolderClaim::Failed;
    }
    return AskForTheWindow(name, answerWaitMs) ? TDataFolderClaim::HandedOver : TDataFolderClaim::Refused;
  }
  Claim().lock = fd;
  Claim().onAnotherStart = std::move(onAnotherStart);
  Listen(name);
  return TDataFolderClaim::Taken;
}

std::string DataFolderClaimError() { return Claim().error; }

void ReleaseDataFolder() {
  TClaim& claim = Claim();
  delete claim.server;
  claim.server = nullptr;
  claim.socketPath.clear();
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
