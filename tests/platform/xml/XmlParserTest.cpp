/*
 * Tests XmlParser, a libxml2-based parser that reports start tags, end tags, characters and the
 * document end to a delegate. EventLog turns each callback into one line of text. parse() runs a
 * whole document through it and returns success, the parser's error and those lines, so most tests
 * compare a full event sequence. Cases cover namespace processing, CDATA and references, huge
 * CDATA sections in bounded pieces, error reports, aborting from a handler, external entities and
 * DTDs, expansion bombs, and parsing on several threads.
 */
#include "platform/xml/XmlParser.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace tidewell;

namespace {

// Writes every event as one compact line so a test compares a whole parse.
class EventLog : public XmlParserDelegate {
 public:
  // One entry per start tag, end tag, text run or document end, in event order.
  QStringList lines;
  // Characters gathered since the last tag. The parser may deliver one run in several calls, so
  // they are joined here and written only at the next tag or end tag.
  QString text;
  // Optional hook, called after a start tag is logged, that lets a test act on the parser in
  // mid-parse.
  std::function<void(XmlParser&, const XmlName&)> onStart;

  void didStartElement(XmlParser& parser, const XmlName& name, const XmlAttributes& attributes) override {
    // Pending text is written first, so each text line sits between the tags around it.
    flushText();
    QString line = "<" + XmlParser::toString(name.qualifiedName);
    // Namespace details are added only when the parser processes namespaces, so one log format
    // fits both modes.
    if (parser.shouldProcessNamespaces())
      line += " local=" + XmlParser::toString(name.localName) + " prefix=" + XmlParser::toString(name.prefix) +
              " uri=" + XmlParser::toString(name.namespaceUri);
    for (const XmlAttribute& attribute : attributes)
      line += " @" + XmlParser::toString(attribute.name) + "=" + XmlParser::toString(attribute.value);
    lines << line;
    if (onStart) onStart(parser, name);
  }
  void didEndElement(XmlParser&, const XmlName& name) override {
    flushText();
    lines << "</" + XmlParser::toString(name.qualifiedName);
  }
  // Characters arrive as a byte view, which XmlParser::toString turns into text before it is
  // appended.
  void foundCharacters(XmlParser&, std::string_view characters) override { text += XmlParser::toString(characters); }
  void parserDidEndDocument(XmlParser&) override { lines << "end"; }

  // Text of blanks alone, such as indentation between tags, is dropped; other text is trimmed at
  // both ends before it is written.
  void flushText() {
    if (!text.trimmed().isEmpty()) lines << "text " + text.trimmed();
    text.clear();
  }
};

// ok is what parse() returned; error holds what the parser reported, if anything.
struct ParseOutcome {
  bool ok;
  std::optional<XmlError> error;
  QStringList lines;
};

// Builds a parser over the whole document, with namespace processing if asked, runs it to the end
// and collects the outcome; the log lives only for this call.
ParseOutcome parse(const QByteArray& document, bool namespaces = false,
                   std::function<void(XmlParser&, const XmlName&)> onStart = {}) {
  EventLog log;
  log.onStart = std::move(onStart);
  XmlParser parser(document, namespaces);
  parser.setDelegate(&log);
  const bool ok = parser.parse();
  // error() is read after parse() returns, while the parser still exists.
  return {ok, parser.error(), log.lines};
}

// Two prefixed namespaces, a prefixed element, a prefixed attribute, and an escaped ampersand in
// an attribute value.
const QByteArray feedWithNamespaces =
    "<rss xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:media=\"http://search.yahoo.com/mrss/\">"
    "<item><dc:creator>Ann</dc:creator><media:content media:url=\"a?x=1&amp;y=2\" type=\"t\"/></item></rss>";

}  // namespace

TEST(XmlParser, NamespaceProcessingOffReportsNamesAsWritten) {
  const ParseOutcome outcome = parse(feedWithNamespaces);
  ASSERT_TRUE(outcome.ok);
  // With processing off, xmlns declarations show up as ordinary attributes, and prefixed names
  // stay whole.
  EXPECT_EQ(outcome.lines,
            QStringList({"<rss @xmlns:dc=http://purl.org/dc/elements/1.1/ @xmlns:media=http://search.yahoo.com/mrss/",
                         "<item", "<dc:creator", "text Ann", "</dc:creator",
                         "<media:content @media:url=a?x=1&y=2 @type=t", "</media:content", "</item", "</rss",
                         "end"}));
}

TEST(XmlParser, NamespaceProcessingOnReportsLocalNamesPrefixesAndAddresses) {
  const ParseOutcome outcome = parse(feedWithNamespaces, true);
  ASSERT_TRUE(outcome.ok);
  // With it on, xmlns attributes disappear, each element carries local name, prefix and namespace
  // address, and media:url is reported by its local name url.
  EXPECT_EQ(outcome.lines,
            QStringList({"<rss local=rss prefix= uri=", "<item local=item prefix= uri=",
                         "<dc:creator local=creator prefix=dc uri=http://purl.org/dc/elements/1.1/", "text Ann",
                         "</dc:creator",
                         "<media:content local=content prefix=media uri=http://search.yahoo.com/mrss/ "
                         "@url=a?x=1&y=2 @type=t",
                         "</media:content", "</item", "</rss", "end"}));
}

TEST(XmlParser, DeliversCdataAndReferencesAsCharacters) {
  // The internal entity who expands to text with escaped angle brackets, which arrive as
  // characters, not markup.
  const ParseOutcome outcome =
      parse("<!DOCTYPE d [<!ENTITY who \"the &lt;team&gt;\">]>"
            "<d>a &amp; <![CDATA[<b>bold</b> & raw]]> &#233;&#x41; &who;</d>");
  ASSERT_TRUE(outcome.ok) << outcome.error->message.toStdString();
  // Entity text, CDATA content and character references all arrive as characters in one run:
  // &#233; is é and &#x41; is A.
  EXPECT_EQ(outcome.lines, QStringList({"<d", "text a & <b>bold</b> & raw éA the <team>", "</d", "end"}));
}

namespace {

// Collects the characters of a whole parse as the reader's bytes.
class TextCollector : public XmlParserDelegate {
 public:
  std::string text;
  // Size of the largest single characters call, checked against each case's bound.
  size_t largestPiece = 0;

  void foundCharacters(XmlParser&, std::string_view characters) override {
    text.append(characters);
    largestPiece = std::max(largestPiece, characters.size());
  }
};

// Repeats unit until bytes is reached, so the result can overrun by less than one unit.
std::string repeatedTo(std::string_view unit, size_t bytes) {
  std::string text;
  text.reserve(bytes + unit.size());
  while (text.size() < bytes) text.append(unit);
  return text;
}

}  // namespace

// libxml2 refuses a CDATA section over 10 MB as a whole; the reader hands one
// over in pieces, whatever characters it holds and whatever comes before it.
TEST(XmlParser, CdataSectionsOfAnyLengthArriveWholeAndInPieces) {
  constexpr size_t kMiB = 1 << 20;
  // Two-byte characters with a space only now and then: no piece may split one.
  const std::string accented = repeatedTo("\xC3\xA9", 2 * kMiB) + ' ' + repeatedTo("\xC3\xA9", kMiB);
  // Section markers where they are plain characters, ahead of more than a piece
  // of markup, which a marker taken for a section's start would cut.
  const std::string decoys =
      "<!DOCTYPE r [<!ENTITY e \"<![CDATA[\"><!-- don't --><?pi ']' ?>]>"
      "<!-- <![CDATA[ --><?pi <![CDATA[ ?>";
  struct Case {
    const char* name;
    std::string prolog;
    std::string markup;
    std::string markupText;
    std::string section;
    size_t largestPiece;
  };
  // Each case lists prolog, markup before the section, the characters that markup yields, the
  // section body and the bound on any one piece. The second bound is the 2 MiB run plus the space,
  // 2 * kMiB + 1. In the third, each 8-byte <a>x</a> yields one x, hence 2 * kMiB / 8 x
  // characters.
  const Case cases[] = {
      {"over libxml2's limit", "", "", "", repeatedTo("<p>A word &amp; more</p>\n", 12 * kMiB), kMiB},
      // The first piece runs on to the first break.
      {"long runs without a break", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "", "", accented, 2 * kMiB + 1},
      {"markers in the prolog", decoys, repeatedTo("<a>x</a>", 2 * kMiB), std::string(2 * kMiB / 8, 'x'),
       repeatedTo("text ", 3 * kMiB), kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The section always comes last inside r, after the case's prolog and markup.
    const std::string document = c.prolog + "<r>" + c.markup + "<![CDATA[" + c.section + "]]></r>";
    TextCollector collector;
    XmlParser parser(QByteArray::fromStdString(document));
    parser.setDelegate(&collector);
    ASSERT_TRUE(parser.parse()) << parser.error()->message.toStdString();
    // Compared with == inside EXPECT_TRUE, so a failure prints no multi-megabyte strings.
    EXPECT_TRUE(collector.text == c.markupText + c.section);
    EXPECT_LE(collector.largestPiece, c.largestPiece);
  }
}

// A broken section's message quotes the section raw in libxml2's own words.
TEST(XmlParser, AMessageQuotesTheDocumentShortAndEscapedOnOneLine) {
  // An unterminated CDATA section: a newline, then 100 two-byte characters, 200 bytes that the
  // message must quote escaped.
  const QByteArray document = "<rss><description><![CDATA[first line\n" + QByteArray("\xC3\xA9").repeated(100);
  const ParseOutcome outcome = parse(document);
  ASSERT_FALSE(outcome.ok);
  ASSERT_TRUE(outcome.error);
  const QString& message = outcome.error->message;
  // The newline and the bytes appear as \n and \xc3\xa9 escapes.
  EXPECT_TRUE(message.startsWith(QStringLiteral("CData section not finished: \"first line\\n\\xc3\\xa9")))
      << message.toStdString();
  // Escaped in full, the 100 characters alone would take 800 characters, so under 300 means the
  // quote is cut short.
  EXPECT_LT(message.size(), 300);
  // Every character is printable, so no newline or raw byte reaches the message.
  for (const QChar character : message) EXPECT_TRUE(character.isPrint()) << message.toStdString();
}

TEST(XmlParser, ExpandsParameterEntitiesDeclaredInTheDocument) {
  for (bool namespaces : {false, true}) {
    // A parameter entity from the internal subset expands into the declaration of brand, which the
    // body then uses; run in both namespace modes.
    const ParseOutcome outcome =
        parse("<!DOCTYPE r [<!ENTITY % inner \"<!ENTITY brand 'Tidewell'>\"> %inner;]>"
              "<r>&brand;</r>",
              namespaces);
    ASSERT_TRUE(outcome.ok) << outcome.error->message.toStdString();
    // The second line, right after <r, is the entity's text.
    EXPECT_EQ(outcome.lines.mid(1, 1), QStringList({"text Tidewell"}));
  }
}

TEST(XmlParser, NestedParameterEntitiesThatLibxmlRefusesFailAtOnce) {
  // libxml2 recovers from such an error by going on through the subset,
  // expanding the nested entities again each time.
  QByteArray nested = "<!DOCTYPE p [<!ENTITY % pe0 \"<!ENTITY x 'lol'>\">";
  // Nine levels, each referencing the level below ten times through &#37;, the character reference
  // for %, so pe9 stands for 10^9 expansions of pe0.
  for (int level = 1; level <= 9; ++level)
    nested += QStringLiteral("<!ENTITY % pe%1 \"%2\">")
                  .arg(level)
                  .arg(QStringLiteral("&#37;pe%1;").arg(level - 1).repeated(10))
                  .toUtf8();
  nested += "%pe9;]><p>&x;</p>";
  const ParseOutcome outcome = parse(nested);
  EXPECT_FALSE(outcome.ok);
  // No event at all reaches the delegate, not even the document end.
  EXPECT_TRUE(outcome.lines.isEmpty());
}

TEST(XmlParser, NetscapeRssDoctypeBringsItsHtmlCharacterEntities) {
  // Public identifier and system address of the RSS 0.91 DTD, left open so each case can close the
  // DOCTYPE or add an internal subset.
  const QByteArray netscape =
      "<!DOCTYPE rss PUBLIC \"-//Netscape Communications//DTD RSS 0.91//EN\"\n"
      " \"http://my.netscape.com/publish/formats/rss-0.91.dtd\"";
  struct Case {
    QByteArray document;
    QString text;
  };
  // The first case uses the DTD's names for accented letters, a no-break space and ÿ; the second
  // overrides one in the internal subset; the third names the DTD by its system address alone.
  const Case cases[] = {
      {netscape + "><rss a=\"&Eacute;\">Caf&eacute; &Uuml;ber&nbsp;&yuml;&amp;</rss>",
       QString::fromUtf8("text Caf\u00e9 \u00dcber\u00a0\u00ff&")},
      // The document's own declaration wins over the DTD's.
      {netscape + " [<!ENTITY eacute \"e\">]><rss>Caf&eacute;</rss>", "text Cafe"},
      {"<!DOCTYPE rss SYSTEM \"http://my.netscape.com/publish/formats/rss-0.91.dtd\"><rss>&copy;</rss>",
       QString::fromUtf8("text \u00a9")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document.toStdString());
    const ParseOutcome outcome = parse(c.document);
    ASSERT_TRUE(outcome.ok) << outcome.error->message.toStdString();
    EXPECT_TRUE(outcome.lines.contains(c.text)) << outcome.lines.join('\n').toStdString();
  }
  // Those names expand inside attribute values too.
  EXPECT_TRUE(parse(netscape + "><rss a=\"&Eacute;\"/>").lines.first().endsWith(QString::fromUtf8("@a=\u00c9")));
  // Only that DTD's names, only under that DOCTYPE.
  EXPECT_FALSE(parse("<rss>Caf&eacute;</rss>").ok);
  // A name that DTD lacks yields no text, so a and b join with nothing between them.
  EXPECT_EQ(parse(netscape + "><rss>a&mdash;b</rss>").lines.mid(1, 1), QStringList({"text ab"}));
}

TEST(XmlParser, ReportsLibxmlErrorCodesAndLines) {
  struct Case {
    QByteArray document;
    int code;
    int line;
  };
  const Case cases[] = {
      {"<rss>\n<title>AT&T rocks</title></rss>", 23, 2},
      {"<rss>\n\n<title>Tom & Jerry</title></rss>", 68, 3},
      {"<rss><title>caf&eacute;</title></rss>", 26, 1},
      {"<rss><title>open</rss>", 76, 1},
      {"", 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document.toStdString());
    const ParseOutcome outcome = parse(c.document);
    EXPECT_FALSE(outcome.ok);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, c.code);
    EXPECT_EQ(outcome.error->line, c.line);
    // All are parser-domain errors.
    EXPECT_EQ(outcome.error->domain, XmlError::parserDomain);
    // None of these failures reaches the document end callback.
    EXPECT_FALSE(outcome.lines.contains("end"));
  }
}

TEST(XmlParser, AbortFromAHandlerStopsTheParse) {
  // The hook counts entry start tags and aborts at the second.
  const ParseOutcome outcome = parse("<feed><entry>1</entry><entry>2</entry><entry>3</entry></feed>", false,
                                     [count = 0](XmlParser& parser, const XmlName& name) mutable {
                                       if (name.qualifiedName == "entry" && ++count == 2) parser.abortParsing();
                                     });
  EXPECT_FALSE(outcome.ok);
  ASSERT_TRUE(outcome.error);
  // An abort surfaces as an error with its own code.
  EXPECT_EQ(outcome.error->code, 111);
  // The log stops right at the second <entry: no text, end tag or document end follows the abort.
  EXPECT_EQ(outcome.lines, QStringList({"<feed", "<entry", "text 1", "</entry", "<entry"}));
}

TEST(XmlParser, NeverReadsExternalEntitiesOrDtds) {
  // Real files on disk, whose content would show up in the events if the parser read them.
  QTemporaryDir folder;
  const QString secretPath = folder.filePath("secret.txt");
  const QString dtdPath = folder.filePath("outside.dtd");
  QFile secret(secretPath);
  ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
  secret.write("TOP-SECRET");
  secret.close();
  QFile dtd(dtdPath);
  ASSERT_TRUE(dtd.open(QIODevice::WriteOnly));
  dtd.write("<!ENTITY fromDtd \"TOP-SECRET\">");
  dtd.close();
  const QByteArray secretUrl = QUrl::fromLocalFile(secretPath).toEncoded();
  const QByteArray dtdUrl = QUrl::fromLocalFile(dtdPath).toEncoded();

  for (bool namespaces : {false, true}) {
    // A general external entity in content: the parse succeeds, and the reference yields no file
    // text.
    const ParseOutcome general = parse("<!DOCTYPE r [<!ENTITY x SYSTEM \"" + secretUrl + "\">]><r>[&x;]</r>", namespaces);
    EXPECT_FALSE(general.lines.join('\n').contains("TOP-SECRET"));
    EXPECT_TRUE(general.ok);

    const ParseOutcome parameter =
        parse("<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + dtdUrl + "\"> %p;]><r>[&fromDtd;]</r>", namespaces);
    EXPECT_FALSE(parameter.lines.join('\n').contains("TOP-SECRET"));
    EXPECT_TRUE(parameter.ok);

    // An external DTD subset; only the absence of the file text is checked here, not success.
    const ParseOutcome subset = parse("<!DOCTYPE r SYSTEM \"" + dtdUrl + "\"><r>[&fromDtd;]</r>", namespaces);
    EXPECT_FALSE(subset.lines.join('\n').contains("TOP-SECRET"));

    const ParseOutcome attribute =
        parse("<!DOCTYPE r [<!ENTITY x SYSTEM \"" + secretUrl + "\">]><r a=\"&x;\"/>", namespaces);
    EXPECT_FALSE(attribute.ok);
    EXPECT_FALSE(attribute.lines.join('\n').contains("TOP-SECRET"));
  }
}

TEST(XmlParser, EntityExpansionBombsFail) {
  // Ten references per level over nine levels: lol9 stands for 10^9 copies of lol0's 30
  // characters.
  QByteArray laughs = "<!DOCTYPE lolz [<!ENTITY lol0 \"lollollollollollollollollollol\">";
  for (int level = 1; level <= 9; ++level)
    laughs += QStringLiteral("<!ENTITY lol%1 \"%2\">")
                  .arg(level)
                  .arg(QStringLiteral("&lol%1;").arg(level - 1).repeated(10))
                  .toUtf8();
  laughs += "]><lolz>&lol9;</lolz>";

  // One 50000-byte entity referenced 20000 times yields 10^9 bytes of text from about 150 KB of
  // input.
  QByteArray quadratic = "<!DOCTYPE q [<!ENTITY big \"" + QByteArray(50000, 'x') + "\">]><q>";
  for (int i = 0; i < 20000; ++i) quadratic += "&big;";
  quadratic += "</q>";

  // The same through a parameter entity, which expands into declarations.
  QByteArray parameterQuadratic = "<!DOCTYPE p [<!ENTITY % big \"<!ENTITY x '" + QByteArray(50000, 'x') + "'>\">";
  // Each %big; expands into a fresh declaration of x holding 50000 bytes.
  for (int i = 0; i < 20000; ++i) parameterQuadratic += "%big;<!---->";
  parameterQuadratic += "]><p>&x;</p>";

  for (const QByteArray& bomb : {laughs, quadratic, parameterQuadratic}) {
    EventLog log;
    XmlParser parser(bomb);
    parser.setDelegate(&log);
    EXPECT_FALSE(parser.parse());
    ASSERT_TRUE(parser.error());
    // All three bombs fail with the same libxml2 code.
    EXPECT_EQ(parser.error()->code, 89);
    // What reached the delegate stays under 20 million characters, far below a full expansion.
    EXPECT_LT(log.text.size(), 20'000'000);
  }
}

TEST(XmlParser, ParsersOnSeveralThreadsGiveTheSameResults) {
  QByteArray document = "<rss>";
  // 200 items, each with an escaped attribute and a character reference, so every parse expands
  // references.
  for (int i = 0; i < 200; ++i) document += "<item a=\"x&amp;" + QByteArray::number(i) + "\">t&#233;xt</item>";
  document += "</rss>";
  // Reference lines from one plain parse on the calling thread.
  const QStringList expected = parse(document).lines;
  std::vector<QStringList> results(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < results.size(); ++t)
    threads.emplace_back([&, t] {
      // Each thread alternates namespace modes over 20 rounds, so both kinds of parser run at
      // once. The last round, 19, is odd, so each result comes from a namespace-processing parse.
      for (int round = 0; round < 20; ++round) results[t] = parse(document, round % 2 == 1).lines;
    });
  for (std::thread& thread : threads) thread.join();
  // Sizes match the plain parse because this document declares no namespaces; only the namespace
  // details in each line differ.
  for (const QStringList& result : results) EXPECT_EQ(result.size(), expected.size());
  // The exact content is compared with a namespace parse, since results hold the last, odd round.
  EXPECT_EQ(results[0], parse(document, true).lines);
}
