#pragma once

#include <QByteArray>

namespace tidewell {

// Where a change fetch of the database or of one zone got to. Opaque: callers keep
// it (data() and fromData() for storing it) and hand it back to the next fetch.
// The server refuses a token it did not issue, or one older than the deletions it
// still remembers, with ChangeTokenExpired.
class ServerChangeToken {
 public:
  ServerChangeToken() = default;  // null: fetch from the beginning

  static ServerChangeToken fromData(const QByteArray& data) { return ServerChangeToken(data); }
  const QByteArray& data() const { return data_; }
  bool isNull() const { return data_.isEmpty(); }

  friend bool operator==(const ServerChangeToken&, const ServerChangeToken&) = default;

 private:
  explicit ServerChangeToken(QByteArray data) : data_(std::move(data)) {}

  QByteArray data_;
};

}  // namespace tidewell
