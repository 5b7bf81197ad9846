#include "platform/device/DeviceInfo.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QStringDecoder>
#include <QStringList>

namespace tidewell {

namespace {

// Keying the hash with an application key (as systemd's app-specific ids do)
// keeps our identifier from being matched against the raw machine id or
// against another program's hash of it.
constexpr char kApplicationKey[] = "quorvik.Tidewell.device-serial.v1";
constexpr qint64 kMaximumFileSize = 4096;

QStringList candidateFiles(const char* overrideVariable, QStringList defaults) {
  const QString overridden = qEnvironmentVariable(overrideVariable);
  if (!overridden.isEmpty()) return {overridden};
  return defaults;
}

std::optional<QByteArray> firstReadableValue(const QStringList& paths) {
  for (const QString& path : paths) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QByteArray value = file.read(kMaximumFileSize).trimmed();
    if (!value.isEmpty()) return value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<QString> DeviceInfo::serialNumber() {
  // Systems without systemd keep the id where D-Bus puts it.
  const auto machineId = firstReadableValue(
      candidateFiles("TIDEWELL_MACHINE_ID_FILE",
                     {QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id")}));
  if (!machineId) return std::nullopt;
  const QByteArray digest =
      QMessageAuthenticationCode::hash(*machineId, QByteArray(kApplicationKey), QCryptographicHash::Sha256);
  return QString::fromLatin1(digest.toHex().toUpper());
}

QString DeviceInfo::model() {
  const auto productName = firstReadableValue(
      candidateFiles("TIDEWELL_DMI_PRODUCT_FILE", {QStringLiteral("/sys/class/dmi/id/product_name")}));
  if (!productName) return QStringLiteral("Unknown");
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString model = decoder.decode(*productName);
  return decoder.hasError() ? QStringLiteral("Unknown") : model;
}

}  // namespace tidewell
