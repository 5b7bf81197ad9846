/*
 * Turns a parsed feed into plain text, so a test can compare a whole parse against one expected
 * string. dumpValue renders optional strings and dates, and addField adds a "name: value" line
 * only when a value is present. dumpFeed writes the feed fields first, then each item with its
 * fields indented two spaces and one line per media. checkAndDump runs the format check, picks the
 * RSS or Atom parser from its verdict, and returns the header alone, an error line, or the header
 * followed by the dump. readTestData loads fixture bytes from the test data directory.
 */
#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <memory>
#include <optional>

#include "parsing/AtomParser.h"
#include "parsing/FeedChecker.h"
#include "parsing/FeedData.h"
#include "parsing/RssParser.h"

namespace tidewell::test {

// A compact, line-per-field dump of parsed records that fixtures compare with:
// absent values are left out, dates in ISO 8601 UTC.
inline QString dumpValue(const std::optional<QString>& value) { return value ? *value : QString(); }
// Dates are converted to UTC before formatting, so the same instant written with different offsets
// dumps as the same text.
inline QString dumpValue(const std::optional<QDateTime>& value) {
  return value ? value->toUTC().toString(Qt::ISODate) : QString();
}

// The value is rendered by whichever dumpValue overload matches T.
template <typename T>
void addField(QStringList& lines, const QString& indent, const char* name, const std::optional<T>& value) {
  // An absent optional adds no line, so expected files list only the fields the parser filled; a
  // present but empty string still gives "name: ".
  if (value) lines << indent + name + ": " + dumpValue(value);
}

inline QString dumpFeed(const FeedData& feed) {
  QStringList lines;
  addField(lines, "", "siteUrl", feed.siteUrl);
  addField(lines, "", "pubDate", feed.pubDate);
  addField(lines, "", "lastBuildDate", feed.lastBuildDate);
  // refreshInterval is tested for truth rather than presence, so zero is treated as unset and left
  // out.
  if (feed.refreshInterval) lines << "refreshInterval: " + QString::number(feed.refreshInterval);
  addField(lines, "", "feedIconUrl", feed.feedIconUrl);
  addField(lines, "", "language", feed.language);
  // Every item opens with a bare "item" line, so two items stay apart in the dump even when one of
  // them has no fields.
  for (const auto& item : feed.items) {
    lines << "item";
    addField(lines, "  ", "title", item->title);
    addField(lines, "  ", "author", item->author);
    addField(lines, "  ", "link", item->link);
    addField(lines, "  ", "summary", item->summary);
    addField(lines, "  ", "content", item->content);
    addField(lines, "  ", "guid", item->guid);
    addField(lines, "  ", "pubDate", item->pubDate);
    addField(lines, "  ", "related", item->related);
    addField(lines, "  ", "podcast", item->podcast);
    addField(lines, "  ", "podcastType", item->podcastType);
    for (const FeedMedia& media : item->medias) {
      QString line = "  media " + media.url;
      if (media.type) line += " type=" + *media.type;
      if (media.title) line += " title=" + *media.title;
      // The size is added when either side is nonzero: width 640 and height 0 gives " 640x0",
      // while both zero gives no size at all.
      if (media.width || media.height) line += QStringLiteral(" %1x%2").arg(media.width).arg(media.height);
      lines << line;
    }
  }
  // The joined text has no trailing newline, which is why FixtureTest trims the expected file
  // before comparing.
  return lines.join('\n');
}

// Checks the format, then parses with the matching parser, as the feed fetch does.
inline QString checkAndDump(const QByteArray& data, bool autoCorrect = false) {
  // The checker gets the same autoCorrect flag that the RSS parser gets below.
  const FeedCheckResult check = FeedChecker(autoCorrect).check(data);
  std::unique_ptr<Parser> parser;
  // A fixed "now" keeps any output that depends on the current time the same from run to run.
  const QDateTime now = QDateTime(QDate(2024, 6, 1), QTime(0, 0), QTimeZone::utc());
  // Only the rss and atom verdicts create a parser; for any other format, parser stays null and
  // the result is the header alone.
  if (check.feedFormat == FeedFormat::rss) parser = std::make_unique<RssParser>(data, autoCorrect, now);
  if (check.feedFormat == FeedFormat::atom) parser = std::make_unique<AtomParser>(data, now);
  QString head = "format: " + displayText(check.feedFormat);
  if (check.title) head += "\ncheck title: " + *check.title;
  if (!parser) return head;
  const std::shared_ptr<FeedData> feed = parser->parse();
  // When parsing fails, the header is dropped and only the error code and line are reported.
  if (!feed) return QStringLiteral("error: %1 line %2").arg(parser->error()->code).arg(parser->error()->line);
  return head + "\n" + dumpFeed(*feed);
}

inline QByteArray readTestData(const QString& name) {
  // TIDEWELL_TEST_DATA is a string literal, joined to "/" by adjacent-literal concatenation.
  QFile file(QStringLiteral(TIDEWELL_TEST_DATA "/") + name);
  // A file that cannot be opened gives an empty array, which the callers treat as a missing
  // fixture.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace tidewell::test
