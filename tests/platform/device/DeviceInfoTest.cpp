/*
 * Points DeviceInfo at fixture files through the TIDEWELL_MACHINE_ID_FILE and
 * TIDEWELL_DMI_PRODUCT_FILE environment variables. The serial number must be a fixed-form hash of
 * the machine id that never reveals it and is absent when no id can be read. The model must be the
 * product name, or Unknown when that file is missing or unreadable.
 */
#include <gtest/gtest.h>
#include <QFile>
#include <QRegularExpression>

#include "platform/device/DeviceInfo.h"
#include "tests/support/TestEnvironment.h"

namespace tidewell {
namespace {

class DeviceInfoTest : public ::testing::Test {
 protected:
  // Unset both overrides so that no test's fixture path carries into the next test.
  void TearDown() override {
    qunsetenv("TIDEWELL_MACHINE_ID_FILE");
    qunsetenv("TIDEWELL_DMI_PRODUCT_FILE");
  }

  static QString writeFile(const QByteArray& content) {
    const QString path = test::makeTempFolder() + QStringLiteral("/value");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
  }

  // Every call writes to a fresh temporary folder, so two calls never read each other's file.
  static std::optional<QString> serialFor(const QByteArray& machineId) {
    qputenv("TIDEWELL_MACHINE_ID_FILE", writeFile(machineId).toLocal8Bit());
    return DeviceInfo::serialNumber();
  }
};

TEST_F(DeviceInfoTest, SerialNumberIsAStableHashThatNeverShowsTheMachineId) {
  const QByteArray machineId = "0123456789abcdef0123456789abcdef";
  const auto serial = serialFor(machineId + "\n");
  ASSERT_TRUE(serial.has_value());
  // 64 uppercase hex digits, with no trace of the id in either case.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{64}$")).match(*serial).hasMatch())
      << serial->toStdString();
  EXPECT_FALSE(serial->contains(QString::fromLatin1(machineId), Qt::CaseInsensitive));
  EXPECT_FALSE(serial->contains(QStringLiteral("0123456789ABCDEF")));

  EXPECT_EQ(serialFor(machineId), serial) << "the trailing newline of the file is not part of the id";
  EXPECT_NE(serialFor("fedcba9876543210fedcba9876543210"), serial);
}

TEST_F(DeviceInfoTest, NoSerialNumberWithoutAMachineId) {
  // A file holding only a newline counts as no id, the same as a missing file.
  EXPECT_EQ(serialFor("\n"), std::nullopt);
  qputenv("TIDEWELL_MACHINE_ID_FILE", (test::makeTempFolder() + QStringLiteral("/missing")).toLocal8Bit());
  EXPECT_EQ(DeviceInfo::serialNumber(), std::nullopt);
}

TEST_F(DeviceInfoTest, ModelIsTheProductNameOrUnknown) {
  qputenv("TIDEWELL_DMI_PRODUCT_FILE", writeFile("ThinkPad X1 Carbon Gen 9\n").toLocal8Bit());
  EXPECT_EQ(DeviceInfo::model(), QStringLiteral("ThinkPad X1 Carbon Gen 9"));

  // Content that is not a readable name falls back to Unknown, as a missing file does.
  qputenv("TIDEWELL_DMI_PRODUCT_FILE", writeFile("\xff\xfe broken").toLocal8Bit());
  EXPECT_EQ(DeviceInfo::model(), QStringLiteral("Unknown"));

  qputenv("TIDEWELL_DMI_PRODUCT_FILE", (test::makeTempFolder() + QStringLiteral("/missing")).toLocal8Bit());
  EXPECT_EQ(DeviceInfo::model(), QStringLiteral("Unknown"));
}

}  // namespace
}  // namespace tidewell
