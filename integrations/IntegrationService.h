#pragma once

#include "platform/runtime/Error.h"

#include <QIcon>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace tidewell {

// Told by a service with an account when a login has stored a new token.
class IntegrationServiceDelegate {
 public:
  virtual ~IntegrationServiceDelegate() = default;
  virtual void didLogin() = 0;
};

// A place the shown article's link can be sent to. The share menu, the sharing
// settings and the link menu work through this one interface. The user's shortcut
// and hidden flag live in the standard user defaults under the key stem followed by
// "_shortcutkey" and "_hiddenkey"; every write posts "sharingChanged".
class IntegrationService : public QObject {
  Q_OBJECT

 public:
  using Completion = std::function<void(const std::optional<Error>& error)>;
  using UploadCompletion =
      std::function<void(const std::optional<Error>& error, const std::optional<QString>& title)>;

  static QString errorDomain();  // "IntegrationService"
  static inline const QString sharingChangedNotification = QStringLiteral("sharingChanged");

  virtual QString title() const = 0;
  virtual QIcon icon() const { return QIcon(); }
  virtual QString summary() const = 0;
  virtual QString identifier() const = 0;
  virtual bool system() const = 0;
  virtual QString action() const { return QString(); }
  virtual bool login() const { return false; }
  virtual QString keyStem() const = 0;

  std::optional<QString> shortcut() const;
  void setShortcut(const std::optional<QString>& shortcut);
  bool hidden() const;
  void setHidden(bool hidden);

 signals:
  void actionChanged();
};

}  // namespace tidewell
