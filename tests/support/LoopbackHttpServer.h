#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

#include "tests/support/LoopbackHttpReply.h"
#include "tests/support/LoopbackHttpRequest.h"

class QThread;
class QObject;

namespace tidewell::test {

// A small HTTP server on 127.0.0.1 for tests: scripted answers per path, and a
// record of every request so that tests can assert what a client sent. It runs
// on a thread of its own, so a test may block its main thread while waiting.
class LoopbackHttpServer {
 public:
  using Handler = std::function<LoopbackHttpReply(const LoopbackHttpRequest&)>;
  enum class Transport { Plain, Tls };

  // Tls serves the test certificate (CN and SAN 127.0.0.1 and localhost).
  explicit LoopbackHttpServer(Transport transport = Transport::Plain);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // Answers for a path (without query). A path without answer gets a 404.
  void setReply(const QString& path, const LoopbackHttpReply& reply);
  // The handler runs on the server's thread.
  void setHandler(const QString& path, Handler handler);

  QUrl url(const QString& pathAndQuery = QStringLiteral("/")) const;
  quint16 port() const { return port_; }

  QList<LoopbackHttpRequest> requests() const;
  QList<LoopbackHttpRequest> requests(const QString& path) const;

  static QSslCertificate testCertificate();
  // The data as one gzip member, as the server sends bodies marked gzip.
  static QByteArray gzipped(const QByteArray& data);

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::unique_ptr<QThread> thread_;
  QObject* anchor_ = nullptr;
  Transport transport_;
  quint16 port_ = 0;
};

}  // namespace tidewell::test
