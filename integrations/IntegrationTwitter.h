#pragma once

#include "integrations/IntegrationService.h"
#include "platform/desktop/ThemeIcons.h"

#include <memory>

namespace tidewell {

// Opens the service's tweet page for the shown article in a popup; the share
// action does the work.
class IntegrationTwitter : public IntegrationService {
  Q_OBJECT

 public:
  static IntegrationTwitter& shared();

  QString title() const override { return QStringLiteral("Twitter"); }
  // Drawn as it is, in the service's own colour.
  QIcon icon() const override {
    return ThemeIcons::named(QStringLiteral("twitter-blue"),
                             QIcon(QStringLiteral(":/resources/icons/ShareTwitter.svg")));
  }
  QString summary() const override;
  QString identifier() const override { return QStringLiteral("Twitter"); }
  bool system() const override { return true; }
  QString keyStem() const override { return QStringLiteral("Twitter_built_in"); }

  // Kept like the other services' delegates; there is no login to announce.
  void setDelegate(std::shared_ptr<IntegrationServiceDelegate> delegate) { delegate_ = std::move(delegate); }

 private:
  std::shared_ptr<IntegrationServiceDelegate> delegate_;
};

}  // namespace tidewell
