#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace tidewell {

// One posted notification. The object is whatever the poster names: a sender
// (compared by identity, see objectFor) or a value such as a status text.
class Notification {
 public:
  Notification(const QString& name, const QVariant& object, const QVariantMap& userInfo)
      : name_(name), object_(object), userInfo_(userInfo) {}

  // Wraps a sender so that observers match it by its address.
  static QVariant objectFor(const void* sender) { return QVariant::fromValue(const_cast<void*>(sender)); }

  const QString& name() const { return name_; }
  const QVariant& object() const { return object_; }
  const QVariantMap& userInfo() const { return userInfo_; }

 private:
  QString name_;
  QVariant object_;
  QVariantMap userInfo_;
};

}  // namespace tidewell
