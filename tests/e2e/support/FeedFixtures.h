#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace tidewell::test {
class LoopbackHttpServer;
}

namespace tidewell::e2e {

struct FixtureArticle {
  QString title;
  QString body;     // HTML
  QString link;     // the article's web page; empty: one on the fixture server
  QString picture;  // an enclosed PNG picture's address, if any
  QDateTime date;   // when it was published; invalid: a few minutes before now
  QString video;      // an enclosed video's address, if any, after the picture
  QString videoType;  // its media type, "video/webm"
};

struct FixtureFeed {
  QString path;  // where the server answers it, "/harbour.xml"
  QString title;
  QList<FixtureArticle> articles;
};

// Feeds served on 127.0.0.1 as RSS 2.0, their articles dated a few minutes
// apart before now so that every one is inside the storage period.
class FeedFixtures {
 public:
  FeedFixtures();
  ~FeedFixtures();

  void serve(const FixtureFeed& feed);
  // Serves `count` feeds named "<prefix> 1" … with `articles` articles each and
  // answers an OPML file listing them all; returns its path on disk.
  QString serveOpml(const QString& prefix, int count, int articles);
  // Serves the feeds and answers an OPML file listing them; returns its path on disk.
  QString serveOpml(const QString& name, const QList<FixtureFeed>& feeds);
  QUrl url(const FixtureFeed& feed) const;
  QUrl url(const QString& path) const;
  // How many requests the server has answered.
  int requestCount() const;
  // The server itself, for answers other than feeds: pictures, failures, delays.
  test::LoopbackHttpServer& server() const { return *server_; }

  static FixtureFeed numbered(const QString& prefix, int number, int articles);
  // The feed's article titles, newest first as the list shows them.
  static QStringList titles(const FixtureFeed& feed);

 private:
  std::unique_ptr<test::LoopbackHttpServer> server_;
  QDateTime now_;
  int served_ = 0;
};

}  // namespace tidewell::e2e
