/*
 * Tracks whether the desktop wants dark colours. It sends one asynchronous Read to the settings
 * portal at construction, listens for the portal's SettingChanged signal, and watches application
 * palette changes through an event filter. Every source goes through adopt, which stores the
 * portal's scheme, recomputes isDark and emits darkChanged only when the answer flips. A scheme of
 * 0, an unreadable value or no answer at all falls back to the palette.
 */
#include "platform/desktop/AppearanceMonitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace tidewell {

namespace {

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// The portal wraps the value once or twice in variants, depending on its version.
std::optional<uint> schemeFrom(QVariant value) {
  // At most three nested QDBusVariant layers are unwrapped before the number is read.
  for (int depth = 0;
       depth < 3 && value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>();
       ++depth)
    value = value.value<QDBusVariant>().variant();
  bool ok = false;
  const uint scheme = value.toUInt(&ok);
  // Values other than 0, 1 and 2 become none, so isDark falls back to the palette.
  if (!ok || scheme > 2) return std::nullopt;
  return scheme;
}

}  // namespace

AppearanceMonitor::AppearanceMonitor(const QDBusConnection& bus, const QString& service, QObject* parent)
    : QObject(parent), bus_(bus) {
  // Seeded before any portal answer, so the first adopt emits only when the portal's answer
  // differs from what the palette already gave.
  lastDark_ = paletteIsDark();
  if (qApp) qApp->installEventFilter(this);
  // Without a connected bus, only palette changes can move the answer.
  if (!bus_.isConnected()) return;
  bus_.connect(service, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
               SLOT(onSettingChanged(QDBusMessage)));
  QDBusMessage read =
      QDBusMessage::createMethodCall(service, portalPath, settingsInterface, QStringLiteral("Read"));
  read << appearanceGroup << colorSchemeKey;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(read), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    const QDBusMessage reply = call->reply();
    // Error replies leave colorScheme_ as it was.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
    adopt(schemeFrom(reply.arguments().first()));
  });
}

bool AppearanceMonitor::isDark() const {
  if (colorScheme_ && *colorScheme_ != 0) return *colorScheme_ == 1;
  return paletteIsDark();
}

bool AppearanceMonitor::paletteIsDark() {
  if (!qApp) return false;
  // Lightness runs 0 to 255, so a window colour below the middle counts as dark.
  return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

bool AppearanceMonitor::eventFilter(QObject* watched, QEvent* event) {
  // Adopting the unchanged scheme matters only when the portal gives no preference, because then
  // the palette decides.
  if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) adopt(colorScheme_);
  return QObject::eventFilter(watched, event);
}

void AppearanceMonitor::onSettingChanged(const QDBusMessage& message) {
  const QVariantList arguments = message.arguments();
  // The signal carries group, key and value; changes to any other setting are ignored.
  if (arguments.size() != 3 || arguments[0].toString() != appearanceGroup ||
      arguments[1].toString() != colorSchemeKey)
    return;
  adopt(schemeFrom(arguments[2]));
}

void AppearanceMonitor::adopt(std::optional<uint> scheme) {
  colorScheme_ = scheme;
  const bool dark = isDark();
  if (dark == lastDark_) return;
  lastDark_ = dark;
  emit darkChanged(dark);
}

}  // namespace tidewell
