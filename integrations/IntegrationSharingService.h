#pragma once

#include "integrations/IntegrationService.h"
#include "platform/desktop/SharingService.h"

namespace tidewell {

// A service of the desktop that takes a web address (the mail program), as a
// destination. It keeps only what it read from the service when it was made; its
// preferences are stored under the service's menu item title.
class IntegrationSharingService : public IntegrationService {
  Q_OBJECT

 public:
  explicit IntegrationSharingService(const SharingService& service)
      : name_(service.menuItemTitle()),
        icon_(service.image()),
        description_(service.title()),
        service_(service) {}

  QString title() const override { return name_; }
  QIcon icon() const override { return icon_; }
  QString summary() const override { return description_; }
  QString identifier() const override { return name_; }
  bool system() const override { return true; }
  QString keyStem() const override { return name_; }

  const SharingService& service() const { return service_; }

 private:
  const QString name_;
  const QIcon icon_;
  const QString description_;
  const SharingService service_;
};

}  // namespace tidewell
