/*
 * Checks the text helpers against exact expected outputs. The helpers covered are HTML entity and
 * tag decoding to plain text, the plain-text summary and its length cut, one-pass decoding of
 * basic entities, collecting image addresses from markup, MD5 hex digests and relative day
 * phrases. The table tests feed each row's input to the helper, compare the result with the row's
 * output, and stream the input on failure so the failing row is named. PrintTo makes gtest show
 * QString values as quoted text.
 */
#include "store/TextFunctions.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace tidewell;

// gtest picks this overload for QString arguments, so a failed comparison prints readable quoted
// text instead of an object dump.
void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace {

// One table row: input goes to the helper under test, and output is the exact text it must return,
// both given as UTF-8 C strings.
struct TextCase {
  const char* input;
  const char* output;
};

// Lets rows spell multibyte characters as escaped UTF-8 bytes, so the expectations do not depend
// on the source file's encoding.
QString text(const char* utf8) {
  return QString::fromUtf8(utf8);
}

}  // namespace

// The rows pin down several rules. Named entities match only in their exact case. Numeric
// references accept decimal and hex with either x or X, and the parser even accepts "&#x0x44;" and
// "&# 69;". Each invalid number becomes the same replacement sequence. A bare "&" or an
// unterminated "&amp" is left alone.
TEST(TextFunctions, HtmlDecodedPlainText) {
  const TextCase cases[] = {
      {"&Eacute;t&eacute; &lang;x&rang; &apos;&quest;", "Été \xE2\x8C\xA9x\xE2\x8C\xAA '?"},
      {"&EACUTE; &Amp;", "&EACUTE; &Amp;"},  // names match exactly, case included
      {"&#65;&#x42;&#X43;&#x0x44;&# 69;", "ABCDE"},
      {"&#128512;", "\xF0\x9F\x98\x80"},
      // Invalid code points never produce U+0000.
      {"a&#0;b&#;c&#xD800;d&#x110000;e&#99999999999999999999999;f&#-65;g",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"
       "c\xEF\xBF\xBD"
       "d\xEF\xBF\xBD"
       "e\xEF\xBF\xBD"
       "f\xEF\xBF\xBDg"},
      {"AT&T rocks &amp; rolls;", "AT&T rocks &amp; rolls;"},  // one unknown reference up to the ";"
      // Tags go first, so escaped text about a tag stays text.
      {"&lt;b&gt;bold&lt;/b&gt; <i>it</i>", "<b>bold</b> it"},
      {"Using &lt;canvas&gt; in HTML5", "Using <canvas> in HTML5"},
      // The code of script and style elements is no text; an element never
      // closed loses only its tag.
      {"safe<script>alert(1)</script>", "safe"},
      {"a<SCRIPT type=\"x\">b</Script >c<style>p{}</style/>d", "acd"},
      {"a<script>b</scripts>c</script>d<scripts>e</scripts>", "ade"},
      {"kept <script>after", "kept after"},
      {"tail & no semicolon &amp", "tail & no semicolon &amp"},
      {"  line\none\n ", "line one"},
      {"a <> b < c", "a <> b < c"},
  };
  // Streaming testCase.input names the failing row in the gtest output, since all rows share one
  // assertion.
  for (const TextCase& testCase : cases)
    EXPECT_EQ(htmlDecodedPlainText(text(testCase.input)), text(testCase.output)) << testCase.input;
}

// A null input yields no value, while blank input yields an empty string. Callers can therefore
// tell missing text from text that is all whitespace.
TEST(TextFunctions, PlainTextSummary) {
  EXPECT_FALSE(plainTextSummary(QString()));
  EXPECT_EQ(plainTextSummary(QStringLiteral(" \n \t ")), QString());
  // The expected text is itself passed through simplified(), so the check compares single-spaced
  // words, whatever spacing the entity and newlines produce.
  EXPECT_EQ(plainTextSummary(QStringLiteral("<p>Hello\n\n   <b>world</b></p>&nbsp;!")),
            QString::fromUtf8("Hello world \xC2\xA0!").simplified());
  // Elements a browser sets apart keep their words apart; inline ones join.
  EXPECT_EQ(plainTextSummary(QStringLiteral("<p>park.</p><H2>What happens next</H2><p>Construction</p>"
                                            "<div>a<br>b<br/>c</div><p><b>Bo</b>ld <a href=x>link</a>.</p>")),
            QStringLiteral("park. What happens next Construction a b c Bold link."));
  // This call goes straight to htmlDecodedPlainText. It shows that the decoder keeps cell, row and
  // list-item contents as separate words.
  EXPECT_EQ(htmlDecodedPlainText(QStringLiteral("<td>1</td><td>2</td><TR><li>3</li>")),
            QStringLiteral("1 2 3"));
  // Style blocks go with their contents wherever they stand and whatever the tag's case.
  EXPECT_EQ(plainTextSummary(QStringLiteral("<style>p{color:red}</style>Kept<STYLE>q{}</STYLE>")),
            QStringLiteral("Kept"));
  // The attributes on the opening tag do not stop the block from being dropped. The spaces left on
  // both sides of each removed block collapse into one, giving "A B".
  EXPECT_EQ(plainTextSummary(QStringLiteral("A <Style type=x>b{}</style> B <style>c{}</style>")),
            QStringLiteral("A B"));

  // The cut falls inside the style block, so its rules stay and only its tag goes.
  const QString longText = QString(5540, QLatin1Char('x')) + QStringLiteral(" <style>cut{} </style> after");
  // Of the tail only " cut{} <" survives. The opening tag has been removed, and the cut lands just
  // after the closing tag's "<", which on its own no longer forms a tag.
  EXPECT_EQ(plainTextSummary(longText), QString(5540, QLatin1Char('x')) + QStringLiteral(" cut{} <"));
  const QString emoji = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");
  // The expected size is an exact multiple of the emoji string's size, so the cut may only end
  // between whole copies, never inside one.
  EXPECT_EQ(plainTextSummary(emoji.repeated(6000))->size(), emoji.size() * 5555);
}

// Each reference is replaced at most once, so "&amp;lt;" yields the literal "&lt;" rather than
// "<". Wrong case, a missing semicolon and names outside the basic set such as nbsp stay as typed.
TEST(TextFunctions, DecodingBasicEntitiesIsOnePass) {
  const TextCase cases[] = {
      {"&amp;lt;script&amp;gt;", "&lt;script&gt;"},
      {"&lt;b&gt; &quot;q&quot; &apos;a&apos; &quest;", "<b> \"q\" 'a' ?"},
      {"&AMP; &amp &nbsp; &&amp;", "&AMP; &amp &nbsp; &&"},
  };
  for (const TextCase& testCase : cases)
    EXPECT_EQ(decodingBasicEntities(text(testCase.input)), text(testCase.output)) << testCase.input;
}

// The expected list follows document order and shows the rules. Tag and attribute names match in
// any case. A height of 100 is skipped while 300 and "100px" are kept. Protocol-relative addresses
// get https. An unquoted value ends at whitespace. Avatar-host, data: and ftp: sources are
// dropped. data-src wins over src. A value is cut at "|" and at "%20". srcset gives only its first
// candidate, and a short relative one is dropped.
TEST(TextFunctions, ImageUrlsFromPictureTags) {
  const char* html =
      "<p><IMG SRC=\"http://a.example/big.jpg\"></p>\n"
      "<img height=\"100\" src=\"http://a.example/small.jpg\">"
      "<img height=\"300\" src=\"http://a.example/tall.jpg\">"
      "<img height=\"100px\" src=\"http://a.example/unit.jpg\">"
      "<img src='//cdn.example/relative.png' alt=x>"
      "<img src=http://a.example/bare.png alt=x>"
      "<img src=\"http://gravatar.com/avatar.png\">"
      "<img src=\"data:image/png;base64,AAAA\">"
      "<img src=\"ftp://a.example/no.png\">"
      "<img data-src=\"http://a.example/lazy.jpg\" src=\"http://a.example/real.jpg\">"
      "<img src=\"http://a.example/long/enough.jpg|other\">"
      "<img src=\"http://a.example/x%20y.jpg\">"
      "<img srcset=\"//cdn.example/set-one.jpg 1x, //cdn.example/set-two.jpg 2x\">"
      "<img srcset=\"short.jpg 1x\">"
      "<img alt=\"no address\">";
  const QStringList expected{
      QStringLiteral("http://a.example/big.jpg"),         QStringLiteral("http://a.example/tall.jpg"),
      QStringLiteral("http://a.example/unit.jpg"),        QStringLiteral("https://cdn.example/relative.png"),
      QStringLiteral("http://a.example/bare.png"),        QStringLiteral("http://a.example/lazy.jpg"),
      QStringLiteral("http://a.example/long/enough.jpg"), QStringLiteral("http://a.example/x"),
      QStringLiteral("https://cdn.example/set-one.jpg"),
  };
  EXPECT_EQ(imageURLsInHTML(text(html)), expected);
  // The second argument sets the scheme given to protocol-relative addresses, here http instead of
  // the https default seen above.
  EXPECT_EQ(imageURLsInHTML(QStringLiteral("<img src=\"//cdn.example/p.png\">"), QStringLiteral("http")),
            QStringList{QStringLiteral("http://cdn.example/p.png")});
}

// A link counts when its path ends in an image extension in any case, or when it is a media
// address carrying format=png. An HTML page and a share dialog whose query merely ends in .jpg do
// not count.
TEST(TextFunctions, ImageUrlsFromLinksAndEscapedDocuments) {
  const char* html =
      "<a href=\"http://a.example/photo.JPG\">x</a>"
      "<a href=\"https://pbs.twimg.com/media/abc?format=png\">x</a>"
      "<a href=\"http://a.example/page.html\">x</a>"
      "<a href=\"http://facebook.example/dialog/share?u=x.jpg\">x</a>"
      "<a href=\"http://a.example/after.jpg\">x</a>";
  EXPECT_EQ(imageURLsInHTML(text(html)),
            (QStringList{QStringLiteral("http://a.example/photo.JPG"),
                         QStringLiteral("https://pbs.twimg.com/media/abc?format=png")}));
  // The escaped document is decoded first, so the escaped img tag is found and the "&amp;" in its
  // query becomes "&".
  EXPECT_EQ(
      imageURLsInHTML(QStringLiteral("&lt;img src=&quot;http://a.example/esc.jpg?a=1&amp;b=2&quot;&gt;")),
      QStringList{QStringLiteral("http://a.example/esc.jpg?a=1&b=2")});
}

// Each input is cut off mid-tag or mid-entity. The test only finishes if every helper returns on
// such input, and no address may come out of it.
TEST(TextFunctions, BadMarkupNeverHangs) {
  const char* inputs[] = {"<img ", "<img src=",  "<img src=\"",      "<img height=", "<img srcset=\"",
                          "<a ",   "<a href=\"", "<img <img <img >", "&lt;",         "&#",
                          "&",     "<style",     "<style</style>"};
  for (const char* input : inputs) {
    EXPECT_TRUE(imageURLsInHTML(text(input)).isEmpty()) << input;
    htmlDecodedPlainText(text(input));
    plainTextSummary(text(input));
  }
}

// The expected digests are uppercase hex, and non-ASCII input is hashed from the string's encoded
// bytes, not its characters.
TEST(TextFunctions, Md5Hex) {
  EXPECT_EQ(md5Hex(QString::fromUtf8("\xC3\xA9")), QStringLiteral("66DDCD97CFDEABB2F6FB8A999B4BC76F"));
  EXPECT_EQ(md5Hex(QStringLiteral("abc")), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
}

// The phrases depend on the default locale, which is fixed to US English first. The day counts
// follow calendar dates rather than elapsed hours. For example, 22:30 the evening before is only
// 11.5 hours back but is "Yesterday", and March 20 at 12:00 is 6 days and 2 hours ahead, so "in 6
// days".
TEST(TextFunctions, RelativeDayText) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  const QDateTime now(QDate(2024, 3, 14), QTime(10, 0));
  EXPECT_EQ(relativeDayText(QDateTime(QDate(2024, 3, 14), QTime(0, 5)), now), QStringLiteral("Today"));
  EXPECT_EQ(relativeDayText(QDateTime(QDate(2024, 3, 13), QTime(22, 30)), now), QStringLiteral("Yesterday"));
  EXPECT_EQ(relativeDayText(QDateTime(QDate(2024, 3, 7), QTime(0, 0)), now), QStringLiteral("1 week ago"));
  EXPECT_EQ(relativeDayText(QDateTime(QDate(2024, 3, 11), QTime(0, 0)), now), QStringLiteral("3 days ago"));
  EXPECT_EQ(relativeDayText(QDateTime(QDate(2023, 1, 1), QTime(0, 0)), now), QStringLiteral("1 year ago"));
  EXPECT_EQ(relativeDayText(QDateTime(QDate(2024, 3, 20), QTime(12, 0)), now), QStringLiteral("in 6 days"));
}
