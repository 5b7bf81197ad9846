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
#include "subscriptions/FeedIntegration.h"
#include "subscriptions/ManageFeedsViewController.h"
#include "subscriptions/ManageFoldersViewController.h"
#include "subscriptions/RenameViewController.h"
#include "subscriptions/SearchFeedViewController.h"
#include "subscriptions/SheetAlert.h"
#include "tools/screenshots/FixtureSubscriptions.h"
#include "tools/screenshots/ScreenshotSupport.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QMessageBox>
#include <QThread>

#include <cstdio>
#include <tuple>

namespace {

using namespace tidewell;
using screenshots::settle;
using screenshots::waitFor;

// Sizes the sheet to its contents and lets pending events settle before grabbing; false means the
// picture was not written and counts as a failure.
bool save(QWidget* sheet, const QString& path) {
  sheet->adjustSize();
  settle();
  return screenshots::save(sheet->grab(), path);
}

// Builds a fixed RSS search result for the search sheet's pictures; only title, address and
// description vary.
std::shared_ptr<const FeedlyResult> candidate(const QString& title, const QString& address,
                                              const QString& about) {
  return std::make_shared<const FeedlyResult>(title, address, about, std::nullopt,
                                              QStringLiteral("https://example.org/"), FeedType::rss, false,
                                              false, std::nullopt, std::nullopt);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Set before the store is used, so defaults and store locations are those of the program.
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
  // The page is not checked here; a missing page only leaves the add-feed sheet without
  // candidates. Exit code 2 marks a usage error.
  if (output.isEmpty() || feeds.isEmpty()) {
    std::fprintf(stderr,
                 "usage: tidewell-subscriptions-screenshots --output DIR --page URL --feed TITLE|URL...\n");
    return 2;
  }
  QDir().mkpath(output);
  // Created before any subscription is made.
  MutationManager::shared();
  // The folder holding the subscribed fixtures is used again by the rename sheet.
  Category* folder = screenshots::subscribe(feeds).folder;
  int failures = 0;

  AddFeedViewController addFeed(nullptr);
  addFeed.setNewLink(parser.value(QStringLiteral("page")));
  addFeed.show();
  // Waits up to 20000 ms for more than one candidate; the picture is taken even when the wait
  // fails.
  if (!waitFor([&] { return addFeed.candidateTitles().size() > 1; }, 20000))
    std::fprintf(stderr, "The page offered no feeds\n");
  failures += !save(&addFeed, output + QStringLiteral("/sheet-add-feed.png"));
  addFeed.reject();

  SearchFeedViewController search(nullptr);
  search.show();
  // The first row uses the first fixture's address ("Title|URL" gives its URL), so that row is
  // marked subscribed.
  search.showResults(
      {candidate(QStringLiteral("Harbour Log"), feeds.first().section(QLatin1Char('|'), 1),
                 QStringLiteral("News from the harbour master's office")),
       candidate(QStringLiteral("Sailing Club Notices"), QStringLiteral("https://example.org/club.xml"),
                 QStringLiteral("Races, socials and the winter lay-up")),
       candidate(QStringLiteral("Lifeboat Station"), QStringLiteral("https://example.org/rnli.xml"),
                 QStringLiteral("Launches and exercises of the inshore lifeboat"))});
  // Rows 1 and 2 are selected in the picture; row 0 stays unselected.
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

  // An empty folder beside the one that holds the feeds, chosen for deletion.
  ManagedObjectContext& view = *CoreDataStackManager::shared().managedObjectContext();
  // Inserted straight into the view context and saved, with a guid equal to its title, which
  // selectFolder below uses.
  auto* emptyFolder = view.insertNewObject<Category>(Category::entity());
  emptyFolder->setGuid(QStringLiteral("Winter lay-up"));
  emptyFolder->setTitle(QStringLiteral("Winter lay-up"));
  emptyFolder->setSystem(false);
  emptyFolder->setSync(-1);
  view.save();
  ManageFoldersViewController manageFolders(nullptr);
  manageFolders.show();
  manageFolders.selectFolder(QStringLiteral("Winter lay-up"));
  failures += !save(&manageFolders, output + QStringLiteral("/sheet-manage-folders.png"));
  manageFolders.reject();

  // The end of an import that could not subscribe to everything in the file.
  std::vector<FeedIntegrationOperation::SkippedEntry> skipped;
  // Each entry is a title, an address and a reason; one has no title and one has no address.
  for (const auto& [title, address, reason] :
       std::vector<std::tuple<QString, QString, QString>>{
           {"Harbour Webcam", "https://example.org/webcam.xml", "the server answered with status 404"},
           {"Pier Shop", "https://example.org/shop/", "the address leads to no feed"},
           {"Old Notes", "notes/harbour.xml", "not a web address"},
           {"Buoy Data", "http://127.0.0.1:99999/buoys.xml", "not a valid address"},
           {"", "https://example.org/silent.xml", "the server did not answer in time"},
           {"Ferry Times", "", "no address"},
           {"Lock Gates", "https://example.org/locks.xml", "the server did not answer in time"}})
    skipped.push_back({title, address, reason});
  // Without a summary no picture is taken and nothing counts as failed.
  if (const auto summary = FeedIntegration::skippedSummary(skipped)) {
    // The alert is window-modal on an owner, so a shown 720×480 window is made to carry it.
    QWidget owner;
    owner.resize(720, 480);
    owner.show();
    QMessageBox* alert = makeSheetAlert(&owner, QMessageBox::Information, QString());
    alert->setText(summary->text);
    alert->setInformativeText(summary->informativeText);
    alert->setDetailedText(summary->detailedText);
    alert->open();
    failures += !save(alert, output + QStringLiteral("/sheet-import-summary.png"));
    alert->reject();
  }

  AccountViewController account(nullptr);
  // Uses the same fixture address as the first search row.
  account.setUrl(QUrl(feeds.first().section(QLatin1Char('|'), 1)));
  account.show();
  failures += !save(&account, output + QStringLiteral("/sheet-credentials.png"));
  account.reject();

  // Queued work is stopped before exit; the result is 1 when any picture failed to save.
  SyncManager::shared().stopAll();
  return failures == 0 ? 0 : 1;
}
