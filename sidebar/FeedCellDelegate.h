#pragma once

#include <QStyledItemDelegate>

#include <functional>

namespace tidewell {

// Draws a sidebar row: folders as small headings with their counter, sources
// with their icon, a one-line title elided at its end (right-to-left titles
// keep their own direction) and a rounded counter badge.
class FeedCellDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // How the counters look: "zen" digits alone (small or large), a rounded
  // "button" badge, or the theme's plain digits.
  enum class CounterStyle { zenSmall, zenLarge, button, plain };
  // The style for the stored "defaultUnreadCounterStyle" (1 and 3 zen, 2 button)
  // and, for any other value, for the colour theme: the light themes badge.
  static CounterStyle counterStyle(qint64 storedStyle, unsigned theme, bool dark);

  void setGrayscaleIcons(bool grayscale) { grayscale_ = grayscale; }
  void setCounterStyle(CounterStyle style) { counterStyle_ = style; }
  CounterStyle counterStyle() const { return counterStyle_; }
  // Asked for a feed row painted without an icon of its own.
  std::function<void(const QModelIndex& index)> iconMissing;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  QIcon iconOf(const QModelIndex& index) const;

  bool grayscale_ = false;
  CounterStyle counterStyle_ = CounterStyle::zenSmall;
};

}  // namespace tidewell
