#pragma once

#include <QCache>
#include <QImage>
#include <QScrollBar>

namespace tidewell {

// The article list's scroll bar. Opening a list changes its range, so it is painted
// with every list shown; the style fills its long groove and edges in bands that the
// raster engine hands to its thread pool, which costs more than the rows' cells. The
// images of its last few looks are kept, keyed on everything the style draws from,
// and copied when a look comes back. While the pointer is over it or a button is
// down it is painted as usual, as the style then draws from state of its own.
class ListScrollBar : public QScrollBar {
  Q_OBJECT
 public:
  explicit ListScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

  static constexpr int kKeptLooks = 8;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Whether the widgets under it are painted before it.
  void setOpaque(bool opaque);

  QCache<QByteArray, QImage> looks_{kKeptLooks};
};

}  // namespace tidewell
