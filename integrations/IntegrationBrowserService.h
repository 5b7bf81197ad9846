#pragma once

#include "integrations/IntegrationService.h"

#include <memory>

namespace tidewell {

// "Open in …" for an installed browser of the candidate list. The browser keeps
// the design's bundle identifier as its identity (the stem of its preferences)
// and is found here by the desktop entries that install it.
class IntegrationBrowserService : public IntegrationService {
  Q_OBJECT

 public:
  // None when no desktop entry of the browser is installed (or its name is missing).
  static std::unique_ptr<IntegrationBrowserService> make(const QString& bundleIdentifier);

  QString title() const override { return QStringLiteral("Open in ") + name_; }
  QIcon icon() const override { return icon_; }
  QString summary() const override { return description_; }
  QString identifier() const override { return identifier_; }
  bool system() const override { return true; }
  QString action() const override { return name_; }
  QString keyStem() const override { return identifier_; }

  // The desktop entry that starts the browser ("firefox-esr.desktop").
  QString desktopId() const { return desktopId_; }

 private:
  IntegrationBrowserService(QString identifier, QString desktopId, QString name, QIcon icon);

  const QString name_;
  const QIcon icon_;
  const QString description_;
  const QString identifier_;
  const QString desktopId_;
};

}  // namespace tidewell
