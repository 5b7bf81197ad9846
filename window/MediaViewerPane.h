#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

#include "platform/objectstore/ObjectID.h"

namespace tidewell {

class Item;

// The full-window picture viewer or video view: shows the pictures or videos of
// an article, or a given list of addresses. The window that shows it takes it
// away again when it asks to close.
class MediaViewerPane : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;

  // False when there is nothing to show. `ids` names the article of each of
  // `links` by position, when they come from several (a feed's slideshow).
  virtual bool showMedia(Item* item, const QList<QUrl>& links, const QString& selectedLink,
                         const QList<ObjectID>& ids) = 0;
  virtual Item* item() const = 0;
  // Stops playback before the view is left.
  virtual void stop() {}

 signals:
  // Escape, the Done button or the end of a message inside the viewer: back to
  // where the window came from.
  void closeRequested();
  // A picture's own article, asked for from the picture's menu.
  void openArticle(const ObjectID& id);
};

}  // namespace tidewell
