#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace tidewell::test {

// What the loopback server answers to one request. Content-Length is added unless
// given or the body is endless; the connection is closed after each answer.
struct LoopbackHttpReply {
  int status = 200;
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
  int delayMs = 0;    // wait this long before answering
  bool gzip = false;  // send the body gzip-compressed, with Content-Encoding: gzip
  // For misbehaving servers: when set, these bytes are sent instead of an HTTP answer.
  QByteArray rawResponse;
  bool closeWithoutReply = false;
  // Leaves the connection open after the answer instead of closing it: with a raw
  // answer shorter than its Content-Length, a reply cut off mid-way.
  bool keepOpen = false;
  // For bodies without end: after the headers, this piece again and again in chunked
  // transfer coding, as fast as the client reads, until it goes away. The headers
  // (a Content-Encoding, say) are sent as given.
  QByteArray endlessChunk;
};

}  // namespace tidewell::test
