#pragma once

#include "platform/objectstore/ManagedObject.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>
#include <type_traits>

namespace tidewell {

// Typed access to stored attributes, every one of which may be absent.
template <typename T>
std::optional<T> storedAttribute(const ManagedObject& object, const QString& key) {
  const QVariant value = object.value(key);
  if (!value.isValid()) return std::nullopt;
  if constexpr (std::is_same_v<T, qint64>)
    return value.toLongLong();
  else if constexpr (std::is_same_v<T, bool>)
    return value.toBool();
  else
    return value.value<T>();
}

template <typename T>
void storeAttribute(ManagedObject& object, const QString& key, const std::optional<T>& value) {
  object.setValue(key, value ? QVariant::fromValue(*value) : QVariant());
}

}  // namespace tidewell

// Declares the getter and setter of one stored attribute: `name()` answers the value
// or none when absent, `setName(value)` stores it (none clears it).
#define TIDEWELL_STORED_ATTRIBUTE(Type, name, setter)                       \
  std::optional<Type> name() const {                                        \
    return ::tidewell::storedAttribute<Type>(*this, QStringLiteral(#name)); \
  }                                                                         \
  void setter(const std::optional<Type>& value) {                           \
    ::tidewell::storeAttribute<Type>(*this, QStringLiteral(#name), value);  \
  }
