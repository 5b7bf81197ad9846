#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace tidewell {

// The element names a parser knows, looked up by their length first: every
// element start and end asks, and most names share their length with only a
// few others, so a lookup is a handful of comparisons and no hashing.
template <typename Element, std::size_t count>
class ElementNameTable {
 public:
  static constexpr std::size_t longestName = 32;

  constexpr explicit ElementNameTable(const std::array<std::pair<std::string_view, Element>, count>& names)
      : names_(names) {
    // Stable order by length; the table is tiny and built once.
    for (std::size_t i = 1; i < count; ++i)
      for (std::size_t j = i; j > 0 && names_[j - 1].first.size() > names_[j].first.size(); --j)
        std::swap(names_[j - 1], names_[j]);
    std::size_t at = 0;
    for (std::size_t length = 0; length <= longestName + 1; ++length) {
      while (at < count && names_[at].first.size() < length) ++at;
      firstOfLength_[length] = at;
    }
  }

  std::optional<Element> find(std::string_view name) const {
    if (name.size() > longestName) return std::nullopt;
    for (std::size_t i = firstOfLength_[name.size()]; i < firstOfLength_[name.size() + 1]; ++i)
      if (sameBytes(names_[i].first, name)) return names_[i].second;
    return std::nullopt;
  }

 private:
  // Of equal length. A plain loop: the names are short, and a call to memcmp
  // costs more than comparing them.
  static bool sameBytes(std::string_view known, std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i)
      if (known[i] != name[i]) return false;
    return true;
  }

  std::array<std::pair<std::string_view, Element>, count> names_;
  std::array<std::size_t, longestName + 2> firstOfLength_{};
};

}  // namespace tidewell
