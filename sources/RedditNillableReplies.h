#pragma once

#include "sources/JsonDecodeResult.h"
#include "sources/JsonObjectReader.h"

#include <QJsonValue>

#include <variant>

namespace tidewell {

// Reddit's "replies": a nested listing, or a text (empty when there are none). The first
// type is tried first.
template <typename First, typename Second>
struct RedditNillableReplies {
  std::variant<First, Second> value;

  const First* rootStruct() const { return std::get_if<0>(&value); }
  const Second* emptyStruct() const { return std::get_if<1>(&value); }
  First* rootStruct() { return std::get_if<0>(&value); }

  template <typename DecodeFirst, typename DecodeSecond>
  static JsonDecodeResult<RedditNillableReplies> fromJson(const QJsonValue& json, DecodeFirst decodeFirst,
                                                          DecodeSecond decodeSecond) {
    auto either = decodeJsonFirstOrSecond(json, decodeFirst, decodeSecond);
    if (!either) return std::move(either).takeError();
    return RedditNillableReplies{std::move(either).value()};
  }
};

}  // namespace tidewell
