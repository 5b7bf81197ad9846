/*
 * Offers the user's mail program as the one sharing service for web addresses.
 * sharingServicesForItems returns the single "Email Link" service when every item is an http or
 * https URL. performWithItems turns a link into a mailto: address carrying the subject and the
 * link as body, and hands it to the given opener or to the desktop.
 */
#include "platform/desktop/SharingService.h"

#include "platform/desktop/ThemeIcons.h"
#include "platform/desktop/Workspace.h"

#include <QUrlQuery>

namespace tidewell {

namespace {

bool isWebAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

}  // namespace

SharingService::SharingService(QString menuItemTitle, QString title, QString iconName)
    : menuItemTitle_(std::move(menuItemTitle)), title_(std::move(title)), iconName_(std::move(iconName)) {}

std::vector<SharingService> SharingService::sharingServicesForItems(const QList<QUrl>& items) {
  // One item that is not a web address empties the result; an empty list passes the loop and still
  // gets the service.
  for (const QUrl& item : items)
    if (!isWebAddress(item)) return {};
  return {SharingService(QStringLiteral("Email Link"), QStringLiteral("Send the link by e-mail"),
                         QStringLiteral("mail-send"))};
}

QIcon SharingService::image() const {
  return ThemeIcons::named(iconName_);
}

bool SharingService::performWithItems(const QUrl& link, const std::optional<QString>& subject,
                                      const std::function<bool(const QUrl&)>& open) const {
  if (!isWebAddress(link)) return false;
  QUrl mail(QStringLiteral("mailto:"));
  QUrlQuery query;
  // A missing subject still adds an empty "subject" item.
  query.addQueryItem(QStringLiteral("subject"), subject.value_or(QString()));
  query.addQueryItem(QStringLiteral("body"), link.toString(QUrl::FullyEncoded));
  mail.setQuery(query);
  // An empty `open` falls back to the desktop's handler through Workspace::openUrl.
  return open ? open(mail) : Workspace::openUrl(mail);
}

}  // namespace tidewell
