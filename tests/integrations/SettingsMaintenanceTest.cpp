// The settings' maintenance buttons as the program wires them: emptying the
// search index empties the program's real index file.
#include "app/wiring/InstallSubsystems.h"
#include "integrations/SpotlightIndex.h"
#include "platform/searchindex/SearchableIndex.h"
#include "settings/SettingsGeneralViewController.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <QMessageBox>

#include <gtest/gtest.h>

namespace tidewell::test {
namespace {

// Points the app group folder at a temporary one, so the index written and emptied here is not the
// user's.
TEST(SettingsMaintenanceTest, DeletingTheSearchIndexEmptiesTheProgramsIndex) {
  qputenv("TIDEWELL_APP_GROUP_DIR", makeTempFolder(QStringLiteral("group")).toUtf8());
  // Wires the maintenance actions as the program does; without this the pane's delete has nothing
  // to act on.
  installSettingsMaintenance();
  SearchableIndex& index = *SpotlightIndex::shared();
  SearchableItem article;
  article.uniqueIdentifier = QStringLiteral("item-1");
  article.domainIdentifier = QStringLiteral("feed-a");
  article.attributeSet.identifier = article.uniqueIdentifier;
  article.attributeSet.title = QStringLiteral("Harbour park approved");
  std::optional<Error> written;
  index.indexSearchableItems({article}, [&written](const std::optional<Error>& error) { written = error; });
  // The item must be indexed without an error before the delete is tested.
  ASSERT_FALSE(written);
  ASSERT_GE(index.count(), 1);

  SettingsGeneralViewController pane;
  std::optional<bool> succeeded;
  QObject::connect(&pane, &SettingsGeneralViewController::spotlightIndexDeleted,
                   [&succeeded](bool outcome) { succeeded = outcome; });
  // The outcome comes back through the spotlightIndexDeleted signal, so the test waits until it
  // has fired.
  pane.deleteSpotlightIndex();
  ASSERT_TRUE(waitUntil([&succeeded] { return succeeded.has_value(); }));
  EXPECT_TRUE(*succeeded);
  EXPECT_EQ(index.count(), 0);
  // A failure alert would be a child of the pane, so none of them may carry the failure text.
  for (QMessageBox* alert : pane.findChildren<QMessageBox*>())
    EXPECT_NE(alert->text(), QStringLiteral("The search index entries could not be deleted"));
}

}  // namespace
}  // namespace tidewell::test
