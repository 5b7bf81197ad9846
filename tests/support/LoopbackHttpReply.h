#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace tidewell::test {

// What the loopback server answers to one request. Content-Length is added unless
// given; the connection is closed after each answer.
struct LoopbackHttpReply {
  int status = 200;
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
  int delayMs = 0;    // wait this long before answering
  bool gzip = false;  // send the body gzip-compressed, with Content-Encoding: gzip
  // For misbehaving servers: when set, these bytes are sent instead of an HTTP answer.
  QByteArray rawResponse;
  bool closeWithoutReply = false;
};

}  // namespace tidewell::test
