#include "ui/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <filesystem>
#include <stdexcept>

#include "platform/paths.h"
#include "store/settings.h"
#include "ui/apply_language.h"
#include "ui/lang_unit.h"
#include "ui/main_window/main_window.h"
#include "ui/message_dialogs.h"

namespace {

constexpr const char* kLockFile = "Quillmere.lock";
constexpr char kRequest[] = "front\n";
constexpr char kAnswer[] = "done\n";

struct TClaim {
  int lock = -1;
  QLocalServer* server = nullptr;
  std::function<void()> onAnotherStart;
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
  const int fd = ::open((dataFolder + kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // A folder where no lock can be made (read-only) is not held against a start.
  if (fd < 0) return TDataFolderClaim::Taken;
  const QString name = SocketName(dataFolder);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return AskForTheWindow(name, answerWaitMs) ? TDataFolderClaim::HandedOver : TDataFolderClaim::Refused;
  }
  Claim().lock = fd;
  Claim().onAnotherStart = std::move(onAnotherStart);
  Listen(name);
  return TDataFolderClaim::Taken;
}

void ReleaseDataFolder() {
  TClaim& claim = Claim();
  delete claim.server;
  claim.server = nullptr;
  claim.onAnotherStart = nullptr;
  if (claim.lock >= 0) ::close(claim.lock);
  claim.lock = -1;
}

bool StartAsTheDataFoldersProgram() {
  const TDataFolderClaim claim = ClaimDataFolder([] {
    if (Form1) Form1->RestoreFromTray();
  });
  if (claim != TDataFolderClaim::Refused) return claim == TDataFolderClaim::Taken;
  // The forms, and with them the message texts, are not made yet.
  ApplyLanguage(ReadStringSetting("Language", "English"));
  const TLangForm texts;
  ShowWarningMessage(texts.Edit152->text() + "\n\n" + QString::fromStdString(qm::DataFolderPath()));
  return false;
}
