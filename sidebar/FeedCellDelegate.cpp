/*
 * Paints each sidebar row on top of the style's item background, laying the counter, the failure
 * mark, the icon and the elided title into one rectangle that shrinks from the trailing edge for
 * the first two and from the leading edge for the icon. Icons come from the feed's favicon, else a
 * smart-list theme icon, else a drawn feed icon, and a feed painted without a favicon is reported
 * through iconMissing. counterStyle maps the stored preference and theme to a CounterStyle, which
 * the owner hands in through setCounterStyle.
 */
#include "sidebar/FeedCellDelegate.h"

#include "platform/desktop/ThemeIcons.h"
#include "sidebar/SidebarModel.h"

#include "store/Channel.h"
#include "store/StoragePredicates.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

namespace tidewell {

namespace {

constexpr int iconSize = 16;
constexpr int padding = 6;
constexpr int errorMarkSize = 14;

// The feed icon until the feed's own arrives: the familiar orange square with
// a dot and two arcs, drawn so that it looks the same under every icon theme.
QIcon rssIcon() {
  // Drawn once, on the first call. Both arcs are centred on the dot at (9, 23): the rectangles
  // (-3, 11, 24, 24) and (-11, 3, 40, 40) give radii 12 and 20, and 90 * 16 spans a quarter turn
  // in Qt's sixteenths of a degree, starting at three o'clock.
  static const QIcon icon = [] {
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xf2, 0x8c, 0x28));
    painter.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(9, 23), 3, 3);
    painter.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(-3, 11, 24, 24), 0, 90 * 16);
    painter.drawArc(QRectF(-11, 3, 40, 40), 0, 90 * 16);
    return QIcon(picture);
  }();
  return icon;
}

QIcon smartListIcon(const QString& title) {
  // The smart list is picked by its guid; any value other than these two gets the starred icon.
  if (title == StorageCommon::latestZiviGuid)
    return ThemeIcons::named(QStringLiteral("view-calendar-day"),
                             ThemeIcons::named(QStringLiteral("x-office-calendar")));
  if (title == StorageCommon::unreadItemsGuid) return ThemeIcons::named(QStringLiteral("mail-unread"));
  return ThemeIcons::named(QStringLiteral("starred"), ThemeIcons::named(QStringLiteral("emblem-favorite")));
}

// The mark of a feed whose last download failed: the theme's warning sign, or an
// amber triangle with "!" where the theme has none.
QIcon errorMarkIcon() {
  static const QIcon fallback = [] {
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xe5, 0xa5, 0x0a));
    painter.drawPolygon(QPolygonF({QPointF(16, 2), QPointF(31, 29), QPointF(1, 29)}));
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(QRectF(14.5, 10, 3, 11), 1.5, 1.5);
    painter.drawEllipse(QPointF(16, 25), 1.8, 1.8);
    return QIcon(picture);
  }();
  // The drawn triangle is built once and passed as the fallback for the theme's warning icon.
  return ThemeIcons::named(QStringLiteral("dialog-warning"), fallback);
}

}  // namespace

FeedCellDelegate::CounterStyle FeedCellDelegate::counterStyle(qint64 storedStyle, unsigned theme, bool dark) {
  // Example: stored 0 with theme 2 gives button in light mode and plain in dark; theme 0 gives
  // button in both, and a theme such as 1 gives plain.
  if (storedStyle == 1) return CounterStyle::zenSmall;
  if (storedStyle == 3) return CounterStyle::zenLarge;
  if (storedStyle == 2) return CounterStyle::button;
  const bool followsDesktop = theme == 2 || theme == 5;
  return theme == 0 || (followsDesktop && !dark) ? CounterStyle::button : CounterStyle::plain;
}

QIcon FeedCellDelegate::iconOf(const QModelIndex& index) const {
  auto* feed = qobject_cast<Channel*>(index.data(SidebarModel::ObjectRole).value<QObject*>());
  // Rows whose object is not a Channel get a null icon, which paint leaves undrawn.
  if (!feed) return {};
  if (const std::optional<QImage> favicon = feed->favicon(); favicon && !favicon->isNull()) {
    QImage image = *favicon;
    // Grayscale applies only to favicons; drawn and theme icons keep their colours.
    if (grayscale_) image = image.convertToFormat(QImage::Format_Grayscale8);
    return QIcon(QPixmap::fromImage(image));
  }
  // A smart list's icon is keyed by its guid, or by its title when it has none.
  if (feed->isSmartList()) return smartListIcon(feed->guid().value_or(feed->title().value_or(QString())));
  // This runs on every paint of such a row, so the same index can be reported many times.
  if (iconMissing) iconMissing(index);
  return rssIcon();
}

QSize FeedCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // Example: a 13-pixel font height gives max(13, 16) + 8 = 24 pixels; the width follows the
  // option rectangle, or 120 while it has none.
  const int height = std::max(option.fontMetrics.height(), iconSize) + 8;
  Q_UNUSED(index);
  return {option.rect.width() > 0 ? option.rect.width() : 120, height};
}

void FeedCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  // The style paints background, selection and focus only: text and icon are cleared so they are
  // not drawn twice.
  QStyleOptionViewItem base = option;
  initStyleOption(&base, index);
  const QString title = base.text;
  base.text.clear();
  base.icon = QIcon();
  QStyle* style = base.widget ? base.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &base, painter, base.widget);

  const bool folder = index.data(SidebarModel::IsFolderRole).toBool();
  const bool selected = option.state & QStyle::State_Selected;
  const bool rightToLeft = option.direction == Qt::RightToLeft;
  const QPalette& palette = option.palette;
  QRect area = option.rect.adjusted(padding, 0, -padding, 0);
  // Font, pen and antialiasing change below; restore undoes them for the next row.
  painter->save();

  // The counter badge sits at the trailing edge.
  const QString counter = index.data(SidebarModel::CounterRole).toString();
  if (!counter.isEmpty()) {
    const bool badged = counterStyle_ == CounterStyle::button;
    QFont font = option.font;
    // Counters use 85% of the row font except in zenLarge; only the plain style keeps normal
    // weight.
    font.setPointSizeF(font.pointSizeF() * (counterStyle_ == CounterStyle::zenLarge ? 1.0 : 0.85));
    font.setWeight(counterStyle_ == CounterStyle::plain ? QFont::Normal : QFont::DemiBold);
    const QFontMetrics metrics(font);
    // A badge is at least its height + 2 wide, so short counters make a near-round pill: with a
    // 16-pixel font height and a 7-pixel "3", the badge is max(19, 20) = 20 wide and 18 high.
    const int width = badged ? std::max(metrics.horizontalAdvance(counter) + 12, metrics.height() + 4)
                             : metrics.horizontalAdvance(counter) + 2;
    const int height = metrics.height() + 2;
    QRect badge(0, area.center().y() - height / 2 + 1, width, height);
    // In right-to-left rows the trailing edge is the left one, so the badge and the mark below sit
    // at area.left() and the area is cut from that side.
    badge.moveLeft(rightToLeft ? area.left() : area.right() - width + 1);
    if (badged) {
      QColor fill = selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Mid);
      // Folder counters are laid out as badges but filled fully transparent, so only their digits
      // show.
      fill.setAlpha(folder ? 0 : (selected ? 70 : 110));
      painter->setRenderHint(QPainter::Antialiasing);
      QPainterPath path;
      path.addRoundedRect(badge, height / 2.0, height / 2.0);
      painter->fillPath(path, fill);
    }
    painter->setFont(font);
    QColor digits = selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
    // Without a badge the digits step back from the titles beside them.
    if (!badged && !selected) digits = palette.color(QPalette::PlaceholderText);
    painter->setPen(digits);
    painter->drawText(badge, Qt::AlignCenter, counter);
    if (rightToLeft)
      area.setLeft(badge.right() + padding);
    else
      area.setRight(badge.left() - padding);
  }

  // A failing feed's mark sits just before its counter, where it is seen without
  // hiding the title's start.
  if (!folder && !index.data(SidebarModel::ErrorRole).toString().isEmpty()) {
    QRect markRect(0, area.center().y() - errorMarkSize / 2 + 1, errorMarkSize, errorMarkSize);
    markRect.moveLeft(rightToLeft ? area.left() : area.right() - errorMarkSize + 1);
    errorMarkIcon().paint(painter, markRect);
    if (rightToLeft)
      area.setLeft(markRect.right() + padding);
    else
      area.setRight(markRect.left() - padding);
  }

  if (!folder) {
    const QIcon icon = iconOf(index);
    // The icon slot is reserved even when the icon is null, so feed titles line up.
    QRect iconRect(0, area.center().y() - iconSize / 2 + 1, iconSize, iconSize);
    iconRect.moveLeft(rightToLeft ? area.right() - iconSize + 1 : area.left());
    if (!icon.isNull()) icon.paint(painter, iconRect);
    if (rightToLeft)
      area.setRight(iconRect.left() - padding);
    else
      area.setLeft(iconRect.right() + padding);
  }

  QFont font = option.font;
  if (folder) {
    // Folder headings are smaller, demi-bold and, unless selected, in the placeholder colour.
    font.setPointSizeF(font.pointSizeF() * 0.9);
    font.setWeight(QFont::DemiBold);
  }
  painter->setFont(font);
  QColor text = selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
  if (folder && !selected) text = palette.color(QPalette::PlaceholderText);
  painter->setPen(text);
  // A negative width, possible in a very narrow row, is clamped to 0.
  const QString elided = QFontMetrics(font).elidedText(title, Qt::ElideRight, std::max(0, area.width()));
  // Titles start at the leading edge of the sidebar whatever their own
  // direction; the text layout orders right-to-left runs by itself.
  const Qt::Alignment edge = rightToLeft ? Qt::AlignRight : Qt::AlignLeft;
  painter->drawText(area, int(Qt::AlignVCenter | edge) | Qt::TextSingleLine, elided);
  painter->restore();
}

}  // namespace tidewell
