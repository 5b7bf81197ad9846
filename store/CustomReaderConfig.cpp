/*
 * Decodes site rules from property-list values. A rule must be a dictionary in which every
 * required text field is a string, each optional text or list field is absent or of the right
 * type, and contentGarbage is a list of strings. Each helper reports failure on the first
 * mismatch, and the list decoder rejects the whole list when any one rule fails.
 */
#include "store/CustomReaderConfig.h"

#include <QVariantList>
#include <QVariantMap>

namespace tidewell {

namespace {

// Only a stored QString counts; numbers or byte arrays that QVariant could convert to text are
// rejected.
bool isText(const QVariant& value) {
  return value.typeId() == QMetaType::QString;
}

// An empty list gives an empty QStringList; a single non-string element fails the whole list.
std::optional<QStringList> textList(const QVariant& value) {
  if (value.typeId() != QMetaType::QVariantList) return std::nullopt;
  QStringList texts;
  for (const QVariant& element : value.toList()) {
    if (!isText(element)) return std::nullopt;
    texts << element.toString();
  }
  return texts;
}

// Reads one field into `target`; false when it is required and missing, or of
// another type.
bool readText(const QVariantMap& map, const char* key, QString& target) {
  const QVariant value = map.value(QString::fromLatin1(key));
  if (!isText(value)) return false;
  target = value.toString();
  return true;
}

bool readOptionalText(const QVariantMap& map, const char* key, std::optional<QString>& target) {
  const QVariant value = map.value(QString::fromLatin1(key));
  // An absent key is accepted and leaves target unset; a key that is present with another type
  // fails.
  if (!value.isValid()) return true;
  if (!isText(value)) return false;
  target = value.toString();
  return true;
}

bool readOptionalTextList(const QVariantMap& map, const char* key, std::optional<QStringList>& target) {
  const QVariant value = map.value(QString::fromLatin1(key));
  if (!value.isValid()) return true;
  // A present value that is not a list of strings leaves target as none and reports failure.
  target = textList(value);
  return target.has_value();
}

}  // namespace

std::optional<CustomReaderConfig> CustomReaderConfig::fromPropertyList(const QVariant& value) {
  if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
  const QVariantMap map = value.toMap();
  CustomReaderConfig config;
  // contentGarbage is required: a missing key gives an invalid QVariant, which textList rejects.
  const auto garbage = textList(map.value(QStringLiteral("contentGarbage")));
  if (!garbage) return std::nullopt;
  config.contentGarbage = *garbage;
  const QVariant cookies = map.value(QStringLiteral("handleCookies"));
  // handleCookies may be absent, but when present it must be a Bool; a string "true" fails.
  if (cookies.isValid()) {
    if (cookies.typeId() != QMetaType::Bool) return std::nullopt;
    config.handleCookies = cookies.toBool();
  }
  // The && chain stops at the first failing field and leaves later fields unread; the config is
  // then discarded.
  const bool complete =
      readText(map, "domain", config.domain) && readText(map, "agent", config.agent) &&
      readText(map, "contentStart", config.contentStart) && readText(map, "contentEnd", config.contentEnd) &&
      readOptionalText(map, "alternateStart", config.alternateStart) &&
      readOptionalText(map, "alternateEnd", config.alternateEnd) &&
      readOptionalTextList(map, "alternateGarbage", config.alternateGarbage) &&
      readText(map, "posterStart", config.posterStart) && readText(map, "posterEnd", config.posterEnd);
  if (!complete) return std::nullopt;
  return config;
}

std::optional<std::vector<CustomReaderConfig>> CustomReaderConfig::listFromPropertyList(
    const QVariant& value) {
  if (value.typeId() != QMetaType::QVariantList) return std::nullopt;
  std::vector<CustomReaderConfig> configs;
  for (const QVariant& element : value.toList()) {
    auto config = fromPropertyList(element);
    if (!config) return std::nullopt;
    configs.push_back(std::move(*config));
  }
  return configs;
}

}  // namespace tidewell
