#pragma once

#include <QStyledItemDelegate>

namespace tidewell {

// Draws a sidebar row: folders as small headings with their counter, sources
// with their icon, a one-line title elided at its end (right-to-left titles
// keep their own direction) and a rounded counter badge.
class FeedCellDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void setGrayscaleIcons(bool grayscale) { grayscale_ = grayscale; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  QIcon iconOf(const QModelIndex& index) const;

  bool grayscale_ = false;
};

}  // namespace tidewell
