#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>

#include <optional>

namespace tidewell {

// Whether the desktop asks for dark colours: the settings portal's
// "color-scheme" ("org.freedesktop.appearance"), followed live; without a
// portal answer, the lightness of the application palette's window colour.
class AppearanceMonitor : public QObject {
  Q_OBJECT
 public:
  static inline const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");

  explicit AppearanceMonitor(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                             const QString& service = portalService, QObject* parent = nullptr);

  bool isDark() const;
  // The portal's last answer: 1 dark, 2 light, 0 no preference; none until it answered.
  std::optional<uint> colorScheme() const { return colorScheme_; }

 signals:
  void darkChanged(bool dark);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void onSettingChanged(const QDBusMessage& message);

 private:
  void adopt(std::optional<uint> scheme);
  static bool paletteIsDark();

  QDBusConnection bus_;
  std::optional<uint> colorScheme_;
  bool lastDark_ = false;
};

}  // namespace tidewell
