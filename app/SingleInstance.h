#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

#include <sys/types.h>
#include <unistd.h>

class QLocalServer;
class QLocalSocket;

namespace tidewell {

// One Tidewell per user: the first start holds a lock and listens on a local
// socket, both in a private folder of the user's runtime directory; a later
// start hands its arguments (addresses) over and ends. Only a peer of the same
// user id is heard, whatever the socket's file permissions say.
//
// An instance that quits stops listening at once but holds the lock until its
// process ends, so a start during a quit waits for it instead of handing its
// arguments to a program on its way out.
class SingleInstance : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void(const QStringList& arguments)>;

  // A hand-over larger than this is dropped unread.
  static constexpr qint64 kMaximumMessageBytes = 1024 * 1024;

  // <$XDG_RUNTIME_DIR>/quorvik.Tidewell/instance.
  static QString defaultSocketPath();

  explicit SingleInstance(QString socketPath, uid_t acceptedUserId = ::getuid(), QObject* parent = nullptr);
  ~SingleInstance() override;

  enum class Turn { handedOver, claimed, refused, timedOut };

  // True when a running instance took the arguments.
  bool handOver(const QStringList& arguments, int timeoutMilliseconds = 5000);
  // Takes the lock of the running instance; false while another process holds
  // it or when its folder is not private to the user.
  bool claim();
  // Hands the arguments to the running instance, or claims the lock when there
  // is none; while one is starting or quitting, keeps trying for `patience`.
  // refused: the folder is not private; timedOut: the other instance outlived the wait.
  Turn handOverOrClaim(const QStringList& arguments, std::chrono::milliseconds patience);
  // Becomes the running instance (claiming the lock first); false when the
  // socket cannot be set up safely (its folder is not private to the user) or
  // another instance holds the lock or the socket.
  bool listen(Handler handler);
  // For quitting: later starts are no longer heard (they wait for the lock).
  void stopListening();

  int refusedConnections() const { return refusedConnections_; }

  // The user id of the peer of a connected local socket; -1 when unknown.
  static qint64 peerUserId(qintptr socketDescriptor);

 private:
  void accept();
  void read(QLocalSocket* socket);

  const QString socketPath_;
  const uid_t acceptedUserId_;
  QLocalServer* server_ = nullptr;
  int lockFile_ = -1;
  Handler handler_;
  int refusedConnections_ = 0;
};

}  // namespace tidewell
