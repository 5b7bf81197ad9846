#include "cloud/CloudSync.h"
#include "mutations/MutationCloudServices.h"

#include <gtest/gtest.h>

namespace tidewell::test {
namespace {

// The launch fills the three seams the other layers leave for the cloud sync.
TEST(InstallCloudSyncTest, FillsTheLocalChangesTheRefreshAndTheApplicationActions) {
  const CloudSyncActions actions = installCloudSync();
  MutationCloudServices* services = MutationCloudServices::installed();
  ASSERT_TRUE(services);
  EXPECT_TRUE(services->makeCategoryUpload());
  EXPECT_TRUE(actions.checkCloudAccountStatus && actions.performQuickSync && actions.performQuickPost &&
              actions.runZonesDownload && actions.runChannelZoneDownload && actions.readArticleRecord &&
              actions.updateGroup && actions.deleteGroup);
  MutationCloudServices::install(nullptr);
}

}  // namespace
}  // namespace tidewell::test
