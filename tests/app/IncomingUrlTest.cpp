/*
 * Checks IncomingUrl::classify, which sorts incoming text into a kind and value or refuses it with
 * a reason. The table covers widget item and container addresses, the read-later callback, and
 * feed addresses with and without the program's feed scheme. Its last rows are non-web schemes,
 * spaces and empty text, all refused. A second test sets the length limit at exactly
 * kMaximumLength characters.
 */
#include "app/IncomingUrl.h"

#include <gtest/gtest.h>

namespace tidewell {
namespace {

using Kind = IncomingUrl::Kind;

// One table row: the input, the expected kind, and the value expected for any kind other than
// Invalid.
struct Case {
  const char* text;
  Kind kind;
  const char* value;
};

TEST(IncomingUrlTest, SortsAddressesAndRefusesEverythingThatIsNotWebInTheEnd) {
  // Among these rows: an item found after another query parameter; an item that is not an object
  // URI, refused; an empty container that is valid, while a missing container parameter is
  // refused. A feed: wrapper is accepted once but not twice, and file or javascript inside any
  // wrapper is refused.
  const Case cases[] = {
      {"widget-item-tidewell://data?item=x-coredata://5A1C/Item/p7", Kind::WidgetItem,
       "x-coredata://5A1C/Item/p7"},
      {"widget-item-tidewell://data?other=1&item=x-coredata://5A1C/Item/p9", Kind::WidgetItem,
       "x-coredata://5A1C/Item/p9"},
      {"widget-item-tidewell://data?item=javascript:alert(1)", Kind::Invalid, ""},
      {"widget-container-tidewell://data?container=", Kind::WidgetContainer, ""},
      {"widget-container-tidewell://data?container=x-coredata://5A1C/Channel/p3", Kind::WidgetContainer,
       "x-coredata://5A1C/Channel/p3"},
      {"widget-container-tidewell://data", Kind::Invalid, ""},
      {"oauth-tidewell://oauth-callback/pocket", Kind::ReadLaterCallback,
       "oauth-tidewell://oauth-callback/pocket"},
      {"feed-tidewell://https://127.0.0.1:8080/feed.xml", Kind::FeedAddress,
       "feed-tidewell://https://127.0.0.1:8080/feed.xml"},
      {"feed-tidewell://example.com/feed", Kind::FeedAddress, "feed-tidewell://example.com/feed"},
      {"https://example.com/rss", Kind::FeedAddress, "https://example.com/rss"},
      {"feed-tidewell://feed://example.com/rss", Kind::FeedAddress, "feed-tidewell://feed://example.com/rss"},
      {"feed-tidewell://feed:https://example.com/rss", Kind::FeedAddress,
       "feed-tidewell://feed:https://example.com/rss"},
      {"feed-tidewell://example.com:8080/rss", Kind::FeedAddress, "feed-tidewell://example.com:8080/rss"},
      {"feed-tidewell://file:///etc/passwd", Kind::Invalid, ""},
      {"feed-tidewell://javascript:alert(1)", Kind::Invalid, ""},
      {"feed-tidewell://feed:javascript:alert(1)", Kind::Invalid, ""},
      {"feed-tidewell://feed://file:///etc/passwd", Kind::Invalid, ""},
      {"feed-tidewell://feed://feed://example.com/rss", Kind::Invalid, ""},
      {"feed-tidewell://https://exa mple.com/", Kind::Invalid, ""},
      {"feed-tidewell://", Kind::Invalid, ""},
      {"file:///etc/passwd", Kind::Invalid, ""},
      {"javascript:alert(1)", Kind::Invalid, ""},
      {"ftp://example.com/feed", Kind::Invalid, ""},
      {"no address at all", Kind::Invalid, ""},
      {"http://exa mple.com/", Kind::Invalid, ""},
      {"", Kind::Invalid, ""},
  };
  for (const Case& each : cases) {
    const IncomingUrl incoming = IncomingUrl::classify(QString::fromUtf8(each.text));
    EXPECT_EQ(incoming.kind, each.kind) << each.text;
    // Refused input carries no value worth comparing, but it must give a non-empty refusal reason.
    if (each.kind != Kind::Invalid) {
      EXPECT_EQ(incoming.value, QString::fromUtf8(each.value)) << each.text;
    } else {
      EXPECT_FALSE(incoming.refusal.isEmpty()) << each.text;
    }
  }
}

TEST(IncomingUrlTest, RefusesAddressesLongerThan64KilobytesUnread) {
  const QString prefix = QStringLiteral("https://example.com/");
  // Exactly kMaximumLength characters is still a feed address; one more character makes it
  // Invalid.
  const QString fits = prefix + QString(IncomingUrl::kMaximumLength - prefix.size(), QLatin1Char('a'));
  EXPECT_EQ(IncomingUrl::classify(fits).kind, Kind::FeedAddress);
  EXPECT_EQ(IncomingUrl::classify(fits + QLatin1Char('a')).kind, Kind::Invalid);
}

}  // namespace
}  // namespace tidewell
