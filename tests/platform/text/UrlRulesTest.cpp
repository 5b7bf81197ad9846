/*
 * Tests UrlRules: whether a text forms a URL reference, resolving references against a base,
 * percent-encoding per URL component, and building an address from bytes or text by escaping only
 * characters an address cannot hold.
 */
#include "platform/text/UrlRules.h"

#include <gtest/gtest.h>

using namespace tidewell;

// Relative references count as URLs. Rows that fail hold blanks, quotes, angle brackets, raw
// non-ASCII, malformed percent escapes, a second # or a backslash.
TEST(UrlRules, WhichTextsFormUrls) {
  const struct {
    const char* text;
    bool forms;
  } cases[] = {
      {"https://example.com/a/b?c=d&e=f#top", true},
      {"img/i.png", true},
      {"//cdn.example.com/x.png", true},
      {"mailto:someone@example.com", true},
      {"http://[::1]:8080/", true},
      {"http://example.com/%E2%82%AC", true},
      {"", false},
      {"http://example.com/a b", false},
      {"http://example.com/\"quoted\"", false},
      {"http://example.com/<tag>", false},
      {"http://example.com/€", false},
      {"http://example.com/%zz", false},
      {"http://example.com/%4", false},
      {"http://example.com/a#b#c", false},
      {"http://example.com/a\\b", false},
  };
  // formsUrl and url must agree on every row: url gives a value exactly when formsUrl is true.
  for (const auto& url : cases) {
    EXPECT_EQ(UrlRules::formsUrl(QString::fromUtf8(url.text)), url.forms) << url.text;
    EXPECT_EQ(UrlRules::url(QString::fromUtf8(url.text)).has_value(), url.forms) << url.text;
  }
}

TEST(UrlRules, ResolvesAgainstABase) {
  const QUrl base(QStringLiteral("https://site.example/a/page.html?q=1"));
  const struct {
    const char* reference;
    const char* resolved;
  } cases[] = {
      {"img/i.png", "https://site.example/a/img/i.png"},
      {"/feed.xml", "https://site.example/feed.xml"},
      {"../up.png", "https://site.example/up.png"},
      {"//cdn.example/x.png", "https://cdn.example/x.png"},
      {"?page=2", "https://site.example/a/page.html?page=2"},
      {"http://other.example/", "http://other.example/"},
  };
  // The usual base rules apply: a relative path joins the base's directory, a query alone replaces
  // only the query, and an absolute URL ignores the base.
  for (const auto& url : cases)
    EXPECT_EQ(UrlRules::url(QString::fromUtf8(url.reference), base)->toString(),
              QString::fromUtf8(url.resolved))
        << url.reference;
  // A text that does not form a URL is refused even with a base.
  EXPECT_FALSE(UrlRules::url(QStringLiteral("a b.png"), base));
}

TEST(UrlRules, PercentEncodingWorksOnUtf8Bytes) {
  const QString text = QStringLiteral("a b&c=d/é?#");
  // Text is encoded as UTF-8 bytes, é becoming %C3%A9; the allowed set decides the rest. The query
  // set keeps ? and /, the path set escapes ?, the host set also escapes /, and all three escape
  // #.
  EXPECT_EQ(UrlRules::addingPercentEncoding(text, UrlAllowed::Query), QStringLiteral("a%20b&c=d/%C3%A9?%23"));
  EXPECT_EQ(UrlRules::addingPercentEncoding(text, UrlAllowed::Path),
            QStringLiteral("a%20b&c=d/%C3%A9%3F%23"));
  EXPECT_EQ(UrlRules::addingPercentEncoding(text, UrlAllowed::Host),
            QStringLiteral("a%20b&c=d%2F%C3%A9%3F%23"));
  // A lone surrogate has no UTF-8 form, so encoding fails.
  EXPECT_FALSE(UrlRules::addingPercentEncoding(QString(QChar(0xD800)), UrlAllowed::Query));

  EXPECT_EQ(UrlRules::removingPercentEncoding(QStringLiteral("a%20b%C3%A9")), QStringLiteral("a bé"));
  // Decoding fails on a % without two hex digits after it, and on bytes that do not make whole
  // UTF-8 characters.
  EXPECT_FALSE(UrlRules::removingPercentEncoding(QStringLiteral("100%")));
  EXPECT_FALSE(UrlRules::removingPercentEncoding(QStringLiteral("%zz")));
  EXPECT_FALSE(UrlRules::removingPercentEncoding(QStringLiteral("%C3")));  // half a character
}

TEST(UrlRules, AddressFromBytesEscapesOnlyWhatAnAddressCannotHold) {
  // An escape that is already valid, such as %20, stays. The space and ü are escaped, and only the
  // first # is kept as the fragment marker; later ones become %23.
  EXPECT_EQ(UrlRules::addressFromBytes(QByteArray("http://x.example/a b/ü.mp3?x=1%20#f#g")),
            QStringLiteral("http://x.example/a%20b/%C3%BC.mp3?x=1%20#f%23g"));
  // A % that starts no valid escape is itself escaped as %25.
  EXPECT_EQ(UrlRules::addressFromBytes(QByteArray("50%off")), QStringLiteral("50%25off"));
  EXPECT_EQ(UrlRules::addressFromBytes(QByteArray("\xff<>")), QStringLiteral("%FF%3C%3E"));
  // Empty bytes give no address.
  EXPECT_FALSE(UrlRules::addressFromBytes(QByteArray()));
}

// A text that needs no escape is returned without a round trip through its
// bytes; every other text must come out exactly as its bytes would.
TEST(UrlRules, AddressFromTextAgreesWithItsBytes) {
  // Texts that mix valid and broken escapes, several # signs, characters addresses allow and ones
  // they forbid, non-ASCII text, a lone surrogate and control characters.
  const QString texts[] = {
      QStringLiteral("https://media.example.net/shows/ep1.mp3?x=1&y=2#t=10"),
      QStringLiteral("http://x.example/a b/\u00fc.mp3?x=1%20#f#g"),
      QStringLiteral("50%off"),
      QStringLiteral("50%4"),
      QStringLiteral("50%4g"),
      QStringLiteral("%41%zz"),
      QStringLiteral("##"),
      QStringLiteral("a#b%23c#d"),
      QStringLiteral("http://[::1]:8080/~user/(x)*+,;=!$&'"),
      QStringLiteral("tab\there<>\"\\{}|^`"),
      QStringLiteral("\U0001F600 emoji"),
      QString(QChar(0xD800)) + QStringLiteral("lone surrogate"),
      QStringLiteral("\u007f\u0080"),
      QStringLiteral("x"),
  };
  for (const QString& text : texts) {
    SCOPED_TRACE(text.toStdString());
    EXPECT_EQ(UrlRules::addressFromText(text), UrlRules::addressFromBytes(text.toUtf8()));
  }
  // A null text gives no address.
  EXPECT_FALSE(UrlRules::addressFromText(QString()));
}
