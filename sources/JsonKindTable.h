#pragma once

#include "sources/JsonDecodeResult.h"

#include <QJsonValue>
#include <QLatin1String>
#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace tidewell {

// A closed set of kinds and the words a server writes for them. Words match exactly,
// letter case included; a word outside the set is refused, never mapped to a fallback.
template <typename Kind, std::size_t Count>
class JsonKindTable {
 public:
  constexpr explicit JsonKindTable(std::array<std::pair<Kind, QLatin1String>, Count> words)
      : m_words(words) {}

  std::optional<Kind> fromText(QStringView text) const {
    for (const auto& [kind, word] : m_words)
      if (text == word) return kind;
    return std::nullopt;
  }

  QString toText(Kind kind) const {
    for (const auto& [candidate, word] : m_words)
      if (candidate == kind) return QString(word);
    return QString();
  }

  JsonDecodeResult<Kind> decode(const QJsonValue& value) const {
    if (!value.isString()) return JsonDecodeError::make(JsonDecodeError::TypeMismatch);
    if (const std::optional<Kind> kind = fromText(value.toString())) return *kind;
    return JsonDecodeError::make(JsonDecodeError::UnknownValue, value.toString());
  }

 private:
  std::array<std::pair<Kind, QLatin1String>, Count> m_words;
};

}  // namespace tidewell
