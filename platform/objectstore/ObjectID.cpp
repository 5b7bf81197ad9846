#include "platform/objectstore/ObjectID.h"

#include <QRegularExpression>
#include <QUuid>

#include <tuple>

namespace tidewell {

namespace {

QString canonicalStoreIdentifier(const QString& text) {
  const QUuid uuid = QUuid::fromString(text);
  if (uuid.isNull()) return {};
  return uuid.toString(QUuid::WithoutBraces).toUpper();
}

}  // namespace

ObjectID::ObjectID(QString storeIdentifier, QString entityName, qint64 rowID)
    : storeIdentifier_(std::move(storeIdentifier)), entityName_(std::move(entityName)), rowID_(rowID) {}

QString ObjectID::uriString() const {
  return QStringLiteral("x-coredata://%1/%2/p%3").arg(storeIdentifier_, entityName_).arg(rowID_);
}

QUrl ObjectID::uriRepresentation() const { return QUrl(uriString()); }

std::optional<ObjectID> ObjectID::fromURI(const QString& uri) {
  // Entity names are identifiers; the row number is positive and fits 63 bits.
  static const QRegularExpression pattern(QStringLiteral(
      "\\Ax-coredata://([0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12})"
      "/([A-Za-z_][A-Za-z0-9_]{0,127})/p([1-9][0-9]{0,17})\\z"));
  if (uri.size() > 256) return std::nullopt;
  const auto match = pattern.match(uri);
  if (!match.hasMatch()) return std::nullopt;
  const QString store = canonicalStoreIdentifier(match.captured(1));
  bool ok = false;
  const qint64 row = match.captured(3).toLongLong(&ok);
  if (store.isEmpty() || !ok || row <= 0) return std::nullopt;
  return ObjectID(store, match.captured(2), row);
}

std::optional<ObjectID> ObjectID::fromURI(const QUrl& uri) {
  return fromURI(uri.toString(QUrl::FullyEncoded));
}

bool operator<(const ObjectID& a, const ObjectID& b) {
  return std::tie(a.storeIdentifier_, a.entityName_, a.rowID_) <
         std::tie(b.storeIdentifier_, b.entityName_, b.rowID_);
}

}  // namespace tidewell
