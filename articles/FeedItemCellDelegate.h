#pragma once

#include <QColor>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <functional>

namespace tidewell {

class Item;

// How the article rows look at the moment: the list settings and the theme.
struct ListAppearance {
  int cellType = 0;  // 0 picture left, 1 picture right, 2 poster, 3 text with the feed icon
  double thumbnailSize = 64;
  double contentHeight = 45.3;  // preview lines × line height
  bool largeFont = false;
  double readAlpha = 0.5;
  bool dark = false;
  QColor background;
  QColor accent;

  // Heights of the rows; the poster and text rows add their title lines.
  int articleRowHeight() const;
  static constexpr int groupRowHeight = 26;
  int posterHeight() const;
  double lineHeight() const { return largeFont ? 16.5 : 15.1; }
};

// Paints the list's heading rows and its article rows in the four layouts.
// Everything from the feed is drawn as plain text.
class FeedItemCellDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  // The picture of a row: a thumbnail or poster when one is there, else the feed's
  // icon when `iconOnly`. A null pixmap draws nothing.
  using PictureSource = std::function<QPixmap(Item* item, bool iconOnly)>;

  FeedItemCellDelegate(const ListAppearance& appearance, PictureSource pictures, QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // The date and its " - Updated" note.
  static QString timeText(const Item& item);

 private:
  void paintGroup(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
  void paintArticle(QPainter* painter, const QStyleOptionViewItem& option, Item& item, bool separator) const;

  const ListAppearance& appearance_;
  PictureSource pictures_;
};

}  // namespace tidewell
