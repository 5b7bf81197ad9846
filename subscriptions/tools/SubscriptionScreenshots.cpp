// Pictures of the subscription sheets, made in a fresh home with the program's
// own store: scripts/screenshots serves the fixture feeds and a page that links
// two of them, and runs this after the window's pictures.
//
//   tidewell-subscriptions-screenshots --output DIR --page URL --feed "Title|URL" [--feed ...]
#include "mutations/MutationManager.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "refresh/SyncManager.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "subscriptions/AccountViewController.h"
#include "subscriptions/AddFeedViewController.h"
#include "subscriptions/AddFolderViewController.h"
#include "subscriptions/ManageFeedsViewController.h"
#include "subscriptions/RenameViewController.h"
#include "subscriptions/SearchFeedViewController.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <cstdio>

namespace {

using namespace tidewell;

bool waitFor(const std::function<bool()>& condition, int milliseconds) {
  QDeadlineTimer deadline(milliseconds);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

void settle() {
  waitFor([] { return false; }, 300);
}

Category* subscribe(const QStringList& feeds) {
  ManagedObjectContext& context = *CoreDataStackManager::shared().managedObjectContext();
  auto* folder = context.insertNewObject<Category>(Category::entity());
  folder->setGuid(QStringLiteral("folder-coast"));
  folder->setTitle(QStringLiteral("Coast"));
  folder->setSystem(false);
  folder->setPosition(1);
  folder->setSync(-1);
  int position = 0;
  for (const QString& titleAndAddress : feeds) {
    auto* feed = context.insertNewObject<Channel>(Channel::entity());
    feed->setGuid(titleAndAddress.section(QLatin1Char('|'), 1));
    feed->setUrl(titleAndAddress.section(QLatin1Char('|'), 1));
    feed->setTitle(titleAndAddress.section(QLatin1Char('|'), 0, 0));
    feed->setType(QStringLiteral("rss"));
    feed->setSystem(false);
    feed->setSync(-1);
    feed->setArchived(QDateTime::currentDateTimeUtc().addSecs(-3600 * ++position));
    feed->setPosition(position);
    feed->setChannelCategory(folder);
  }
  if (context.save()) std::fprintf(stderr, "Cannot save the subscriptions\n");
  return folder;
}

bool save(QWidget* sheet, const QString& path) {
  sheet->adjustSize();
  settle();
  const bool saved = sheet->grab().save(path);
  std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
  return saved;
}

std::shared_ptr<const FeedlyResult> candidate(const QString& title, const QString& address,
                                              const QString& about) {
  return std::make_shared<const FeedlyResult>(title, address, about, std::nullopt,
                                              QStringLiteral("https://example.org/"), FeedType::rss, false,
                                              false, std::nullopt, std::nullopt);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationDomain(QStringLiteral("quorvik"));
  QCoreApplication::setApplicationName(QStringLiteral("Tidewell"));
  QCommandLineParser parser;
  parser.addOption(
      {QStringLiteral("output"), QStringLiteral("Folder of the pictures."), QStringLiteral("folder")});
  parser.addOption(
      {QStringLiteral("page"), QStringLiteral("A page that links feeds."), QStringLiteral("url")});
  parser.addOption({QStringLiteral("feed"), QStringLiteral("A feed to subscribe to, as title|address."),
                    QStringLiteral("url")});
  parser.process(app);
  const QString output = parser.value(QStringLiteral("output"));
  const QStringList feeds = parser.values(QStringLiteral("feed"));
  if (output.isEmpty() || feeds.isEmpty()) {
    std::fprintf(stderr,
                 "usage: tidewell-subscriptions-screenshots --output DIR --page URL --feed TITLE|URL...\n");
    return 2;
  }
  QDir().mkpath(output);
  MutationManager::shared();
  Category* folder = subscribe(feeds);
  int failures = 0;

  AddFeedViewController addFeed(nullptr);
  addFeed.setNewLink(parser.value(QStringLiteral("page")));
  addFeed.show();
  if (!waitFor([&] { return addFeed.candidateTitles().size() > 1; }, 20000))
    std::fprintf(stderr, "The page offered no feeds\n");
  failures += !save(&addFeed, output + QStringLiteral("/sheet-add-feed.png"));
  addFeed.reject();

  SearchFeedViewController search(nullptr);
  search.show();
  search.showResults(
      {candidate(QStringLiteral("Harbour Log"), feeds.first().section(QLatin1Char('|'), 1),
                 QStringLiteral("News from the harbour master's office")),
       candidate(QStringLiteral("Sailing Club Notices"), QStringLiteral("https://example.org/club.xml"),
                 QStringLiteral("Races, socials and the winter lay-up")),
       candidate(QStringLiteral("Lifeboat Station"), QStringLiteral("https://example.org/rnli.xml"),
                 QStringLiteral("Launches and exercises of the inshore lifeboat"))});
  search.selectResults({1, 2});
  failures += !save(&search, output + QStringLiteral("/sheet-search-feeds.png"));
  search.reject();

  ManageFeedsViewController manage(nullptr);
  manage.loadSubscriptions();
  manage.show();
  manage.selectRows({1});
  failures += !save(&manage, output + QStringLiteral("/sheet-manage-subscriptions.png"));
  manage.reject();

  RenameViewController rename(nullptr);
  rename.setSource(folder);
  rename.show();
  failures += !save(&rename, output + QStringLiteral("/sheet-rename.png"));
  rename.reject();

  AddFolderViewController addFolder(nullptr);
  addFolder.show();
  failures += !save(&addFolder, output + QStringLiteral("/sheet-add-folder.png"));
  addFolder.reject();

  AccountViewController account(nullptr);
  account.setUrl(QUrl(feeds.first().section(QLatin1Char('|'), 1)));
  account.show();
  failures += !save(&account, output + QStringLiteral("/sheet-credentials.png"));
  account.reject();

  SyncManager::shared().stopAll();
  return failures == 0 ? 0 : 1;
}
