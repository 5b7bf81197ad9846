/*
 * Covers feed search: FeedlyRequest's reading of search replies and building of the search URL,
 * and SearchFeedViewController run against a loopback search service and a fake Mastodon server.
 * The sheet fixture seeds a folder holding a feed whose URL matches one search hit, so that hit
 * shows as already subscribed. Tests call search(), wait for resultTitles() to fill, then select
 * rows and call handleSelection(). That call either leaves feedback on the open sheet or hides it
 * and queues work on the sync manager's service queue. Connectivity can be replaced to reach the
 * offline path, and QTest key presses check focus and Return handling.
 */
#include "platform/runtime/BlockOperation.h"
#include "platform/secrets/SecretStore.h"
#include "sources/MastodonCommon.h"
#include "subscriptions/FeedlyRequest.h"
#include "subscriptions/SearchFeedViewController.h"
#include "tests/mutations/MutationsTestStore.h"
#include "tests/subscriptions/FakeMastodon.h"
#include "tests/subscriptions/Gate.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTest>
#include <QUrlQuery>

namespace tidewell {
namespace {

using test::LoopbackHttpReply;
using test::LoopbackHttpServer;
using test::waitUntil;

// Builds one hit in the shape readReply expects: feedId is the feed address behind a feed/ prefix,
// and iconUrl is present only when icon is true.
QJsonObject result(const QString& title, const QString& address, bool icon) {
  QJsonObject object{{"title", title}, {"feedId", "feed/" + address}, {"website", "https://example.com"}};
  if (icon) object.insert("iconUrl", "https://example.com/icon.png");
  return object;
}

QByteArray reply(const QJsonArray& results) {
  return QJsonDocument(QJsonObject{{"results", results}}).toJson();
}

TEST(FeedlyRequestTest, RepliesAreReadWithPicturedCandidatesFirst) {
  // Pictured hits B and D come before A and C, each pair keeping its order; the hit with no
  // website is dropped, as the four titles show.
  auto [list, error] = FeedlyRequest::readReply(
      200, reply({result("A", "https://a.example/feed", false), result("B", "https://b.example/feed", true),
                  result("C", "https://c.example/feed", false), result("D", "https://d.example/feed", true),
                  QJsonObject{{"title", "no website"}, {"feedId", "feed/x"}}}));
  ASSERT_TRUE(list);
  QStringList titles;
  for (const auto& candidate : *list) titles << candidate->feedTitle();
  EXPECT_EQ(titles, (QStringList{"B", "D", "A", "C"}));
  // The feed/ prefix is stripped, leaving the feed's own address.
  EXPECT_EQ(list->front()->feedUrl(), "https://b.example/feed");

  // A 500 gives a fixed retry message, and a 404 keeps its status as the error code, both with an
  // empty body.
  EXPECT_EQ(FeedlyRequest::readReply(500, {}).second->localizedDescription,
            "Service is temporarily unavailable. Please retry later.");
  EXPECT_EQ(FeedlyRequest::readReply(404, {}).second->code, 404);
  // Each body is unusable in a different way: not JSON, results not an array, a top-level array,
  // and results holding a non-object. Each must give an error and no list.
  for (const QByteArray& body : {QByteArray("not json"), QByteArray("{\"results\": 3}"), QByteArray("[1]"),
                                 QByteArray("{\"results\": [1]}")}) {
    const auto [none, failure] = FeedlyRequest::readReply(200, body);
    EXPECT_FALSE(none) << body.toStdString();
    EXPECT_TRUE(failure) << body.toStdString();
  }
  // An empty results array is a success with an empty list.
  EXPECT_TRUE(FeedlyRequest::readReply(200, reply({})).first->empty());
}

TEST(FeedlyRequestTest, TheSearchTextIsOneQueryValue) {
  // The text holds characters that would split or end a raw query; it must arrive whole as the
  // query value, with count added exactly once as 100.
  const auto url = FeedlyRequest("tides & ferries&count=1#x", "https://search.example/").address();
  ASSERT_TRUE(url);
  EXPECT_EQ(url->path(), "/v3/search/feeds");
  const QUrlQuery query(*url);
  EXPECT_EQ(query.queryItemValue("query", QUrl::FullyDecoded), "tides & ferries&count=1#x");
  EXPECT_EQ(query.allQueryItemValues("count"), QStringList{"100"});
  // A service address with a file scheme gives no URL at all.
  EXPECT_FALSE(FeedlyRequest("x", "file:///etc").address());
}

class FeedSearchSheetTest : public test::MutationsTestStore {
 protected:
  static void SetUpTestSuite() { qputenv("TIDEWELL_SECRETS_BACKEND", "memory"); }

  void SetUp() override {
    MutationsTestStore::SetUp();
    // The known feed's URL is the /b.xml address that the Beta hit also points to, so Beta is
    // marked as subscribed.
    context().performAndWait([this] {
      Category* folder = insertFolder(QStringLiteral("News"), 1);
      insertFeed(QStringLiteral("known"), folder)->setUrl(server_.url("/b.xml").toString());
      save();
    });
    settleMainQueue();
    // Three hits without icons keep their listed order: Alpha, Beta, Gamma.
    server_.setReply("/v3/search/feeds", {200,
                                          {{"Content-Type", "application/json"}},
                                          reply({result("Alpha", server_.url("/a.xml").toString(), false),
                                                 result("Beta", server_.url("/b.xml").toString(), false),
                                                 result("Gamma", server_.url("/c.xml").toString(), false)})});
  }

  LoopbackHttpServer server_;
};

TEST_F(FeedSearchSheetTest, SelectedResultsAreSubscribedAndKnownOnesMarked) {
  SearchFeedViewController sheet(nullptr);
  sheet.setService(server_.url("/").toString());
  sheet.show();
  sheet.search(QStringLiteral("harbour news"));
  ASSERT_TRUE(waitUntil([&] { return sheet.resultTitles().size() == 3; }));
  EXPECT_EQ(sheet.resultTitles(), (QStringList{"Alpha RSS", "Beta RSS — subscribed", "Gamma RSS"}));
  // The space in the query is sent as %20, followed by the fixed count.
  EXPECT_EQ(server_.requests("/v3/search/feeds").front().target,
            "/v3/search/feeds?query=harbour%20news&count=100");

  // Nothing selected asks for nothing.
  sheet.handleSelection();
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_TRUE(sheet.feedbackText().isEmpty());

  // Selecting only the known row leaves the sheet open with the already-subscribed feedback.
  sheet.selectResults({1});
  sheet.handleSelection();
  EXPECT_TRUE(sheet.feedbackText().endsWith(SearchFeedViewController::alreadySubscribed));
  EXPECT_TRUE(sheet.isVisible());

  // Two new rows subscribe and close the sheet; once the service queue drains, the store holds
  // those two plus the seeded feed, 3 in all.
  sheet.selectResults({0, 2});
  sheet.handleSelection();
  EXPECT_FALSE(sheet.isVisible());
  SyncManager::shared().serviceQueue().waitUntilAllOperationsAreFinished();
  const qsizetype feeds =
      read<qsizetype>([] { return static_cast<qsizetype>(fetchAll(Channel::entity()).size()); });
  EXPECT_EQ(feeds, 3);
}

TEST_F(FeedSearchSheetTest, OnAStoreWithoutFoldersTheSelectionWaitsForTheFirstFolder) {
  // Removes every feed and folder, so the selection has no folder to go into.
  context().performAndWait([] {
    for (ManagedObject* object : fetchAll(Channel::entity())) context().deleteObject(object);
    for (ManagedObject* object : fetchAll(Category::entity())) context().deleteObject(object);
    save();
  });
  settleMainQueue();
  // Holds the sync queue, where a fresh store's first folder is made.
  test::Gate held;
  // The operation holds a copy of the gate's future and blocks the sync queue until open() is
  // called or the gate is destroyed.
  SyncManager::shared().syncQueue().addOperation(
      std::make_shared<BlockOperation>([opened = held.opened()] { opened.wait(); }));
  SearchFeedViewController sheet(nullptr);
  sheet.setService(server_.url("/").toString());
  sheet.show();
  sheet.search(QStringLiteral("harbour news"));
  ASSERT_TRUE(waitUntil([&] { return sheet.resultTitles().size() == 3; }));
  sheet.selectResults({0});
  sheet.handleSelection();
  EXPECT_TRUE(sheet.isVisible());
  // While the queue is held, the sheet stays open and reports that it is preparing a folder.
  EXPECT_TRUE(sheet.feedbackText().contains(QStringLiteral("Preparing the folder")));

  held.open();
  // Opening the gate lets the queued work run; the sheet must then close, and the single new feed
  // must sit in a folder titled Subscriptions.
  ASSERT_TRUE(waitUntil([&] { return !sheet.isVisible(); }, 15000));
  SyncManager::shared().serviceQueue().waitUntilAllOperationsAreFinished();
  const QString folder = read<QString>([] {
    const auto feeds = fetchAll(Channel::entity());
    if (feeds.size() != 1) return QString();
    Category* category = qobject_cast<Channel*>(feeds.front())->channelCategory();
    return category ? category->title().value_or(QString()) : QString();
  });
  EXPECT_EQ(folder, QStringLiteral("Subscriptions"));
}

TEST_F(FeedSearchSheetTest, UserNamesAreSearchedUnsignedWithoutTheUsersOwnToken) {
  test::FakeMastodon mastodon;
  MastodonAccount account;
  account.id = QStringLiteral("7");
  account.username = account.acct = QStringLiteral("skipper");
  account.displayName = QStringLiteral("The Skipper");
  account.url = mastodon.home() + QStringLiteral("/@skipper");
  // This path answers one account, separate from the lookup that FakeMastodon already serves.
  mastodon.server.setReply(
      "/api/v1/accounts/search",
      {200, {{"Content-Type", "application/json"}}, QJsonDocument(QJsonArray{account.toJson()}).toJson()});
  SearchFeedViewController sheet(nullptr);
  sheet.setMastodon(&mastodon.client);
  sheet.show();
  sheet.setUserNameSearch(true);
  sheet.search(QStringLiteral("skipper"));
  ASSERT_TRUE(waitUntil([&] { return sheet.resultTitles().size() == 1; }, 15000))
      << sheet.lastAlert().toStdString();
  EXPECT_TRUE(sheet.resultTitles().front().startsWith(QStringLiteral("The Skipper")));
  // Exactly one search request must be sent, and it must carry no Authorization header.
  const auto requests = mastodon.server.requests("/api/v1/accounts/search");
  ASSERT_EQ(requests.size(), 1);
  EXPECT_FALSE(requests.front().hasHeader("Authorization"));

  // A server that wants a token says so, and the sheet passes it on.
  mastodon.server.setReply(
      "/api/v1/accounts/search",
      {401, {{"Content-Type", "application/json"}}, R"({"error":"The access token is invalid"})"});
  sheet.search(QStringLiteral("skipper"));
  // A 401 from the search ends in the no-feeds alert rather than in results.
  ASSERT_TRUE(waitUntil([&] { return !sheet.lastAlert().isEmpty(); }, 15000));
  EXPECT_EQ(sheet.lastAlert(), QStringLiteral("No Mastodon feeds found"));
}

TEST_F(FeedSearchSheetTest, OfflineTheSearchWarnsAndSendsNothing) {
  SearchFeedViewController sheet(nullptr);
  sheet.setService(server_.url("/").toString());
  // Connectivity reports offline, so the alert must already be set when search() returns.
  sheet.setConnectivity([] { return false; });
  sheet.show();
  sheet.search(QStringLiteral("harbour news"));
  EXPECT_EQ(sheet.lastAlert(), QStringLiteral("No network connection available"));
  // A fixed 300 ms wait gives any stray request time to arrive before checking that none did.
  test::waitUntil([] { return false; }, 300);
  EXPECT_TRUE(server_.requests("/v3/search/feeds").isEmpty());
}

// Return belongs to the field: one search, one alert, whatever the sheet's buttons.
TEST_F(FeedSearchSheetTest, ReturnInTheSearchFieldSearchesOnce) {
  QWidget window;
  window.show();
  // Owned by window, which deletes it when the test ends.
  auto* sheet = new SearchFeedViewController(&window);
  sheet->setService(server_.url("/").toString());
  sheet->setConnectivity([] { return false; });
  sheet->show();
  auto* field = sheet->findChild<QLineEdit*>(QStringLiteral("textField"));
  ASSERT_NE(field, nullptr);
  field->setFocus();
  QTest::keyClicks(field, QStringLiteral("harbour"));
  // Return and Enter are each tried; every press must raise exactly one visible alert, which is
  // closed before the next key so the counts stay separate.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    QTest::keyClick(field, key);
    QCoreApplication::processEvents();
    int alerts = 0;
    for (QMessageBox* box : sheet->findChildren<QMessageBox*>())
      if (box->isVisible()) {
        ++alerts;
        box->close();
      }
    EXPECT_EQ(alerts, 1) << key;
    EXPECT_TRUE(sheet->isVisible());
    field->setFocus();
  }
}

TEST_F(FeedSearchSheetTest, DownArrowInTheSearchFieldGoesToTheFirstResult) {
  SearchFeedViewController sheet(nullptr);
  sheet.setService(server_.url("/").toString());
  sheet.show();
  auto* field = sheet.findChild<QLineEdit*>(QStringLiteral("textField"));
  auto* results = sheet.findChild<QListWidget*>(QStringLiteral("tableView"));
  ASSERT_TRUE(field && results);
  field->setFocus();
  // With no results the key stays with the field.
  QTest::keyClick(field, Qt::Key_Down);
  EXPECT_EQ(sheet.focusWidget(), field);
  sheet.search(QStringLiteral("harbour news"));
  ASSERT_TRUE(waitUntil([&] { return sheet.resultTitles().size() == 3; }));
  // Row 2 is current beforehand, yet Down must select row 0 and move focus to the list.
  results->setCurrentRow(2);
  QTest::keyClick(field, Qt::Key_Down);
  EXPECT_EQ(sheet.focusWidget(), results);
  ASSERT_EQ(results->selectedItems().size(), 1);
  EXPECT_EQ(results->row(results->selectedItems().front()), 0);
}

TEST_F(FeedSearchSheetTest, AReplyThatIsNotJsonSaysSo) {
  // A 200 reply with an HTML body must end in the Network Error alert.
  server_.setReply("/v3/search/feeds", {200, {}, "<html>busy</html>"});
  SearchFeedViewController sheet(nullptr);
  sheet.setService(server_.url("/").toString());
  sheet.show();
  sheet.search(QStringLiteral("x"));
  EXPECT_TRUE(waitUntil([&] { return sheet.lastAlert() == QLatin1String("Network Error"); }));
}

}  // namespace
}  // namespace tidewell
