/*
 * Keeps one running instance per user with an exclusive flock on a lock file and a local socket
 * beside it in a private folder. A later start calls handOverOrClaim, which first tries to send
 * its arguments over the socket and otherwise tries to take the lock. The instance that holds the
 * lock calls listen, and each accepted peer goes through accept and then read. A message is a
 * 4-byte big-endian length followed by the arguments, UTF-8 encoded and joined by NUL characters.
 * The receiver answers with one byte and then calls the handler.
 */
#include "app/SingleInstance.h"

#include "platform/paths/Paths.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace tidewell {

namespace {

constexpr int kLengthBytes = 4;
// The one-byte reply that tells the sender its arguments were taken.
const QByteArray kAccepted("\1");

// Example: ["a", "bc"] gives the payload "a\0bc", 4 bytes long, so the message is the length 4 in
// four big-endian bytes followed by those 4 bytes.
QByteArray frame(const QStringList& arguments) {
  const QByteArray payload = arguments.join(QChar(0)).toUtf8();
  QByteArray message;
  QDataStream stream(&message, QIODevice::WriteOnly);
  stream << quint32(payload.size());
  return message + payload;
}

}  // namespace

QString SingleInstance::defaultSocketPath() {
  QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  // Falls back to Qt's runtime location when the variable is unset or empty.
  if (runtime.isEmpty()) runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  return runtime + QLatin1Char('/') + Paths::bundleIdentifier() + QStringLiteral("/instance");
}

SingleInstance::SingleInstance(QString socketPath, uid_t acceptedUserId, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)), acceptedUserId_(acceptedUserId) {}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
  // Closing the descriptor releases the flock, so a waiting start can claim it.
  if (lockFile_ >= 0) ::close(lockFile_);
}

qint64 SingleInstance::peerUserId(qintptr socketDescriptor) {
  struct ucred credentials {};
  socklen_t length = sizeof(credentials);
  // SO_PEERCRED gives the credentials the kernel recorded for the peer, not anything the peer
  // sent.
  if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return -1;
  return qint64(credentials.uid);
}

bool SingleInstance::handOver(const QStringList& arguments, int timeoutMilliseconds) {
  // Refuses to connect to a socket whose folder another user could have placed.
  if (!Paths::isPrivateFolder(QFileInfo(socketPath_).absolutePath())) return false;
  QLocalSocket socket;
  socket.connectToServer(socketPath_);
  if (!socket.waitForConnected(timeoutMilliseconds)) return false;
  socket.write(frame(arguments));
  if (!socket.waitForBytesWritten(timeoutMilliseconds)) return false;
  if (!socket.waitForReadyRead(timeoutMilliseconds)) return false;
  // Any timeout, or a reply other than the acceptance byte, counts as not handed over.
  return socket.read(1) == kAccepted;
}

bool SingleInstance::claim() {
  // Calling it again once the lock is held is harmless and reports success.
  if (lockFile_ >= 0) return true;
  const QString folder = QFileInfo(socketPath_).absolutePath();
  if (!Paths::ensureFolder(folder, 0700) || !Paths::isPrivateFolder(folder)) return false;
  const QByteArray lockPath = QFile::encodeName(socketPath_ + QStringLiteral(".lock"));
  // O_NOFOLLOW makes the open fail when the lock path is a symbolic link.
  const int file = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (file < 0) return false;
  // Released by the kernel when the process ends, however it ends.
  if (::flock(file, LOCK_EX | LOCK_NB) != 0) {
    ::close(file);
    return false;
  }
  // The descriptor stays open for the object's life, because the lock lasts only as long as it
  // does.
  lockFile_ = file;
  return true;
}

SingleInstance::Turn SingleInstance::handOverOrClaim(const QStringList& arguments,
                                                     std::chrono::milliseconds patience) {
  constexpr auto kRetryInterval = std::chrono::milliseconds(50);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // Handing over comes first, so a running listener gets the arguments even though this start
    // could never take its lock.
    if (handOver(arguments)) return Turn::handedOver;
    if (claim()) return Turn::claimed;
    if (!Paths::isPrivateFolder(QFileInfo(socketPath_).absolutePath())) return Turn::refused;
    // Example: with zero patience there is exactly one round of hand-over and claim before
    // timedOut.
    if (std::chrono::steady_clock::now() >= deadline) return Turn::timedOut;
    std::this_thread::sleep_for(kRetryInterval);
  }
}

void SingleInstance::stopListening() {
  if (server_) server_->close();
}

bool SingleInstance::listen(Handler handler) {
  const QString folder = QFileInfo(socketPath_).absolutePath();
  if (!Paths::ensureFolder(folder, 0700) || !Paths::isPrivateFolder(folder)) return false;
  // The lock is taken before anything touches the socket file, so only the lock holder may remove
  // a stale one.
  if (!claim()) return false;
  handler_ = std::move(handler);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(socketPath_)) {
    // A socket file left by an instance that is gone: nobody answers on it.
    QLocalSocket probe;
    probe.connectToServer(socketPath_);
    // Someone answering within a second means another listener owns the socket.
    if (probe.waitForConnected(1000)) return false;
    QLocalServer::removeServer(socketPath_);
    if (!server_->listen(socketPath_)) return false;
  }
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
  return true;
}

void SingleInstance::accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    // The accepted id is unsigned and widened, so it can never equal -1; a peer whose id is
    // unknown is therefore always refused.
    if (peerUserId(socket->socketDescriptor()) != qint64(acceptedUserId_)) {
      ++refusedConnections_;
      socket->abort();
      socket->deleteLater();
      continue;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // Data that arrived before readyRead was connected would otherwise wait for the next signal.
    if (socket->bytesAvailable() > 0) read(socket);
  }
}

void SingleInstance::read(QLocalSocket* socket) {
  if (socket->bytesAvailable() < kLengthBytes) return;
  // Peeking leaves the length prefix in the buffer, so a message that is still partial is read
  // again from its start on the next readyRead.
  QDataStream stream(socket->peek(kLengthBytes));
  quint32 length = 0;
  stream >> length;
  if (length > kMaximumMessageBytes) {
    socket->abort();
    return;
  }
  // Returns without reading until the whole message has arrived.
  if (socket->bytesAvailable() < kLengthBytes + qint64(length)) return;
  socket->read(kLengthBytes);
  const QString payload = QString::fromUtf8(socket->read(length));
  socket->write(kAccepted);
  socket->flush();
  // The sender is answered and disconnected before the handler runs, so a slow handler cannot run
  // out the sender's timeout.
  socket->disconnectFromServer();
  QStringList arguments = payload.split(QChar(0));
  // Splitting an empty string yields one empty element; no arguments must give an empty list.
  if (payload.isEmpty()) arguments.clear();
  if (handler_) handler_(arguments);
}

}  // namespace tidewell
