#pragma once

#include <QCache>
#include <QImage>
#include <QListWidget>
#include <QMutex>
#include <QUrl>

namespace tidewell {

// The thumbnail strip under the picture viewer: one small picture per page,
// a play symbol for media files; a click selects that page.
class PictureScrubber : public QListWidget {
  Q_OBJECT

 public:
  static constexpr int kThumbnailHeight = 30;

  explicit PictureScrubber(QWidget* parent = nullptr);

  // `players` marks the pages that play a file: they show a play symbol and are never downloaded.
  void setPictures(const QList<QUrl>& pictures, const QList<bool>& players = {});
  void selectPage(int index);

  // The thumbnails of the process, shared by every strip.
  static QCache<QUrl, QImage>& cache();
  static QMutex& cacheMutex();

 signals:
  void pageChosen(int index);

 private:
  void showThumbnail(int row, const QUrl& url, const QImage& image);

  QList<QUrl> pictures_;
};

}  // namespace tidewell
