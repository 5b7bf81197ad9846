/*
 * Tests base sync-operation behaviour. Operations refused at start (store switching or cancelled
 * early) finish without running and still release their dependants. Cancelling finishes at once,
 * and a later finish is ignored. The tests also check how errors become log entries, including
 * detailed and oversized ones, and that a quota error stops the refresh, service and token queues'
 * pending work. Logging goes to a temporary documents folder set in SetUp. The shared manager's
 * switching flag is reset in TearDown.
 */
#include "platform/clouddb/CloudError.h"
#include "platform/objectstore/StoreError.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/OperationQueue.h"
#include "refresh/SyncManager.h"
#include "store/LogWriter.h"
#include "store/Settings.h"
#include "tests/refresh/SyncTestOperations.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QFile>

#include <gtest/gtest.h>

namespace tidewell {
namespace {

using test::Gate;
using test::ProbeOperation;

// Returns the log file's text, or an empty string when there is no log URL or the file cannot be
// opened.
QString logText() {
  const auto url = StorageCommon::logFileURL();
  if (!url) return {};
  QFile file(url->toLocalFile());
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

class SyncOperationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Points the documents folder at a fresh temporary one, so the log read here starts empty for
    // each test.
    qputenv("TIDEWELL_DOCUMENTS_DIR", test::makeTempFolder(QStringLiteral("documents")).toUtf8());
    Settings::shared().setDefaultEnableLogging(true);
  }
  void TearDown() override {
    Settings::shared().setDefaultEnableLogging(false);
    // The shared manager outlives the test, so switching must not stay on for later tests.
    SyncManager::shared().setSwitching(false);
  }
  OperationQueue queue;
};

TEST_F(SyncOperationTest, RefusedStartsFinishWithoutWorkAndReleaseDependants) {
  for (const bool switching : {false, true}) {
    SCOPED_TRACE(switching ? "store switching" : "cancelled before start");
    auto refused = std::make_shared<ProbeOperation>();
    auto dependant = std::make_shared<ProbeOperation>();
    dependant->addDependency(refused);
    // Refusal comes from the shared manager's switching flag or, in the other pass, from
    // cancelling before the operation is queued.
    SyncManager::shared().setSwitching(switching);
    if (!switching) refused->cancel();
    queue.addOperation(refused);
    refused->waitUntilFinished();
    // Switching is reset before the dependant is queued, so the dependant is not refused too.
    SyncManager::shared().setSwitching(false);
    queue.addOperation(dependant);
    dependant->waitUntilFinished();
    EXPECT_FALSE(refused->ran);
    EXPECT_TRUE(dependant->ran);
  }
}

TEST_F(SyncOperationTest, CancelFinishesAtOnceAndTheLateFinishOfItsWorkDoesNothing) {
  Gate workStarted;
  // The body opens the gate but never finishes, so the operation stays executing until cancelled.
  auto operation = std::make_shared<ProbeOperation>([&](ProbeOperation&) { workStarted.open(); });
  int completions = 0;
  operation->setCompletionBlock([&] { ++completions; });
  queue.addOperation(operation);
  workStarted.wait();

  operation->cancel();
  ASSERT_TRUE(operation->isFinished());
  // A finish after cancellation must not run the completion again or reach the log.
  operation->finish(Error(QStringLiteral("Test"), 1, QStringLiteral("late failure after cancel")));

  EXPECT_TRUE(operation->isFinished());
  EXPECT_FALSE(operation->isExecuting());
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(logText().contains(QStringLiteral("late failure after cancel")));
}

TEST_F(SyncOperationTest, ErrorsAreLoggedWithTheirDetails) {
  Error detailed(StoreError::domain(), 1560, QStringLiteral("Multiple validation errors occurred."));
  detailed.underlyingErrors = {Error(StoreError::domain(), 1570, QStringLiteral("title is missing")),
                               Error(StoreError::domain(), 1570, QStringLiteral("guid is missing"))};
  // A 20,000-character body entry, used to check how long log entries are cut.
  Error huge(QStringLiteral("Test"), 7, QStringLiteral("huge"), {{QStringLiteral("body"), QString(20000, u'x')}});

  struct Case {
    const char* name;
    Error error;
    QStringList expected;
  } cases[] = {
      {"plain", Error(QStringLiteral("Test"), 1, QStringLiteral("plain failure")),
       {QStringLiteral("Operation error: plain failure")}},
      {"detailed store errors", detailed,
       {QStringLiteral("Operation error: Multiple validation errors occurred."),
        QStringLiteral("NSDetailedErrors:\n1.\ttitle is missing\n2.\tguid is missing\n")}},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    EXPECT_EQ(SyncOperation::errorLogEntries(item.error), item.expected);
  }
  const QStringList hugeEntries = SyncOperation::errorLogEntries(huge);
  ASSERT_EQ(hugeEntries.size(), 2);
  // The 20,000-character detail is cut so the second entry is exactly 12,345 characters long.
  EXPECT_EQ(hugeEntries[1].size(), 12345);

  auto failing = std::make_shared<ProbeOperation>([](ProbeOperation& self) {
    self.finish(Error(QStringLiteral("Test"), 2, QStringLiteral("written to the log")));
  });
  queue.addOperation(failing);
  failing->waitUntilFinished();
  EXPECT_TRUE(logText().contains(QStringLiteral("Operation error: written to the log")));
}

TEST_F(SyncOperationTest, QuotaExceededStopsTheRefreshServiceAndTokenWork) {
  Settings::shared().setDefaultEnableLogging(false);
  SyncManager& manager = SyncManager::shared();
  std::atomic<int> posted{0};
  const auto token = NotificationCenter::defaultCenter().addObserver(SyncManager::quotaExceededNotification, {},
                                                                     [&](const Notification&) { ++posted; });
  std::vector<std::shared_ptr<ProbeOperation>> pending;
  // Each queue is suspended with one probe waiting, so the probes are still pending when the quota
  // error arrives.
  for (OperationQueue* target : {&manager.syncQueue(), &manager.serviceQueue(), &manager.tokenQueue()}) {
    target->setSuspended(true);
    pending.push_back(std::make_shared<ProbeOperation>());
    target->addOperation(pending.back());
  }

  auto failing = std::make_shared<ProbeOperation>(
      [](ProbeOperation& self) { self.finish(Error::from(CloudError(CloudError::QuotaExceeded))); });
  queue.addOperation(failing);
  failing->waitUntilFinished();
  // Once resumed, each pending probe finishes without running: the quota error cancelled it.
  for (OperationQueue* target : {&manager.syncQueue(), &manager.serviceQueue(), &manager.tokenQueue()})
    target->setSuspended(false);
  for (const auto& operation : pending) {
    operation->waitUntilFinished();
    EXPECT_FALSE(operation->ran);
  }
  // One failing operation posts the quota notification exactly once.
  EXPECT_EQ(posted, 1);
  NotificationCenter::defaultCenter().removeObserver(token);
}

}  // namespace
}  // namespace tidewell
