/*
 * Tests HtmlSanitizer, which rewrites HTML so that only markup that cannot run script remains, and
 * its helpers for checking web addresses and escaping text. A table of named cases pins exact
 * output for scripts, event handlers, script and data addresses, styles, broken markup and unknown
 * elements. Relative addresses resolve only against an http or https base. A randomised run of
 * markup fragments then checks that no script element, svg, handler or javascript: address
 * survives, and that very deep or attribute-heavy input still finishes.
 */
#include "platform/text/HtmlSanitizer.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QRegularExpression>

namespace tidewell {
namespace {

// One row of a case table: the name goes into the failure message, and input and expected are read
// as UTF-8.
struct SanitizerCase {
  const char* name;
  const char* input;
  const char* expected;
};

TEST(HtmlSanitizerTest, KeepsTextMarkupAndRemovesWhatCouldRunScript) {
  // Expected strings are exact, so they also fix normalisation. Void elements lose their slash,
  // missing end tags are added and values are double-quoted. A dropped element takes its content
  // with it, except form elements, whose text stays.
  const SanitizerCase cases[] = {
      {"mastodon status",
       R"h(<p>Hi <a href="https://example.social/tags/x" class="mention hashtag" rel="tag">#<span>x</span></a><br/>ok</p>)h",
       R"h(<p>Hi <a href="https://example.social/tags/x" class="mention hashtag" rel="tag">#<span>x</span></a><br>ok</p>)h"},
      {"script with content", "a<script>alert(1)</script>b", "ab"},
      {"script ends at its first end tag, as in browsers", "a<script>x='</scr'+'ipt>';y='</SCRIPT >'b",
       "a'b"},
      {"unclosed script drops the rest", "a<script>alert(1)", "a"},
      {"style, object, embed, iframe",
       "1<style>p{}</style>2<object data=x><param name=a></object>3<embed src=x>4<iframe src=x>in</iframe>5",
       "12345"},
      {"nested object", "<object><object></object>hidden</object>shown", "shown"},
      {"svg animation", R"h(<svg><a><animate attributeName=href values=javascript:alert(1) /></a></svg>ok)h",
       "ok"},
      {"form elements go, their text stays",
       R"h(<form action="https://x"><input value=a><button>Go</button></form>)h", "Go"},
      {"event handlers", R"h(<img src="https://x/a.png" onerror="alert(1)" ONLOAD=x>)h",
       R"h(<img src="https://x/a.png">)h"},
      {"script address", R"h(<a href="javascript:alert(1)">x</a>)h", "<a>x</a>"},
      {"script address in capitals and blanks", "<a href=\" \tJaVa\nScRiPt:alert(1)\">x</a>", "<a>x</a>"},
      {"script address behind references", R"h(<a href="&#106;avascript&#x3A;alert(1)">x</a>)h", "<a>x</a>"},
      {"data address", R"h(<img src="data:image/png;base64,AAAA">)h", "<img>"},
      {"unknown reference stays text in an address", R"h(<a href="javascript&colon;alert(1)">x</a>)h",
       "<a>x</a>"},
      {"relative address without base", R"h(<a href="/path">x</a><img src="//cdn.example/a.png">)h",
       "<a>x</a><img>"},
      {"quote in a value is escaped", R"h(<img alt='say "hi" <b>' title="caf&eacute;">)h",
       R"h(<img alt="say &quot;hi&quot; &lt;b&gt;" title="caf&eacute;">)h"},
      {"first of two attributes wins", R"h(<a href="https://ok.example/" href="javascript:x">x</a>)h",
       R"h(<a href="https://ok.example/">x</a>)h"},
      {"dangerous style",
       R"h(<p style="width:expression(alert(1))">a</p><p style="background:url(javascript:x)">b</p>)h",
       "<p>a</p><p>b</p>"},
      {"harmless style", R"h(<p style="color:red;background:url('https://x/a.png')">a</p>)h",
       R"h(<p style="color:red;background:url(&#39;https://x/a.png&#39;)">a</p>)h"},
      {"srcset",
       R"h(<img srcset="https://x/a.png 1x, javascript:x 2x"><img srcset="https://x/a.png 1x, https://x/b.png 2x">)h",
       R"h(<img><img srcset="https://x/a.png 1x, https://x/b.png 2x">)h"},
      {"stray end tags cannot close the page around it", "</div></div><b>x", "<b>x</b>"},
      {"unclosed elements are closed", "<div><a href=\"https://x/\">y",
       R"h(<div><a href="https://x/">y</a></div>)h"},
      {"comments and doctypes go", "<!DOCTYPE html><!-- <script>x</script> -->a<?xml x?>", "a"},
      {"bare angle brackets become text", "1 < 2 > 0 <3", "1 &lt; 2 &gt; 0 &lt;3"},
      {"unknown and meta elements",
       R"h(<meta http-equiv="refresh" content="0;url=x"><base href="https://evil/"><custom>t</custom>)h",
       "t"},
      {"tag cut off by the end", "ok<img src=x onerror=alert(1)", "ok"},
  };
  for (const SanitizerCase& c : cases) {
    EXPECT_EQ(HtmlSanitizer::sanitize(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.name;
  }
}

TEST(HtmlSanitizerTest, ResolvesRelativeAddressesOnlyAgainstAWebBase) {
  // A root-relative path with query and fragment, and a scheme-relative host.
  const QString html = QStringLiteral(R"h(<a href="/p?q=1#f">x</a><img src="//cdn.example/a.png">)h");
  // With an https base both become absolute: the path takes the base's host, and the
  // scheme-relative address takes its scheme.
  EXPECT_EQ(HtmlSanitizer::sanitize(html, QUrl(QStringLiteral("https://site.example/feed/item"))),
            QStringLiteral(
                R"h(<a href="https://site.example/p?q=1#f">x</a><img src="https://cdn.example/a.png">)h"));
  // A file base gives no web address, so both attributes are dropped, just as with no base at all.
  EXPECT_EQ(HtmlSanitizer::sanitize(html, QUrl(QStringLiteral("file:///home/x"))),
            QStringLiteral("<a>x</a><img>"));
}

TEST(HtmlSanitizerTest, WebAddressAcceptsOnlyHttpAndHttps) {
  // Surrounding blanks are trimmed, the scheme matches in any case, and the text is otherwise
  // returned unchanged.
  EXPECT_EQ(HtmlSanitizer::webAddress(QStringLiteral(" https://a.example/x ")),
            QStringLiteral("https://a.example/x"));
  EXPECT_EQ(HtmlSanitizer::webAddress(QStringLiteral("HTTP://a.example")),
            QStringLiteral("HTTP://a.example"));
  // Refused: other schemes, even with control characters inside or before them, a scheme with no
  // host, a relative path and empty text.
  for (const char* refused : {"javascript:alert(1)", "java\tscript:x", "\x01javascript:x", "vbscript:x",
                              "data:x", "file:///etc/passwd", "https:", "https://", "relative/path", ""}) {
    EXPECT_FALSE(HtmlSanitizer::webAddress(QString::fromLatin1(refused))) << refused;
  }
}

TEST(HtmlSanitizerTest, EscapesForEachContext) {
  // Text escaping covers both quote kinds too, the single quote as a numeric reference.
  EXPECT_EQ(HtmlSanitizer::escapeHtmlText(u"<b>&\"'"), QStringLiteral("&lt;b&gt;&amp;&quot;&#39;"));
  EXPECT_EQ(HtmlSanitizer::escapeHtmlAttribute(u"\" onclick=\"x"), QStringLiteral("&quot; onclick=&quot;x"));
  EXPECT_EQ(HtmlSanitizer::escapeJavaScriptString(u"a'b\"c\\d</script>\n\u2028"),
            QStringLiteral("a\\u0027b\\u0022c\\u005cd\\u003c/script\\u003e\\u000a\\u2028"));
}

// Whatever the input, the sanitiser ends, and what it writes holds no element
// that runs script and no event handler.
TEST(HtmlSanitizerTest, GarbageInputEndsAndStaysInert) {
  // Fragments chosen to build partial tags, comments, quotes, references, handler names and script
  // addresses, plus a NUL character.
  const QString pieces[] = {
      QStringLiteral("<"),      QStringLiteral(">"),           QStringLiteral("</"),
      QStringLiteral("<!--"),   QStringLiteral("-->"),         QStringLiteral("\""),
      QStringLiteral("'"),      QStringLiteral("="),           QStringLiteral("&#"),
      QStringLiteral("script"), QStringLiteral("img"),         QStringLiteral(" onerror"),
      QStringLiteral("a"),      QStringLiteral("/"),           QStringLiteral("svg"),
      QStringLiteral(" "),      QStringLiteral("javascript:"), QString(QChar(0))};
  // Text escapes "<" and values escape ">", so "<" … ">" is always one written tag.
  const QRegularExpression handlerInTag(QStringLiteral(R"h(<[^>]*\son)h"));
  // Matches any written tag in which an attribute value, after optional blanks, starts with
  // javascript:.
  const QRegularExpression scriptAddressInTag(QStringLiteral(R"h(<[^>]*="\s*javascript:)h"));
  // A fixed seed makes every run try the same 2000 inputs, so a failure reproduces.
  QRandomGenerator random(20240611);
  for (int round = 0; round < 2000; ++round) {
    QString input;
    const int length = random.bounded(1, 60);
    for (int i = 0; i < length; ++i) input += pieces[random.bounded(int(std::size(pieces)))];
    // Lowered so the checks catch every capitalisation.
    const QString output = HtmlSanitizer::sanitize(input).toLower();
    EXPECT_FALSE(output.contains(QLatin1String("<script"))) << input.toStdString();
    EXPECT_FALSE(output.contains(QLatin1String("<svg"))) << input.toStdString();
    EXPECT_FALSE(output.contains(handlerInTag)) << input.toStdString();
    EXPECT_FALSE(output.contains(scriptAddressInTag)) << input.toStdString();
  }

  // 200000 nested divs, then 1000 unfinished openings of an attribute value, which end the input
  // inside a tag.
  const QString deep = QStringLiteral("<div>").repeated(200000) + QStringLiteral("<a x=\"").repeated(1000);
  // Each <div> gets its </div> added, 5 + 6 = 11 characters, so the size is 200000 * 11: the
  // cut-off tags add nothing.
  EXPECT_EQ(HtmlSanitizer::sanitize(deep).size(), 200000 * 11);
  const QString manyAttributes =
      QStringLiteral("<p") + QStringLiteral(" a").repeated(100000) + QStringLiteral(">");
  // A hundred thousand copies of one attribute keep only the first, as in the first-attribute-wins
  // case, and the element is closed.
  EXPECT_EQ(HtmlSanitizer::sanitize(manyAttributes), QStringLiteral("<p a></p>"));
}

}  // namespace
}  // namespace tidewell
