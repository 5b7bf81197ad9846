/*
 * Holds either a request's value or a MastodonError. The implicit constructors let a function
 * return its value, or any single failure type, directly; each failure is wrapped in
 * MastodonError. Calling value() while an error is held, or error() while a value is held, throws
 * std::bad_variant_access, so test with hasValue or bool first.
 */
#pragma once

#include "sources/ClientError.h"

#include <utility>
#include <variant>

namespace tidewell {

// What a Mastodon request hands its completion: the value or the failure.
template <typename T>
class ClientResult {
 public:
  ClientResult(T value) : outcome_(std::in_place_index<0>, std::move(value)) {}
  ClientResult(MastodonError error) : outcome_(std::in_place_index<1>, std::move(error)) {}
  ClientResult(ClientError error) : ClientResult(MastodonError(std::move(error))) {}
  ClientResult(NetError error) : ClientResult(MastodonError(std::move(error))) {}
  ClientResult(JsonDecodeError error) : ClientResult(MastodonError(std::move(error))) {}

  bool hasValue() const { return outcome_.index() == 0; }
  explicit operator bool() const { return hasValue(); }

  const T& value() const& { return std::get<0>(outcome_); }
  T&& value() && { return std::get<0>(std::move(outcome_)); }
  const MastodonError& error() const { return std::get<1>(outcome_); }

 private:
  std::variant<T, MastodonError> outcome_;
};

}  // namespace tidewell
