/*
 * Checks the shared predicates and counters behind article lists, unread and starred counts, Dock
 * badges, sidebar filtering and sort orders. SharedPredicatesStore seeds a store with three smart
 * lists in a system folder, two ordinary folders holding three feeds, eight articles timed
 * relative to now, and a tombstone. It maps names to sources and articles for lookup. Tests set
 * filter, grouping and sort preferences through UserDefaults::standard and StorageCommon setters,
 * then compare fetches against expected identifier lists. Those settings and the badge service are
 * process-wide, so tests that change sort or services reset them at the end.
 */
#include "platform/defaults/UserDefaults.h"
#include "store/Category.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/Settings.h"
#include "store/StoragePredicates.h"
#include "store/Tombstone.h"
#include "store/ViewState.h"
#include "tests/store/StoreTestStack.h"

#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <map>

#include <sqlite3.h>

namespace tidewell::test {
namespace {

using namespace StorageCommon;

// Three smart lists; "News" holds Alpha and Beta, "Tech" holds Gamma. The
// articles cover every state the lists tell apart, relative to now:
//   id  feed   date   read        starred  sync  created
//   a1  Alpha  -1h    -           -         1    -6h
//   a2  Alpha  -5d    -3d         yes       0    -1h
//   a3  Alpha  -2h    -           -         3    -7h    held back by a refresh
//   a4  Alpha  -4h    +1h         -         3    -8h    held back, "read" after any list is built
//   b1  Beta   -30m   -3d         -        -1    -2d
//   b2  Beta   -10d   -           yes       1    -2h
//   c1  Gamma  -3h    -           -         1    -3d
//   c2  Gamma  -20d   -1d         -         1    -30m
struct SharedPredicatesStore {
  StoreTestStack store;
  // Keyed by title, which the helpers also use as guid, so smart lists are found by their guids;
  // folders and the tombstone are added by hand.
  std::map<QString, ManagedObject*> sources;
  // Keyed by identifier, so tests can change one article's read or starred mark.
  std::map<QString, Item*> items;

  SharedPredicatesStore() {
    ManagedObjectContext& context = store.view();
    // Taken once, so every offset in the table is relative to the same instant.
    const QDateTime now = QDateTime::currentDateTime();
    auto* smartFolder = folder(QStringLiteral("Smart Filters"), true, 0);
    int position = 0;
    // The smart lists get positions 1 to 3 in the system folder and have no URL.
    for (const QString& guid : {latestZiviGuid, unreadItemsGuid, favoritesGuid}) {
      Channel* list = feed(guid, smartFolder, ++position);
      list->setSystem(true);
      list->setSmart(true);
      list->setUrl(std::nullopt);
    }
    auto* news = folder(QStringLiteral("News"), false, 1);
    auto* tech = folder(QStringLiteral("Tech"), false, 2);
    Channel* alpha = feed(QStringLiteral("Alpha"), news, 1);
    Channel* beta = feed(QStringLiteral("Beta"), news, 2);
    Channel* gamma = feed(QStringLiteral("Gamma"), tech, 1);
    // Stored counters are set unlike the articles: Alpha stores 3 unread though only a1 is unread,
    // so tests can tell a stored counter from a fetched count.
    alpha->setUnread(3);
    gamma->setUnread(0);
    beta->setStarred(2);
    sources[QStringLiteral("News")] = news;
    sources[QStringLiteral("Tech")] = tech;

    // Offsets are in seconds; a4's read mark of +1 hour lies in the future, after any list is
    // built.
    const qint64 hour = 3600, day = 86400;
    struct Row {
      const char* id;
      Channel* feed;
      qint64 date;
      std::optional<qint64> read;
      bool starred;
      qint64 sync;
      qint64 created;
    };
    const Row rows[] = {
        {"a1", alpha, -hour, {}, false, 1, -6 * hour},
        {"a2", alpha, -5 * day, -3 * day, true, 0, -hour},
        {"a3", alpha, -2 * hour, {}, false, 3, -7 * hour},
        {"a4", alpha, -4 * hour, hour, false, 3, -8 * hour},
        {"b1", beta, -hour / 2, -3 * day, false, -1, -2 * day},
        {"b2", beta, -10 * day, {}, true, 1, -2 * hour},
        {"c1", gamma, -3 * hour, {}, false, 1, -3 * day},
        {"c2", gamma, -20 * day, -day, false, 1, -hour / 2},
    };
    // Every starred article gets the same star date, three days back.
    for (const Row& row : rows) {
      auto* item = context.insertNewObject<Item>(Item::entity());
      item->setIdentifier(QString::fromLatin1(row.id));
      item->setItemChannel(row.feed);
      item->setDate(now.addSecs(row.date));
      item->setCreated(now.addSecs(row.created));
      if (row.read) item->setRead(now.addSecs(*row.read));
      if (row.starred) item->setStarred(now.addSecs(-3 * day));
      item->setSync(row.sync);
      items[QString::fromLatin1(row.id)] = item;
    }
    // A source that is neither feed nor folder; its list is expected to be empty.
    sources[QStringLiteral("Tombstone")] = context.insertNewObject(Tombstone::entity());
    // A failed save is reported without stopping the constructor, so the test still runs and its
    // expectations show what went wrong.
    if (auto error = context.save()) ADD_FAILURE() << error->message.toStdString();
  }

  Category* folder(const QString& title, bool system, qint64 position) {
    auto* folder = store.view().insertNewObject<Category>(Category::entity());
    folder->setGuid(title);
    folder->setTitle(title);
    folder->setSystem(system);
    folder->setPosition(position);
    return folder;
  }

  // Gives each feed a URL derived from its title and registers it in `sources`; smart lists clear
  // the URL afterwards.
  Channel* feed(const QString& title, Category* folder, qint64 position) {
    auto* feed = store.view().insertNewObject<Channel>(Channel::entity());
    feed->setGuid(title);
    feed->setTitle(title);
    feed->setSystem(false);
    feed->setSmart(false);
    feed->setPosition(position);
    feed->setUrl(QStringLiteral("https://example.org/%1.xml").arg(title));
    feed->setChannelCategory(folder);
    sources[title] = feed;
    return feed;
  }

  // Fetches in the given order and returns identifiers, using an empty string when one is missing.
  QStringList identifiers(const Predicate& predicate, const std::vector<SortDescriptor>& order) {
    QStringList found;
    for (ManagedObject* object : store.view().fetch(FetchRequest(Item::entity(), predicate, order)))
      found << qobject_cast<Item*>(object)->identifier().value_or(QString());
    return found;
  }

  QStringList sidebarTitles() {
    // When no filter applies, a default-constructed Predicate is used in its place; titles come
    // back in sidebar order.
    const auto predicate = sidebarFilterPredicate();
    QStringList found;
    for (ManagedObject* object : store.view().fetch(
             FetchRequest(Channel::entity(), predicate.value_or(Predicate()), channelSortDescriptors())))
      found << qobject_cast<Channel*>(object)->title().value_or(QString());
    return found;
  }
};

// Writes straight to the standard preferences, bypassing any clamping in the typed setters.
void setPreference(const char* key, qint64 value) {
  UserDefaults::standard().setInteger(value, QString::fromLatin1(key));
}

struct ListCase {
  qint64 filter;
  qint64 grouping;
  qint64 sortField;
  qint64 sortDirection;
  const char* source;
  QStringList list;  // the articles of the list, in list order
  // Expected counts; nullopt where the source yields no count.
  std::optional<qint64> unread;
  std::optional<qint64> starred;
  // The Dock-badge values after counting the source's unread articles; -1 untouched.
  qint64 latestNewsBadge;
  qint64 unreadItemsBadge;
  bool markAllAsRead;
  bool hidesRead;
};

// Smart lists always show; the unread filter keeps Alpha (stored unread 3) and the starred filter
// keeps Beta (stored starred 2).
const QStringList kSidebarAll{"Latest Zivi", "Unread Items", "Favorites", "Alpha", "Beta", "Gamma"};
const QStringList kSidebarUnread{"Latest Zivi", "Unread Items", "Favorites", "Alpha"};
const QStringList kSidebarStarred{"Latest Zivi", "Unread Items", "Favorites", "Beta"};

// Only a4 and a3 (held back, state 3) separate the "keeping read" list of
// "Unread Items" from one without parentheses, which would show a4.
const ListCase kListCases[] = {
    // filter all
    {0, 0, 0, 0, "Latest Zivi", {"b1", "a1", "c1"}, 2, {}, 2, -1, true, false},
    {0, 0, 0, 0, "Unread Items", {"a1", "c1", "b2"}, 3, 1, -1, 3, true, true},
    {0, 0, 0, 0, "Favorites", {"a2", "b2"}, 1, 2, -1, -1, false, false},
    {0, 0, 0, 0, "Alpha", {"a1", "a2"}, 1, 1, -1, -1, true, false},
    {0, 0, 0, 0, "News", {"b1", "a1", "a2", "b2"}, 3, {}, -1, -1, true, false},
    {0, 0, 0, 0, "Tech", {"c1", "c2"}, {}, {}, -1, -1, true, false},
    {0, 0, 0, 0, nullptr, {"b1", "a1", "a3", "c1", "a4", "a2", "b2", "c2"}, {}, {}, -1, -1, false, false},
    {0, 0, 0, 0, "Tombstone", {}, {}, {}, -1, -1, false, false},
    // filter unread
    {1, 0, 0, 0, "Latest Zivi", {"a1", "c1"}, 2, {}, 2, -1, true, false},
    {1, 0, 0, 0, "Unread Items", {"a1", "c1", "b2"}, 3, 1, -1, 3, true, true},
    {1, 0, 0, 0, "Favorites", {"b2"}, 1, 2, -1, -1, false, false},
    {1, 0, 0, 0, "Alpha", {"a1"}, 1, 1, -1, -1, true, true},
    {1, 0, 0, 0, "News", {"a1", "b2"}, 3, {}, -1, -1, true, true},
    // filter starred, and any other value like it
    {2, 0, 0, 0, "Latest Zivi", {}, 2, {}, 2, -1, false, false},
    {2, 0, 0, 0, "Unread Items", {"b2"}, 3, 1, -1, 3, false, false},
    {2, 0, 0, 0, "Favorites", {"a2", "b2"}, 1, 2, -1, -1, false, false},
    {2, 0, 0, 0, "Alpha", {"a2"}, 1, 1, -1, -1, false, false},
    {5, 0, 0, 0, "News", {"a2", "b2"}, 3, {}, -1, -1, false, false},
    {-1, 0, 0, 0, "Favorites", {"a2", "b2"}, 1, 2, -1, -1, false, false},
    // grouped by feed: lists of several feeds only
    {0, 1, 0, 0, "Latest Zivi", {"a1", "b1", "c1"}, 2, {}, 2, -1, true, false},
    {0, 1, 0, 0, "News", {"a1", "a2", "b1", "b2"}, 3, {}, -1, -1, true, false},
    {0, 1, 0, 0, "Alpha", {"a1", "a2"}, 1, 1, -1, -1, true, false},
    // by creation date, and oldest first
    {0, 0, 1, 0, "News", {"a2", "b2", "a1", "b1"}, 3, {}, -1, -1, true, false},
    {0, 0, 0, 1, "News", {"b2", "a2", "a1", "b1"}, 3, {}, -1, -1, true, false},
    {0, 1, 1, 1, "News", {"a1", "a2", "b1", "b2"}, 3, {}, -1, -1, true, false},
};

// One table drives every shared query, so lists, counts, badges, mark-all-read and sidebar must
// agree for each combination of filter, grouping and sort.
TEST(SharedPredicatesTest, ListsCountsBadgesAndSortOrdersAgreeUnderEveryFilterAndGrouping) {
  SharedPredicatesStore seeded;
  int badgeRedraws = 0;
  SettingsServices services;
  services.updateDockBadge = [&badgeRedraws] { ++badgeRedraws; };
  // Counts badge redraws through Settings::shared; replaced with empty services at the end so
  // later tests redraw nothing.
  Settings::shared().setServices(services);

  for (const ListCase& row : kListCases) {
    const QString name = row.source ? QString::fromLatin1(row.source) : QStringLiteral("no source");
    SCOPED_TRACE(QStringLiteral("%1, filter %2, grouping %3, sort %4/%5")
                     .arg(name)
                     .arg(row.filter)
                     .arg(row.grouping)
                     .arg(row.sortField)
                     .arg(row.sortDirection)
                     .toStdString());
    setPreference("defaultFilterModus", row.filter);
    setPreference("defaultGroupField", row.grouping);
    setSortField(row.sortField);
    setSortDirection(row.sortDirection);
    // Reset per row so each row shows whether its own count wrote a badge.
    setLatestNewsCount(-1);
    setUnreadItemsCount(-1);
    const int redrawsBefore = badgeRedraws;
    // Without a source the list covers the whole store.
    const ManagedObject* source = row.source ? seeded.sources.at(name) : nullptr;

    EXPECT_EQ(seeded.identifiers(itemListPredicate(source), itemSortDescriptors(source)), row.list);
    EXPECT_EQ(unreadCount(seeded.store.view(), source), row.unread);
    EXPECT_EQ(starredCount(seeded.store.view(), source), row.starred);
    EXPECT_EQ(latestNewsCount(), row.latestNewsBadge);
    EXPECT_EQ(unreadItemsCount(), row.unreadItemsBadge);
    // Exactly one redraw when either badge was written, none otherwise.
    EXPECT_EQ(badgeRedraws - redrawsBefore, (row.latestNewsBadge >= 0 || row.unreadItemsBadge >= 0) ? 1 : 0);
    EXPECT_EQ(isMarkAllAsReadApplicable(source), row.markAllAsRead);
    EXPECT_EQ(listHidesReadItems(source), row.hidesRead);
    // The sidebar depends only on the filter: 0 keeps all, 1 keeps unread, any other value (2, 5,
    // -1) keeps starred.
    EXPECT_EQ(seeded.sidebarTitles(), row.filter == 0   ? kSidebarAll
                                      : row.filter == 1 ? kSidebarUnread
                                                        : kSidebarStarred);
  }
  Settings::shared().setServices({});
  setSortField(0);
  setSortDirection(0);
}

// When a smart-list count fails, the matching badge is set to 0 and redrawn, and the count itself
// returns nullopt.
TEST(SharedPredicatesTest, AFailedSmartListCountPutsZeroOnTheBadgeAndRedrawsIt) {
  SharedPredicatesStore seeded;
  int badgeRedraws = 0;
  SettingsServices services;
  services.updateDockBadge = [&badgeRedraws] { ++badgeRedraws; };
  Settings::shared().setServices(services);
  // Non-zero starting badges make the written 0 visible.
  setLatestNewsCount(7);
  setUnreadItemsCount(7);

  // The articles' table is gone under the store, so every count of them fails.
  sqlite3* database = nullptr;
  // A separate raw SQLite connection renames the article table under the open store, so every
  // later article count fails.
  ASSERT_EQ(sqlite3_open(seeded.store.stack->storeURL().toUtf8().constData(), &database), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(database, "ALTER TABLE \"Item\" RENAME TO \"Gone\"", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(database);

  EXPECT_EQ(unreadCount(seeded.store.view(), seeded.sources.at(latestZiviGuid)), std::nullopt);
  EXPECT_EQ(latestNewsCount(), 0);
  EXPECT_EQ(badgeRedraws, 1);
  EXPECT_EQ(unreadCount(seeded.store.view(), seeded.sources.at(unreadItemsGuid)), std::nullopt);
  EXPECT_EQ(unreadItemsCount(), 0);
  EXPECT_EQ(badgeRedraws, 2);
  Settings::shared().setServices({});
}

// A list predicate keeps showing an article read after the predicate was built; the next build,
// made after the read, drops it.
TEST(SharedPredicatesTest, AnArticleReadWhileItsListShowsStaysUntilTheListIsBuiltAgain) {
  SharedPredicatesStore seeded;
  setPreference("defaultFilterModus", 1);
  Item* article = seeded.items.at(QStringLiteral("a1"));
  for (const char* source : {"Unread Items", "Latest Zivi", "Alpha", "News"}) {
    SCOPED_TRACE(source);
    // Unread again before each build, so the predicate sees it as unread when it is made.
    article->setRead(std::nullopt);
    const ManagedObject* list = seeded.sources.at(QString::fromLatin1(source));
    const Predicate shown = itemListPredicate(list);
    article->setRead(QDateTime::currentDateTime());
    EXPECT_TRUE(shown.evaluate(article));
    // Ensures the next build time is later than the read mark.
    QThread::msleep(2);  // the next list is built after the reading
    EXPECT_FALSE(itemListPredicate(list).evaluate(article));
    // Read within the millisecond the list is built: kept, unless the list is
    // built to keep only what is read after the marks.
    const QDateTime marked = QDateTime::currentDateTime();
    article->setRead(marked);
    // A read mark equal to the given build time is kept; one millisecond later it is dropped.
    EXPECT_TRUE(itemListPredicate(list, marked).evaluate(article));
    EXPECT_FALSE(itemListPredicate(list, marked.addMSecs(1)).evaluate(article));
  }
}

// Counts back two calendar dates, not 48 hours: from 00:10 on 1 April in summer time, 48 hours
// back is 23:10 on 29 March, but the start is midnight on 30 March.
TEST(SharedPredicatesTest, LatestZiviStartsTwoCalendarDaysBackAcrossSummerTime) {
  const QTimeZone berlin("Europe/Berlin");
  // Summer time began at 02:00 on 31 March 2024; 10 minutes past midnight on 1 April.
  const QDateTime now(QDate(2024, 4, 1), QTime(0, 10), berlin);
  const QDateTime start = latestZiviStart(now);
  EXPECT_EQ(start, QDateTime(QDate(2024, 3, 30), QTime(0, 0), berlin));
  // Brackets the start within one minute on either side, so an hour's shift from the time change
  // would fail.
  EXPECT_LE(start, QDateTime(QDate(2024, 3, 30), QTime(0, 1), berlin));
  EXPECT_GT(start, QDateTime(QDate(2024, 3, 29), QTime(23, 59), berlin));
  // And on an ordinary day.
  const QDateTime ordinary(QDate(2024, 6, 12), QTime(0, 10), berlin);
  EXPECT_EQ(latestZiviStart(ordinary), QDateTime(QDate(2024, 6, 10), QTime(0, 0), berlin));
}

TEST(SharedPredicatesTest, FolderCountsAddTheStoredCountersOfTheirFeeds) {
  SharedPredicatesStore seeded;
  auto* news = qobject_cast<Category*>(seeded.sources.at(QStringLiteral("News")));
  qobject_cast<Channel*>(seeded.sources.at(QStringLiteral("Beta")))->setUnread(4);
  // Folder counts add stored counters, not articles: Alpha's 3 plus Beta's 4 gives 7.
  EXPECT_EQ(unreadCount(seeded.store.view(), news), 7);
  auto* smartFolder =
      qobject_cast<Channel*>(seeded.sources.at(QStringLiteral("Favorites")))->channelCategory();
  // The smart lists' folder has no unread count.
  EXPECT_EQ(unreadCount(seeded.store.view(), smartFolder), std::nullopt);
}

// A feed row that never had `system` written (an old row, or one from another
// device) is still a feed: it counts its own articles, never the whole store.
TEST(SharedPredicatesTest, AFeedWithoutSystemCountsOnlyItsOwnArticles) {
  SharedPredicatesStore seeded;
  auto* alpha = qobject_cast<Channel*>(seeded.sources.at(QStringLiteral("Alpha")));
  // With `system` absent, Alpha still counts only its own unread a1 and starred a2.
  alpha->setSystem(std::nullopt);
  EXPECT_EQ(unreadCount(seeded.store.view(), alpha), 1);
  EXPECT_EQ(starredCount(seeded.store.view(), alpha), 1);
  // Still counts its own article without a guid.
  alpha->setGuid(std::nullopt);
  EXPECT_EQ(unreadCount(seeded.store.view(), alpha), 1);
}

// The newest articles' list reads "Latest" wherever it shows; what is stored stays,
// and a feed that happens to carry the stored name keeps it.
TEST(SharedPredicatesTest, TheNewestArticlesListReadsLatest) {
  // Alpha takes the stored name of the newest list, so the test can show the label depends on the
  // list, not on the title.
  SharedPredicatesStore seeded;
  auto* alpha = qobject_cast<Channel*>(seeded.sources.at(QStringLiteral("Alpha")));
  alpha->setTitle(latestZiviGuid);
  auto* latest = qobject_cast<Channel*>(seeded.sources.at(latestZiviGuid));
  const struct {
    const ManagedObject* source;
    QString shown;
  } cases[] = {
      {latest, QStringLiteral("Latest")},
      {seeded.sources.at(unreadItemsGuid), QStringLiteral("Unread Items")},
      {alpha, QStringLiteral("Latest Zivi")},
      {seeded.sources.at(QStringLiteral("News")), QStringLiteral("News")},
      {nullptr, QString()},
  };
  // Only the newest list reads "Latest"; Alpha with the same title keeps it, other sources show
  // their titles, and no source shows an empty string.
  for (const auto& each : cases) EXPECT_EQ(displayTitle(each.source), each.shown);
  // Relabelling touches neither guid nor title in the store.
  EXPECT_EQ(latest->guid(), latestZiviGuid);
  EXPECT_EQ(latest->title(), latestZiviGuid);
}

TEST(SharedPredicatesTest, FavoritesCountIsStoredInItsRow) {
  SharedPredicatesStore seeded;
  // Cleared first, so the update must find the Favorites row itself and cache its ID.
  clearFavoritesObjectID();
  auto* favorites = qobject_cast<Channel*>(seeded.sources.at(QStringLiteral("Favorites")));
  updateFavoritesCount(seeded.store.view());
  // a2 and b2 are starred, so the row stores 2.
  EXPECT_EQ(favorites->starred(), 2);
  EXPECT_EQ(favoritesObjectID(), favorites->objectID());

  for (auto* item : {seeded.items.at(QStringLiteral("a2")), seeded.items.at(QStringLiteral("b2"))})
    item->setStarred(std::nullopt);
  updateFavoritesCount(seeded.store.view());
  // With nothing starred the row stores no value rather than 0.
  EXPECT_EQ(favorites->starred(), std::nullopt);
  // Cleared again so the cached ID cannot point into a later test's store.
  clearFavoritesObjectID();
}

// The cutoff uses the longer of the two periods: 30/7 keeps 30 days and 3/14 keeps 14; 0/1 and
// -5/2 both give 2 days.
TEST(SharedPredicatesTest, RemovalCutoffKeepsWhatTheLongerStoragePeriodKeeps) {
  const QDateTime now = QDateTime::currentDateTime();
  const struct {
    qint64 readDays, unreadDays, expectedDays;
  } cases[] = {{0, 1, 2}, {30, 7, 30}, {3, 14, 14}, {-5, 2, 2}};
  for (const auto& row : cases) {
    setPreference("syncReadRemovalPeriod", row.readDays);
    setPreference("syncUnreadRemovalPeriod", row.unreadDays);
    EXPECT_EQ(removalCutoffDate(now), now.addSecs(-row.expectedDays * 86400))
        << row.readDays << "/" << row.unreadDays;
  }
}

// The setter stores 0, 1 and 2 as given and turns any other mode into 0; reading an unknown stored
// mode falls back to 2.
TEST(SharedPredicatesTest, FilterModeStoresOnlyKnownModes) {
  for (const auto& [mode, stored] :
       std::vector<std::pair<qint64, qint64>>{{2, 2}, {1, 1}, {0, 0}, {5, 0}, {-1, 0}}) {
    setFilterMode(mode);
    EXPECT_EQ(UserDefaults::standard().integerForKey(QStringLiteral("defaultFilterModus")), stored) << mode;
  }
}

}  // namespace
}  // namespace tidewell::test
