/*
 * Drives the add-feed sheet end to end against a loopback HTTP server and a test store. Each test
 * opens an AddFeedViewController on an address, waits for its asynchronous lookup to list
 * candidate feeds or show a message, then adds the feed and checks the store. Before each test the
 * fixture stores a "News" folder and serves one RSS document at /harbour.xml, and after it
 * destroys the sheet before the base fixture's teardown. Tests that need a state mid-flight hold a
 * server handler or the sync queue on a test::Gate and open it later.
 */
#include "platform/net/ProtectionSpace.h"
#include "platform/net/UrlSession.h"
#include "platform/runtime/BlockOperation.h"
#include "platform/secrets/SecretStore.h"
#include "sources/MastodonAccount.h"
#include "sources/MastodonCommon.h"
#include "subscriptions/AddFeedViewController.h"
#include "tests/mutations/MutationsTestStore.h"
#include "tests/refresh/FeedDocuments.h"
#include "tests/subscriptions/FakeMastodon.h"
#include "tests/subscriptions/Gate.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace tidewell {
namespace {

using test::LoopbackHttpReply;
using test::LoopbackHttpRequest;
using test::LoopbackHttpServer;
using test::waitUntil;

// Serves the feed only when the Basic credentials for reader and pa55 come with the request.
// Otherwise it answers 401 with a Basic challenge for the "feeds" realm.
LoopbackHttpReply challengeUnless(const LoopbackHttpRequest& request, const QByteArray& body) {
  if (request.header("Authorization") == "Basic " + QByteArray("reader:pa55").toBase64())
    return {200, {{"Content-Type", "application/rss+xml"}}, body};
  return {401, {{"WWW-Authenticate", "Basic realm=\"feeds\""}}, "who are you"};
}

class AddFeedSheetTest : public test::MutationsTestStore {
 protected:
  // This runs once, before any test of the suite, so every credential a test stores goes through
  // the backend this variable names.
  static void SetUpTestSuite() { qputenv("TIDEWELL_SECRETS_BACKEND", "memory"); }

  void SetUp() override {
    MutationsTestStore::SetUp();
    // The folder is inserted and saved on the context's own queue. The main queue is then settled
    // so work the save posted there has run before a sheet opens.
    context().performAndWait([] {
      insertFolder(QStringLiteral("News"));
      save();
    });
    settleMainQueue();
    // Cleared so every test starts with an empty clipboard.
    QGuiApplication::clipboard()->clear();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The feed holds one article dated a minute back, which later shows up as the single stored
    // item after a subscription.
    feed_ = test::rssDocument({{"a-1", "Ferry times", now.addSecs(-60), "<p>one</p>", ""}});
    server_.setReply("/harbour.xml", {200, {{"Content-Type", "application/rss+xml"}}, feed_});
  }

  void TearDown() override {
    // The sheet is destroyed first, before the base fixture tears down the store.
    sheet_.reset();
    MutationsTestStore::TearDown();
  }

  // Replaces any earlier sheet. mastodon may be null, and the client is set before the address is
  // given.
  AddFeedViewController& open(const QString& address, MastodonCommon* mastodon = nullptr) {
    sheet_ = std::make_unique<AddFeedViewController>(nullptr);
    sheet_->setMastodon(mastodon);
    sheet_->setNewLink(address);
    sheet_->show();
    return *sheet_;
  }

  // Polls until the lookup lists at least one candidate, by default for up to 10 seconds.
  bool waitForCandidates(int timeoutMs = 10000) {
    return waitUntil([this] { return !sheet_->candidateTitles().isEmpty(); }, timeoutMs);
  }

  bool waitForMessage(const QString& message) {
    // Matches only the end of the message text, so text shown before the expected message does not
    // fail the wait.
    return waitUntil([&] { return sheet_->messageText().endsWith(message); }, 10000);
  }

  // Counts stored feeds with exactly this url, reading through read<> rather than touching the
  // context from the test thread.
  static qsizetype feedCount(const QString& url) {
    return read<qsizetype>([&] {
      return static_cast<qsizetype>(fetchAll(Channel::entity(), QStringLiteral("url == %@"), {url}).size());
    });
  }

  LoopbackHttpServer server_;
  QByteArray feed_;
  std::unique_ptr<AddFeedViewController> sheet_;
};

// The feed: prefix is stripped from the address shown. After the add, the sheet hides, one feed is
// stored, and within 15 seconds its single article is stored too.
TEST_F(AddFeedSheetTest, ChoosingTheOfferedFeedSubscribesItAndClosesTheSheet) {
  const QString url = server_.url("/harbour.xml").toString();
  AddFeedViewController& sheet = open(QStringLiteral("feed:") + url);
  EXPECT_EQ(sheet.addressText(), url);
  ASSERT_TRUE(waitForCandidates());
  EXPECT_EQ(sheet.candidateTitles(), QStringList{"RSS feed RSS"});
  EXPECT_TRUE(sheet.isReady());

  sheet.selectFolder(QStringLiteral("News"));
  sheet.addFeedItem();
  ASSERT_TRUE(waitUntil([&] { return !sheet.isVisible(); }));
  EXPECT_EQ(feedCount(url), 1);
  EXPECT_TRUE(waitUntil(
      [] {
        return read<qsizetype>([] { return static_cast<qsizetype>(fetchAll(Item::entity()).size()); }) == 1;
      },
      15000));
}

// With every folder deleted, adding must wait for the first folder. The blocked sync queue keeps
// that folder from being made, so the sheet stays open and busy and stores nothing until the gate
// opens. The feed then lands in "Subscriptions".
TEST_F(AddFeedSheetTest, OnAStoreWithoutFoldersTheFeedGoesIntoTheFirstFolderOnceItIsMade) {
  context().performAndWait([] {
    for (ManagedObject* folder : fetchAll(Category::entity())) context().deleteObject(folder);
    save();
  });
  settleMainQueue();
  // Holds the sync queue, where a fresh store's first folder is made.
  test::Gate held;
  // This operation blocks on the gate's opened handle, so everything queued behind it waits until
  // held.open() runs.
  SyncManager::shared().syncQueue().addOperation(
      std::make_shared<BlockOperation>([opened = held.opened()] { opened.wait(); }));
  const QString url = server_.url("/harbour.xml").toString();
  AddFeedViewController& sheet = open(url);
  ASSERT_TRUE(waitForCandidates());

  // Return presses the sheet's default button, as a person would.
  QTest::keyClick(&sheet, Qt::Key_Return);
  ASSERT_TRUE(
      waitUntil([&] { return sheet.messageText().contains(QStringLiteral("Preparing the folder")); }));
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_TRUE(sheet.isBusy());
  EXPECT_EQ(feedCount(url), 0);

  held.open();
  ASSERT_TRUE(waitUntil([&] { return !sheet.isVisible(); }, 15000));
  ASSERT_TRUE(waitUntil([&] { return feedCount(url) == 1; }));
  const QString folder = read<QString>([&] {
    auto* feed =
        qobject_cast<Channel*>(fetchAll(Channel::entity(), QStringLiteral("url == %@"), {url}).front());
    return feed->channelCategory() ? feed->channelCategory()->title().value_or(QString()) : QString();
  });
  EXPECT_EQ(folder, QStringLiteral("Subscriptions"));
}

// The address is typed key by key into an empty sheet, and a single request to the server must
// serve the whole flow even while the add is parked.
TEST_F(AddFeedSheetTest, AnAddressTypedAtOnceIsLookedUpOnceAndItsAddWaitsForTheFirstFolder) {
  context().performAndWait([] {
    for (ManagedObject* folder : fetchAll(Category::entity())) context().deleteObject(folder);
    save();
  });
  settleMainQueue();
  test::Gate held;
  SyncManager::shared().syncQueue().addOperation(
      std::make_shared<BlockOperation>([opened = held.opened()] { opened.wait(); }));
  AddFeedViewController& sheet = open(QString());
  // Typed before the sheet looks at a prefilled address: only the pause after typing looks it up.
  auto* field = sheet.findChild<QLineEdit*>(QStringLiteral("feedTextField"));
  ASSERT_TRUE(field);
  const QString url = server_.url("/harbour.xml").toString();
  QTest::keyClicks(field, url);
  ASSERT_TRUE(waitForCandidates());
  QTest::keyClick(&sheet, Qt::Key_Return);
  ASSERT_TRUE(
      waitUntil([&] { return sheet.messageText().contains(QStringLiteral("Preparing the folder")); }));
  // Nothing takes the waiting Add back: no second lookup of the same address.
  EXPECT_FALSE(waitUntil([&] { return server_.requests("/harbour.xml").size() > 1; }, 2500));
  EXPECT_TRUE(sheet.messageText().contains(QStringLiteral("Preparing the folder")));

  held.open();
  ASSERT_TRUE(waitUntil([&] { return !sheet.isVisible(); }, 15000));
  EXPECT_TRUE(waitUntil([&] { return feedCount(url) == 1; }));
}

// A folder saved after the sheet opened must appear in its folder list without changing the folder
// already chosen.
TEST_F(AddFeedSheetTest, AFolderMadeElsewhereShowsInTheOpenSheet) {
  AddFeedViewController& sheet = open(QString());
  context().performAndWait([] {
    insertFolder(QStringLiteral("Harbour"));
    save();
  });
  const auto* folders = sheet.findChild<QComboBox*>(QStringLiteral("folderButton"));
  ASSERT_TRUE(folders);
  EXPECT_TRUE(waitUntil([&] { return folders->findText(QStringLiteral("Harbour")) >= 0; }));
  EXPECT_EQ(folders->currentText(), QStringLiteral("News"));
}

// A 404 leaves the sheet idle with the message placed between the address field and the folder
// list. Typing a new address clears the message and shows busy while its lookup is held open.
TEST_F(AddFeedSheetTest, AnErrorShowsUnderTheAddressAndANewLookupClearsItWhileItRuns) {
  test::Gate answer;
  const QByteArray atom =
      test::atomDocument({{"s", "Slow", QDateTime::currentDateTimeUtc(), "<p>s</p>", ""}});
  // The handler blocks until the gate opens, keeping the lookup in flight while the test checks
  // the busy state and the cleared message.
  server_.setHandler("/held.xml", [atom, opened = answer.opened()](const LoopbackHttpRequest&) {
    opened.wait();
    return LoopbackHttpReply{200, {{"Content-Type", "application/atom+xml"}}, atom};
  });
  server_.setReply("/gone", {404, {}, "gone"});
  AddFeedViewController& sheet = open(server_.url("/gone").toString());
  ASSERT_TRUE(waitForMessage(QStringLiteral("Invalid feed address")));
  EXPECT_FALSE(sheet.isBusy());
  const auto* address = sheet.findChild<QLineEdit*>(QStringLiteral("feedTextField"));
  const auto* message = sheet.findChild<QLabel*>(QStringLiteral("feedBackLabel"));
  const auto* folders = sheet.findChild<QComboBox*>(QStringLiteral("folderButton"));
  ASSERT_TRUE(address && message && folders);
  // Maps each widget's origin into sheet coordinates, so the vertical positions compare within one
  // frame.
  const auto top = [&](const QWidget* widget) { return widget->mapTo(&sheet, QPoint(0, 0)).y(); };
  EXPECT_GT(top(message), top(address));
  EXPECT_LT(top(message), top(folders));
  EXPECT_TRUE(folders->isVisible());

  sheet.setAddressText(server_.url("/held.xml").toString());
  ASSERT_TRUE(waitUntil([&] { return !server_.requests("/held.xml").isEmpty(); }));
  EXPECT_TRUE(sheet.isBusy());
  EXPECT_TRUE(sheet.messageText().isEmpty());
  answer.open();
  ASSERT_TRUE(waitForCandidates());
  EXPECT_FALSE(sheet.isBusy());
  ASSERT_EQ(sheet.candidateTitles().size(), 1);
  EXPECT_TRUE(sheet.candidateTitles().front().endsWith(QStringLiteral(" Atom")))
      << sheet.candidateTitles().front().toStdString();
}

// The refusal leaves the sheet open and ready, and the count stays at the one feed stored
// beforehand.
TEST_F(AddFeedSheetTest, AFeedAlreadySubscribedShowsTheRefusalAndKeepsTheSheetOpen) {
  const QString url = server_.url("/harbour.xml").toString();
  context().performAndWait([&] {
    Channel* feed = insertFeed(QStringLiteral("harbour"),
                               MutationManager::fetchCategory(QStringLiteral("News"), &context()));
    feed->setUrl(url);
    save();
  });
  AddFeedViewController& sheet = open(url);
  ASSERT_TRUE(waitForCandidates());
  sheet.selectFolder(QStringLiteral("News"));
  sheet.addFeedItem();
  ASSERT_TRUE(waitUntil([&] { return !sheet.messageText().isEmpty(); }));
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_TRUE(sheet.isReady());
  EXPECT_EQ(feedCount(url), 1);
}

TEST_F(AddFeedSheetTest, OnlyTheLatestTypedAddressIsAnswered) {
  // The fourth field delays this reply by 3000 ms, which keeps its lookup running while the
  // address changes.
  server_.setReply("/slow.xml",
                   {200,
                    {{"Content-Type", "application/rss+xml"}},
                    test::atomDocument({{"s", "Slow", QDateTime::currentDateTimeUtc(), "<p>s</p>", ""}}),
                    3000});
  AddFeedViewController& sheet = open(server_.url("/slow.xml").toString());
  ASSERT_TRUE(waitUntil([&] { return !server_.requests("/slow.xml").isEmpty(); }));
  sheet.setAddressText(server_.url("/harbour.xml").toString());
  ASSERT_TRUE(waitForCandidates());
  const QStringList latest = sheet.candidateTitles();
  // Long enough for the slow answer to have come, had its request not been cancelled.
  waitUntil([] { return false; }, 3500);
  EXPECT_EQ(sheet.candidateTitles(), latest);
  EXPECT_EQ(latest, QStringList{"RSS feed RSS"});
}

// The page serves HTML without feed links, and the candidate comes from one request to /rss.
TEST_F(AddFeedSheetTest, APageWithoutFeedLinksIsProbedAtItsCommonPath) {
  server_.setReply("/", {200, {{"Content-Type", "text/html"}}, "<html><body>Welcome</body></html>"});
  server_.setReply("/rss", {200, {{"Content-Type", "application/rss+xml"}}, feed_});
  open(server_.url("/").toString());
  ASSERT_TRUE(waitForCandidates());
  EXPECT_EQ(server_.requests("/rss").size(), 1);
}

// The handle is looked up through the given client, and the stored feed's url is the handle
// itself.
TEST_F(AddFeedSheetTest, AMastodonHandleIsLookedUpAndSubscribed) {
  test::FakeMastodon mastodon;

  AddFeedViewController& sheet = open(QStringLiteral("@dan@elsewhere.example"), &mastodon.client);
  ASSERT_TRUE(waitForCandidates());
  EXPECT_EQ(sheet.candidateTitles(), QStringList{"Dan Mastodon"});
  sheet.selectFolder(QStringLiteral("News"));
  sheet.addFeedItem();
  ASSERT_TRUE(waitUntil([&] { return !sheet.isVisible(); }));
  EXPECT_EQ(feedCount(QStringLiteral("@dan@elsewhere.example")), 1);
}

// Without a credential, the lookup stops at a login request and the sheet is not ready. Once one
// is stored for this host and port, credentialAccepted runs the lookup again and it succeeds.
TEST_F(AddFeedSheetTest, AProtectedFeedAsksForALoginUntilACredentialIsStored) {
  server_.setHandler("/private.xml", [body = feed_](const LoopbackHttpRequest& request) {
    return challengeUnless(request, body);
  });
  AddFeedViewController& sheet = open(server_.url("/private.xml").toString());
  ASSERT_TRUE(waitForMessage(QStringLiteral("You need to login after entering the web address")));
  EXPECT_TRUE(sheet.loginRequested());
  EXPECT_FALSE(sheet.isReady());

  SecretStore::shared().setDefaultCredential(ProtectionSpace{"http", "127.0.0.1", server_.port(), QString()},
                                             HttpCredential{"reader", "pa55"});
  sheet.credentialAccepted();
  ASSERT_TRUE(waitForCandidates());
  EXPECT_EQ(sheet.candidateTitles(), QStringList{"RSS feed RSS"});
}

// The credential is stored only for the first server's port. Requests that reach the other server
// after the redirect must carry no Authorization header, and no candidate may appear.
TEST_F(AddFeedSheetTest, AChallengeFromARedirectedHostIsNotAnswered) {
  LoopbackHttpServer other;
  other.setHandler("/private.xml", [body = feed_](const LoopbackHttpRequest& request) {
    return challengeUnless(request, body);
  });
  server_.setReply("/moved.xml", {302, {{"Location", other.url("/private.xml").toEncoded()}}, {}});
  SecretStore::shared().setDefaultCredential(ProtectionSpace{"http", "127.0.0.1", server_.port(), QString()},
                                             HttpCredential{"reader", "pa55"});
  open(server_.url("/moved.xml").toString());
  ASSERT_TRUE(waitUntil([&] { return !other.requests("/private.xml").isEmpty(); }));
  // This short extra wait gives any retried request that would answer the challenge time to reach
  // the other server before the checks.
  waitUntil([] { return false; }, 300);
  for (const LoopbackHttpRequest& request : other.requests("/private.xml"))
    EXPECT_FALSE(request.hasHeader("Authorization"));
  EXPECT_TRUE(sheet_->candidateTitles().isEmpty());
}

}  // namespace
}  // namespace tidewell
