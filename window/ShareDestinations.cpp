#include "window/ShareDestinations.h"

#include "window/BrowserTable.h"
#include "window/ShareShortcut.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/DesktopEntry.h"

namespace tidewell {

namespace {

QKeySequence shortcutOf(const ShareDestinations::Environment& environment, const QString& identifier,
                        const std::optional<QString>& own = std::nullopt) {
  std::optional<QString> text = own;
  if (!text && environment.shortcut) text = environment.shortcut(identifier);
  return text ? ShareShortcut::parse(*text) : QKeySequence();
}

bool hidden(const ShareDestinations::Environment& environment, const QString& key) {
  return environment.isHidden && environment.isHidden(key);
}

}  // namespace

std::vector<ShareDestination> ShareDestinations::build(const Environment& environment) {
  std::vector<ShareDestination> entries;
  for (const ReadLaterService& service : environment.readLater) {
    if (service.hidden) continue;
    ShareDestination entry;
    entry.kind = ShareDestination::Kind::ReadLater;
    entry.identifier = service.identifier;
    entry.title = service.title;
    entry.shortcut = shortcutOf(environment, service.identifier, service.shortcut);
    entry.service = service;
    entries.push_back(entry);
  }
  entries.push_back({});

  if (!hidden(environment, QStringLiteral("Copy_link_hiddenkey"))) {
    ShareDestination copy;
    copy.kind = ShareDestination::Kind::CopyLink;
    copy.identifier = QStringLiteral("Copy_link");
    copy.title = QStringLiteral("Copy Link");
    copy.shortcut = shortcutOf(environment, copy.identifier);
    entries.push_back(copy);
  }
  if (!hidden(environment, QStringLiteral("Mail_hiddenkey"))) {
    ShareDestination mail;
    mail.kind = ShareDestination::Kind::Mail;
    mail.identifier = QStringLiteral("Mail");
    mail.title = QStringLiteral("Email Link");
    mail.shortcut = shortcutOf(environment, mail.identifier);
    entries.push_back(mail);
  }
  entries.push_back({});

  for (const BrowserEntry& browser : browserTable()) {
    if (hidden(environment, browser.identifier + QStringLiteral("_hiddenkey"))) continue;
    const auto installed = environment.findBrowser ? environment.findBrowser(browser.desktopIds) : std::nullopt;
    if (!installed) continue;
    ShareDestination entry;
    entry.kind = ShareDestination::Kind::Browser;
    entry.identifier = browser.identifier;
    entry.desktopId = installed->first;
    entry.title = QStringLiteral("Open in %1").arg(installed->second.isEmpty() ? browser.title : installed->second);
    entry.shortcut = shortcutOf(environment, browser.identifier);
    entries.push_back(entry);
  }
  // No separator at the end or twice in a row.
  std::vector<ShareDestination> tidy;
  for (const ShareDestination& entry : entries) {
    const bool separator = entry.kind == ShareDestination::Kind::Separator;
    if (separator && (tidy.empty() || tidy.back().kind == ShareDestination::Kind::Separator)) continue;
    tidy.push_back(entry);
  }
  if (!tidy.empty() && tidy.back().kind == ShareDestination::Kind::Separator) tidy.pop_back();
  return tidy;
}

ShareDestinations::Environment ShareDestinations::systemEnvironment() {
  Environment environment;
  const WindowHooks& hooks = WindowHooks::shared();
  if (hooks.readLaterServices) environment.readLater = hooks.readLaterServices();
  environment.isHidden = [](const QString& key) { return UserDefaults::standard().boolForKey(key); };
  environment.findBrowser = [](const std::vector<QString>& desktopIds) -> std::optional<std::pair<QString, QString>> {
    for (const QString& id : desktopIds)
      if (const auto entry = DesktopEntry::find(id)) return std::pair(id, entry->name());
    return std::nullopt;
  };
  environment.shortcut = hooks.shareShortcut;
  return environment;
}

}  // namespace tidewell
