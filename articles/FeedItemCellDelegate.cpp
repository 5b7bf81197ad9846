#include "articles/FeedItemCellDelegate.h"

#include "articles/ArticleCellText.h"
#include "articles/FeedItemsModel.h"

#include "store/Channel.h"
#include "store/Item.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLocale>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

namespace tidewell {

namespace {

constexpr int margin = 10;
constexpr int markWidth = 14;  // the unread dot's column
constexpr double kReadFadeTimeShift = 8;
constexpr double posterFactor = 2.2;
// Wide enough for any line the cells lay out, within what text layout can measure.
constexpr double unboundedWidth = 1e6;

QColor mixed(const QColor& a, const QColor& b, double amount) {
  return QColor::fromRgbF(float(a.redF() * (1 - amount) + b.redF() * amount),
                          float(a.greenF() * (1 - amount) + b.greenF() * amount),
                          float(a.blueF() * (1 - amount) + b.blueF() * amount));
}

using TextStyle = FeedItemCellDelegate::TextStyle;

// Lays out plain text in at most `lines` lines of the width, eliding the last when
// text is left over. Lines are drawn as laid out, so each is shaped once.
int drawWrapped(QPainter* painter, const QRectF& box, const QString& text, const TextStyle& style, int lines,
                Qt::Alignment alignment) {
  if (lines <= 0 || text.isEmpty() || box.width() <= 0) return 0;
  // Only what the lines can hold is shaped: no line holds more characters than fit
  // at the narrowest advance, so a 10,000-character summary is cut first.
  const qsizetype perLine = qsizetype(std::ceil(box.width() / style.narrowest)) + 1;
  const qsizetype longest = std::min<qsizetype>(perLine * (lines + 1), 4000);
  const bool cut = text.size() > longest;
  QString flat = cut ? text.left(longest) : text;
  flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
  qsizetype leading = 0;
  while (leading < flat.size() && flat.at(leading).isSpace()) ++leading;
  if (leading) flat.remove(0, leading);
  if (flat.isEmpty()) return 0;

  QTextLayout layout(flat, style.font);
  // Keeps the glyphs shaped for the line breaks for drawing; otherwise they are let
  // go at the end of the layout and shaped again.
  layout.setCacheEnabled(true);
  QTextOption option(alignment);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  const bool right = alignment & Qt::AlignRight;
  std::vector<QTextLine> shown;
  std::optional<QString> elided;
  // A left-aligned last line that does not hold the rest: drawn up to here, then "…".
  std::optional<QTextLine> clipped;
  double clippedWidth = 0;
  while (int(shown.size()) < lines) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(box.width());
    line.setPosition(QPointF(0, double(shown.size()) * style.metrics.lineSpacing()));
    const qsizetype end = line.textStart() + line.textLength();
    if (int(shown.size()) == lines - 1 && (cut || end < flat.size())) {
      // The last line is cut at the character, as far as it reaches. Left-aligned,
      // it takes the rest of the text, already shaped, and is drawn only up to the
      // ellipsis; otherwise the rest is elided on its own.
      const double room = box.width() - style.ellipsisWidth;
      if (!right && room > 0) {
        line.setLineWidth(unboundedWidth);
        int cursor = line.xToCursor(room, QTextLine::CursorBetweenCharacters);
        while (cursor > line.textStart() && line.cursorToX(cursor) > room) --cursor;
        clippedWidth = line.cursorToX(cursor);
        clipped = line;
      } else {
        elided =
            style.metrics.elidedText(flat.mid(line.textStart(), perLine + 1), Qt::ElideRight, box.width());
      }
      break;
    }
    shown.push_back(line);
  }
  layout.endLayout();
  for (const QTextLine& line : shown) line.draw(painter, box.topLeft());
  if (clipped) {
    const double top = box.top() + clipped->y();
    painter->save();
    painter->setClipRect(QRectF(box.left(), top, clippedWidth, style.metrics.lineSpacing()),
                         Qt::IntersectClip);
    clipped->draw(painter, box.topLeft());
    painter->restore();
    painter->setFont(style.font);
    painter->drawText(QPointF(box.left() + clippedWidth, top + clipped->ascent()), QString(QChar(0x2026)));
    return lines;
  }
  if (elided) {
    painter->setFont(style.font);
    const QRectF last(box.left(), box.top() + double(shown.size()) * style.metrics.lineSpacing(), box.width(),
                      style.metrics.height());
    painter->drawText(last, int(alignment) | Qt::TextSingleLine, *elided);
  }
  return int(shown.size()) + (elided ? 1 : 0);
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

FeedItemCellDelegate::TextStyle::TextStyle(const QFont& font) : font(font), metrics(font) {
  ellipsisWidth = metrics.horizontalAdvance(QChar(0x2026));
  narrowest = metrics.averageCharWidth();
  for (const QChar narrow : QStringLiteral(" .,;:'!|ijlI"))
    narrowest = std::min(narrowest, metrics.horizontalAdvance(narrow));
  narrowest = std::max(narrowest, 1.0);
}

FeedItemCellDelegate::FeedItemCellDelegate(const ListAppearance& appearance, PictureSource pictures,
                                           QObject* parent)
    : QStyledItemDelegate(parent), appearance_(appearance), pictures_(std::move(pictures)) {}

const FeedItemCellDelegate::Fonts& FeedItemCellDelegate::fonts(const QFont& base) const {
  if (fonts_ && fonts_->base == base && fonts_->large == appearance_.largeFont) return *fonts_;
  QFont small = base;
  small.setPointSizeF(small.pointSizeF() * 0.85);
  QFont title = base;
  title.setBold(true);
  QFont preview = base;
  if (appearance_.largeFont) {
    title.setPointSizeF(title.pointSizeF() * 1.1);
    preview.setPointSizeF(preview.pointSizeF() * 1.1);
  }
  QFont group = base;
  group.setBold(true);
  group.setPointSizeF(group.pointSizeF() * 0.9);
  fonts_.emplace(Fonts{base, base.key(), appearance_.largeFont, TextStyle(small), TextStyle(title),
                       TextStyle(preview), TextStyle(group)});
  return *fonts_;
}

QPixmap FeedItemCellDelegate::initialTile(const QSizeF& size, const QColor& fill, const QColor& ink,
                                          const QString& initial, const QFont& base, double ratio) const {
  // Rounding and filling the tile each paint is slow (the rasterizer hands a path
  // this size to its threads); a list shows few feeds' initials in few colours.
  const QString key = QStringLiteral("%1x%2@%3 %4 %5 %6 %7")
                          .arg(size.width())
                          .arg(size.height())
                          .arg(ratio)
                          .arg(fill.rgba())
                          .arg(ink.rgba())
                          .arg(base.key(), initial);
  if (const auto found = tiles_.constFind(key); found != tiles_.cend()) return *found;
  QPixmap tile((size * ratio).toSize());
  tile.setDevicePixelRatio(ratio);
  tile.fill(Qt::transparent);
  {
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(QPointF(0, 0), size);
    QPainterPath path;
    path.addRoundedRect(box, 5, 5);
    painter.fillPath(path, fill);
    QFont font = base;
    font.setBold(true);
    font.setPixelSize(std::max(1, int(size.height() * 0.42)));
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(box, Qt::AlignCenter, initial);
  }
  if (tiles_.size() >= 256) tiles_.clear();
  tiles_.insert(key, tile);
  return tile;
}

QSize FeedItemCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const int width = option.rect.width() > 0 ? option.rect.width() : 300;
  if (index.data(FeedItemsModel::IsGroupRole).toBool()) return {width, ListAppearance::groupRowHeight};
  // Asked for every row of a long list: worked out again only when what it rests on changes.
  const QFont font = QApplication::font();
  RowHeight& cached = rowHeight_;
  if (cached.cellType != appearance_.cellType || cached.thumbnailSize != appearance_.thumbnailSize ||
      cached.contentHeight != appearance_.contentHeight || cached.font != font) {
    cached = {font, appearance_.cellType, appearance_.thumbnailSize, appearance_.contentHeight,
              appearance_.articleRowHeight()};
  }
  return {width, cached.height};
}

QString FeedItemCellDelegate::timeText(const Item& item) const {
  const auto date = item.date();
  if (!date) return {};
  // Which day today is comes from the local time once a day, not for every row.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  if (now < todayStarts_ || now >= todayEnds_) {
    namedToday_ = QDate::currentDate();
    todayStarts_ = namedToday_.startOfDay().toMSecsSinceEpoch();
    todayEnds_ = namedToday_.addDays(1).startOfDay().toMSecsSinceEpoch();
    dayNames_.clear();
    timeTexts_.clear();
    timeFormat_ = QLocale().timeFormat(QLocale::ShortFormat);
    timeFormat_.remove(QLatin1String(":ss"));
  }
  // Each article's time is put in words once a day: converting it to local time and
  // formatting it costs more than the rest of the row's values.
  const qint64 instant = date->toMSecsSinceEpoch();
  auto named = timeTexts_.constFind(instant);
  if (named == timeTexts_.cend()) {
    const QDateTime local = date->toLocalTime();
    const QDate day = local.date();
    auto name = dayNames_.constFind(day);
    if (name == dayNames_.cend()) {
      QString text;
      if (day == namedToday_)
        text = QStringLiteral("Today");
      else if (day == namedToday_.addDays(-1))
        text = QStringLiteral("Yesterday");
      else
        text = QLocale().toString(day, QLocale::ShortFormat);
      name = dayNames_.insert(day, text + QStringLiteral(" at "));
    }
    if (timeTexts_.size() >= kTimeTextsKept) timeTexts_.clear();
    named = timeTexts_.insert(instant, *name + QLocale().toString(local.time(), timeFormat_));
  }
  if (item.previous()) return *named + QStringLiteral(" - Updated");
  return *named;
}

void FeedItemCellDelegate::setCellCacheLimit(qsizetype bytes) {
  cells_.setMaxCost(bytes);
}

void FeedItemCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  if (index.data(FeedItemsModel::IsGroupRole).toBool()) {
    const QString name = index.data(Qt::DisplayRole).toString();
    paintThroughCache(painter, option, groupKey(option, name),
                      [&](QPainter* target) { paintGroup(target, option, name); });
  } else if (auto* item = qobject_cast<Item*>(index.data(FeedItemsModel::ItemRole).value<QObject*>())) {
    const QModelIndex next = index.sibling(index.row() + 1, 0);
    const bool separator = next.isValid() && !next.data(FeedItemsModel::IsGroupRole).toBool();
    ArticleCell cell = articleCell(*item, separator);
    if (index.row() == fadeRow_ && fadeRow_ > 0 && !cell.read) {
      // A moment of the fade is drawn once: it is not worth keeping.
      cell.readFade = fadeProgress_;
      paintArticle(painter, option, cell);
    } else {
      paintThroughCache(painter, option, articleKey(option, cell),
                        [&](QPainter* target) { paintArticle(target, option, cell); });
    }
  } else if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) {
    // A row without its article shows the list's background, which the view may leave
    // to its rows.
    const QWidget* viewport = view->viewport();
    painter->fillRect(option.rect, viewport->palette().brush(viewport->backgroundRole()));
  }
}

void FeedItemCellDelegate::paintThroughCache(QPainter* painter, const QStyleOptionViewItem& option,
                                             QByteArray key,
                                             const std::function<void(QPainter*)>& draw) const {
  // An image stands in for the cell where copying it gives the very pixels drawing
  // would: onto a 32-bit screen image, at whole device pixels, over the view's own
  // plain background, which the image is filled with first (the view fills it under
  // the rows, or leaves it to them).
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  QPaintEngine* engine = painter->paintEngine();
  QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
  const QImage* screen =
      device && device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
  const QWidget* viewport = view ? view->viewport() : nullptr;
  const QBrush background = viewport ? viewport->palette().brush(viewport->backgroundRole()) : QBrush();
  const QTransform transform = painter->deviceTransform();
  const double ratio = screen ? screen->devicePixelRatio() : 1.0;
  const QPointF corner = transform.map(QPointF(option.rect.topLeft()));
  const bool usable =
      cells_.maxCost() > 0 && screen && engine->type() == QPaintEngine::Raster && viewport &&
      background.style() == Qt::SolidPattern && background.isOpaque() &&
      (screen->format() == QImage::Format_RGB32 || screen->format() == QImage::Format_ARGB32_Premultiplied) &&
      ratio == std::round(ratio) && painter->device()->devicePixelRatio() == ratio &&
      transform.type() <= QTransform::TxScale && transform.m11() == ratio && transform.m22() == ratio &&
      corner.x() == std::round(corner.x()) && corner.y() == std::round(corner.y()) &&
      painter->opacity() == 1.0 && painter->compositionMode() == QPainter::CompositionMode_SourceOver &&
      !option.rect.isEmpty();
  if (!usable) {
    painter->save();
    // A view that fills its background only around the rows leaves it to them.
    if (viewport && !viewport->autoFillBackground()) painter->fillRect(option.rect, background);
    draw(painter);
    painter->restore();
    return;
  }
  // And what the painter brings: its direction and hints.
  const qint64 target[] = {qint64(std::lround(ratio * 1000)), qint64(background.color().rgba64()),
                           qint64(painter->layoutDirection()), qint64(painter->renderHints())};
  key.append(reinterpret_cast<const char*>(target), sizeof target);
  if (const QImage* kept = cells_.object(key)) {
    painter->drawImage(option.rect.topLeft(), *kept);
    return;
  }
  // Opaque, the image is copied to the screen rather than blended onto it.
  auto image = std::make_unique<QImage>(option.rect.size() * ratio, QImage::Format_RGB32);
  image->setDevicePixelRatio(ratio);
  // Fonts sized in points take their pixels from the device's resolution: the image
  // has the resolution of the device the cell is painted on.
  const QPaintDevice* shown = painter->device();
  image->setDotsPerMeterX(qRound(shown->logicalDpiX() / 0.0254));
  image->setDotsPerMeterY(qRound(shown->logicalDpiY() / 0.0254));
  image->fill(background.color());
  {
    QPainter cell(image.get());
    cell.setFont(painter->font());
    cell.setPen(painter->pen());
    cell.setBrush(painter->brush());
    cell.setRenderHints(painter->renderHints());
    cell.setLayoutDirection(painter->layoutDirection());
    cell.translate(-QPointF(option.rect.topLeft()));
    draw(&cell);
  }
  painter->drawImage(option.rect.topLeft(), *image);
  const qsizetype bytes = image->sizeInBytes();
  cells_.insert(key, image.release(), bytes);
}

namespace {

// A key of the values a cell draws, as their bytes; texts carry their length, so no
// text can pass for another field.
class CellKey {
 public:
  explicit CellKey(char kind) {
    key_.reserve(1024);
    key_.append(kind);
  }
  CellKey& number(qint64 value) {
    key_.append(reinterpret_cast<const char*>(&value), sizeof value);
    return *this;
  }
  CellKey& real(double value) {
    key_.append(reinterpret_cast<const char*>(&value), sizeof value);
    return *this;
  }
  CellKey& text(const QString& text) {
    number(text.size());
    key_.append(reinterpret_cast<const char*>(text.constData()), text.size() * qsizetype(sizeof(QChar)));
    return *this;
  }
  CellKey& colour(const QColor& colour) { return number(qint64(colour.rgba64())); }
  CellKey& picture(const QPixmap& pixmap) { return number(pixmap.isNull() ? 0 : pixmap.cacheKey()); }
  QByteArray take() { return std::move(key_); }

 private:
  QByteArray key_;
};

}  // namespace

QByteArray FeedItemCellDelegate::groupKey(const QStyleOptionViewItem& option, const QString& name) const {
  return CellKey('g')
      .number(option.rect.width())
      .number(option.rect.height())
      .text(fonts(option.font).key)
      .colour(option.palette.color(QPalette::Text))
      .colour(appearance_.background)
      .number(appearance_.dark)
      .text(name)
      .take();
}

QByteArray FeedItemCellDelegate::articleKey(const QStyleOptionViewItem& option,
                                            const ArticleCell& cell) const {
  const bool selected = option.state & QStyle::State_Selected;
  const bool focused = option.state & QStyle::State_HasFocus || option.state & QStyle::State_Active;
  CellKey key('a');
  key.number(option.rect.width())
      .number(option.rect.height())
      .text(fonts(option.font).key)
      .number(selected)
      .number(focused)
      .colour(option.palette.color(QPalette::Text))
      .colour(option.palette.color(QPalette::Active, QPalette::Highlight))
      .colour(option.palette.color(QPalette::Inactive, QPalette::Highlight))
      .colour(option.palette.color(QPalette::HighlightedText))
      .number(appearance_.cellType)
      .real(appearance_.thumbnailSize)
      .real(appearance_.contentHeight)
      .number(appearance_.largeFont)
      .real(appearance_.readAlpha)
      .number(appearance_.dark)
      .colour(appearance_.background)
      .colour(appearance_.accent)
      .number(cell.separator)
      .number(cell.read)
      .number(cell.starred)
      .number(cell.text.rightToLeft)
      .text(cell.text.title)
      .text(cell.text.preview)
      .text(cell.time)
      .text(cell.feedTitle)
      .picture(cell.icon)
      .picture(cell.poster)
      .picture(cell.picture);
  return key.take();
}

void FeedItemCellDelegate::paintGroup(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QString& name) const {
  const QColor text = option.palette.color(QPalette::Text);
  painter->fillRect(option.rect, mixed(appearance_.background, text, appearance_.dark ? 0.10 : 0.05));
  const TextStyle& style = fonts(option.font).group;
  painter->setPen(mixed(appearance_.background, text, 0.65));
  const QRectF box = QRectF(option.rect).adjusted(margin + 4, 0, -margin, 0);
  const double top = box.top() + (box.height() - style.metrics.height()) / 2;
  drawWrapped(painter, QRectF(box.left(), top, box.width(), style.metrics.height()), name, style, 1,
              Qt::AlignLeft | Qt::AlignTop);
}

FeedItemCellDelegate::ArticleCell FeedItemCellDelegate::articleCell(Item& item, bool separator) const {
  ArticleCell cell;
  cell.separator = separator;
  cell.read = item.read().has_value();
  cell.starred = item.starred().has_value();
  cell.text = ArticleCellText::forItem(item);
  cell.time = timeText(item);
  const Channel* feed = item.itemChannel();
  cell.feedTitle = feed ? feed->title().value_or(QString()) : QString();
  const int type = appearance_.cellType;
  if (type >= 2) cell.icon = pictures_(&item, true);
  if (type == 2) cell.poster = pictures_(&item, false);
  if (type < 2) {
    cell.picture = pictures_(&item, false);
    if (cell.picture.isNull()) cell.picture = pictures_(&item, true);
  }
  return cell;
}

void FeedItemCellDelegate::paintArticle(QPainter* painter, const QStyleOptionViewItem& option,
                                        const ArticleCell& cell) const {
  const bool selected = option.state & QStyle::State_Selected;
  const bool focused = option.state & QStyle::State_HasFocus || option.state & QStyle::State_Active;
  const QRect rect = option.rect;
  const QColor text = option.palette.color(QPalette::Text);
  const QColor highlight =
      option.palette.color(focused ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
  if (selected) painter->fillRect(rect, focused ? highlight : mixed(appearance_.background, highlight, 0.35));
  // What the row's own colours are mixed over: the highlight of a selected row in a
  // focused list, the list's background otherwise.
  const QColor ground = selected && focused ? highlight : appearance_.background;
  const QColor titleColor = selected && focused ? option.palette.color(QPalette::HighlightedText) : text;
  const QColor secondary = mixed(appearance_.background, titleColor, selected ? 0.8 : 0.62);
  const QColor tertiary = mixed(appearance_.background, titleColor, selected ? 0.7 : 0.5);
  const QColor accent = selected && focused ? titleColor : appearance_.accent;

  if (cell.separator && !selected) {
    painter->setPen(mixed(appearance_.background, text, 0.12));
    painter->drawLine(rect.left() + margin + markWidth, rect.bottom(), rect.right() - margin, rect.bottom());
  }

  const bool read = cell.read;
  const bool starred = cell.starred;
  // Read rows fade, except while selected, where the text must stay legible.
  if (read && !starred && !selected) painter->setOpacity(appearance_.readAlpha);

  const Qt::Alignment alignment = (cell.text.rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop;
  const int type = appearance_.cellType;
  const double thumbnail = appearance_.thumbnailSize;

  // The unread dot and the star sit in the narrow column on the left.
  const QRectF markColumn(rect.left() + 4, rect.top() + margin, markWidth, markWidth);
  if (!read) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    QColor dot = accent;
    dot.setAlphaF(dot.alphaF() * (1 - cell.readFade));
    painter->setBrush(dot);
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

  const Fonts& styles = fonts(option.font);
  const QFontMetricsF& smallMetrics = styles.small.metrics;
  const QFontMetricsF& titleMetrics = styles.title.metrics;
  const QFontMetricsF& previewMetrics = styles.preview.metrics;

  // The feed's name and the time on the first line.
  double y = content.top();
  const QString star = starred ? QStringLiteral("★ ") : QString();
  const double timeWidth = smallMetrics.horizontalAdvance(star + cell.time) + 2;
  QRectF firstLine(content.left(), y, content.width(), smallMetrics.height());
  if (type >= 2 && !cell.icon.isNull()) {
    drawPicture(painter, QRectF(firstLine.left(), firstLine.top(), firstLine.height(), firstLine.height()),
                cell.icon);
    firstLine.setLeft(firstLine.left() + firstLine.height() + 5);
  }
  painter->setPen(tertiary);
  drawWrapped(
      painter,
      QRectF(firstLine.left(), firstLine.top(), firstLine.width() - timeWidth - 6, firstLine.height()),
      cell.feedTitle, styles.small, 1, Qt::AlignLeft | Qt::AlignTop);
  painter->setPen(accent);
  // The time steps aside as the dot fades, except beside a picture on the right.
  const double timeShift = type == 1 ? 0 : kReadFadeTimeShift * cell.readFade;
  drawWrapped(painter, firstLine.translated(timeShift, 0), star + cell.time, styles.small, 1,
              Qt::AlignRight | Qt::AlignTop);
  y += smallMetrics.height() + 2;

  painter->setPen(titleColor);
  const int titleLines = drawWrapped(
      painter, QRectF(content.left(), y, content.width(), titleMetrics.lineSpacing() * 2), cell.text.title,
      styles.title, type == 2 ? 2 : (cell.text.preview.isEmpty() ? 3 : 2), alignment);
  y += titleMetrics.lineSpacing() * std::max(1, titleLines) + 2;

  bool posterShown = false;
  if (type == 2) {
    posterShown = !cell.poster.isNull();
    if (posterShown) {
      const QRectF box(content.left(), y, content.width(), appearance_.posterHeight());
      drawPicture(painter, box, cell.poster);
      y = box.bottom() + 6;
    }
  }

  if (!cell.text.preview.isEmpty()) {
    const int space = int((content.bottom() - y) / previewMetrics.lineSpacing());
    int lines = std::min(space, int(std::lround(appearance_.contentHeight / appearance_.lineHeight())));
    // Without its poster a poster row gives the room to the text.
    if (type == 2 && !posterShown) lines = space;
    painter->setPen(secondary);
    drawWrapped(painter, QRectF(content.left(), y, content.width(), content.bottom() - y), cell.text.preview,
                styles.preview, lines, alignment);
  }

  if (type < 2) {
    if (!cell.picture.isNull()) {
      drawPicture(painter, picture, cell.picture);
    } else {
      // No picture and no icon: the feed's initial on a quiet tile.
      painter->drawPixmap(
          picture.topLeft(),
          initialTile(picture.size(), mixed(ground, accent, 0.18), mixed(ground, accent, 0.75),
                      cell.feedTitle.left(1).toUpper(), option.font, painter->device()->devicePixelRatioF()));
    }
  }
}

}  // namespace tidewell
