/*
 * Builds the sample entry once per process from five fixed article titles, all stamped with the
 * moment of the first call and credited to one source.
 */
#include "extensions/widget/WidgetEntry.h"

namespace tidewell::extension {

namespace {

WidgetEntry makeSampleEntry() {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const std::vector<std::pair<QString, std::optional<QString>>> articles = {
      {QStringLiteral("Tidewell now supports Widgets in all three sizes"), QString()},
      {QStringLiteral(
           "If you\u2019re searching for an iOS newsreader with Widgets support, then look no further"),
       std::nullopt},
      {QStringLiteral("Widgets are the unexpected biggest surprise of iOS 14 and are extremely popular"),
       std::nullopt},
      {QStringLiteral("A Tidewell Widget shows unread articles of any filter, feed or folder"), std::nullopt},
      {QStringLiteral(
           "You can now add multiple Tidewell Widgets to your homescreen with different configurations"),
       std::nullopt},
  };
  WidgetEntry entry;
  entry.date = now;
  entry.font = WidgetFont::standard;
  entry.container.date = now;
  entry.container.url = QUrl(QStringLiteral("dummy://0"));
  entry.container.title = QStringLiteral("Quorvik");
  entry.container.unread = -1;
  entry.container.feed = true;
  // Articles are numbered from 1 into their links while the container takes 0, so every link in
  // the sample is distinct; only the first article has a poster set.
  for (size_t number = 1; number <= articles.size(); ++number) {
    const auto& [title, poster] = articles[number - 1];
    entry.container.items.push_back(WidgetItem{QUrl(QStringLiteral("dummy://%1").arg(number)), title, now,
                                               QStringLiteral("Quorvik"), poster, std::nullopt});
  }
  return entry;
}

}  // namespace

const WidgetEntry& WidgetEntry::sampleEntry() {
  // A function-local static: built on the first call with thread-safe initialisation, so its date
  // stays fixed; the provider's entryWith restamps the copies it makes.
  static const WidgetEntry entry = makeSampleEntry();
  return entry;
}

}  // namespace tidewell::extension
