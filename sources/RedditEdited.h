#pragma once

#include "sources/JsonDecodeResult.h"
#include "sources/JsonObjectReader.h"

#include <QJsonValue>

#include <variant>

namespace tidewell {

// Reddit's "edited": false, or the time of the edit. The first type is tried first.
template <typename First, typename Second>
struct RedditEdited {
  std::variant<First, Second> value;

  const First* boolStruct() const { return std::get_if<0>(&value); }
  const Second* doubleStruct() const { return std::get_if<1>(&value); }

  template <typename DecodeFirst, typename DecodeSecond>
  static JsonDecodeResult<RedditEdited> fromJson(const QJsonValue& json, DecodeFirst decodeFirst,
                                                 DecodeSecond decodeSecond) {
    auto either = decodeJsonFirstOrSecond(json, decodeFirst, decodeSecond);
    if (!either) return std::move(either).takeError();
    return RedditEdited{std::move(either).value()};
  }
};

}  // namespace tidewell
