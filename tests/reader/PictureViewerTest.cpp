#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QMessageBox>
#include <QPushButton>

#include "platform/objectstore/ManagedObjectContext.h"
#include "reader/ImagePageController.h"
#include "reader/ImagePlayController.h"
#include "reader/ImageViewController.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "store/Media.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/Wait.h"
#include "window/PictureLoader.h"

namespace tidewell {
namespace {

QByteArray pngOf(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

TEST(PictureLoaderTest, ThumbnailsAndPictureBombs) {
  EXPECT_EQ(PictureLoader::thumbnailSize(QSize(800, 600), 30), QSize(40, 30));
  EXPECT_EQ(PictureLoader::thumbnailSize(QSize(100, 7), 30), QSize(429, 30));

  QImage small(80, 60, QImage::Format_RGB32);
  small.fill(Qt::red);
  const auto thumbnail = PictureLoader::decode(pngOf(small), 30);
  ASSERT_TRUE(thumbnail);
  EXPECT_EQ(thumbnail->size(), QSize(40, 30));

  // A few kilobytes that would decode to more than the cap.
  QImage bomb(6000, 6000, QImage::Format_Mono);
  bomb.fill(0);
  EXPECT_FALSE(PictureLoader::decode(pngOf(bomb)));
  EXPECT_FALSE(PictureLoader::decode(QByteArray("not a picture")));
}

TEST(PictureViewerTest, AddressesResolveAgainstTheArticle) {
  const QString link = QStringLiteral("https://news.example/story/1");
  EXPECT_EQ(*ImageViewController::resolveAddress(QStringLiteral("/pics/a.jpg"), link),
            QUrl(QStringLiteral("https://news.example/pics/a.jpg")));
  EXPECT_EQ(*ImageViewController::resolveAddress(QStringLiteral("https://p.example/a&amp;b.jpg"), link),
            QUrl(QStringLiteral("https://p.example/a&b.jpg")));
  EXPECT_EQ(ImageViewController::resolveAddress(QStringLiteral("https://p.example/my pic.jpg"), link)
                ->toString(QUrl::FullyEncoded),
            QStringLiteral("https://p.example/my%20pic.jpg"));
  EXPECT_FALSE(ImageViewController::resolveAddress(QStringLiteral("javascript:alert(1)"), link));
  EXPECT_FALSE(ImageViewController::resolveAddress(QStringLiteral("file:///etc/passwd"), link));
  EXPECT_EQ(ImagePageController::startIndex({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("b")},
                                            QStringLiteral("b")),
            1);
  EXPECT_EQ(ImagePageController::startIndex({QStringLiteral("a")}, QStringLiteral("z")), 0);
}

TEST(PictureViewerTest, OpensAtTheClickedPictureAndPages) {
  test::LoopbackHttpServer server;
  QImage picture(40, 20, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  for (const char* path : {"/1.png", "/2.png", "/3.png"})
    server.setReply(QString::fromLatin1(path), {200, {}, pngOf(picture)});

  ManagedObjectContext& context = *CoreDataStackManager::shared().managedObjectContext();
  auto* channel = context.insertNewObject<Channel>(Channel::entity());
  channel->setGuid(QStringLiteral("pictures-feed"));
  auto* item = context.insertNewObject<Item>(Item::entity());
  item->setGuid(QStringLiteral("pictures-item"));
  item->setLink(server.url(QStringLiteral("/story")).toString());
  item->setItemChannel(channel);
  QString content;
  for (const char* path : {"/1.png", "/2.png", "/3.png", "/clip.mp4"})
    content += QStringLiteral("<p><img src=\"") + server.url(QString::fromLatin1(path)).toString() +
               QStringLiteral("\"></p>");
  item->setContent(content);

  ImagePageController viewer;
  viewer.resize(600, 400);
  viewer.show();
  viewer.showArticle(item, server.url(QStringLiteral("/2.png")).toString());
  EXPECT_EQ(viewer.pageCount(), 3);
  EXPECT_EQ(viewer.selectedIndex(), 1);
  auto* page = qobject_cast<ImageViewController*>(viewer.currentPage());
  ASSERT_TRUE(page);
  EXPECT_TRUE(test::waitUntil([&] { return page->showsPicture(); }));
  const auto buttons = viewer.findChildren<QPushButton*>();
  EXPECT_TRUE(std::all_of(buttons.begin(), buttons.end(), [](QPushButton* b) { return b->isEnabled(); }));
  viewer.navigateForward();
  EXPECT_EQ(viewer.selectedIndex(), 2);
  viewer.navigateForward();
  EXPECT_EQ(viewer.selectedIndex(), 2);

  // Timeline addresses start on the first page; a media file gets a player.
  viewer.showAddresses(
      {server.url(QStringLiteral("/clip.mp4")).toString(), server.url(QStringLiteral("/1.png")).toString()},
      {});
  EXPECT_EQ(viewer.selectedIndex(), 0);
  EXPECT_TRUE(qobject_cast<ImagePlayController*>(viewer.currentPage()));

  bool closed = false;
  QObject::connect(&viewer, &ImagePageController::closeRequested, [&] { closed = true; });
  viewer.showArticle(nullptr, QString());
  EXPECT_TRUE(test::waitUntil(
      [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
          if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) box->accept();
        return closed;
      },
      10000));
}

TEST(PictureViewerTest, APictureFitsThePageItsProportionsKept) {
  struct Case {
    QSize picture, page, shown;
  };
  const Case cases[] = {
      {{40, 20}, {600, 400}, {40, 20}},      // a small one keeps its size
      {{1600, 900}, {600, 400}, {600, 337}},  // wider than the page
      {{500, 2000}, {600, 400}, {100, 400}},  // taller than the page
      {{600, 400}, {600, 400}, {600, 400}},
  };
  for (const Case& entry : cases)
    EXPECT_EQ(ImageViewController::fittedSize(entry.picture, entry.page), entry.shown)
        << entry.picture.width() << "x" << entry.picture.height();

  test::LoopbackHttpServer server;
  QImage picture(1600, 900, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  server.setReply(QStringLiteral("/wide.png"), {200, {}, pngOf(picture)});
  ImageViewController page;
  page.resize(600, 400);
  page.show();
  page.setAddress(server.url(QStringLiteral("/wide.png")).toString());
  ASSERT_TRUE(test::waitUntil([&] { return page.showsPicture(); }));
  auto* label = qobject_cast<QLabel*>(page.widget());
  ASSERT_TRUE(label);
  const QSizeF shown = label->pixmap().deviceIndependentSize();
  EXPECT_LE(shown.width(), page.viewport()->width());
  EXPECT_LE(shown.height(), page.viewport()->height());
  EXPECT_NEAR(shown.width() / shown.height(), 16.0 / 9.0, 0.02);
  EXPECT_FALSE(page.horizontalScrollBar()->isVisible() || page.verticalScrollBar()->isVisible());
  // A larger page shows it larger again, up to its own size.
  page.resize(1000, 700);
  EXPECT_TRUE(test::waitUntil([&] { return label->pixmap().deviceIndependentSize().width() > shown.width(); }));
}

TEST(PictureViewerTest, AnArticlesVideosArePlayedAfterItsPicturesAndNeverFetchedAsPictures) {
  test::LoopbackHttpServer server;
  QImage poster(64, 36, QImage::Format_RGB32);
  poster.fill(Qt::darkRed);
  server.setReply(QStringLiteral("/poster.png"), {200, {}, pngOf(poster)});

  ManagedObjectContext& context = *CoreDataStackManager::shared().managedObjectContext();
  auto* channel = context.insertNewObject<Channel>(Channel::entity());
  channel->setGuid(QStringLiteral("video-feed"));
  auto* item = context.insertNewObject<Item>(Item::entity());
  item->setGuid(QStringLiteral("video-item"));
  item->setLink(server.url(QStringLiteral("/story")).toString());
  item->setItemChannel(channel);
  item->setPoster(server.url(QStringLiteral("/poster.png")).toString());
  const QString webm = server.url(QStringLiteral("/clip.webm")).toString();
  const QString stream = server.url(QStringLiteral("/stream?id=3")).toString();
  for (const auto& [url, type] : {std::pair{webm, QStringLiteral("video/webm")},
                                  std::pair{stream, QStringLiteral("video/mp4")}}) {
    auto* media = context.insertNewObject<Media>(Media::entity());
    media->setUrl(url);
    media->setType(type);
    media->setMediaItem(item);
  }

  ImagePageController viewer;
  viewer.resize(600, 400);
  viewer.show();
  viewer.showArticle(item, QString());
  // The pictures first, then the videos, in no order of their own: an article's media are a set.
  ASSERT_EQ(viewer.pageCount(), 3);
  EXPECT_EQ(viewer.pages().first(), server.url(QStringLiteral("/poster.png")).toString());
  EXPECT_TRUE(viewer.pages().contains(webm) && viewer.pages().contains(stream));
  auto* picture = qobject_cast<ImageViewController*>(viewer.currentPage());
  ASSERT_TRUE(picture);
  ASSERT_TRUE(test::waitUntil([&] { return picture->showsPicture(); }));
  // The strip shows a play symbol for each video: neither is downloaded as a picture.
  EXPECT_TRUE(server.requests(QStringLiteral("/clip.webm")).isEmpty());
  EXPECT_TRUE(server.requests(QStringLiteral("/stream")).isEmpty());

  // A click on the video's poster in the article names the video: its player page.
  viewer.showArticle(item, stream);
  EXPECT_EQ(viewer.selectedIndex(), viewer.pages().indexOf(stream));
  auto* player = qobject_cast<ImagePlayController*>(viewer.currentPage());
  ASSERT_TRUE(player);
  EXPECT_EQ(player->source(), QUrl(stream));
  viewer.setSelectedIndex(int(viewer.pages().indexOf(webm)));
  player = qobject_cast<ImagePlayController*>(viewer.currentPage());
  ASSERT_TRUE(player);
  EXPECT_EQ(player->source(), QUrl(webm));
}

}  // namespace
}  // namespace tidewell
