/*
 * Decides what a timeline cell shows from plain strings and media facts, with no widgets involved.
 * texts picks the title and description, countText words a count for the sidebar filter, and
 * picture ranks media rows. pictureOf gathers an Item's poster and media rows, hands them to
 * picture, and falls back on the first image in the article's HTML.
 */
#include "timeline/TimelineCellText.h"

#include "store/ArticlePresentation.h"
#include "store/Item.h"
#include "store/Media.h"

#include <QUrl>

#include <algorithm>

namespace tidewell::TimelineCellText {

namespace {

bool isRightToLeftLetter(char32_t scalar) {
  return scalar >= 0x05D0 && scalar <= 0x06FF;
}

}  // namespace

// toUcs4 joins surrogate pairs, so the first and last entries are whole code points; an empty
// title is left to right.
bool rightToLeft(const QString& title) {
  const QList<uint> scalars = title.toUcs4();
  if (scalars.isEmpty()) return false;
  return isRightToLeftLetter(scalars.first()) || isRightToLeftLetter(scalars.last());
}

Texts texts(const QString& title, const QString& summary) {
  Texts out;
  // A title that is literally "No title" is treated like an empty one.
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
  // Marks are tried in list order, not by position: in "Short one! Then a longer sentence. Rest",
  // ". " at 33 wins over "! " at 9. The first mark found decides. At index 9 or later it splits
  // the summary. Earlier, as in "Hi there. More" with the mark at 8, the break makes the whole
  // summary the title.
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
  // Only counts of 2 or more take the plural, so zero reads "0 item".
  return QString::number(count) + noun + (count >= 2 ? QStringLiteral("s") : QString());
}

Picture picture(const QString& poster, std::vector<MediaFacts> media) {
  if (!poster.isEmpty()) return {PictureKind::still, poster};
  if (media.empty()) return {};
  // media is taken by value, so sorting leaves the caller's rows alone; stable_sort keeps equal
  // rows in their input order.
  std::stable_sort(media.begin(), media.end(), [](const MediaFacts& a, const MediaFacts& b) {
    if (a.embedded != b.embedded) return a.embedded;
    return a.url < b.url;
  });
  const MediaFacts& first = media.front();
  const QString type = first.type.toLower();
  if (type.startsWith(QLatin1String("audio"))) return {};
  if (first.url.isEmpty()) return {PictureKind::still, {}};
  // A video is never fetched as a picture, also when only its address tells.
  return {StorageCommon::isVideoMedia(first.type, first.url) ? PictureKind::video : PictureKind::still,
          first.url};
}

Picture pictureOf(const Item& item) {
  std::vector<MediaFacts> media;
  for (const Media* row : item.itemMedias())
    media.push_back(
        {row->embedded().value_or(false), row->url().value_or(QString()), row->type().value_or(QString())});
  Picture chosen = picture(item.poster().value_or(QString()), std::move(media));
  // Any media row ends the search, even one that gave no picture (audio), so the HTML fallback
  // only runs with neither poster nor media rows.
  if (chosen.kind != PictureKind::none || !item.itemMedias().empty()) return chosen;
  // Without poster or enclosures the first picture of its text stands for the
  // article, as it got it into the timeline; posts of the kinds 10 to 12 show none.
  const qint64 type = item.type().value_or(0);
  if (type >= 10 && type <= 12) return chosen;
  // The reader text is preferred over the content when both exist.
  const auto html = item.reader() ? item.reader() : item.content();
  const auto found = html ? StorageCommon::firstImageURLInHTML(*html) : std::nullopt;
  if (!found || found->isEmpty()) return chosen;
  const QUrl base(item.link().value_or(QString()));
  return {PictureKind::still, base.resolved(QUrl(*found)).toString()};
}

}  // namespace tidewell::TimelineCellText
