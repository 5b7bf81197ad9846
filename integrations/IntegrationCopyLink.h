#pragma once

#include "integrations/IntegrationService.h"
#include "platform/desktop/ThemeIcons.h"

namespace tidewell {

// Puts the shown article's link on the clipboard; the share action does the work.
class IntegrationCopyLink : public IntegrationService {
  Q_OBJECT

 public:
  QString title() const override { return QStringLiteral("Copy Link"); }
  QIcon icon() const override { return ThemeIcons::named(QStringLiteral("insert-link")); }
  QString summary() const override { return QStringLiteral("Copy article link to clipboard"); }
  QString identifier() const override { return QStringLiteral("CopyLink"); }
  bool system() const override { return true; }
  QString keyStem() const override { return QStringLiteral("Copy_link"); }
};

}  // namespace tidewell
