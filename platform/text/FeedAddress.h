#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace tidewell {

// The web address behind an address that another program hands to Tidewell to
// subscribe to. The share helper checks it before it passes an address on, and
// the program checks it again when the address arrives: whatever reaches the
// add-feed sheet is an http or https address with a host.
class FeedAddress {
 public:
  // An http or https address as it is; a feed address as the http or https
  // address it wraps ("feed://host/path" as http, "feed:https://host/path" and
  // "feed://https://host/path" as the inner address). None for any other
  // scheme (file:, javascript:, a feed address around one), for text that is no
  // address, and for blanks or control characters anywhere.
  static std::optional<QUrl> webAddress(const QString& text);

  // The same, and also a bare "host/path" (or "//host/path") taken as http:
  // what follows the program's own scheme ("feed-tidewell://host/path",
  // "feed-tidewell://feed://host/path").
  static std::optional<QUrl> webAddressOrHost(const QString& text);
};

}  // namespace tidewell
