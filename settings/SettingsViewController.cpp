/*
 * Base of the settings panes: it owns the preference binding helper, reports clicks on check boxes
 * and radio buttons as usage events, and opens the help page. A subclass calls bindForm after
 * setupUi, so the form's children exist when they are bound and connected.
 */
#include "settings/SettingsViewController.h"

#include "platform/desktop/Workspace.h"
#include "platform/diagnostics/DiagnosticsClient.h"
#include "platform/runtime/NotificationCenter.h"
#include "settings/SettingsBinding.h"
#include "store/NotificationNames.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QRadioButton>
#include <QTimer>
#include <QUrl>

namespace tidewell {

SettingsViewController::SettingsViewController(QWidget* parent)
    : QWidget(parent), bindings_(new SettingsBinding(this)) {}

void SettingsViewController::bindForm() {
  bindings_->bindForm(this);
  for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
    // Push buttons are skipped; only check boxes and radio buttons send usage events.
    if (!qobject_cast<QCheckBox*>(button) && !qobject_cast<QRadioButton*>(button)) continue;
    connect(button, &QAbstractButton::clicked, this, [button] { clickedSetting(button); });
  }
}

void SettingsViewController::clickedSetting(QAbstractButton* button) {
  if (!button) return;
  // The mnemonic ampersand is removed, so a checked "&Skip x" records "Skip x 1".
  const QString title = QString(button->text()).remove(QLatin1Char('&'));
  int state = button->isChecked() ? 1 : 0;
  // A partially checked box overrides the on/off value with -1.
  if (auto* box = qobject_cast<QCheckBox*>(button); box && box->checkState() == Qt::PartiallyChecked)
    state = -1;
  DiagnosticsClient::shared().trackEvent(title + QLatin1Char(' ') + QString::number(state));
  if (title.startsWith(QLatin1String("Skip"))) {
    NotificationCenter::defaultCenter().post(QString(NotificationName::themeChanged));
  } else if (title.contains(QLatin1String("video"))) {
    QTimer::singleShot(
        1000, [] { NotificationCenter::defaultCenter().post(QString(NotificationName::fontChanged)); });
  }
}

void SettingsViewController::openHelpSettingsPage() {
  Workspace::openUrl(QUrl(QStringLiteral("https://www.quorvik.com/support/tidewell/help.html#settings")));
}

}  // namespace tidewell
