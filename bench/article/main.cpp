// The article view benchmark, run by bench/run article:
//   articlebench open-articles COUNT   show COUNT stored articles one after another in the
//                                      pane, against loading the same pages from files in a
//                                      bare web view (the floor)
//   articlebench extract BASE COUNT    reader extraction of BASE/page<i>.html, against loading
//                                      the same pages without extraction
// Prints the measure lines of bench/run.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/web/ArticleSchemeHandler.h"
#include "platform/web/WebProfiles.h"
#include "reader/ArticlePageBuilder.h"
#include "reader/ArticleSnapshot.h"
#include "reader/FeedDetailsViewController.h"
#include "reader/PageTemplate.h"
#include "reader/Readability.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"

using namespace tidewell;

namespace {

bool spin(const std::function<bool()>& done, int timeoutMs = 120000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

QString articleBody(int index) {
  QString body;
  for (int paragraph = 0; paragraph < 12; ++paragraph)
    body += QStringLiteral(
                "<p>Article %1, paragraph %2: the boats come in at dawn, the market opens, the ferry "
                "waits at its berth and the lights of the village come on one by one. "
                "<a href=\"https://news.example/%1/%2\">More</a></p>")
                .arg(index)
                .arg(paragraph);
  return body;
}

double openArticles(int count) {
  ManagedObjectContext& context = *CoreDataStackManager::shared().managedObjectContext();
  auto* channel = context.insertNewObject<Channel>(Channel::entity());
  channel->setGuid(QStringLiteral("bench-feed"));
  channel->setTitle(QStringLiteral("Bench Feed"));
  std::vector<Item*> items;
  for (int i = 0; i < count; ++i) {
    auto* item = context.insertNewObject<Item>(Item::entity());
    item->setGuid(QStringLiteral("bench-%1").arg(i));
    item->setTitle(QStringLiteral("Article number %1").arg(i));
    item->setLink(QStringLiteral("https://news.example/%1").arg(i));
    item->setContent(articleBody(i));
    item->setItemChannel(channel);
    items.push_back(item);
  }
  context.save();

  FeedDetailsViewController pane;
  pane.resize(1000, 800);
  pane.show();
  int loaded = 0;
  QObject::connect(&pane, &FeedDetailsViewController::pageLoaded, [&](bool) { ++loaded; });
  pane.clear();
  spin([&] { return loaded >= 1; });
  loaded = 0;
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < count; ++i) {
    const int before = loaded;
    pane.showItem(items[size_t(i)]);
    if (!spin([&] { return loaded > before; })) std::fprintf(stderr, "article %d did not load\n", i);
  }
  return double(timer.nsecsElapsed()) / 1e9;
}

double openFiles(int count) {
  QTemporaryDir folder;
  ReadingPreferences preferences;
  const QString built = PageTemplate::build(
                            preferences, [](const QString&) { return true; }, [] { return QString(); })
                            .page;
  QStringList files;
  for (int i = 0; i < count; ++i) {
    ArticleSnapshot article;
    article.title = QStringLiteral("Article number %1").arg(i);
    article.link = QStringLiteral("https://news.example/%1").arg(i);
    article.content = articleBody(i);
    article.hasFeed = true;
    article.feedTitle = QStringLiteral("Bench Feed");
    const QString html =
        ArticlePageBuilder::feedArticle({built, article, preferences, QString(), QStringLiteral("Today")})
            .html;
    const QString path = folder.filePath(QStringLiteral("article%1.html").arg(i));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(html.toUtf8());
    files << path;
  }
  QWebEngineView view;
  view.resize(1000, 800);
  view.show();
  int loaded = 0;
  QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool) { ++loaded; });
  QElapsedTimer timer;
  timer.start();
  for (const QString& path : files) {
    const int before = loaded;
    view.load(QUrl::fromLocalFile(path));
    spin([&] { return loaded > before; });
  }
  return double(timer.nsecsElapsed()) / 1e9;
}

double extract(const QString& base, int count, bool withExtraction) {
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < count; ++i) {
    const QUrl url(base + QStringLiteral("/page%1.html").arg(i));
    if (withExtraction) {
      bool done = false;
      Readability engine(url, QStringLiteral("g"), [&](const Reader::Result& result) {
        if (!result.content) std::fprintf(stderr, "page %d gave no text\n", i);
        done = true;
      });
      engine.start();
      spin([&] { return done; });
    } else {
      QWebEnginePage page(WebProfiles::extraction());
      bool done = false;
      QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) { done = true; });
      page.load(url);
      spin([&] { return done; });
    }
  }
  return double(timer.nsecsElapsed()) / 1e9;
}

void line(const char* measure, double ours, double other) {
  std::printf("bench article %s: ours=%.3f s other=%.3f s ratio=%.3f\n", measure, ours, other,
              ours / std::max(other, 1e-9));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  ArticleSchemeHandler::registerScheme();
  QApplication app(argc, argv);
  const QStringList arguments = app.arguments();
  if (arguments.size() >= 3 && arguments[1] == QLatin1String("open-articles")) {
    const int count = arguments[2].toInt();
    const double floor = openFiles(count);
    const double ours = openArticles(count);
    line("open-articles", ours, floor);
    return 0;
  }
  if (arguments.size() >= 4 && arguments[1] == QLatin1String("extract")) {
    const int count = arguments[3].toInt();
    const double plain = extract(arguments[2], count, false);
    const double ours = extract(arguments[2], count, true);
    line("extract", ours, plain);
    return 0;
  }
  std::fprintf(stderr, "usage: articlebench open-articles COUNT | extract BASE COUNT\n");
  return 2;
}
