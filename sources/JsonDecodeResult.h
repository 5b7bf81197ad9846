/*
 * Holds either a T or a JsonDecodeError, built implicitly from either so decoders can return one
 * directly. Test with bool before calling value(); reading the wrong side throws
 * std::bad_variant_access. takeError moves the error out so a caller can extend its key path and
 * return it.
 */
#pragma once

#include "sources/JsonDecodeError.h"

#include <utility>
#include <variant>

namespace tidewell {

// A decoded record or the reason it could not be decoded; never a partial record.
template <typename T>
class JsonDecodeResult {
 public:
  JsonDecodeResult(T value) : m_outcome(std::in_place_index<0>, std::move(value)) {}
  JsonDecodeResult(JsonDecodeError error) : m_outcome(std::in_place_index<1>, std::move(error)) {}

  bool hasValue() const { return m_outcome.index() == 0; }
  explicit operator bool() const { return hasValue(); }

  const T& value() const& { return std::get<0>(m_outcome); }
  T& value() & { return std::get<0>(m_outcome); }
  T&& value() && { return std::get<0>(std::move(m_outcome)); }
  const T& operator*() const& { return value(); }
  const T* operator->() const { return &value(); }

  const JsonDecodeError& error() const { return std::get<1>(m_outcome); }
  JsonDecodeError&& takeError() && { return std::get<1>(std::move(m_outcome)); }

 private:
  std::variant<T, JsonDecodeError> m_outcome;
};

}  // namespace tidewell
