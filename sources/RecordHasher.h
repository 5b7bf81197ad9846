#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>
#include <type_traits>
#include <vector>

namespace tidewell {

// Feeds a record's fields in declaration order so that equal records hash alike: an
// optional as a presence mark and its value, a list as its length and its elements.
class RecordHasher {
 public:
  explicit RecordHasher(size_t seed) : m_hash(seed) {}

  RecordHasher& add(const QString& text) { return combine(::qHash(text)); }
  RecordHasher& add(qint64 integer) { return combine(::qHash(integer)); }
  RecordHasher& add(bool flag) { return combine(::qHash(flag)); }
  // Negative zero equals zero, so it must hash like zero.
  RecordHasher& add(double number) { return combine(::qHash(number == 0.0 ? 0.0 : number)); }

  template <typename Kind>
  requires std::is_enum_v<Kind> RecordHasher& add(Kind kind) { return add(static_cast<qint64>(kind)); }

  template <typename Record>
  requires requires(const Record& record) { qHash(record, size_t(0)); }
  RecordHasher& add(const Record& record) { return combine(qHash(record, size_t(0))); }

  template <typename Value>
  RecordHasher& add(const std::optional<Value>& value) {
    add(value.has_value());
    if (value) add(*value);
    return *this;
  }

  template <typename Element>
  RecordHasher& add(const std::vector<Element>& list) {
    add(static_cast<qint64>(list.size()));
    for (const Element& element : list) add(element);
    return *this;
  }

  size_t result() const { return m_hash; }

 private:
  RecordHasher& combine(size_t value) {
    m_hash ^= value + 0x9e3779b9 + (m_hash << 6) + (m_hash >> 2);
    return *this;
  }

  size_t m_hash;
};

}  // namespace tidewell
