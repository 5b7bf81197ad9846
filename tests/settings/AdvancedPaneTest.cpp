/*
 * Drives the Advanced settings pane through its controls and checks their effects. The analytics
 * checkbox must flip both a stored default and the shared DiagnosticsClient. Removing web data
 * must wait for a confirmation box, and its outcome is reported through the webViewCacheDeleted
 * signal. Tests replace the real remover through a static hook and reset it at the end so later
 * tests get the default.
 */
#include "platform/defaults/UserDefaults.h"
#include "platform/diagnostics/DiagnosticsClient.h"
#include "settings/SettingsAdvancedViewController.h"
#include "tests/support/Wait.h"
#include "ui_SettingsAdvancedViewController.h"

#include <QMessageBox>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tidewell::test {
namespace {

TEST(AdvancedPaneTest, TheOptOutSwitchesTheUsageEventsOffAndOn) {
  DiagnosticsClient& client = DiagnosticsClient::shared();
  // The client and the default are both set to "enabled" first, so the box starts checked and the
  // first click is an opt-out.
  client.setAnalyticsEnabled(true);
  UserDefaults::standard().setBool(false, QStringLiteral("defaultDisableAnalytics"));
  SettingsAdvancedViewController pane;
  QCheckBox* box = pane.form().analyticsCheck;
  EXPECT_TRUE(box->isChecked());
  // Unchecking must store the opt-out, turn the client off and still record "metricsDisabled"; an
  // event tracked afterwards must not be recorded.
  box->click();
  EXPECT_TRUE(UserDefaults::standard().boolForKey(QStringLiteral("defaultDisableAnalytics")));
  EXPECT_FALSE(client.isAnalyticsEnabled());
  EXPECT_TRUE(client.recordedEvents().contains(QStringLiteral("metricsDisabled")));
  client.trackEvent(QStringLiteral("after opting out"));
  EXPECT_FALSE(client.recordedEvents().contains(QStringLiteral("after opting out")));
  box->click();
  EXPECT_TRUE(client.isAnalyticsEnabled());
  EXPECT_TRUE(client.recordedEvents().contains(QStringLiteral("metricsEnabled")));
}

TEST(AdvancedPaneTest, WebDataIsRemovedOnlyAfterTheUserAgrees) {
  int removals = 0;
  // The injected remover counts its calls and reports success by passing no failure text to done.
  SettingsAdvancedViewController::setWebDataRemover(
      [&removals](std::function<void(std::optional<QString> failure)> done) {
        ++removals;
        done(std::nullopt);
      });
  QWidget window;
  // The pane is parented to a window so the confirmation box can be found among the window's
  // children.
  auto* pane = new SettingsAdvancedViewController(&window);
  QSignalSpy deleted(pane, &SettingsAdvancedViewController::webViewCacheDeleted);
  // Cancel is answered first, then Delete Cache; a final count of one proves that cancelling
  // removes nothing.
  for (const QString& answer : {QStringLiteral("Cancel"), QStringLiteral("Delete Cache")}) {
    pane->deleteWebViewCache();
    QMessageBox* question = nullptr;
    for (QMessageBox* box : window.findChildren<QMessageBox*>())
      if (box->isVisible()) question = box;
    ASSERT_NE(question, nullptr);
    for (QAbstractButton* button : question->buttons())
      if (button->text() == answer) button->click();
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(removals, 1);
  // The signal is waited for rather than read at once, since it may arrive after the click
  // returns.
  EXPECT_TRUE(waitUntil([&] { return deleted.count() == 1; }));
  // The signal's first argument is true when removal succeeded.
  EXPECT_TRUE(deleted.at(0).at(0).toBool());
  SettingsAdvancedViewController::setWebDataRemover({});
}

// Covers two failure cases: a remover that reports an error, and no remover at all. Each must emit
// false and show an alert whose informative text gives the reason.
TEST(AdvancedPaneTest, AFailedRemovalIsReportedAsAFailureWithWhatWentWrong) {
  QWidget window;
  auto* pane = new SettingsAdvancedViewController(&window);
  QSignalSpy deleted(pane, &SettingsAdvancedViewController::webViewCacheDeleted);
  struct Case {
    const char* name;
    SettingsAdvancedViewController::WebDataRemover remover;
    QString reason;
  };
  const Case cases[] = {
      {"the browser refuses",
       [](std::function<void(std::optional<QString> failure)> done) {
         done(QStringLiteral("The profile is in use"));
       },
       QStringLiteral("The profile is in use")},
      {"no browser installed", {}, QStringLiteral("The in-app browser is not installed.")},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    SettingsAdvancedViewController::setWebDataRemover(each.remover);
    // Remembering the count lets each case wait for its own emission, since the spy accumulates
    // across cases.
    const qsizetype before = deleted.count();
    pane->deleteWebViewCache();
    QMessageBox* question = nullptr;
    for (QMessageBox* box : window.findChildren<QMessageBox*>())
      if (box->isVisible()) question = box;
    ASSERT_NE(question, nullptr);
    for (QAbstractButton* button : question->buttons())
      if (button->text() == QStringLiteral("Delete Cache")) button->click();
    ASSERT_TRUE(waitUntil([&] { return deleted.count() == before + 1; }));
    EXPECT_FALSE(deleted.last().at(0).toBool());
    QMessageBox* alert = nullptr;
    for (QMessageBox* box : window.findChildren<QMessageBox*>())
      if (box->isVisible() && box->text() == QStringLiteral("The cache could not be deleted")) alert = box;
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->informativeText(), each.reason);
    // Closing the alert hides it, so the next case's search for a visible box finds only the new
    // question.
    alert->close();
  }
  SettingsAdvancedViewController::setWebDataRemover({});
}

}  // namespace
}  // namespace tidewell::test
