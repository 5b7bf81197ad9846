#pragma once

#include "articles/ArticleCellText.h"

#include <QCache>
#include <QColor>
#include <QDate>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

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
//
// Each cell drawn is kept as an image, keyed on everything it shows (the texts, the
// pictures, the read, starred and selected states, the size, the fonts, the colours
// and the appearance), so a list shown again is copied to the screen rather than
// laid out and drawn glyph by glyph. A cell whose any input changed has another key
// and is drawn anew; the images are bounded in bytes, the least recently shown going
// first.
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
  QString timeText(const Item& item) const;

  // The bytes the kept cell images may take; 0 keeps none and draws every cell.
  static constexpr qsizetype kCellCacheBytes = 32 << 20;
  void setCellCacheLimit(qsizetype bytes);

  // The row whose article is turning read: its unread dot fades and its time
  // moves aside, `progress` from 0 to 1. A row below 1 fades none.
  void setReadFade(int row, double progress) {
    fadeRow_ = row;
    fadeProgress_ = progress;
  }
  int readFadeRow() const { return fadeRow_; }

  // A font of the cells with what laying out its text needs.
  struct TextStyle {
    QFont font;
    QFontMetricsF metrics{QFont()};
    double ellipsisWidth = 0;
    // The smallest advance of the common narrow characters: no line holds more
    // characters than its width over this.
    double narrowest = 1;
    explicit TextStyle(const QFont& font = QFont());
  };

 private:
  // The fonts follow the view's font and the large-font setting; they are made once
  // per change, which also keeps their glyph caches alive between paints.
  struct Fonts {
    QFont base;
    QString key;  // the base font's, for the cells' keys
    bool large = false;
    TextStyle small, title, preview, group;
  };
  const Fonts& fonts(const QFont& base) const;
  // The feed's initial on a rounded tile, drawn once per look.
  QPixmap initialTile(const QSizeF& size, const QColor& fill, const QColor& ink, const QString& initial,
                      const QFont& base, double ratio) const;
  // What an article row shows, read from the article and its pictures.
  struct ArticleCell {
    bool separator = false;
    bool read = false;
    bool starred = false;
    ArticleCellText text;
    QString time;
    QString feedTitle;
    QPixmap icon;     // the feed's icon beside its name (poster and text rows)
    QPixmap poster;   // poster rows
    QPixmap picture;  // thumbnail rows: the thumbnail, else the feed's icon
    double readFade = 0;
  };
  ArticleCell articleCell(Item& item, bool separator) const;
  QByteArray articleKey(const QStyleOptionViewItem& option, const ArticleCell& cell) const;
  QByteArray groupKey(const QStyleOptionViewItem& option, const QString& name) const;
  void paintGroup(QPainter* painter, const QStyleOptionViewItem& option, const QString& name) const;
  void paintArticle(QPainter* painter, const QStyleOptionViewItem& option, const ArticleCell& cell) const;
  // Copies the cell's kept image, drawing and keeping it first when there is none;
  // draws straight onto the painter where an image could not stand in for it.
  void paintThroughCache(QPainter* painter, const QStyleOptionViewItem& option, QByteArray key,
                         const std::function<void(QPainter*)>& draw) const;

  const ListAppearance& appearance_;
  PictureSource pictures_;
  int fadeRow_ = 0;
  double fadeProgress_ = 0;
  mutable std::optional<Fonts> fonts_;
  // The article rows' height for the appearance and font it was worked out for.
  struct RowHeight {
    QFont font;
    int cellType = -1;
    double thumbnailSize = 0, contentHeight = 0;
    int height = 0;
  };
  mutable RowHeight rowHeight_;
  mutable QHash<QString, QPixmap> tiles_;
  // "Today", "Yesterday" and the other day names, worked out once a day.
  mutable QDate namedToday_;
  mutable qint64 todayStarts_ = 0, todayEnds_ = 0;  // today in ms since the epoch
  mutable QHash<QDate, QString> dayNames_;
  // The time texts of the articles shown today, by instant.
  static constexpr qsizetype kTimeTextsKept = 4096;
  mutable QHash<qint64, QString> timeTexts_;
  mutable QString timeFormat_;
  mutable QCache<QByteArray, QImage> cells_{kCellCacheBytes};
};

}  // namespace tidewell
