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
  client.setAnalyticsEnabled(true);
  UserDefaults::standard().setBool(false, QStringLiteral("defaultDisableAnalytics"));
  SettingsAdvancedViewController pane;
  QCheckBox* box = pane.form().analyticsCheck;
  EXPECT_TRUE(box->isChecked());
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
  SettingsAdvancedViewController::setWebDataRemover([&removals](std::function<void()> done) {
    ++removals;
    done();
  });
  QWidget window;
  auto* pane = new SettingsAdvancedViewController(&window);
  QSignalSpy deleted(pane, &SettingsAdvancedViewController::webViewCacheDeleted);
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
  EXPECT_TRUE(waitUntil([&] { return deleted.count() == 1; }));
  SettingsAdvancedViewController::setWebDataRemover({});
}

}  // namespace
}  // namespace tidewell::test
