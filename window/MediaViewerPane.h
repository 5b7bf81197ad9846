#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

namespace tidewell {

class Item;

// The full-window picture viewer or video view: shows the pictures or videos of
// an article, or a given list of addresses.
class MediaViewerPane : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;

  // False when there is nothing to show.
  virtual bool showMedia(Item* item, const QList<QUrl>& links, const QString& selectedLink) = 0;
  virtual Item* item() const = 0;
  // Stops playback before the view is left.
  virtual void stop() {}
};

}  // namespace tidewell
