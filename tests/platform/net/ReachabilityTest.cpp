#include "platform/net/Reachability.h"

#include <gtest/gtest.h>

#include <QThread>

namespace tidewell {
namespace {

// Without a network-state service (as on build machines) everything counts as
// connected; with one, the test machine is online. Either way the answer must
// come from any thread without waiting on the main loop.
TEST(ReachabilityTest, AnswersFromAnyThread) {
  Reachability& reachability = Reachability::shared();
  bool connectedOnWorker = false;
  std::unique_ptr<QThread> worker(
      QThread::create([&] { connectedOnWorker = Reachability::shared().isConnected(); }));
  worker->start();
  ASSERT_TRUE(worker->wait(5000));
  EXPECT_EQ(connectedOnWorker, reachability.isConnected());
  EXPECT_TRUE(reachability.isConnected());
}

}  // namespace
}  // namespace tidewell
