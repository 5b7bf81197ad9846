#pragma once

#include "articles/RowSwipe.h"

#include <QColor>
#include <QPixmap>
#include <QWidget>

namespace tidewell {

// The row being swiped: its picture slides sideways over the action it
// reveals, which shows at full strength once releasing would run it.
class RowSwipeView : public QWidget {
  Q_OBJECT
 public:
  RowSwipeView(const QPixmap& row, QWidget* parent);

  // `regular` colours the actions of the regular style; destructive ones are red.
  void setSlide(int offset, const RowSwipe::Action& action, const QColor& regular);
  int offset() const { return offset_; }
  const RowSwipe::Action& action() const { return action_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap row_;
  int offset_ = 0;
  RowSwipe::Action action_;
  QColor regular_;
};

}  // namespace tidewell
