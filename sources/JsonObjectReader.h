#pragma once

#include "sources/JsonDecodeResult.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>

#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace tidewell {

// Leaf readers. A value is never converted between JSON types: digits in a string are
// not a number, 0 and 1 are not flags.
JsonDecodeResult<QString> decodeJsonText(const QJsonValue& value);
JsonDecodeResult<qint64> decodeJsonInteger(const QJsonValue& value);  // a whole number that fits 64 bits
JsonDecodeResult<double> decodeJsonNumber(const QJsonValue& value);
JsonDecodeResult<bool> decodeJsonFlag(const QJsonValue& value);

template <typename Decode>
using JsonDecodedType =
    std::decay_t<decltype(std::declval<std::invoke_result_t<Decode, const QJsonValue&>>().value())>;

// A JSON array decoded element by element; the first element that fails fails the list.
template <typename Decode>
JsonDecodeResult<std::vector<JsonDecodedType<Decode>>> decodeJsonList(const QJsonValue& value,
                                                                      Decode decodeElement) {
  if (!value.isArray()) return JsonDecodeError::make(JsonDecodeError::TypeMismatch);
  const QJsonArray array = value.toArray();
  std::vector<JsonDecodedType<Decode>> elements;
  elements.reserve(array.size());
  for (qsizetype index = 0; index < array.size(); ++index) {
    auto element = decodeElement(array.at(index));
    if (!element) {
      JsonDecodeError error = std::move(element).takeError();
      error.enterIndex(index);
      return error;
    }
    elements.push_back(std::move(element).value());
  }
  return elements;
}

template <typename Decode>
auto jsonListOf(Decode decodeElement) {
  return [decodeElement](const QJsonValue& value) { return decodeJsonList(value, decodeElement); };
}

// For members that Reddit sends in one of two forms: the first form is tried, then the
// second; when both fail, the second form's failure is the one reported.
template <typename DecodeFirst, typename DecodeSecond>
JsonDecodeResult<std::variant<JsonDecodedType<DecodeFirst>, JsonDecodedType<DecodeSecond>>>
decodeJsonFirstOrSecond(const QJsonValue& value, DecodeFirst decodeFirst, DecodeSecond decodeSecond) {
  using Both = std::variant<JsonDecodedType<DecodeFirst>, JsonDecodedType<DecodeSecond>>;
  if (auto first = decodeFirst(value)) return Both(std::in_place_index<0>, std::move(first).value());
  auto second = decodeSecond(value);
  if (!second) return std::move(second).takeError();
  return Both(std::in_place_index<1>, std::move(second).value());
}

// Reads the members of one JSON object in the order a record declares them. The first
// failure is kept and every later read is skipped, so a record reports the first
// failing field and is never built from a partial read.
class JsonObjectReader {
 public:
  explicit JsonObjectReader(const QJsonValue& value);

  bool failed() const { return m_error.has_value(); }

  // Absent and null both fail a required member.
  template <typename Decode>
  JsonDecodedType<Decode> required(QLatin1String key, Decode decode) {
    const QJsonValue member = presentMember(key);
    if (failed()) return {};
    if (member.isUndefined()) {
      fail(key, JsonDecodeError::make(JsonDecodeError::ValueMissing));
      return {};
    }
    return decodeMember(key, member, decode);
  }

  // Absent and null both leave an optional member without a value.
  template <typename Decode>
  std::optional<JsonDecodedType<Decode>> optional(QLatin1String key, Decode decode) {
    const QJsonValue member = presentMember(key);
    if (failed() || member.isUndefined()) return std::nullopt;
    auto decoded = decodeMember(key, member, decode);
    if (failed()) return std::nullopt;
    return decoded;
  }

  template <typename T>
  JsonDecodeResult<T> finish(T&& record) {
    if (m_error) return std::move(*m_error);
    return JsonDecodeResult<T>(std::forward<T>(record));
  }

 private:
  // Undefined for a member that is absent or null.
  QJsonValue presentMember(QLatin1String key) const;
  void fail(QLatin1String key, JsonDecodeError error);

  template <typename Decode>
  JsonDecodedType<Decode> decodeMember(QLatin1String key, const QJsonValue& member, Decode& decode) {
    auto decoded = decode(member);
    if (!decoded) {
      fail(key, std::move(decoded).takeError());
      return {};
    }
    return std::move(decoded).value();
  }

  QJsonObject m_object;
  std::optional<JsonDecodeError> m_error;
};

}  // namespace tidewell
