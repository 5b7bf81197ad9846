/*
 * Builds the benchmark's feed documents in memory as UTF-8 bytes from nothing but the item index:
 * dates step from one fixed instant and words come from index arithmetic over a fixed list, so
 * every call yields the same bytes. articleHtml supplies each item's HTML body, and wrapped
 * decides whether that body enters the XML escaped as text or inside a CDATA section. Each
 * generator fills QString::arg markers to build one whole document as a QString, then encodes it
 * once at the end. makeFeedSets gathers the documents with their names and the parser kind that
 * main dispatches on.
 */
#include "bench/parse/FeedSets.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

namespace tidewell::bench {

namespace {

// The instant every generated date counts from; its clock digits are read as UTC.
const QDateTime firstDate(QDate(2024, 1, 1), QTime(6, 30, 0), Qt::UTC);

// RFC 822 date of the index-th item, cycling the suffix over four forms so a parser meets numeric
// offsets and a named zone. Index 0 gives "Mon, 01 Jan 2024 06:30:00 +0000"; index 1 is 3607 s
// later, "Mon, 01 Jan 2024 07:30:07 GMT". The C locale keeps day and month names in English
// whatever the machine's locale. The clock digits stay those of the UTC time whichever suffix is
// chosen.
QString rfc822Date(int index) {
  static const char* const zones[] = {"+0000", "GMT", "-0500", "+0200"};
  // Steps of 3607 s, an hour and seven seconds, make the seconds field differ between neighbouring
  // items; the product is taken in 64 bits.
  const QDateTime date = firstDate.addSecs(qint64(index) * 3607);
  return QLocale::c().toString(date, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")) +
         QLatin1String(zones[index % 4]);
}

// RFC 3339 counterpart used for Atom and RDF dates, on the same 3607-second steps as rfc822Date.
QString rfc3339Date(int index) {
  const QDateTime date = firstDate.addSecs(qint64(index) * 3607);
  // Every third index (0, 3, 6, …) writes the UTC digits followed by a -05:00 offset, so a parser
  // must handle an explicit offset; the other indexes end in Z.
  if (index % 3 == 0) return date.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral("-05:00");
  return date.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

// Twenty words; every "% 20" below depends on this count.
const char* const words[] = {"reader", "feed",   "update",   "release", "article", "network", "summer",
                             "design", "cache",  "morning",  "server",  "window",  "archive", "kernel",
                             "river",  "garden", "festival", "library", "camera",  "station"};

// A repeatable run of length words joined by spaces, where the i-th word is words[(seed * 7 + i *
// 13) % 20]. Because 13 and 20 share no factor, twenty consecutive words are all distinct and the
// run then repeats. phrase(1, 3) picks indices 7, 0 and 13: "design reader kernel". Seeds here are
// never negative, so the remainder stays in range.
QString phrase(int seed, int length) {
  QStringList parts;
  for (int i = 0; i < length; ++i) parts << QLatin1String(words[(seed * 7 + i * 13) % 20]);
  return parts.join(u' ');
}

// About 2 KB of the HTML blogs publish: paragraphs, links, a picture, a list,
// entities and non-ASCII text.
QString articleHtml(int index) {
  QString html;
  // The opening paragraph carries an entity, an em dash, curly quotes and accented letters, so the
  // encoded bytes include multi-byte UTF-8.
  html += QStringLiteral("<p>%1 &amp; %2 — “quoted” text, caf\u00e9 and na\u00efve.</p>")
              .arg(phrase(index, 24), phrase(index + 1, 12));
  // Chained single-argument arg calls each fill the lowest-numbered marker left: index % 12 goes
  // into %1, the index into %2 and the alt phrase into %3.
  html += QStringLiteral(
              "<p><img src=\"https://cdn.example.com/images/%1/photo-%2.jpg\" width=\"640\" "
              "height=\"360\" alt=\"%3\"></p>")
              .arg(index % 12)
              .arg(index)
              .arg(phrase(index + 2, 3));
  // Five paragraphs, each with a link to example.com/INDEX/PARAGRAPH and a strong run; the final
  // arg call fills %4, %5 and %6 in one pass.
  for (int paragraph = 0; paragraph < 5; ++paragraph)
    html += QStringLiteral("<p>%1 <a href=\"https://example.com/%2/%3\">%4</a> %5. <strong>%6</strong></p>")
                .arg(phrase(index + paragraph, 20))
                .arg(index)
                .arg(paragraph)
                .arg(phrase(index + paragraph + 3, 3), phrase(index + paragraph + 5, 14),
                     phrase(index + paragraph + 7, 4));
  // Closes the article with a three-item list.
  html += QStringLiteral("<ul><li>%1</li><li>%2</li><li>%3</li></ul>")
              .arg(phrase(index, 5), phrase(index + 4, 6), phrase(index + 8, 4));
  return html;
}

// Replaces <, >, & and " with entities, so the HTML reaches the XML parser as character data that
// the feed parser must unescape once to recover the markup.
QString escaped(const QString& html) {
  return html.toHtmlEscaped();
}

// Keeps the HTML verbatim; this holds only while the HTML contains no "]]>", which articleHtml
// never writes.
QString cdata(const QString& html) {
  return QStringLiteral("<![CDATA[") + html + QStringLiteral("]]>");
}

// The one switch between the escaped and the CDATA variant of a large feed.
QString wrapped(const QString& html, bool inCdata) {
  return inCdata ? cdata(html) : escaped(html);
}

// RSS 2.0 with the content, dc, atom and sy namespaces and 1,000 items, each with a short
// description and the full HTML in content:encoded. inCdata decides how the HTML and the creator
// are wrapped; nothing else differs, so the two variants compare the two encodings on the same
// text.
QByteArray largeRss(bool inCdata) {
  QString xml = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<rss version=\"2.0\" xmlns:content=\"http://purl.org/rss/1.0/modules/content/\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:atom=\"http://www.w3.org/2005/Atom\" "
      "xmlns:sy=\"http://purl.org/rss/1.0/modules/syndication/\">\n<channel>\n"
      "<title>Example Daily</title>\n<link>https://example.com/</link>\n"
      "<atom:link href=\"https://example.com/feed/\" rel=\"self\" type=\"application/rss+xml\"/>\n"
      "<description>News &amp; notes</description>\n<language>en-US</language>\n"
      "<lastBuildDate>Mon, 01 Jan 2024 06:30:00 +0000</lastBuildDate>\n"
      "<sy:updatePeriod>hourly</sy:updatePeriod>\n<sy:updateFrequency>1</sy:updateFrequency>\n");
  for (int index = 0; index < 1000; ++index) {
    const QString html = articleHtml(index);
    // %3 appears in both the link and the guid, and .arg(index) fills both; %4 is a three-word
    // phrase with hyphens for spaces. The description is the first 400 characters of the HTML, cut
    // before wrapping so no entity is split, though the cut can fall inside a tag. The HTML goes
    // in through the last arg call, so nothing rescans it for markers.
    xml +=
        QStringLiteral(
            "<item>\n<title>%1 &amp; %2</title>\n<link>https://example.com/%3/%4/</link>\n"
            "<dc:creator>%5</dc:creator>\n<pubDate>%6</pubDate>\n<category>%7</category>\n"
            "<guid isPermaLink=\"false\">https://example.com/?p=%3</guid>\n"
            "<description>%8</description>\n<content:encoded>%9</content:encoded>\n</item>\n")
            .arg(phrase(index, 6), phrase(index + 9, 2))
            .arg(index)
            .arg(phrase(index, 3).replace(u' ', u'-'))
            .arg(inCdata ? cdata(QStringLiteral("Jane Doe")) : QStringLiteral("Jane Doe"), rfc822Date(index),
                 QLatin1String(words[index % 20]), wrapped(html.left(400), inCdata), wrapped(html, inCdata));
  }
  xml += QStringLiteral("</channel>\n</rss>\n");
  // The whole document is encoded once, matching the UTF-8 declared in its prolog.
  return xml.toUtf8();
}

// Atom counterpart of largeRss: 1,000 entries whose summary and content are type="html", escaped
// or in CDATA as inCdata says.
QByteArray largeAtom(bool inCdata) {
  QString xml = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<feed xmlns=\"http://www.w3.org/2005/Atom\" xml:lang=\"en\">\n"
      "<title>Example Journal</title>\n<subtitle>News &amp; notes</subtitle>\n"
      "<link href=\"https://journal.example.org/\" rel=\"alternate\" type=\"text/html\"/>\n"
      "<link href=\"https://journal.example.org/feed.atom\" rel=\"self\"/>\n"
      "<id>urn:uuid:60a76c80-d399-11d9-b93C-0003939e0af6</id>\n<updated>2024-01-01T06:30:00Z</updated>\n"
      "<icon>https://journal.example.org/icon.png</icon>\n");
  for (int index = 0; index < 1000; ++index) {
    const QString html = articleHtml(index);
    // The title is type="html" and holds &amp;amp;: XML decoding leaves &amp;, which HTML decoding
    // turns into a plain &. %5 fills both published and updated with the same date.
    xml += QStringLiteral(
               "<entry>\n<title type=\"html\">%1 &amp;amp; %2</title>\n"
               "<link href=\"https://journal.example.org/%3/%4\" rel=\"alternate\" type=\"text/html\"/>\n"
               "<id>tag:journal.example.org,2024:post-%3</id>\n<published>%5</published>\n"
               "<updated>%5</updated>\n<author><name>Jane Doe</name><uri>https://journal.example.org/"
               "jane</uri></author>\n<category term=\"%6\"/>\n"
               "<summary type=\"html\">%7</summary>\n<content type=\"html\">%8</content>\n</entry>\n")
               .arg(phrase(index, 6), phrase(index + 9, 2))
               .arg(index)
               .arg(phrase(index, 3).replace(u' ', u'-'))
               .arg(rfc3339Date(index), QLatin1String(words[index % 20]), wrapped(html.left(400), inCdata),
                    wrapped(html, inCdata));
  }
  xml += QStringLiteral("</feed>\n");
  return xml.toUtf8();
}

// A 25-episode podcast feed with itunes elements, enclosures and escaped HTML descriptions.
QByteArray podcastRss() {
  QString xml = QStringLiteral(
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<rss version=\"2.0\" xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\" "
                    "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\">\n<channel>\n"
                    "<title>The Weekly Show</title>\n<link>https://podcast.example.net</link>\n"
                    "<language>en</language>\n<itunes:author>Example Media</itunes:author>\n"
                    "<itunes:image href=\"https://podcast.example.net/art/cover-3000.jpg\"/>\n"
                    "<itunes:category text=\"Technology\"/>\n<ttl>60</ttl>\n"
                    "<description>Conversations about %1.</description>\n")
                    .arg(phrase(3, 8));
  // %4 becomes 10 + index, from 10 to 34, so each duration keeps a valid two-digit seconds field;
  // the enclosure length is 48000000 + index * 1013.
  for (int index = 0; index < 25; ++index)
    xml += QStringLiteral(
               "<item>\n<title>Episode %1: %2</title>\n<pubDate>%3</pubDate>\n"
               "<guid isPermaLink=\"false\">podcast-example-ep-%1</guid>\n"
               "<link>https://podcast.example.net/episodes/%1</link>\n"
               "<itunes:duration>00:52:%4</itunes:duration>\n<itunes:explicit>false</itunes:explicit>\n"
               "<itunes:image href=\"https://podcast.example.net/art/ep%1.jpg\"/>\n"
               "<description>%5</description>\n"
               "<enclosure url=\"https://media.example.net/shows/weekly/ep%1.mp3\" length=\"%6\" "
               "type=\"audio/mpeg\"/>\n</item>\n")
               .arg(index)
               .arg(phrase(index, 5), rfc822Date(index))
               .arg(10 + index)
               .arg(escaped(QStringLiteral("<p>") + phrase(index, 40) + QStringLiteral("</p>")))
               .arg(48000000 + index * 1013);
  xml += QStringLiteral("</channel>\n</rss>\n");
  return xml.toUtf8();
}

// A small RSS shaped like a blog engine's output: tab indentation, namespace declarations on
// separate lines, whitespace around the sy values, and CDATA around creator, category, description
// and content.
QByteArray blogRss() {
  QString xml = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"\n"
      "\txmlns:content=\"http://purl.org/rss/1.0/modules/content/\"\n"
      "\txmlns:wfw=\"http://wellformedweb.org/CommentAPI/\"\n\txmlns:dc=\"http://purl.org/dc/elements/1.1/"
      "\"\n"
      "\txmlns:atom=\"http://www.w3.org/2005/Atom\"\n\txmlns:sy=\"http://purl.org/rss/1.0/modules/"
      "syndication/\"\n"
      "\txmlns:slash=\"http://purl.org/rss/1.0/modules/slash/\"\n"
      "\txmlns:media=\"http://search.yahoo.com/mrss/\">\n<channel>\n\t<title>A Small Blog</title>\n"
      "\t<atom:link href=\"https://blog.example.com/feed/\" rel=\"self\" type=\"application/rss+xml\" />\n"
      "\t<link>https://blog.example.com</link>\n\t<description>Notes</description>\n"
      "\t<lastBuildDate>Fri, 07 Jun 2024 14:01:12 +0000</lastBuildDate>\n\t<language>en-GB</language>\n"
      "\t<sy:updatePeriod>\n\thourly\t</sy:updatePeriod>\n\t<sy:updateFrequency>\n\t1\t</"
      "sy:updateFrequency>\n"
      "\t<generator>https://wordpress.org/?v=6.5.4</generator>\n"
      "<image>\n\t<url>https://blog.example.com/icon-32x32.png</url>\n\t<title>A Small Blog</title>\n"
      "\t<link>https://blog.example.com</link>\n\t<width>32</width>\n\t<height>32</height>\n</image>\n");
  // Ten items. The trailing [&#8230;] sits inside CDATA, so it reaches the parser as literal
  // reference text. .arg(index % 4) fills %7 after the article HTML is already in, so that HTML
  // must contain no percent markers.
  for (int index = 0; index < 10; ++index)
    xml +=
        QStringLiteral(
            "\t<item>\n\t\t<title>%1</title>\n\t\t<link>https://blog.example.com/2024/06/%2/</link>\n"
            "\t\t<comments>https://blog.example.com/2024/06/%2/#respond</comments>\n"
            "\t\t<dc:creator><![CDATA[admin]]></dc:creator>\n\t\t<pubDate>%3</pubDate>\n"
            "\t\t<category><![CDATA[Notes]]></category>\n"
            "\t\t<guid isPermaLink=\"false\">https://blog.example.com/?p=%4</guid>\n"
            "\t\t<description><![CDATA[%5 [&#8230;]]]></description>\n"
            "\t\t<content:encoded><![CDATA[%6]]></content:encoded>\n"
            "\t\t<wfw:commentRss>https://blog.example.com/2024/06/%2/feed/</wfw:commentRss>\n"
            "\t\t<slash:comments>%7</slash:comments>\n"
            "\t\t<media:content url=\"https://blog.example.com/wp-content/uploads/%4.jpg\" medium=\"image\" "
            "width=\"1200\" height=\"800\"><media:title type=\"html\">%1</media:title></media:content>\n"
            "\t</item>\n")
            .arg(phrase(index, 5), phrase(index, 3).replace(u' ', u'-'), rfc822Date(index))
            .arg(1200 + index)
            .arg(phrase(index, 30), articleHtml(index))
            .arg(index % 4);
  xml += QStringLiteral("\t</channel>\n</rss>\n");
  return xml.toUtf8();
}

// RSS 1.0 in RDF: the channel lists its items in an rdf:Seq, and the items follow as siblings of
// the channel rather than inside it. makeFeedSets tags it rss, so RssParser reads it.
QByteArray rdf() {
  QString xml = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns=\"http://purl.org/rss/1.0/\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:syn=\"http://purl.org/rss/1.0/modules/syndication/\">\n"
      "<channel rdf:about=\"https://science.example.org/\">\n<title>Science Digest</title>\n"
      "<link>https://science.example.org/</link>\n<description>Latest papers</description>\n"
      "<dc:language>en</dc:language>\n<items>\n<rdf:Seq>\n");
  // This loop and the item loop below must share the count and URL pattern, so each rdf:li names
  // an item's rdf:about.
  for (int index = 0; index < 20; ++index)
    xml += QStringLiteral("<rdf:li rdf:resource=\"https://science.example.org/paper/%1\"/>\n").arg(index);
  xml += QStringLiteral("</rdf:Seq>\n</items>\n</channel>\n");
  for (int index = 0; index < 20; ++index)
    xml += QStringLiteral(
               "<item rdf:about=\"https://science.example.org/paper/%1\">\n<title>%2</title>\n"
               "<link>https://science.example.org/paper/%1</link>\n<description>%3</description>\n"
               "<dc:creator>A. Author, B. Author</dc:creator>\n<dc:date>%4</dc:date>\n"
               "<dc:identifier>doi:10.1000/example.%1</dc:identifier>\n</item>\n")
               .arg(index)
               .arg(phrase(index, 8), phrase(index + 1, 60), rfc3339Date(index));
  xml += QStringLiteral("</rdf:RDF>\n");
  return xml.toUtf8();
}

// Compact Atom with single-quoted attributes and no newlines, xhtml content inside a namespaced
// div, relative links and a thread count.
QByteArray blogAtom() {
  QString xml = QStringLiteral(
      "<?xml version='1.0' encoding='UTF-8'?>"
      "<feed xmlns='http://www.w3.org/2005/Atom' xmlns:thr='http://purl.org/syndication/thread/1.0'>"
      "<id>tag:blogger.com,1999:blog-1234</id><updated>2024-06-07T10:00:00.000-07:00</updated>"
      "<title type='text'>Weekend Projects</title>"
      "<link rel='alternate' type='text/html' href='https://weekend.example.com/'/>"
      "<author><name>Sam</name></author><generator version='7.00'>Blogger</generator>");
  // 25 entries; %4, the title phrase, also fills the link's title attribute, and the 80-word
  // phrase forms the first paragraph.
  for (int index = 0; index < 25; ++index)
    xml += QStringLiteral(
               "<entry><id>tag:blogger.com,1999:blog-1234.post-%1</id><published>%2</published>"
               "<updated>%2</updated><category term='%3'/><title type='text'>%4</title>"
               "<content type='xhtml'><div xmlns='http://www.w3.org/1999/xhtml'><p>%5</p>"
               "<p><a href='/2024/06/post-%1.html'>more</a> <img src='https://img.example.com/%1.png'/></p>"
               "</div></content>"
               "<link rel='alternate' type='text/html' href='/2024/06/post-%1.html' title='%4'/>"
               "<author><name>Sam</name></author><thr:total>%6</thr:total></entry>")
               .arg(index)
               .arg(rfc3339Date(index), QLatin1String(words[index % 20]), phrase(index, 4), phrase(index, 80))
               .arg(index % 7);
  xml += QStringLiteral("</feed>");
  return xml.toUtf8();
}

// A channel feed of 15 video entries, each with a media:group holding a title, content, thumbnail,
// a multi-line description and community statistics.
QByteArray videoAtom() {
  QString xml = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<feed xmlns:yt=\"http://www.youtube.com/xml/schemas/2015\" "
      "xmlns:media=\"http://search.yahoo.com/mrss/\" "
      "xmlns=\"http://www.w3.org/2005/Atom\">\n"
      " <link rel=\"self\" href=\"https://video.example.com/feeds/videos.xml?channel_id=UC123\"/>\n"
      " <id>yt:channel:UC123</id>\n <yt:channelId>UC123</yt:channelId>\n <title>Workshop</title>\n"
      " <link rel=\"alternate\" href=\"https://video.example.com/channel/UC123\"/>\n"
      " <author>\n  <name>Workshop</name>\n  <uri>https://video.example.com/channel/UC123</uri>\n </author>\n"
      " <published>2015-03-02T17:02:11+00:00</published>\n");
  // Each description spans three lines: a 30-word phrase, a URL and a 25-word phrase; the star
  // count is 100 + index and the views 9000 + index * 37.
  for (int index = 0; index < 15; ++index)
    xml += QStringLiteral(
               " <entry>\n  <id>yt:video:vid%1</id>\n  <yt:videoId>vid%1</yt:videoId>\n"
               "  <yt:channelId>UC123</yt:channelId>\n  <title>%2</title>\n"
               "  <link rel=\"alternate\" href=\"https://video.example.com/watch?v=vid%1\"/>\n"
               "  <author>\n   <name>Workshop</name>\n   <uri>https://video.example.com/channel/UC123</uri>\n"
               "  </author>\n  <published>%3</published>\n  <updated>%3</updated>\n  <media:group>\n"
               "   <media:title>%2</media:title>\n"
               "   <media:content url=\"https://video.example.com/v/vid%1?version=3\" "
               "type=\"application/x-shockwave-flash\" width=\"640\" height=\"390\"/>\n"
               "   <media:thumbnail url=\"https://i.example.com/vi/vid%1/hqdefault.jpg\" width=\"480\" "
               "height=\"360\"/>\n   "
               "<media:description>%4\nhttps://example.com/tools/%1\n%5</media:description>\n"
               "   <media:community>\n    <media:starRating count=\"%6\" average=\"5.00\" min=\"1\" "
               "max=\"5\"/>\n"
               "    <media:statistics views=\"%7\"/>\n   </media:community>\n  </media:group>\n </entry>\n")
               .arg(index)
               .arg(phrase(index, 6), rfc3339Date(index), phrase(index, 30), phrase(index + 2, 25))
               .arg(100 + index)
               .arg(9000 + index * 37);
  xml += QStringLiteral("</feed>\n");
  return xml.toUtf8();
}

}  // namespace

// The nine sets, in the order main reports them. rdf-journal is tagged rss, so it is parsed by
// RssParser and counted in the RSS totals. Every call rebuilds all the bytes.
std::vector<FeedSet> makeFeedSets() {
  return {
      {QStringLiteral("rss-large-html"), FeedKind::rss, largeRss(false)},
      {QStringLiteral("rss-large-cdata"), FeedKind::rss, largeRss(true)},
      {QStringLiteral("rss-podcast"), FeedKind::rss, podcastRss()},
      {QStringLiteral("rss-blog"), FeedKind::rss, blogRss()},
      {QStringLiteral("rdf-journal"), FeedKind::rss, rdf()},
      {QStringLiteral("atom-large-html"), FeedKind::atom, largeAtom(false)},
      {QStringLiteral("atom-large-cdata"), FeedKind::atom, largeAtom(true)},
      {QStringLiteral("atom-blog"), FeedKind::atom, blogAtom()},
      {QStringLiteral("atom-video"), FeedKind::atom, videoAtom()},
  };
}

}  // namespace tidewell::bench
