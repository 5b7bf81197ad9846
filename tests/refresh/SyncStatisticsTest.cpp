/*
 * Checks the plain-language summary that SyncStatistics::text builds for the Syncing tab, using a
 * background context seeded with four feeds and one zone record. Each feed's sync value stands for
 * one state: -1 is counted as new, 0 as changed and 1 as in step. One feed also carries an
 * unfinished change token. The text is built twice from the same data, first with sync on and then
 * with it off, and both results are checked for the lines that must appear and the words that must
 * not.
 */
#include "platform/objectstore/ManagedObjectContext.h"
#include "refresh/SyncStatistics.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Token.h"

#include <gtest/gtest.h>

namespace tidewell {
namespace {

// The Syncing tab's text speaks of what a user can act on, never of the sync's own
// bookkeeping (zones, tokens, legacy feeds).
TEST(SyncStatisticsTest, SaysWhatWaitsWhatArrivedAndWhenSyncIsOff) {
  std::unique_ptr<ManagedObjectContext> context = CoreDataStackManager::shared().newBackgroundContext();
  const QDateTime now = QDateTime::currentDateTime();
  // All inserts happen inside performAndWait so that the context's objects are touched only on its
  // own queue before the text is read.
  context->performAndWait([&] {
    const struct {
      const char* guid;
      qint64 sync;
    } feeds[] = {
        {"new-feed", -1}, {"changed-feed", 0}, {"synced-feed", 1}, {"https://example.org/feed.xml", 1}};
    for (const auto& row : feeds) {
      auto* feed = context->insertNewObject<Channel>(Channel::entity());
      feed->setGuid(QString::fromLatin1(row.guid));
      feed->setSync(row.sync);
      feed->setSystem(false);
    }
    // The address-like feed's own article download has not reached its end yet.
    auto* ownZone = static_cast<Channel*>(
        context
            ->fetch(FetchRequest(Channel::entity(),
                                 Predicate::fromFormat(QStringLiteral("guid == %@"),
                                                       {QStringLiteral("https://example.org/feed.xml")})))
            .front());
    // This change token's last field is false, and the text is expected to report that as exactly
    // one feed still downloading its articles.
    ownZone->setChangeToken(ChangeToken{QByteArray("t"), now, std::nullopt, false});
    auto* feedZone = context->insertNewObject<Token>(Token::entity());
    feedZone->setIdentifier(QStringLiteral("Channel Zone"));
    feedZone->setCreated(now.addDays(-3));
    feedZone->setModified(now.addSecs(-60));
    // The zone record is final and was modified 60 seconds before now, so the expected feeds line
    // begins with "Today, ".
    feedZone->setFinal(true);
  });

  // Passing the same now used for the records makes the "Today" wording independent of when the
  // test runs.
  SyncStatistics::State state;
  state.syncOn = true;
  state.now = now;
  QString text;
  context->performAndWait([&] { text = SyncStatistics::text(*context, state); });
  const struct {
    const char* says;
  } lines[] = {{"Last sync:           not yet"},
               {"Feeds:               4"},
               {"In step:             2"},
               {"Waiting to be sent:  1 new, 1 changed"},
               {"Still downloading:   the articles of 1 feed"},
               {"  Feeds:             Today, "},
               {"  Read marks, stars: none yet"}};
  for (const auto& line : lines)
    EXPECT_TRUE(text.contains(QString::fromUtf8(line.says))) << line.says << "\n" << text.toStdString();
  // None of these internal terms may appear in the text, even though the seeded data includes a
  // zone and a token.
  for (const char* word : {"Legacy", "token", "Token", "zone", "Zone", "Interim", "status not available"})
    EXPECT_FALSE(text.contains(QLatin1String(word))) << word << "\n" << text.toStdString();

  // The same context is reused with sync off; the text must then lead with "Sync is off." and drop
  // the pending counts.
  state.syncOn = false;
  context->performAndWait([&] { text = SyncStatistics::text(*context, state); });
  EXPECT_TRUE(text.startsWith(QStringLiteral("Sync is off."))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("Waiting to be sent"))) << text.toStdString();
}

}  // namespace
}  // namespace tidewell
