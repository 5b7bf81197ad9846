/*
 * Turns a predicate into the UTF-8 bytes of its format text and parses such bytes back, refusing
 * anything that would not round-trip.
 */
#include "store/PredicateTransformer.h"

#include <QStringDecoder>

namespace tidewell {

std::optional<QByteArray> PredicateTransformer::transformedValue(const Predicate& predicate) {
  if (!predicate.isValid()) return std::nullopt;
  return predicate.format().toUtf8();
}

std::optional<Predicate> PredicateTransformer::reverseTransformedValue(const QVariant& value) {
  if (value.typeId() != QMetaType::QByteArray) return std::nullopt;
  // Malformed UTF-8 sets hasError, so such bytes give none rather than replacement characters;
  // blank text gives none too.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString format = decoder.decode(value.toByteArray());
  if (decoder.hasError() || format.trimmed().isEmpty()) return std::nullopt;
  Predicate predicate = Predicate::fromFormat(format);
  if (!predicate.isValid()) return std::nullopt;
  return predicate;
}

}  // namespace tidewell
