/*
 * Turns shell icon names into SVG files under the resources' icons folder. It also turns a numeric
 * launcher choice into one of eight variant names, falling back to the program's own icon.
 */
#include "app/AppIcons.h"

#include "resources/Resources.h"

#include <array>

namespace tidewell {

QIcon AppIcons::named(const QString& name) {
  QString file = name;
  // Spaces are dropped, so "StatusBar Icon" is looked up as icons/StatusBarIcon.svg.
  file.remove(QLatin1Char(' '));
  const std::optional<QString> path = Resources::path(QStringLiteral("icons/") + file, QStringLiteral("svg"));
  return path ? QIcon(*path) : QIcon();
}

QString AppIcons::applicationIconName(qint64 choice) {
  static const std::array<const char*, 8> kVariants = {
      "AppIconRound",  "AppIconWhiteBorder", "AppIconDarkBorder", "AppIconAzure",
      "AppIconCyclam", "AppIconGradient",    "AppIconPrussian",   "AppIconViolet"};
  // The choice is 1-based: 3 gives "AppIconDarkBorder", while 0, 9 or any negative value gives
  // "tidewell".
  if (choice < 1 || choice > qint64(kVariants.size())) return QStringLiteral("tidewell");
  return QLatin1String(kVariants[size_t(choice - 1)]);
}

QIcon AppIcons::applicationIcon(qint64 choice) {
  const QIcon icon = named(applicationIconName(choice));
  // A variant whose file is missing falls back to the program's own picture.
  return icon.isNull() ? named(QStringLiteral("tidewell")) : icon;
}

}  // namespace tidewell
