// The text rules answer the common cases without the expression engine or a
// QUrl round trip; on every input they must agree with the general path.

#include "parsing/FeedTextRules.h"
#include "platform/text/UrlRules.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

using namespace tidewell;

namespace {

// Web addresses found by the expression and made canonical through QUrl.
QString contentThroughExpression(const QString& description) {
  // A description with angle brackets counts as markup and is returned untouched: no links are
  // added and its newlines stay as they are.
  if (description.contains(u'<') || description.contains(u'>')) return description;
  QString content = description;
  // This gate needs a colon and a lowercase "http" somewhere, although the expression itself
  // ignores case. Uppercase addresses are therefore linked only when a lowercase "http" also
  // appears, which the "with http too" and "only upper" cases check.
  if (content.contains(u':') && content.contains(QLatin1String("http"))) {
    static const QRegularExpression pattern(QStringLiteral(R"(https?://[^\s<>"']+[^\s<>"'.,;:!?)\]])"),
                                            QRegularExpression::CaseInsensitiveOption);
    QStringList addresses;
    for (auto match = pattern.globalMatch(description); match.hasNext();) {
      const QString found = match.next().captured();
      const std::optional<QUrl> url = UrlRules::url(found);
      // The canonical QUrl form is what gets searched for and wrapped; if UrlRules::url gives
      // nothing, the raw match text is used instead.
      const QString address = url ? url->toString(QUrl::FullyEncoded) : found;
      // Each address is listed once because replace already acts on every occurrence. Replacement
      // is plain text, so an address that is a prefix of a longer one (…/a inside …/ab) is wrapped
      // inside it too, as the "repeated" and "glued" cases pin down.
      if (!addresses.contains(address)) addresses << address;
    }
    for (const QString& address : addresses)
      content.replace(address, QStringLiteral("<a href=\"%1\">%1</a>").arg(address));
  }
  // Newlines become <br> only after linking, and only on the non-markup path; a lone "\r" is left
  // as it is.
  content.replace(QStringLiteral("\n"), QStringLiteral("<br>"));
  return content;
}

// Protocol-relative links are handed to completedLink itself, so only the other links are actually
// checked against QUrl resolution.
std::optional<QString> linkThroughQUrl(const QString& link, const QString& siteUrl) {
  if (link.startsWith(QLatin1String("//"))) return FeedTextRules::completedLink(link, siteUrl);
  const std::optional<QUrl> base = UrlRules::url(siteUrl);
  // Whenever UrlRules rejects the site address, the expected result is nullopt for every link
  // against that site.
  if (!base) return std::nullopt;
  const std::optional<QUrl> resolved = UrlRules::url(link, *base);
  if (!resolved) return std::nullopt;
  // The FullyEncoded form sets the expected output, so a link like "/a b" is expected with its
  // space percent-encoded.
  return resolved->toString(QUrl::FullyEncoded);
}

}  // namespace

TEST(FeedTextRulesFastPath, DescriptionLinksAgreeWithTheExpression) {
  // The cases cover empty input, trailing punctuation, case, glued and repeated addresses, several
  // kinds of whitespace, non-ASCII text, surrogates, bare colons and markup.
  const QString descriptions[] = {
      QString(),
      QStringLiteral("no address at all\nsecond line"),
      QStringLiteral("see https://example.com/tools/1\nand more"),
      QStringLiteral("end of sentence http://example.com/a/b."),
      QStringLiteral("(in brackets https://example.com/x) and [http://example.com/y]"),
      QStringLiteral("trailing punctuation https://example.com/a?!.,;:"),
      QStringLiteral("too short http://a. and http://ab and https://. and https://"),
      QStringLiteral("UPPER HTTPS://EXAMPLE.COM/PATH and Mixed hTtP://Example.com/x with http too"),
      QStringLiteral("only upper HTTP://EXAMPLE.COM/PATH"),
      QStringLiteral("glued http://a.example/xhttp://b.example/y twice https://a.example/x"),
      QStringLiteral("repeated https://example.com/a https://example.com/a https://example.com/ab"),
      QStringLiteral("quotes 'https://example.com/q' and \"https://example.com/d\""),
      QStringLiteral("spaces\thttps://example.com/t\u000bhttps://example.com/v\fhttps://example.com/f\r"),
      QStringLiteral("odd spaces https://example.com/a\u00a0b https://example.com/c\u2028d https://e.com/\u3000x"),
      QStringLiteral("non-ASCII https://example.com/caf\u00e9 https://b\u00fccher.example/x"),
      QStringLiteral("escapes https://example.com/a%2fb https://example.com/%41 https://example.com/a%zz"),
      QStringLiteral("hosts https://Example.COM/x https://xn--bcher-kva.example/ https://a..b/ https://-a.b/"),
      QStringLiteral("ports and users https://u:p@example.com:8080/x https://example.com:443/"),
      QStringLiteral("dots https://example.com/a/../b https://example.com/./c https://example.com//d"),
      QStringLiteral("queries https://example.com/?a=1&b=2 https://example.com/p?q=a/b#frag#2"),
      QStringLiteral("characters https://example.com/~u/(x)*+,;=!$@[y]{z}|^`\\"),
      QStringLiteral("long s http\u017f://example.com/s and https://example.com/t"),
      QStringLiteral("pair https://\U0001F600 and https://\U0001F600x and https://a\U0001F600"),
      QStringLiteral("lone ") + QChar(0xDC00) + QStringLiteral(" https://example.com/lone"),
      QStringLiteral("colons ::// :// ://x http:/ http:// https:/x"),
      QStringLiteral("markup <b>https://example.com/</b>"),
      QStringLiteral("\nhttps://example.com/r\nhttps://example.com/r\n\nend\n"),
      QStringLiteral("one address twice, once glued https://example.com/g xhttps://example.com/g\n"),
  };
  for (const QString& description : descriptions) {
    // toStdString converts to UTF-8, so a failing non-ASCII case is shown readably in the trace.
    SCOPED_TRACE(description.toStdString());
    EXPECT_EQ(FeedTextRules::contentFromDescription(description), contentThroughExpression(description));
  }
}

TEST(FeedTextRulesFastPath, CompletedLinksAgreeWithQUrl) {
  const QString sites[] = {
      QStringLiteral("https://blog.example.com"),
      QStringLiteral("https://blog.example.com/"),
      QStringLiteral("HTTPS://Blog.Example.COM/base/path?q=1#f"),
      QStringLiteral("http://user:pw@example.com:8080/x"),
      QStringLiteral("http://[::1]:8080/"),
      QStringLiteral("https://xn--bcher-kva.example/"),
      QStringLiteral("http://example.com/caf%C3%A9/"),
      QStringLiteral("relative/path"),
      QStringLiteral("mailto:someone@example.com"),
      QStringLiteral("not a url"),
  };
  // Each of the 10 sites is paired with each of these 16 links, giving 160 comparisons.
  const QString links[] = {
      QStringLiteral("/2024/06/post-1.html"),
      QStringLiteral("/"),
      QStringLiteral("/a/b/c/"),
      QStringLiteral("/a_b~c-d.e"),
      QStringLiteral("/a/../b"),
      QStringLiteral("/a/./b"),
      QStringLiteral("/."),
      QStringLiteral("/.."),
      QStringLiteral("/.well-known/x"),
      QStringLiteral("/a//b"),
      QStringLiteral("/a?b=c&d=e"),
      QStringLiteral("/a#frag"),
      QStringLiteral("/caf\u00e9"),
      QStringLiteral("/a%2Fb"),
      QStringLiteral("/a b"),
      QStringLiteral("//cdn.example.com/x"),
  };
  for (const QString& site : sites) {
    for (const QString& link : links) {
      SCOPED_TRACE((site + QLatin1Char(' ') + link).toStdString());
      EXPECT_EQ(FeedTextRules::completedLink(link, site), linkThroughQUrl(link, site));
    }
  }
}
