/*
 * Builds the ordered list of sharing destinations. The given first services come first, then copy
 * link placed by the reading list, then the desktop's sharing services except the program's own
 * helper, then the installed browsers. shareMenu() turns that list into menu entries: it skips
 * hidden destinations and sets each entry's kind from the first cast that matches.
 */
#include "integrations/SharingDestinations.h"

#include "integrations/BrowserTable.h"
#include "integrations/IntegrationBrowserService.h"
#include "integrations/IntegrationCopyLink.h"
#include "integrations/IntegrationInstapaper.h"
#include "integrations/IntegrationPocket.h"
#include "integrations/IntegrationSharingService.h"
#include "integrations/IntegrationTwitter.h"

namespace tidewell {

namespace {

// The shared services live as long as the program; the list only refers to them.
template <typename Service>
std::shared_ptr<IntegrationService> shared(Service& service) {
  // The no-op deleter means that dropping the list never deletes a shared service.
  return std::shared_ptr<IntegrationService>(&service, [](IntegrationService*) {});
}

// Any https page serves to ask which services take a web address.
const QUrl kSampleAddress(QStringLiteral("https://www.quorvik.com/"));

}  // namespace

SharingDestinations::List SharingDestinations::all() {
  return after({shared(IntegrationInstapaper::shared()), shared(IntegrationPocket::shared()),
                shared(IntegrationTwitter::shared())});
}

SharingDestinations::List SharingDestinations::after(List first) {
  List list = std::move(first);
  // The desktop is asked which services accept the sample address, and every one it names is a
  // candidate.
  const std::vector<SharingService> services = SharingService::sharingServicesForItems({kSampleAddress});
  // Copy link goes right after the desktop's reading list where it has one, else first.
  bool hasReadingList = false;
  for (const SharingService& service : services)
    hasReadingList = hasReadingList || service.title() == QLatin1String("Add to Reading List");
  // Example: services [Mail, Add to Reading List, Messages] give Mail, Add to Reading List, copy
  // link, Messages. Without a reading list, copy link comes right after the first destinations.
  if (!hasReadingList) list.push_back(std::make_shared<IntegrationCopyLink>());
  for (const SharingService& service : services) {
    // The program's own share helper is never a destination.
    if (service.title().contains(QLatin1String("Tidewell"))) continue;
    list.push_back(std::make_shared<IntegrationSharingService>(service));
    if (service.title() == QLatin1String("Add to Reading List"))
      list.push_back(std::make_shared<IntegrationCopyLink>());
  }
  // Browsers follow the table's order. Only those for which make() returns an object, which stands
  // for an installed browser, are added.
  for (const BrowserEntry& browser : browserTable())
    if (std::shared_ptr<IntegrationService> installed = IntegrationBrowserService::make(browser.identifier))
      list.push_back(std::move(installed));
  return list;
}

std::vector<ShareDestination> SharingDestinations::shareMenu(const List& destinations) {
  std::vector<ShareDestination> entries;
  for (const std::shared_ptr<IntegrationService>& service : destinations) {
    if (service->hidden()) continue;
    ShareDestination entry;
    entry.identifier = service->identifier();
    entry.title = service->title();
    entry.icon = service->icon();
    // A destination without a shortcut gets an empty string.
    entry.shortcut = service->shortcut().value_or(QString());
    // The casts are tried in this order and the first match decides the kind. A destination
    // matching none is left out of the menu.
    if (auto* readLater = qobject_cast<ReadLaterIntegration*>(service.get())) {
      entry.kind = ShareDestination::Kind::ReadLater;
      // Capturing the shared pointer keeps the service alive until the completion has run, because
      // readLater is only a raw pointer into it.
      entry.upload = [service, readLater](const QUrl& link, ShareDestination::UploadCompletion completion) {
        readLater->uploadWithUrl(link, [service, completion](const std::optional<Error>& error,
                                                             const std::optional<QString>& title) {
          // An error becomes the failure the menus show. The title passes through unchanged.
          completion(error ? std::optional(ReadLaterIntegration::uploadFailure(*error)) : std::nullopt,
                     title);
        });
      };
    } else if (qobject_cast<IntegrationTwitter*>(service.get())) {
      entry.kind = ShareDestination::Kind::Twitter;
    } else if (auto* desktop = qobject_cast<IntegrationSharingService*>(service.get())) {
      entry.kind = ShareDestination::Kind::SharingService;
      entry.service = desktop->service();
    } else if (auto* browser = qobject_cast<IntegrationBrowserService*>(service.get())) {
      entry.kind = ShareDestination::Kind::Browser;
      entry.desktopId = browser->desktopId();
    } else if (qobject_cast<IntegrationCopyLink*>(service.get())) {
      entry.kind = ShareDestination::Kind::CopyLink;
    } else {
      continue;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace tidewell
