#include "platform/net/ProtectionSpace.h"
#include "platform/net/UrlSession.h"
#include "platform/secrets/SecretStore.h"
#include "sources/MastodonAccount.h"
#include "sources/MastodonCommon.h"
#include "subscriptions/AddFeedViewController.h"
#include "tests/mutations/MutationsTestStore.h"
#include "tests/refresh/FeedDocuments.h"
#include "tests/subscriptions/FakeMastodon.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>

namespace tidewell {
namespace {

using test::LoopbackHttpReply;
using test::LoopbackHttpRequest;
using test::LoopbackHttpServer;
using test::waitUntil;

LoopbackHttpReply challengeUnless(const LoopbackHttpRequest& request, const QByteArray& body) {
  if (request.header("Authorization") == "Basic " + QByteArray("reader:pa55").toBase64())
    return {200, {{"Content-Type", "application/rss+xml"}}, body};
  return {401, {{"WWW-Authenticate", "Basic realm=\"feeds\""}}, "who are you"};
}

class AddFeedSheetTest : public test::MutationsTestStore {
 protected:
  static void SetUpTestSuite() { qputenv("TIDEWELL_SECRETS_BACKEND", "memory"); }

  void SetUp() override {
    MutationsTestStore::SetUp();
    context().performAndWait([] {
      insertFolder(QStringLiteral("News"));
      save();
    });
    settleMainQueue();
    QGuiApplication::clipboard()->clear();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    feed_ = test::rssDocument({{"a-1", "Ferry times", now.addSecs(-60), "<p>one</p>", ""}});
    server_.setReply("/harbour.xml", {200, {{"Content-Type", "application/rss+xml"}}, feed_});
  }

  void TearDown() override {
    sheet_.reset();
    MutationsTestStore::TearDown();
  }

  AddFeedViewController& open(const QString& address, MastodonCommon* mastodon = nullptr) {
    sheet_ = std::make_unique<AddFeedViewController>(nullptr);
    sheet_->setMastodon(mastodon);
    sheet_->setNewLink(address);
    sheet_->show();
    return *sheet_;
  }

  bool waitForCandidates(int timeoutMs = 10000) {
    return waitUntil([this] { return !sheet_->candidateTitles().isEmpty(); }, timeoutMs);
  }

  bool waitForMessage(const QString& message) {
    return waitUntil([&] { return sheet_->messageText().endsWith(message); }, 10000);
  }

  static qsizetype feedCount(const QString& url) {
    return read<qsizetype>([&] {
      return static_cast<qsizetype>(fetchAll(Channel::entity(), QStringLiteral("url == %@"), {url}).size());
    });
  }

  LoopbackHttpServer server_;
  QByteArray feed_;
  std::unique_ptr<AddFeedViewController> sheet_;
};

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

TEST_F(AddFeedSheetTest, APageWithoutFeedLinksIsProbedAtItsCommonPath) {
  server_.setReply("/", {200, {{"Content-Type", "text/html"}}, "<html><body>Welcome</body></html>"});
  server_.setReply("/rss", {200, {{"Content-Type", "application/rss+xml"}}, feed_});
  open(server_.url("/").toString());
  ASSERT_TRUE(waitForCandidates());
  EXPECT_EQ(server_.requests("/rss").size(), 1);
}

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
  waitUntil([] { return false; }, 300);
  for (const LoopbackHttpRequest& request : other.requests("/private.xml"))
    EXPECT_FALSE(request.hasHeader("Authorization"));
  EXPECT_TRUE(sheet_->candidateTitles().isEmpty());
}

}  // namespace
}  // namespace tidewell
