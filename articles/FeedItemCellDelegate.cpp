#include "articles/FeedItemCellDelegate.h"

#include "articles/ArticleCellText.h"
#include "articles/FeedItemsModel.h"

#include "store/Channel.h"
#include "store/Item.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

namespace tidewell {

namespace {

constexpr int margin = 10;
constexpr int markWidth = 14;  // the unread dot's column
constexpr double posterFactor = 2.2;

QColor mixed(const QColor& a, const QColor& b, double amount) {
  return QColor::fromRgbF(float(a.redF() * (1 - amount) + b.redF() * amount),
                          float(a.greenF() * (1 - amount) + b.greenF() * amount),
                          float(a.blueF() * (1 - amount) + b.blueF() * amount));
}

// Lays out plain text in at most `lines` lines of the width, eliding the last.
int drawWrapped(QPainter* painter, const QRectF& box, const QString& text, const QFont& font, int lines,
                Qt::Alignment alignment) {
  if (lines <= 0 || text.isEmpty() || box.width() <= 0) return 0;
  const QFontMetricsF metrics(font);
  // A few lines never need more than this; a 10,000-character title is cut before layout.
  constexpr qsizetype longestDrawn = 2000;
  QString flat = text.left(longestDrawn);
  flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
  QTextLayout layout(flat, font);
  QTextOption option(alignment);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  double y = 0;
  int drawn = 0;
  painter->setFont(font);
  while (drawn < lines) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(box.width());
    const bool last = drawn == lines - 1;
    const int start = line.textStart();
    if (last && start + line.textLength() < flat.size()) {
      const QString rest = metrics.elidedText(flat.mid(start), Qt::ElideRight, box.width());
      painter->drawText(QRectF(box.left(), box.top() + y, box.width(), metrics.height()), int(alignment),
                        rest);
    } else {
      painter->drawText(QRectF(box.left(), box.top() + y, box.width(), metrics.height()), int(alignment),
                        flat.mid(start, line.textLength()).trimmed());
    }
    y += metrics.lineSpacing();
    ++drawn;
  }
  layout.endLayout();
  return drawn;
}

void drawPicture(QPainter* painter, const QRectF& box, const QPixmap& pixmap) {
  if (pixmap.isNull() || box.isEmpty()) return;
  QPainterPath clip;
  clip.addRoundedRect(box, 5, 5);
  painter->save();
  painter->setClipPath(clip);
  const QSizeF source = pixmap.deviceIndependentSize();
  // Fill the box, cropping what does not fit.
  const double scale = std::max(box.width() / source.width(), box.height() / source.height());
  const QSizeF drawn = source * scale;
  const QRectF target(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2,
                      drawn.width(), drawn.height());
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->drawPixmap(target, pixmap, QRectF(QPointF(0, 0), pixmap.size()));
  painter->restore();
}

}  // namespace

int ListAppearance::posterHeight() const {
  return int(std::lround(thumbnailSize * posterFactor));
}

int ListAppearance::articleRowHeight() const {
  const QFontMetrics title(QApplication::font());
  const int titleLines = title.height() * 2 + 4;
  if (cellType < 2) return int(std::lround(thumbnailSize + 20));
  if (cellType == 2) return int(std::lround(posterHeight() + contentHeight + 20)) + titleLines;
  return int(std::lround(contentHeight + 30)) + title.height();
}

FeedItemCellDelegate::FeedItemCellDelegate(const ListAppearance& appearance, PictureSource pictures,
                                           QObject* parent)
    : QStyledItemDelegate(parent), appearance_(appearance), pictures_(std::move(pictures)) {}

QSize FeedItemCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const int width = option.rect.width() > 0 ? option.rect.width() : 300;
  if (index.data(FeedItemsModel::IsGroupRole).toBool()) return {width, ListAppearance::groupRowHeight};
  return {width, appearance_.articleRowHeight()};
}

QString FeedItemCellDelegate::timeText(const Item& item) {
  const auto date = item.date();
  if (!date) return {};
  const QDateTime local = date->toLocalTime();
  const QDate today = QDate::currentDate();
  QString day;
  if (local.date() == today)
    day = QStringLiteral("Today");
  else if (local.date() == today.addDays(-1))
    day = QStringLiteral("Yesterday");
  else
    day = QLocale().toString(local.date(), QLocale::ShortFormat);
  QString format = QLocale().timeFormat(QLocale::ShortFormat);
  format.remove(QLatin1String(":ss"));
  QString text = day + QStringLiteral(" at ") + QLocale().toString(local.time(), format);
  if (item.previous()) text += QStringLiteral(" - Updated");
  return text;
}

void FeedItemCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  painter->save();
  if (index.data(FeedItemsModel::IsGroupRole).toBool()) {
    paintGroup(painter, option, index);
  } else if (auto* item = qobject_cast<Item*>(index.data(FeedItemsModel::ItemRole).value<QObject*>())) {
    const QModelIndex next = index.sibling(index.row() + 1, 0);
    const bool separator = next.isValid() && !next.data(FeedItemsModel::IsGroupRole).toBool();
    paintArticle(painter, option, *item, separator);
  }
  painter->restore();
}

void FeedItemCellDelegate::paintGroup(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
  const QColor text = option.palette.color(QPalette::Text);
  painter->fillRect(option.rect, mixed(appearance_.background, text, appearance_.dark ? 0.10 : 0.05));
  QFont font = option.font;
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 0.9);
  painter->setFont(font);
  painter->setPen(mixed(appearance_.background, text, 0.65));
  const QRect box = option.rect.adjusted(margin + 4, 0, -margin, 0);
  painter->drawText(
      box, Qt::AlignVCenter | Qt::AlignLeft,
      QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, box.width()));
}

void FeedItemCellDelegate::paintArticle(QPainter* painter, const QStyleOptionViewItem& option, Item& item,
                                        bool separator) const {
  const bool selected = option.state & QStyle::State_Selected;
  const bool focused = option.state & QStyle::State_HasFocus || option.state & QStyle::State_Active;
  const QRect rect = option.rect;
  const QColor text = option.palette.color(QPalette::Text);
  if (selected) {
    const QColor highlight =
        option.palette.color(focused ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
    painter->fillRect(rect, focused ? highlight : mixed(appearance_.background, highlight, 0.35));
  }
  const QColor titleColor = selected && focused ? option.palette.color(QPalette::HighlightedText) : text;
  const QColor secondary = mixed(appearance_.background, titleColor, selected ? 0.8 : 0.62);
  const QColor tertiary = mixed(appearance_.background, titleColor, selected ? 0.7 : 0.5);
  const QColor accent = selected && focused ? titleColor : appearance_.accent;

  if (separator && !selected) {
    painter->setPen(mixed(appearance_.background, text, 0.12));
    painter->drawLine(rect.left() + margin + markWidth, rect.bottom(), rect.right() - margin, rect.bottom());
  }

  const bool read = item.read().has_value();
  const bool starred = item.starred().has_value();
  // Read rows fade, except while selected, where the text must stay legible.
  if (read && !starred && !selected) painter->setOpacity(appearance_.readAlpha);

  const ArticleCellText cell = ArticleCellText::forItem(item);
  const Qt::Alignment alignment = (cell.rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop;
  const int type = appearance_.cellType;
  const double thumbnail = appearance_.thumbnailSize;

  // The unread dot and the star sit in the narrow column on the left.
  const QRectF markColumn(rect.left() + 4, rect.top() + margin, markWidth, markWidth);
  if (!read) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(accent);
    painter->drawEllipse(QRectF(markColumn.center().x() - 4, markColumn.top() + 4, 8, 8));
    painter->setBrush(Qt::NoBrush);
  }

  QRectF content(rect.left() + margin + markWidth, rect.top() + margin, rect.width() - 2 * margin - markWidth,
                 rect.height() - 2 * margin);
  QRectF picture;
  if (type == 0) {
    picture = QRectF(content.left(), content.top(), thumbnail, thumbnail);
    content.setLeft(picture.right() + margin);
  } else if (type == 1) {
    picture = QRectF(content.right() - thumbnail, content.top(), thumbnail, thumbnail);
    content.setRight(picture.left() - margin);
  }

  QFont small = option.font;
  small.setPointSizeF(small.pointSizeF() * 0.85);
  QFont titleFont = option.font;
  titleFont.setBold(true);
  if (appearance_.largeFont) titleFont.setPointSizeF(titleFont.pointSizeF() * 1.1);
  QFont previewFont = option.font;
  if (appearance_.largeFont) previewFont.setPointSizeF(previewFont.pointSizeF() * 1.1);
  const QFontMetricsF smallMetrics(small), titleMetrics(titleFont), previewMetrics(previewFont);

  // The feed's name and the time on the first line.
  double y = content.top();
  const QString time = timeText(item);
  const QString star = starred ? QStringLiteral("★ ") : QString();
  const double timeWidth = smallMetrics.horizontalAdvance(star + time) + 2;
  QRectF firstLine(content.left(), y, content.width(), smallMetrics.height());
  if (type >= 2) {
    const QPixmap icon = pictures_(&item, true);
    if (!icon.isNull()) {
      drawPicture(painter, QRectF(firstLine.left(), firstLine.top(), firstLine.height(), firstLine.height()),
                  icon);
      firstLine.setLeft(firstLine.left() + firstLine.height() + 5);
    }
  }
  painter->setFont(small);
  painter->setPen(tertiary);
  const Channel* feed = item.itemChannel();
  const QString feedTitle = feed ? feed->title().value_or(QString()) : QString();
  painter->drawText(
      QRectF(firstLine.left(), firstLine.top(), firstLine.width() - timeWidth - 6, firstLine.height()),
      Qt::AlignLeft | Qt::AlignVCenter,
      smallMetrics.elidedText(feedTitle, Qt::ElideRight, firstLine.width() - timeWidth - 6));
  painter->setPen(accent);
  painter->drawText(firstLine, Qt::AlignRight | Qt::AlignVCenter,
                    smallMetrics.elidedText(star + time, Qt::ElideRight, firstLine.width()));
  y += smallMetrics.height() + 2;

  painter->setPen(titleColor);
  const int titleLines =
      drawWrapped(painter, QRectF(content.left(), y, content.width(), titleMetrics.lineSpacing() * 2),
                  cell.title, titleFont, type == 2 ? 2 : (cell.preview.isEmpty() ? 3 : 2), alignment);
  y += titleMetrics.lineSpacing() * std::max(1, titleLines) + 2;

  bool posterShown = false;
  if (type == 2) {
    const QPixmap poster = pictures_(&item, false);
    posterShown = !poster.isNull();
    if (posterShown) {
      const QRectF box(content.left(), y, content.width(), appearance_.posterHeight());
      drawPicture(painter, box, poster);
      y = box.bottom() + 6;
    }
  }

  if (!cell.preview.isEmpty()) {
    const int space = int((content.bottom() - y) / previewMetrics.lineSpacing());
    int lines = std::min(space, int(std::lround(appearance_.contentHeight / appearance_.lineHeight())));
    // Without its poster a poster row gives the room to the text.
    if (type == 2 && !posterShown) lines = space;
    painter->setPen(secondary);
    drawWrapped(painter, QRectF(content.left(), y, content.width(), content.bottom() - y), cell.preview,
                previewFont, lines, alignment);
  }

  if (type < 2) {
    QPixmap pixmap = pictures_(&item, false);
    if (pixmap.isNull()) pixmap = pictures_(&item, true);
    if (!pixmap.isNull()) {
      drawPicture(painter, picture, pixmap);
    } else {
      // No picture and no icon: the feed's initial on a quiet tile.
      QPainterPath tile;
      tile.addRoundedRect(picture, 5, 5);
      painter->setRenderHint(QPainter::Antialiasing);
      painter->fillPath(tile, mixed(appearance_.background, accent, 0.18));
      QFont initialFont = option.font;
      initialFont.setBold(true);
      initialFont.setPixelSize(int(picture.height() * 0.42));
      painter->setFont(initialFont);
      painter->setPen(mixed(appearance_.background, accent, 0.75));
      painter->drawText(picture, Qt::AlignCenter, feedTitle.left(1).toUpper());
    }
  }
}

}  // namespace tidewell
