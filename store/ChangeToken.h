#pragma once

#include <QByteArray>
#include <QDateTime>

#include <optional>

namespace tidewell {

// One saved iCloud server change token, as a feed keeps the token of its own record
// zone in Channel.token. Its JSON is shared with every stored database and device:
//   {"data": Base64 text, "created": seconds since 2001-01-01 UTC,
//    "modified": the same (left out when absent), "final": Boolean}
struct ChangeToken {
  QByteArray data;  // the archived server change token
  QDateTime created;
  std::optional<QDateTime> modified;
  bool final = false;

  // Equal tokens give equal bytes, so a rewrite of the same token changes nothing.
  QByteArray toJson() const;
  // None unless every required member is there with its type.
  static std::optional<ChangeToken> fromJson(const QByteArray& json);

  friend bool operator==(const ChangeToken&, const ChangeToken&) = default;
};

// Dates in stored JSON count seconds since 1 January 2001 00:00 UTC.
double secondsSinceReferenceDate(const QDateTime& date);
QDateTime dateFromSecondsSinceReferenceDate(double seconds);

}  // namespace tidewell
