#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include <sys/types.h>
#include <unistd.h>

class QLocalServer;
class QLocalSocket;

namespace tidewell {

// One Tidewell per user: the first start listens on a local socket in a
// private folder of the user's runtime directory; a later start hands its
// arguments (addresses) over and ends. Only a peer of the same user id is
// heard, whatever the socket's file permissions say.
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

  // True when a running instance took the arguments.
  bool handOver(const QStringList& arguments, int timeoutMilliseconds = 5000);
  // Becomes the running instance; false when the socket cannot be set up
  // safely (its folder is not private to the user) or is in use.
  bool listen(Handler handler);

  int refusedConnections() const { return refusedConnections_; }

  // The user id of the peer of a connected local socket; -1 when unknown.
  static qint64 peerUserId(qintptr socketDescriptor);

 private:
  void accept();
  void read(QLocalSocket* socket);

  const QString socketPath_;
  const uid_t acceptedUserId_;
  QLocalServer* server_ = nullptr;
  Handler handler_;
  int refusedConnections_ = 0;
};

}  // namespace tidewell
