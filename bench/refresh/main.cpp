// The refresh benchmark's two halves that need the program's own code:
//   refreshbench generate FOLDER FEEDS ITEMS   writes FEEDS RSS documents of ITEMS articles each
//   refreshbench refresh BASE_URL FEEDS        subscribes (once) and refreshes the feeds
//                                              BASE_URL/feed0000.xml … into the store the
//                                              environment names, with the download manager
// bench/scripts/refresh.sh serves the folder with nginx and times both halves.
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/OperationQueue.h"
#include "refresh/SyncDownloadManagerOperation.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace {

using namespace tidewell;

QString feedName(int index) {
  return QStringLiteral("feed%1.xml").arg(index, 4, 10, QLatin1Char('0'));
}

QString rssDate(const QDateTime& date) {
  return QLocale::c().toString(date.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")) + QStringLiteral(" +0000");
}

// A few KB of article HTML: paragraphs, a link and a picture.
QString articleHtml(QRandomGenerator& random, int feed, int item) {
  static const QStringList words = {"river", "harbour", "council", "budget", "weather", "season", "market",
                                    "station", "library", "festival", "bridge", "school", "garden", "report"};
  QString html;
  const int paragraphs = 4 + int(random.bounded(4));
  for (int paragraph = 0; paragraph < paragraphs; ++paragraph) {
    html += QStringLiteral("<p>");
    for (int word = 0; word < 90; ++word) html += words[int(random.bounded(words.size()))] + u' ';
    html += QStringLiteral("</p>");
  }
  html += QStringLiteral("<p><a href=\"https://example.org/%1/%2\">More</a>"
                         "<img src=\"https://img.example.org/%1/%2/640x480.jpg\"></p>")
              .arg(feed)
              .arg(item);
  return html;
}

int generate(const QString& folder, int feeds, int items) {
  QDir().mkpath(folder);
  QRandomGenerator random(7);
  const QDateTime now = QDateTime::currentDateTimeUtc();
  for (int feed = 0; feed < feeds; ++feed) {
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>"
                                 "<title>Feed %1</title><link>https://example.org/%1/</link>"
                                 "<description>Generated feed %1</description><language>en</language>")
                      .arg(feed);
    for (int item = 0; item < items; ++item) {
      // Every article within the last day, so that a fresh store keeps them all.
      const QDateTime date = now.addSecs(-(item * 1200 + feed % 600));
      xml += QStringLiteral("<item><title>Article %1 of feed %2</title><link>https://example.org/%2/%1</link>"
                            "<guid isPermaLink=\"false\">feed-%2-item-%1</guid><pubDate>%3</pubDate>"
                            "<description><![CDATA[%4]]></description></item>")
                 .arg(item)
                 .arg(feed)
                 .arg(rssDate(date), articleHtml(random, feed, item));
    }
    xml += QStringLiteral("</channel></rss>\n");
    QFile file(folder + u'/' + feedName(feed));
    if (!file.open(QIODevice::WriteOnly) || file.write(xml.toUtf8()) < 0) {
      std::fprintf(stderr, "refreshbench: cannot write %s\n", qPrintable(file.fileName()));
      return 1;
    }
  }
  return 0;
}

void subscribeOnce(ManagedObjectContext& context, const QString& baseUrl, int feeds) {
  context.performAndWait([&] {
    if (context.count(FetchRequest(Channel::entity())) > 0) return;
    for (int feed = 0; feed < feeds; ++feed) {
      auto* channel = context.insertNewObject<Channel>(Channel::entity());
      channel->setGuid(QStringLiteral("bench-feed-%1").arg(feed));
      channel->setTitle(QStringLiteral("Feed %1").arg(feed));
      channel->setUrl(baseUrl + u'/' + feedName(feed));
      channel->setType(QStringLiteral("rss"));
      channel->setSystem(false);
      channel->setSync(-1);
    }
    context.save();
  });
}

int refresh(const QString& baseUrl, int feeds) {
  CoreDataStackManager stack;
  ManagedObjectContext& context = *stack.backgroundManagedObjectContext();
  subscribeOnce(context, baseUrl, feeds);

  QElapsedTimer timer;
  timer.start();
  auto manager = std::make_shared<SyncDownloadManagerOperation>();
  manager->setManagedObjectContext(stack.backgroundContextReference(), stack.networkTasks());
  OperationQueue queue;
  queue.addOperation(manager);
  while (!manager->isFinished()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  const qint64 elapsed = timer.elapsed();

  qint64 articles = 0;
  context.performAndWait([&] { articles = context.count(FetchRequest(Item::entity())); });
  std::printf("refreshed %d feeds in %.3f s; %lld articles stored\n", feeds, elapsed / 1000.0,
              static_cast<long long>(articles));
  std::fflush(stdout);
  // A quit closes the store as the program's does (its log copied in and emptied);
  // the process's other shared services wind down with it.
  stack.closePersistentStores();
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList arguments = application.arguments();
  if (arguments.size() == 5 && arguments[1] == QLatin1String("generate"))
    return generate(arguments[2], arguments[3].toInt(), arguments[4].toInt());
  if (arguments.size() == 4 && arguments[1] == QLatin1String("refresh"))
    return refresh(arguments[2], arguments[3].toInt());
  std::fprintf(stderr, "usage: refreshbench generate FOLDER FEEDS ITEMS | refreshbench refresh BASE_URL FEEDS\n");
  return 2;
}
