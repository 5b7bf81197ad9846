/*
 * Shows a horizontal strip of thumbnails for a list of picture addresses and reports the row the
 * user picks through pageChosen. setPictures rebuilds the rows, taking each thumbnail from a
 * process-wide cache or, failing that, from an asynchronous PictureLoader request whose result
 * lands in showThumbnail. selectPage moves the selection without reporting it back. The cache and
 * its mutex are function-local statics shared by every strip.
 */
#include "reader/PictureScrubber.h"

#include <QIcon>
#include <QPainter>
#include <QStyle>

#include "store/ArticlePresentation.h"
#include "window/PictureLoader.h"

namespace tidewell {

PictureScrubber::PictureScrubber(QWidget* parent) : QListWidget(parent) {
  setViewMode(QListView::IconMode);
  setFlow(QListView::LeftToRight);
  setWrapping(false);
  setMovement(QListView::Static);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Icons may be three times as wide as they are high, 90 by 30, and the strip is fixed at 58
  // pixels high.
  setIconSize(QSize(kThumbnailHeight * 3, kThumbnailHeight));
  setFixedHeight(kThumbnailHeight + 28);
  setSelectionMode(QAbstractItemView::SingleSelection);
  connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
    // clear() reports row -1, which is not a page, so it is not passed on.
    if (row >= 0) emit pageChosen(row);
  });
}

QCache<QUrl, QImage>& PictureScrubber::cache() {
  // Each insert has the default cost of 1, so the cache holds at most 2000 thumbnails and evicts
  // beyond that.
  static QCache<QUrl, QImage> thumbnails(2000);
  return thumbnails;
}

QMutex& PictureScrubber::cacheMutex() {
  static QMutex mutex;
  return mutex;
}

void PictureScrubber::setPictures(const QList<QUrl>& pictures, const QList<bool>& players) {
  pictures_ = pictures;
  // Blocking signals keeps clearing and refilling the list from emitting pageChosen.
  const QSignalBlocker blocker(this);
  clear();
  for (int row = 0; row < pictures.size(); ++row) {
    const QUrl url = pictures.at(row);
    auto* entry = new QListWidgetItem(this);
    entry->setSizeHint(QSize(kThumbnailHeight * 3 + 6, kThumbnailHeight + 6));
    // players.value returns false past its end, so a short or empty list marks no page beyond its
    // length.
    if (players.value(row) || StorageCommon::isMediaFileURL(url.toString())) {
      entry->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
      continue;
    }
    {
      QMutexLocker lock(&cacheMutex());
      if (const QImage* cached = cache().object(url)) {
        entry->setIcon(QIcon(QPixmap::fromImage(*cached)));
        continue;
      }
    }
    // The row and address are captured so that showThumbnail can tell whether the strip still
    // shows this picture when the image arrives.
    PictureLoader::load(
        url, this,
        [this, row, url](const std::optional<QImage>& image) {
          if (image) showThumbnail(row, url, *image);
        },
        kThumbnailHeight);
  }
}

void PictureScrubber::showThumbnail(int row, const QUrl& url, const QImage& image) {
  {
    QMutexLocker lock(&cacheMutex());
    // The cache takes ownership of the new copy.
    cache().insert(url, new QImage(image));
  }
  // The strip may show other pictures by now.
  if (row < pictures_.size() && pictures_.at(row) == url && item(row))
    item(row)->setIcon(QIcon(QPixmap::fromImage(image)));
}

void PictureScrubber::selectPage(int index) {
  // An index outside the rows is ignored. The blocker keeps this programmatic selection from
  // coming back as pageChosen.
  if (index < 0 || index >= count()) return;
  const QSignalBlocker blocker(this);
  setCurrentRow(index);
  scrollToItem(item(index));
}

}  // namespace tidewell
