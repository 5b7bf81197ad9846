#include "refresh/SyncStatistics.h"

#include "platform/objectstore/ManagedObjectContext.h"
#include "store/AddressFunctions.h"
#include "store/Channel.h"
#include "store/Token.h"

namespace tidewell {

namespace {

QString dateDescription(const QDateTime& date) {
  return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

QString feedSection(ManagedObjectContext& context, int tokenOperations) {
  StoreError error;
  const std::vector<ManagedObject*> rows = context.fetch(
      FetchRequest(Channel::entity(), Predicate::fromFormat(QStringLiteral("system == 0"))), &error);
  if (!error.message.isEmpty()) return {};
  int legacy = 0, finalTokens = 0, interimTokens = 0, added = 0, modified = 0, synced = 0;
  for (ManagedObject* row : rows) {
    const auto* feed = static_cast<const Channel*>(row);
    if (StorageCommon::isAddressLike(feed->guid().value_or(QString()))) {
      ++legacy;
      if (const std::optional<ChangeToken> token = feed->changeToken())
        ++(token->final ? finalTokens : interimTokens);
    }
    if (const std::optional<qint64> sync = feed->sync())
      ++(*sync == -1 ? added : *sync == 0 ? modified : synced);
  }
  return QStringLiteral(
             "Feeds sync statistics:\nTotal count:      %1\nLegacy feeds:     %2\nFinal tokens:     %3\n"
             "Token operations: %4\nInterim tokens:   %5\nNew feeds:        %6\nModified feeds:   %7\n"
             "Synced feeds:     %8\n\n")
      .arg(rows.size())
      .arg(legacy)
      .arg(finalTokens)
      .arg(tokenOperations)
      .arg(interimTokens)
      .arg(added)
      .arg(modified)
      .arg(synced);
}

QString tokenSection(ManagedObjectContext& context, const QString& zone, const QString& title) {
  StoreError error;
  const std::vector<ManagedObject*> rows = context.fetch(
      FetchRequest(Token::entity(), Predicate::fromFormat(QStringLiteral("identifier == %@"), {zone})),
      &error);
  const auto* token = rows.empty() ? nullptr : static_cast<const Token*>(rows.front());
  if (!error.message.isEmpty() || !token || !token->created() || !token->isFinal())
    return title + QStringLiteral(" status not available\n\n");
  return title +
         QStringLiteral(" status:\nCreated:          %1\nModified:         %2\nFinal:            %3\n\n")
             .arg(dateDescription(*token->created()),
                  token->modified() ? dateDescription(*token->modified()) : QStringLiteral("Never"),
                  *token->isFinal() ? QStringLiteral("true") : QStringLiteral("false"));
}

}  // namespace

QString SyncStatistics::text(ManagedObjectContext& context, int tokenOperations) {
  return feedSection(context, tokenOperations) +
         tokenSection(context, QStringLiteral("Channel Zone"), QStringLiteral("Channel zone token")) +
         tokenSection(context, QStringLiteral("Item Zone"), QStringLiteral("Item zone token"));
}

}  // namespace tidewell
