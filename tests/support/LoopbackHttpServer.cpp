#include "tests/support/LoopbackHttpServer.h"

#include <QFile>
#include <QHash>
#include <QMetaObject>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <mutex>
#include <optional>
#include <stdexcept>

#include <zlib.h>

namespace tidewell::test {

namespace {

QByteArray readDataFile(const QString& name) {
  QFile file(QStringLiteral(TIDEWELL_TESTSUPPORT_DATA "/") + name);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("missing test support file");
  return file.readAll();
}

QByteArray gzipCompress(const QByteArray& data) {
  z_stream stream{};
  // 16 added to the window bits asks zlib for the gzip wrapper.
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  QByteArray output(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(output.data());
  stream.avail_out = static_cast<uInt>(output.size());
  deflate(&stream, Z_FINISH);
  output.resize(static_cast<qsizetype>(stream.total_out));
  deflateEnd(&stream);
  return output;
}

QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

bool hasField(const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& name) {
  for (const auto& header : headers) {
    if (header.first.compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

QByteArray statusLineAndHeaders(int status, const QList<QPair<QByteArray, QByteArray>>& headers) {
  QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  return out + "\r\n";
}

QByteArray chunk(const QByteArray& piece) {
  return QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
}

// Keeps the socket's send queue topped up with chunks; the client's reading is the pace.
void streamEndlessly(QTcpSocket* socket, const LoopbackHttpReply& reply) {
  QList<QPair<QByteArray, QByteArray>> headers = reply.headers;
  headers.append(qMakePair(QByteArray("Transfer-Encoding"), QByteArray("chunked")));
  socket->write(statusLineAndHeaders(reply.status, headers));
  const QByteArray framed = chunk(reply.endlessChunk);
  constexpr qint64 kQueuedBytes = 256 * 1024;
  auto topUp = [socket, framed] {
    while (socket->bytesToWrite() < kQueuedBytes) socket->write(framed);
  };
  QObject::connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
  topUp();
}

QByteArray serialize(const LoopbackHttpReply& reply, const QByteArray& method) {
  QList<QPair<QByteArray, QByteArray>> headers = reply.headers;
  QByteArray body = reply.body;
  if (reply.gzip) {
    body = gzipCompress(body);
    headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
  }
  if (!hasField(headers, "Content-Length"))
    headers.append(qMakePair(QByteArray("Content-Length"), QByteArray::number(body.size())));
  headers.append(qMakePair(QByteArray("Connection"), QByteArray("close")));

  QByteArray out = statusLineAndHeaders(reply.status, headers);
  if (method != "HEAD") out += body;
  return out;
}

// Parses one complete request from the front of the buffer; empty when more bytes are needed.
std::optional<LoopbackHttpRequest> takeRequest(QByteArray& buffer) {
  const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
  if (headerEnd < 0) return std::nullopt;
  const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
  const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
  LoopbackHttpRequest request;
  request.method = requestLine.value(0);
  request.target = requestLine.value(1);
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const qsizetype colon = lines[i].indexOf(':');
    if (colon > 0)
      request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
  }
  const qsizetype bodyLength = request.header("Content-Length").toLongLong();
  if (buffer.size() < headerEnd + 4 + bodyLength) return std::nullopt;
  request.body = buffer.mid(headerEnd + 4, bodyLength);
  buffer.remove(0, headerEnd + 4 + bodyLength);
  return request;
}

}  // namespace

struct LoopbackHttpServer::State {
  mutable std::mutex mutex;
  QHash<QString, Handler> handlers;
  QList<LoopbackHttpRequest> requests;

  LoopbackHttpReply answer(const LoopbackHttpRequest& request) {
    Handler handler;
    {
      std::lock_guard lock(mutex);
      requests.append(request);
      handler = handlers.value(request.path());
    }
    if (!handler) return LoopbackHttpReply{.status = 404, .body = "Not Found"};
    return handler(request);
  }

  void serve(QTcpSocket* socket) {
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
      buffer->append(socket->readAll());
      const std::optional<LoopbackHttpRequest> request = takeRequest(*buffer);
      if (!request) return;
      QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
      const LoopbackHttpReply reply = answer(*request);
      QTimer::singleShot(reply.delayMs, socket,
                         [socket, reply, method = request->method] { respond(socket, reply, method); });
    });
  }

  static void respond(QTcpSocket* socket, const LoopbackHttpReply& reply, const QByteArray& method) {
    if (!reply.endlessChunk.isEmpty()) return streamEndlessly(socket, reply);
    if (!reply.closeWithoutReply)
      socket->write(reply.rawResponse.isEmpty() ? serialize(reply, method) : reply.rawResponse);
    if (!reply.keepOpen) socket->disconnectFromHost();
  }
};

LoopbackHttpServer::LoopbackHttpServer(Transport transport)
    : state_(std::make_shared<State>()), thread_(std::make_unique<QThread>()), transport_(transport) {
  thread_->setObjectName(QStringLiteral("loopback-http"));
  anchor_ = new QObject;
  anchor_->moveToThread(thread_.get());
  thread_->start();
  QMetaObject::invokeMethod(
      anchor_,
      [this] {
        QTcpServer* server = nullptr;
        if (transport_ == Transport::Tls) {
          auto* sslServer = new QSslServer(anchor_);
          QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
          configuration.setLocalCertificate(testCertificate());
          configuration.setPrivateKey(QSslKey(readDataFile(QStringLiteral("loopback-key.pem")), QSsl::Rsa));
          configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
          sslServer->setSslConfiguration(configuration);
          server = sslServer;
        } else {
          server = new QTcpServer(anchor_);
        }
        QObject::connect(server, &QTcpServer::pendingConnectionAvailable, server, [this, server] {
          while (QTcpSocket* socket = server->nextPendingConnection()) state_->serve(socket);
        });
        server->listen(QHostAddress::LocalHost, 0);
        port_ = server->serverPort();
      },
      Qt::BlockingQueuedConnection);
}

LoopbackHttpServer::~LoopbackHttpServer() {
  QMetaObject::invokeMethod(
      anchor_, [this] { delete anchor_; }, Qt::BlockingQueuedConnection);
  thread_->quit();
  thread_->wait();
}

void LoopbackHttpServer::setReply(const QString& path, const LoopbackHttpReply& reply) {
  setHandler(path, [reply](const LoopbackHttpRequest&) { return reply; });
}

void LoopbackHttpServer::setHandler(const QString& path, Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->handlers.insert(path, std::move(handler));
}

QUrl LoopbackHttpServer::url(const QString& pathAndQuery) const {
  const QString scheme = transport_ == Transport::Tls ? QStringLiteral("https") : QStringLiteral("http");
  return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(port_).arg(pathAndQuery));
}

QList<LoopbackHttpRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

QList<LoopbackHttpRequest> LoopbackHttpServer::requests(const QString& path) const {
  QList<LoopbackHttpRequest> matching = requests();
  matching.removeIf([&](const LoopbackHttpRequest& request) { return request.path() != path; });
  return matching;
}

QByteArray LoopbackHttpServer::gzipped(const QByteArray& data) {
  return gzipCompress(data);
}

QSslCertificate LoopbackHttpServer::testCertificate() {
  return QSslCertificate(readDataFile(QStringLiteral("loopback-cert.pem")), QSsl::Pem);
}

}  // namespace tidewell::test
