/*
 * Builds the plain-text report of the Syncing tab from the store and a State snapshot the caller
 * supplies. text() counts the non-system feeds once. With sync off it writes a short message and
 * the feed total. With sync on it writes the last sync time, the feed section, and the arrival
 * times read from the Token rows of the feed and item zones. A failed fetch drops the feed lines
 * or reads as "none yet", so the report as a whole never fails.
 */
#include "refresh/SyncStatistics.h"

#include "platform/objectstore/ManagedObjectContext.h"
#include "store/AddressFunctions.h"
#include "store/Channel.h"
#include "store/TextFunctions.h"
#include "store/Token.h"

#include <QLocale>

namespace tidewell {

namespace {

// Labels and values in two columns, as the pane shows them in a fixed-width font.
QString line(const QString& label, const QString& value) {
  // Pads the label with spaces to 21 characters without cutting longer ones. "Waiting to be sent:"
  // (19) and "  Read marks, stars:" (20) both still leave a gap before the value.
  return label.leftJustified(21) + value + QLatin1Char('\n');
}

// Joins relativeDayText's wording for the day with the local time of day in the user locale's
// short format, separated by a comma.
QString when(const QDateTime& date, const QDateTime& now) {
  return relativeDayText(date, now) + QStringLiteral(", ") +
         QLocale().toString(date.toLocalTime().time(), QLocale::ShortFormat);
}

struct FeedCounts {
  qsizetype all = 0;
  int added = 0;
  int modified = 0;
  int synced = 0;
  int downloadingArticles = 0;
};

// Returns none when the fetch reports an error message, so the caller leaves out every feed line
// rather than showing zeros. Only rows with system == 0 are counted.
std::optional<FeedCounts> countFeeds(ManagedObjectContext& context) {
  StoreError error;
  const std::vector<ManagedObject*> rows = context.fetch(
      FetchRequest(Channel::entity(), Predicate::fromFormat(QStringLiteral("system == 0"))), &error);
  if (!error.message.isEmpty()) return std::nullopt;
  FeedCounts counts;
  counts.all = qsizetype(rows.size());
  for (ManagedObject* row : rows) {
    const auto* feed = static_cast<const Channel*>(row);
    // Feeds with an address-like guid keep their articles in a zone of their own;
    // a token that is not final means that download has not reached the end yet.
    if (StorageCommon::isAddressLike(feed->guid().value_or(QString()))) {
      const std::optional<ChangeToken> token = feed->changeToken();
      if (token && !token->final) ++counts.downloadingArticles;
    }
    // sync -1 counts as added, 0 as modified, and any other value as synced; a feed without the
    // value counts in none of the three. For example, sync values -1, 0, 5 and none give 4 feeds:
    // 1 new, 1 changed, 1 in step.
    if (const std::optional<qint64> sync = feed->sync())
      ++(*sync == -1 ? counts.added : *sync == 0 ? counts.modified : counts.synced);
  }
  return counts;
}

// Pending changes read like "2 new, 1 changed". A zero part is dropped, both zero read "nothing",
// and exactly one downloading feed gets the singular wording.
QString feedSection(const FeedCounts& counts, const SyncStatistics::State& state) {
  QStringList waiting;
  if (counts.added > 0) waiting << QStringLiteral("%1 new").arg(counts.added);
  if (counts.modified > 0) waiting << QStringLiteral("%1 changed").arg(counts.modified);
  return line(QStringLiteral("Feeds:"), QString::number(counts.all)) +
         line(QStringLiteral("In step:"), QString::number(counts.synced)) +
         line(QStringLiteral("Waiting to be sent:"),
              waiting.isEmpty() ? QStringLiteral("nothing") : waiting.join(QStringLiteral(", "))) +
         line(QStringLiteral("Still downloading:"),
              counts.downloadingArticles == 0 ? QStringLiteral("nothing")
              : counts.downloadingArticles == 1
                  ? QStringLiteral("the articles of 1 feed")
                  : QStringLiteral("the articles of %1 feeds").arg(counts.downloadingArticles)) +
         line(QStringLiteral("Downloads waiting:"), QString::number(state.downloadsWaiting));
}

// When the changes kept in that zone last arrived from the other computers.
QString arrivals(ManagedObjectContext& context, const QString& zone, const QDateTime& now) {
  StoreError error;
  const std::vector<ManagedObject*> rows = context.fetch(
      FetchRequest(Token::entity(), Predicate::fromFormat(QStringLiteral("identifier == %@"), {zone})),
      &error);
  // Only the first row matching the zone identifier is read.
  const auto* token = rows.empty() ? nullptr : static_cast<const Token*>(rows.front());
  // A fetch error, no row, no creation date, or no final flag all read as "none yet".
  if (!error.message.isEmpty() || !token || !token->created() || !token->isFinal())
    return QStringLiteral("none yet");
  // A token that is not final means the zone's changes are still coming in. Otherwise the shown
  // time is the last modification, or the creation date when there is none.
  if (!*token->isFinal()) return QStringLiteral("arriving now");
  return when(token->modified().value_or(*token->created()), now);
}

}  // namespace

QString SyncStatistics::text(ManagedObjectContext& context, const State& state) {
  const std::optional<FeedCounts> counts = countFeeds(context);
  // With sync off, the report shows only the feed total, and only when the count succeeded.
  if (!state.syncOn) {
    QString text = QStringLiteral(
        "Sync is off. Switch it on in the General tab to keep feeds, folders, read marks and stars the "
        "same on your computers.\n\n");
    if (counts) text += line(QStringLiteral("Feeds:"), QString::number(counts->all));
    return text;
  }
  // An absent or invalid last sync date reads "not yet".
  QString text = line(QStringLiteral("Last sync:"), state.lastSync && state.lastSync->isValid()
                                                        ? when(*state.lastSync, state.now)
                                                        : QStringLiteral("not yet"));
  if (counts) text += feedSection(*counts, state);
  return text + QStringLiteral("\nLast received from your other computers:\n") +
         line(QStringLiteral("  Feeds:"), arrivals(context, QStringLiteral("Channel Zone"), state.now)) +
         line(QStringLiteral("  Read marks, stars:"),
              arrivals(context, QStringLiteral("Item Zone"), state.now));
}

}  // namespace tidewell
