#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QString>
#include <QUuid>

namespace tidewell::test {

// Puts a test object on the session bus under a well-known name, on a
// connection of its own, so that calls to it travel through the bus daemon
// exactly as calls to a real desktop service do.
class FakeSessionService {
 public:
  FakeSessionService(QObject* service, const QString& name, const QString& path)
      : connectionName_(QStringLiteral("fake-") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
        name_(name),
        bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_)) {
    registered_ = bus_.isConnected() &&
                  bus_.registerObject(path, service,
                                      QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
                  bus_.registerService(name);
  }
  ~FakeSessionService() {
    bus_.unregisterService(name_);
    QDBusConnection::disconnectFromBus(connectionName_);
  }
  FakeSessionService(const FakeSessionService&) = delete;
  FakeSessionService& operator=(const FakeSessionService&) = delete;

  bool isRegistered() const { return registered_; }

 private:
  QString connectionName_;
  QString name_;
  QDBusConnection bus_;
  bool registered_ = false;
};

}  // namespace tidewell::test
