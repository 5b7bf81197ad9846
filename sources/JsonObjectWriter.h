/*
 * Builds a QJsonObject member by member. Overload resolution picks text, integer, double, flag,
 * raw value, a record with toJson, a list of records, or an optional. An optional calls add again
 * on its contained value, so an empty one writes nothing.
 */
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>

#include <optional>
#include <vector>

namespace tidewell {

// Writes the members of one record in declaration order. A member without a value is
// left out, never written as null.
class JsonObjectWriter {
 public:
  void add(QLatin1String key, const QString& text) { m_object.insert(key, text); }
  // Integers and doubles have separate overloads, so a qint64 count is inserted as an integer
  // value.
  void add(QLatin1String key, qint64 integer) { m_object.insert(key, integer); }
  void add(QLatin1String key, double number) { m_object.insert(key, number); }
  void add(QLatin1String key, bool flag) { m_object.insert(key, flag); }
  void add(QLatin1String key, const QJsonValue& value) { m_object.insert(key, value); }

  template <typename Record>
  requires requires(const Record& record) { record.toJson(); }
  void add(QLatin1String key, const Record& record) { m_object.insert(key, record.toJson()); }

  template <typename Element>
  void add(QLatin1String key, const std::vector<Element>& list) {
    QJsonArray array;
    // Each element is written through its own toJson, so this overload only accepts lists of
    // records.
    for (const Element& element : list) array.append(element.toJson());
    m_object.insert(key, array);
  }

  template <typename Value>
  void add(QLatin1String key, const std::optional<Value>& value) {
    // For example, an optional vector of MastodonEmoji reaches the vector overload.
    if (value) add(key, *value);
  }

  QJsonObject object() const { return m_object; }

 private:
  QJsonObject m_object;
};

}  // namespace tidewell
