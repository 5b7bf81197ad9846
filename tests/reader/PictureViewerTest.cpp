#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>

#include "platform/objectstore/ManagedObjectContext.h"
#include "reader/ImagePageController.h"
#include "reader/ImagePlayController.h"
#include "reader/ImageViewController.h"
#include "store/Channel.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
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

}  // namespace
}  // namespace tidewell
