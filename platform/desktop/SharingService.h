#pragma once

#include <QIcon>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace tidewell {

// A service of the desktop that takes a web address from the program: what the
// share menu and the Sharing settings offer beside their own destinations. Here
// that is the user's mail program, reached through the desktop's mail handler.
class SharingService {
 public:
  // The services that can take all these items (web addresses).
  static std::vector<SharingService> sharingServicesForItems(const QList<QUrl>& items);

  // The name of the service's menu item ("Email Link"); also what its
  // preferences are stored under.
  QString menuItemTitle() const { return menuItemTitle_; }
  QString title() const { return title_; }
  QIcon image() const;

  // Hands the link on, with the subject where the service has one. `open` starts
  // the handler of the address the service makes (the desktop's by default);
  // false when the link is not a web address or nothing took it.
  bool performWithItems(const QUrl& link, const std::optional<QString>& subject,
                        const std::function<bool(const QUrl&)>& open = {}) const;

  bool operator==(const SharingService&) const = default;

 private:
  SharingService(QString menuItemTitle, QString title, QString iconName);

  QString menuItemTitle_;
  QString title_;
  QString iconName_;
};

}  // namespace tidewell
