/*
 * Test fixture for the download step of a refresh. Each test gets a fresh StoreTestStack and
 * inserts feeds through its background context. It then runs SyncDownloadManagerOperation on an
 * OperationQueue and reads feeds and articles back through that same context, always inside
 * performAndWait. The fixture counts the context's saves and the manager's completions. Tests use
 * these counts to tell whether a run wrote anything and how many runs ended. SetUp resets the
 * shared Settings for every test, because they outlive a single test.
 */
#pragma once

#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/OperationQueue.h"
#include "platform/runtime/TestClock.h"
#include "refresh/SyncDownloadManagerOperation.h"
#include "store/Channel.h"
#include "store/Item.h"
#include "store/LogWriter.h"
#include "store/Media.h"
#include "store/Settings.h"
#include "tests/store/StoreTestStack.h"
#include "tests/support/Wait.h"

#include <QFile>
#include <QLocale>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace tidewell::test {

// What a test reads back of one stored article.
struct StoredArticle {
  QString guid;
  QString title;
  QString content;
  QDateTime date;
  // Set once an article's content has changed, and it keeps the article's first date. It is empty
  // for an article that has only been stored once.
  std::optional<QDateTime> previous;
  // The refresh tests expect -1 for articles that go straight into the lists and 3 for older ones
  // held back for the truncation step.
  qint64 sync = 0;
  std::optional<qint64> type;
  std::optional<QString> poster;
  // Sorted by articles(), so comparisons do not depend on the order the media come back in.
  QStringList mediaUrls;
};

// Input for addFeed. The guid is built as "feed-" + title, so feeds within one test need distinct
// titles.
struct NewFeed {
  QString title;
  QString url;
  std::optional<QString> type = QStringLiteral("rss");
  std::optional<QDateTime> date;
  std::optional<qint64> authentication;
  // After a successful download the refresh tests expect the feed's sync to read 0.
  qint64 sync = 1;
};

// A fresh store per test, feeds inserted through its background context, and the
// download step run over it as a refresh chain would run it.
class FeedDownloadFixture : public ::testing::Test {
 protected:
  // Set once, before any test of the suite runs, so it is already in place when the first store
  // stack is built.
  static void SetUpTestSuite() { qputenv("TIDEWELL_SECRETS_BACKEND", "memory"); }

  void SetUp() override {
    store_ = std::make_unique<StoreTestStack>();
    context_ = store_->stack->backgroundManagedObjectContext();
    // With a direct connection the counter runs on whichever thread saves the background context,
    // which is why saves_ is atomic.
    saveCounter_ = QObject::connect(context_, &ManagedObjectContext::didSave, context_, [this] { ++saves_; },
                                    Qt::DirectConnection);
    // Settings::shared() survives from test to test, so every value the tests rely on is reset
    // here. The 7-day removal periods are what the truncation test's article ages are measured
    // against.
    Settings& settings = Settings::shared();
    settings.setDefaultEnableLogging(true);
    settings.setSyncReadRemovalPeriod(7);
    settings.setSyncUnreadRemovalPeriod(7);
    settings.setDefaultDownloadTimeout(0);
    settings.setDefaultUseFeedIntervalData(false);
    settings.setDefaultLastDownloadDate(std::nullopt);
  }

  void TearDown() override {
    // Pending perform blocks of this test's context must not outlive its stack.
    if (store_) context_->performAndWait([] {});
    // Work that still holds the context may save after the test has gone.
    QObject::disconnect(saveCounter_);
  }

  ObjectID addFeed(const NewFeed& wanted) {
    ObjectID id;
    context_->performAndWait([&] {
      auto* channel = context_->insertNewObject<Channel>(Channel::entity());
      channel->setGuid(QStringLiteral("feed-") + wanted.title);
      channel->setTitle(wanted.title);
      channel->setUrl(wanted.url);
      channel->setType(wanted.type);
      channel->setSystem(false);
      channel->setDate(wanted.date);
      channel->setAuthentication(wanted.authentication);
      channel->setSync(wanted.sync);
      // save() must report nothing. The object ID is read only after the feed has been written.
      EXPECT_FALSE(context_->save());
      id = channel->objectID();
    });
    return id;
  }

  // Runs one download step and waits for its end.
  std::shared_ptr<SyncDownloadManagerOperation> startDownloads(Clock& clock = Clock::system()) {
    // Each call builds a new manager. Its completion block bumps managerEnds_, so a test can check
    // that exactly one completion ran per run.
    auto manager = std::make_shared<SyncDownloadManagerOperation>(clock);
    manager->setManagedObjectContext(store_->stack->backgroundContextReference(), store_->stack->networkTasks());
    manager->setCompletionBlock([this] { ++managerEnds_; });
    queue_.addOperation(manager);
    return manager;
  }

  // Its watchdog runs on a clock that stands still, so however slow the machine,
  // no download is cut off: every one ends by itself.
  bool runDownloads() {
    auto manager = startDownloads(stillClock_);
    // Returns false if waitUntil gave up before the manager finished.
    return waitUntil([&] { return manager->isFinished(); });
  }

  // The caller must name Result explicitly, as in onFeed<qint64>, because a lambda argument cannot
  // deduce it through std::function. An unknown ID returns a value-initialised Result.
  template <typename Result>
  Result onFeed(const ObjectID& id, const std::function<Result(Channel&)>& read) {
    Result result{};
    context_->performAndWait([&] {
      auto* feed = qobject_cast<Channel*>(context_->existingObject(id));
      if (feed) result = read(*feed);
    });
    return result;
  }

  std::vector<StoredArticle> articles(const ObjectID& feedID) {
    std::vector<StoredArticle> result;
    context_->performAndWait([&] {
      auto* feed = qobject_cast<Channel*>(context_->existingObject(feedID));
      if (!feed) return;
      // Only this feed's items, sorted by guid, so index 0 holds the lowest guid: "r-new" comes
      // before "r-old", and "j-1" before "j-2".
      FetchRequest request(Item::entity(), Predicate::fromFormat(QStringLiteral("item_channel == %@"),
                                                                 {QVariant::fromValue<KeyValueObject*>(feed)}),
                           {SortDescriptor(QStringLiteral("guid"))});
      for (ManagedObject* row : context_->fetch(request)) {
        auto* item = qobject_cast<Item*>(row);
        StoredArticle article{item->guid().value_or(QString()), item->title().value_or(QString()),
                              item->content().value_or(QString()), item->date().value_or(QDateTime()),
                              item->previous(), item->sync().value_or(0), item->type(), item->poster(), {}};
        for (Media* media : item->itemMedias()) article.mediaUrls << media->url().value_or(QString());
        article.mediaUrls.sort();
        result.push_back(article);
      }
    });
    return result;
  }

  // Returns an empty string when there is no log path or the file cannot be opened.
  static QString logText() {
    const std::optional<QString> path = LogWriter::shared().logFilePath();
    QFile file(path.value_or(QString()));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
  }

  // The C locale keeps day and month names in English whatever the system locale is. The time is
  // shifted to UTC first, so the fixed +0000 suffix is correct.
  static QString rfc822(const QDateTime& date) {
    return QLocale::c().toString(date.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")) +
           QStringLiteral(" +0000");
  }

  // Declared first, so it is destroyed last, after the queue and the operations on it that still
  // hold the background context reference.
  std::unique_ptr<StoreTestStack> store_;
  ManagedObjectContext* context_ = nullptr;
  TestClock stillClock_;  // outlives the queue and the runs on it
  OperationQueue queue_;
  std::atomic<int> saves_{0};
  QMetaObject::Connection saveCounter_;
  std::atomic<int> managerEnds_{0};
};

}  // namespace tidewell::test
