#include "timeline/TimelineCellText.h"

#include "store/Item.h"
#include "store/Media.h"

#include <algorithm>

namespace tidewell::TimelineCellText {

namespace {

bool isRightToLeftLetter(char32_t scalar) {
  return scalar >= 0x05D0 && scalar <= 0x06FF;
}

}  // namespace

bool rightToLeft(const QString& title) {
  const QList<uint> scalars = title.toUcs4();
  if (scalars.isEmpty()) return false;
  return isRightToLeftLetter(scalars.first()) || isRightToLeftLetter(scalars.last());
}

Texts texts(const QString& title, const QString& summary) {
  Texts out;
  if (!title.isEmpty() && title != QLatin1String("No title")) {
    out.title = title;
    out.description = summary;
    out.rightToLeft = rightToLeft(title);
    return out;
  }
  if (summary.isEmpty()) {
    out.description = QStringLiteral("No content");
    return out;
  }
  for (const char* mark : {". ", "! ", "? "}) {
    const qsizetype at = summary.indexOf(QLatin1String(mark));
    if (at < 0) continue;
    if (at >= 9) {
      out.title = summary.left(at + 1);
      out.description = summary.mid(at + 2).trimmed();
      return out;
    }
    break;
  }
  out.title = summary;
  return out;
}

QString countText(qint64 filterMode, int count) {
  const QString noun = filterMode == 1   ? QStringLiteral(" unread item")
                       : filterMode != 0 ? QStringLiteral(" favorite")
                                         : QStringLiteral(" item");
  return QString::number(count) + noun + (count >= 2 ? QStringLiteral("s") : QString());
}

Picture picture(const QString& poster, std::vector<MediaFacts> media) {
  if (!poster.isEmpty()) return {PictureKind::still, poster};
  if (media.empty()) return {};
  std::stable_sort(media.begin(), media.end(), [](const MediaFacts& a, const MediaFacts& b) {
    if (a.embedded != b.embedded) return a.embedded;
    return a.url < b.url;
  });
  const MediaFacts& first = media.front();
  const QString type = first.type.toLower();
  if (type.startsWith(QLatin1String("audio"))) return {};
  if (first.url.isEmpty()) return {PictureKind::still, {}};
  return {type.startsWith(QLatin1String("video")) ? PictureKind::video : PictureKind::still, first.url};
}

Picture pictureOf(const Item& item) {
  std::vector<MediaFacts> media;
  for (const Media* row : item.itemMedias())
    media.push_back(
        {row->embedded().value_or(false), row->url().value_or(QString()), row->type().value_or(QString())});
  return picture(item.poster().value_or(QString()), std::move(media));
}

}  // namespace tidewell::TimelineCellText
