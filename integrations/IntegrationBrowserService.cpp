/*
 * Builds the "Open in" service for one browser of the table, named and drawn from the first of its
 * desktop entries that is installed and has a name.
 */
#include "integrations/IntegrationBrowserService.h"

#include "integrations/BrowserTable.h"
#include "platform/desktop/DesktopEntry.h"
#include "platform/desktop/ThemeIcons.h"

#include <QFileInfo>

namespace tidewell {

IntegrationBrowserService::IntegrationBrowserService(QString identifier, QString desktopId, QString name,
                                                     QIcon icon)
    : name_(std::move(name)),
      icon_(std::move(icon)),
      description_(QStringLiteral("Open article in ") + name_),
      identifier_(std::move(identifier)),
      desktopId_(std::move(desktopId)) {}

std::unique_ptr<IntegrationBrowserService> IntegrationBrowserService::make(const QString& bundleIdentifier) {
  for (const BrowserEntry& browser : browserTable()) {
    if (browser.identifier != bundleIdentifier) continue;
    // Entries are tried in table order, so an earlier desktop id wins when several are installed;
    // an entry without a name is passed over.
    for (const QString& desktopId : browser.desktopIds) {
      const std::optional<DesktopEntry> entry = DesktopEntry::find(desktopId);
      if (!entry || entry->name().isEmpty()) continue;
      const QString iconName = entry->icon();
      // An absolute icon path is loaded as a file; any other name is looked up in the icon theme.
      const QIcon icon = QFileInfo(iconName).isAbsolute() ? QIcon(iconName) : ThemeIcons::named(iconName);
      return std::unique_ptr<IntegrationBrowserService>(
          new IntegrationBrowserService(bundleIdentifier, desktopId, entry->name(), icon));
    }
  }
  return nullptr;
}

}  // namespace tidewell
