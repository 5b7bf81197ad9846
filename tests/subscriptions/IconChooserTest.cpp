/*
 * Tests the feed icon chooser, starting with a size rule and then a sheet that gathers icon
 * candidates for one stored feed from a loopback server. The feed's website page links a 64-pixel
 * icon and a 300 by 100 banner. The server also answers a favicon and an SVG, and the feed's
 * stored icon points at the SVG. Once candidates load, applying one must write its URL to the
 * feed's icon through the service queue.
 */
#include "refresh/IconManager.h"
#include "subscriptions/FeedSettingsIconController.h"
#include "tests/mutations/MutationsTestStore.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestPictures.h"

#include <QBuffer>
#include <QImage>

namespace tidewell {
namespace {

using test::LoopbackHttpServer;
using test::waitUntil;

TEST(IconShapeTest, SmallAndBannerPicturesAreRefused) {
  const auto image = [](int width, int height) { return QImage(width, height, QImage::Format_ARGB32); };
  // 16 by 16 is accepted and 10 by 10 refused; at a height of 200, 280 wide passes and 300 wide
  // fails, so the limit lies between those widths.
  EXPECT_TRUE(FeedSettingsIconController::acceptsIcon(image(16, 16)));
  EXPECT_FALSE(FeedSettingsIconController::acceptsIcon(image(10, 10)));
  EXPECT_FALSE(FeedSettingsIconController::acceptsIcon(image(300, 200)));
  EXPECT_TRUE(FeedSettingsIconController::acceptsIcon(image(280, 200)));
}

class IconChooserTest : public test::MutationsTestStore {
 protected:
  void SetUp() override {
    MutationsTestStore::SetUp();
    // Calls the shared accessor so the manager exists before the chooser runs.
    MutationManager::shared();
    const QByteArray page =
        "<html><head>"
        "<link rel=\"icon\" href=\"/icon-64.png\">"
        "<link rel=\"icon\" href=\"/banner.png\">"
        "</head><body></body></html>";
    server_.setReply("/", {200, {{"Content-Type", "text/html"}}, page});
    server_.setReply("/icon-64.png", {200, {{"Content-Type", "image/png"}}, test::pngPicture(64, 64)});
    server_.setReply("/banner.png", {200, {{"Content-Type", "image/png"}}, test::pngPicture(300, 100)});
    server_.setReply("/favicon.ico", {200, {{"Content-Type", "image/png"}}, test::pngPicture(32, 32)});
    server_.setReply("/logo.svg", {200,
                                   {{"Content-Type", "image/svg+xml"}},
                                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\">"
                                   "<rect width=\"40\" height=\"40\" fill=\"teal\"/></svg>"});
    context().performAndWait([this] {
      Channel* feed = insertFeed(QStringLiteral("harbour"), insertFolder(QStringLiteral("News")));
      feed->setUrl(server_.url("/feed.xml").toString());
      feed->setWebsite(server_.url("/").toString());
      // A vector icon is offered when it is the feed's own.
      feed->setIcon(server_.url("/logo.svg").toString());
      save();
    });
    settleMainQueue();
  }

  LoopbackHttpServer server_;
};

TEST_F(IconChooserTest, UsableCandidatesAreListedAndTheClickedOneIsStored) {
  const auto found =
      CoreDataStackManager::shared().managedObjectContext()->fetch(FetchRequest(Channel::entity()));
  ASSERT_EQ(found.size(), 1u);
  FeedSettingsIconController chooser(nullptr);
  chooser.setChannel(qobject_cast<Channel*>(found.front()));
  chooser.show();
  // At least three candidates must arrive, and then a fixed 500 ms wait lets slower fetches finish
  // before the list is read.
  ASSERT_TRUE(waitUntil([&] { return chooser.icons().size() >= 3; }));
  waitUntil([] { return false; }, 500);
  QStringList paths;
  for (const auto& icon : chooser.icons()) paths << icon.url.path();
  EXPECT_TRUE(paths.contains("/icon-64.png"));
  // The banner is dropped by the size rule.
  EXPECT_FALSE(paths.contains("/banner.png"));
  EXPECT_TRUE(paths.contains("/logo.svg")) << paths.join(" ").toStdString();

  // Rows follow the order of icons(), so the index in paths is the row to apply.
  const int row = static_cast<int>(paths.indexOf("/icon-64.png"));
  chooser.applyIcon(row);
  // The icon change goes through the service queue; the stored icon is then polled for up to 10000
  // ms.
  SyncManager::shared().serviceQueue().waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(waitUntil(
      [this] {
        return read<QString>([] {
                 return qobject_cast<Channel*>(fetchAll(Channel::entity()).front())
                     ->icon()
                     .value_or(QString());
               }) == server_.url("/icon-64.png").toString();
      },
      10000));
}

}  // namespace
}  // namespace tidewell
