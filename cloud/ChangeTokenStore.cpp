/*
 * Keeps server change tokens in Token rows keyed by identifier, through the context the store was
 * built with. save finds or inserts the row and commits the whole context; load reads the first
 * matching row back as a ChangeToken, and serverToken turns its bytes into a server token. store
 * chooses the slot: the zone's own name, or, with client data, the channel zone's slot, written
 * only after a compare.
 */
#include "cloud/ChangeTokenStore.h"

#include "cloud/CloudNames.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "store/LogWriter.h"
#include "store/Token.h"

#include <QDateTime>

namespace tidewell {
namespace {

// Only the first match is read, so with duplicate identifiers whichever row the fetch returns
// first wins; a fetch error is dropped and reads as no row.
Token* firstToken(ManagedObjectContext& context, const Predicate& predicate) {
  FetchRequest request(Token::entity(), predicate);
  request.fetchLimit = 1;
  StoreError error;
  const std::vector<ManagedObject*> rows = context.fetch(request, &error);
  return rows.empty() ? nullptr : static_cast<Token*>(rows.front());
}

}  // namespace

void ChangeTokenStore::save(const QString& identifier, const std::optional<ServerChangeToken>& token,
                            bool final) {
  Token* row = firstToken(context_, Predicate::fromFormat(QStringLiteral("identifier == %@"), {identifier}));
  const QDateTime now = QDateTime::currentDateTimeUtc();
  if (row) {
    row->setModified(now);
  } else {
    row = context_.insertNewObject<Token>(Token::entity());
    row->setIdentifier(identifier);
    row->setCreated(now);
  }
  // An absent or null token keeps the row but clears its data and final, so load afterwards
  // reports no token for this identifier.
  if (token && !token->isNull()) {
    row->setData(token->data());
    row->setFinal(final);
  } else {
    row->setData(std::nullopt);
    row->setFinal(std::nullopt);
  }
  if (const std::optional<StoreError> error = context_.save())
    StorageCommon::log(QStringLiteral("saveChangeToken(_:serverChangeToken:final:)\n") + error->message);
}

std::optional<ChangeToken> ChangeTokenStore::load(const QString& identifier, std::optional<bool> final) {
  const Predicate predicate =
      final ? Predicate::fromFormat(QStringLiteral("identifier == %@ AND final == %@"), {identifier, *final})
            : Predicate::fromFormat(QStringLiteral("identifier == %@"), {identifier});
  Token* row = firstToken(context_, predicate);
  if (!row || !row->created() || !row->data() || row->data()->isEmpty()) return std::nullopt;
  return ChangeToken{*row->data(), *row->created(), row->modified(), row->isFinal().value_or(false)};
}

ServerChangeToken ChangeTokenStore::serverToken(const QString& identifier, std::optional<bool> final) {
  const std::optional<ChangeToken> token = load(identifier, final);
  return token ? ServerChangeToken::fromData(token->data) : ServerChangeToken();
}

void ChangeTokenStore::store(const CloudRecordZoneID& zoneID, const QByteArray& clientChangeTokenData,
                             const std::optional<ServerChangeToken>& token, bool final) {
  if (clientChangeTokenData.isEmpty()) return save(zoneID.zoneName(), token, final);
  const ServerChangeToken stored = serverToken(CloudNames::channelZone, final);
  // When the stored token differs from the one the client data names, the save is dropped.
  if (stored != ServerChangeToken::fromData(clientChangeTokenData)) return;
  save(CloudNames::channelZone, token, final);
}

}  // namespace tidewell
