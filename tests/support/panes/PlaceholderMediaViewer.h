#pragma once

#include "window/MediaViewerPane.h"

#include "platform/objectstore/ObjectID.h"

class QLabel;

namespace tidewell {

// The picture viewer or video view of tests that do not test the real ones:
// what would be shown, in words.
class PlaceholderMediaViewer : public MediaViewerPane {
  Q_OBJECT
 public:
  PlaceholderMediaViewer(const QString& kind, QWidget* parent = nullptr);

  bool showMedia(Item* item, const QList<QUrl>& links, const QString& selectedLink,
                 const QList<ObjectID>& ids) override;
  Item* item() const override;
  void stop() override { ++stops_; }
  // How often the window stopped the viewer's playback.
  int stops() const { return stops_; }

 private:
  QString kind_;
  QLabel* label_;
  ObjectID item_;
  int stops_ = 0;
};

}  // namespace tidewell
