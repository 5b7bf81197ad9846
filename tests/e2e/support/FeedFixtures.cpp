/*
 * Builds RSS 2.0 feeds and OPML subscription lists from plain descriptions and puts them on a
 * loopback HTTP server for the end-to-end tests. serve writes one feed's XML and hands it to the
 * server as the reply at the feed's path; serveOpml serves each listed feed, then writes an OPML
 * file that points at them into a temporary folder. now_ is fixed at construction and served_
 * counts the feeds served, so default dates from one object count back from one moment and differ
 * between feeds. numbered and titles make and read feeds with predictable names.
 */
#include "tests/e2e/support/FeedFixtures.h"

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QLocale>
#include <QXmlStreamWriter>

namespace tidewell::e2e {

namespace {

// RFC 822 form, as RSS pubDate takes it; the C locale keeps day and month names English whatever
// the system's locale, and the time is turned to UTC to match its GMT label.
QString rfc822(const QDateTime& time) {
  return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
}

// Only lowercases and turns spaces into hyphens: "Tide Tables" becomes "tide-tables"; other
// characters stay as they are.
QString slug(const QString& text) {
  QString result = text.toLower();
  result.replace(QLatin1Char(' '), QLatin1Char('-'));
  return result;
}

}  // namespace

// now_ is read once, so every default date this object writes counts back from the same moment.
FeedFixtures::FeedFixtures()
    : server_(std::make_unique<test::LoopbackHttpServer>()), now_(QDateTime::currentDateTimeUtc()) {}

FeedFixtures::~FeedFixtures() = default;

void FeedFixtures::serve(const FixtureFeed& feed) {
  QByteArray body;
  QXmlStreamWriter xml(&body);
  xml.writeStartDocument();
  xml.writeStartElement(QStringLiteral("rss"));
  xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
  xml.writeStartElement(QStringLiteral("channel"));
  xml.writeTextElement(QStringLiteral("title"), feed.title);
  // The channel's link is the feed's path with "-site" added, on the same server: "/pier.xml"
  // gives "/pier.xml-site".
  xml.writeTextElement(QStringLiteral("link"), url(feed.path + QStringLiteral("-site")).toString());
  xml.writeTextElement(QStringLiteral("description"),
                       feed.title + QStringLiteral(" for the end-to-end tests"));
  for (int index = 0; index < feed.articles.size(); ++index) {
    const FixtureArticle& article = feed.articles[index];
    // With no link of its own, an article gets one by feed and zero-based place: the second
    // article of "Tide Tables 1" gets "/articles/tide-tables-1/1".
    const QString link =
        !article.link.isEmpty()
            ? article.link
            : url(QStringLiteral("/articles/%1/%2").arg(slug(feed.title)).arg(index)).toString();
    xml.writeStartElement(QStringLiteral("item"));
    xml.writeTextElement(QStringLiteral("title"), article.title);
    xml.writeTextElement(QStringLiteral("link"), link);
    // The guid is the link itself, so the store knows each article by its link.
    xml.writeTextElement(QStringLiteral("guid"), link);
    // Feeds served at once keep apart in a list of several, each a few seconds older than the last.
    xml.writeTextElement(QStringLiteral("pubDate"),
                         rfc822(article.date.isValid() ? article.date
                                                       : now_.addSecs(-300 * (index + 1) - 7 * served_)));
    xml.writeTextElement(QStringLiteral("description"), article.body);
    // Writes nothing for an empty address; the declared length is always 4096, whatever the file's
    // size.
    const auto enclose = [&xml](const QString& address, const QString& type) {
      if (address.isEmpty()) return;
      xml.writeStartElement(QStringLiteral("enclosure"));
      xml.writeAttribute(QStringLiteral("url"), address);
      xml.writeAttribute(QStringLiteral("type"), type);
      xml.writeAttribute(QStringLiteral("length"), QStringLiteral("4096"));
      xml.writeEndElement();
    };
    enclose(article.picture, QStringLiteral("image/png"));
    // The video comes after the picture, so an article with both lists its enclosures in that
    // order.
    enclose(article.video, article.videoType);
    xml.writeEndElement();
  }
  xml.writeEndElement();
  xml.writeEndElement();
  xml.writeEndDocument();
  // Counted after the dates are written, so the next feed's default dates fall 7 seconds earlier.
  ++served_;
  // The body is built anew on each call, so serving the same feed again after changing its
  // articles hands the server the new list.
  server_->setReply(feed.path, {200, {{"Content-Type", "application/rss+xml; charset=utf-8"}}, body});
}

// ("Tide Tables", 2, 3) gives the path "/tide-tables-2.xml", the title "Tide Tables 2" and the
// stories "Tide Tables 2 story 1" to "story 3"; none has a link or date, so serve supplies both.
FixtureFeed FeedFixtures::numbered(const QString& prefix, int number, int articles) {
  FixtureFeed feed{QStringLiteral("/%1-%2.xml").arg(slug(prefix)).arg(number),
                   QStringLiteral("%1 %2").arg(prefix).arg(number),
                   {}};
  for (int index = 1; index <= articles; ++index)
    feed.articles.append({QStringLiteral("%1 story %2").arg(feed.title).arg(index),
                          QStringLiteral("<p>Story %1 of %2.</p>").arg(index).arg(feed.title)});
  return feed;
}

// Kept in the feed's own order; with default dates serve makes earlier articles newer, so this is
// also newest first.
QStringList FeedFixtures::titles(const FixtureFeed& feed) {
  QStringList titles;
  for (const FixtureArticle& article : feed.articles) titles << article.title;
  return titles;
}

QString FeedFixtures::serveOpml(const QString& prefix, int count, int articles) {
  QList<FixtureFeed> feeds;
  for (int number = 1; number <= count; ++number) feeds << numbered(prefix, number, articles);
  return serveOpml(prefix, feeds);
}

QString FeedFixtures::serveOpml(const QString& name, const QList<FixtureFeed>& feeds) {
  QByteArray body;
  QXmlStreamWriter xml(&body);
  xml.writeStartDocument();
  xml.writeStartElement(QStringLiteral("opml"));
  xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
  xml.writeStartElement(QStringLiteral("head"));
  xml.writeTextElement(QStringLiteral("title"), name);
  xml.writeEndElement();
  xml.writeStartElement(QStringLiteral("body"));
  for (const FixtureFeed& feed : feeds) {
    // Each feed is served before its outline is written, so every address in the OPML already
    // answers.
    serve(feed);
    xml.writeStartElement(QStringLiteral("outline"));
    xml.writeAttribute(QStringLiteral("type"), QStringLiteral("rss"));
    xml.writeAttribute(QStringLiteral("text"), feed.title);
    xml.writeAttribute(QStringLiteral("title"), feed.title);
    xml.writeAttribute(QStringLiteral("xmlUrl"), url(feed).toString());
    xml.writeEndElement();
  }
  xml.writeEndElement();
  xml.writeEndElement();
  xml.writeEndDocument();
  // The file takes the slug of the name in a fresh temporary folder; if it cannot be opened, the
  // path is still returned with nothing written there.
  const QString path =
      test::makeTempFolder(QStringLiteral("opml")) + QStringLiteral("/%1.opml").arg(slug(name));
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(body);
  return path;
}

QUrl FeedFixtures::url(const FixtureFeed& feed) const {
  return url(feed.path);
}

QUrl FeedFixtures::url(const QString& path) const {
  return server_->url(path);
}

}  // namespace tidewell::e2e

namespace tidewell::e2e {

int FeedFixtures::requestCount() const {
  return int(server_->requests().size());
}

}  // namespace tidewell::e2e
