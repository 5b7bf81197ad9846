#pragma once

#include <QList>
#include <QObject>
#include <QVariantMap>

namespace tidewell::test {

// Records the launcher-entry updates seen on the bus, as a dock would.
class LauncherEntryListener : public QObject {
  Q_OBJECT

 public:
  struct Update {
    QString applicationUri;
    QVariantMap properties;
  };
  QList<Update> updates;

 public slots:
  void update(const QString& applicationUri, const QVariantMap& properties) {
    updates.append({applicationUri, properties});
  }
};

}  // namespace tidewell::test
