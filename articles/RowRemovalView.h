#pragma once

#include "articles/RowRemovalAnimation.h"

#include <QPixmap>
#include <QVariantAnimation>
#include <QWidget>

#include <vector>

namespace tidewell {

// Pictures of the rows that just left the article list, moving out over the
// list's viewport while the rows that stay are already in their new places.
// It takes no input and goes away when its animation ends.
class RowRemovalView : public QWidget {
  Q_OBJECT
 public:
  struct Row {
    QRect rect;  // where the row was, in the viewport
    QPixmap picture;
  };

  RowRemovalView(std::vector<Row> rows, RowRemovalAnimation::Style style, QWidget* viewport,
                 int durationMilliseconds = RowRemovalAnimation::kDurationMilliseconds);

  // Runs the animation; the view deletes itself once it has ended.
  void start();
  // Ends the animation now, leaving the list as it is.
  void finish();
  double progress() const { return progress_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<Row> rows_;
  RowRemovalAnimation::Style style_;
  QVariantAnimation animation_;
  double progress_ = 0;
};

}  // namespace tidewell
