#pragma once

#include "app/AppDelegate.h"
#include "app/PlaceholderMainWindow.h"
#include "platform/runtime/TestClock.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>

namespace tidewell::test {

// The main window the tests install: the placeholder, counting the refreshes
// the tray asks of it.
class TestMainWindow : public PlaceholderMainWindow {
 public:
  int manualSyncs = 0;
  int outlineRefreshes = 0;
  void manualSync() override {
    ++manualSyncs;
    PlaceholderMainWindow::manualSync();
  }
  void refreshOutline() override { ++outlineRefreshes; }
};

// What the cloud and widget hooks were asked, in order.
struct CloudRecord {
  QStringList calls;
  void add(const QString& call) { calls.append(call); }
};

// The application, launched once per test process the way the program
// launches it: a run marker of a crashed run in place, an empty store, refresh
// on start, every delay on a test clock. The launch's own progress is recorded
// as it goes, so tests of other behaviour may move the clock afterwards.
class LaunchedShell {
 public:
  static LaunchedShell& instance();

  TestClock clock;
  TestMainWindow* host = nullptr;
  CloudRecord cloud;
  QStringList importedFeeds;
  int terminations = 0;

  QStringList stepsAfterLaunch;
  QStringList stepsOneMillisecondBeforeRecount;
  QStringList stepsAfterRecount;
  QStringList stepsOneMillisecondBeforeRefresh;
  QStringList stepsAfterRefresh;
  QStringList eventsAfterLaunch;
  QString heldBeforeWindow;
  QStringList feedAddressesAfterLaunch;
  bool crashWindowShownAtLaunch = false;
  bool welcomeShownAtLaunch = false;
  std::optional<QString> latestWhatsNewAfterLaunch;
  bool whatsNewShownAtLaunch = false;

 private:
  LaunchedShell();
  void launch();
};

// Every step of `expected` occurs in `steps`, in that order.
bool inOrder(const QStringList& steps, const QStringList& expected);

}  // namespace tidewell::test
