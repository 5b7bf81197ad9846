/*
 * Fills the Sharing pane's table from the installed destination provider, or from the built-in
 * list, and writes each row's shortcut and visibility straight into user defaults, posting a
 * sharing-changed notification after every write. rebuildServiceList builds one row per
 * destination with an optional account button, a KeyViewer shortcut field and a "shown" checkbox,
 * then recomputes the string of shortcuts in use. The pane is each field's KeyViewerDelegate:
 * keyInit hands a field the reserved keys plus those shortcuts, keySet refreshes them, and
 * keyFeedback shows messages. Login results may come from any thread and are run in qApp's thread
 * through invokeMethod, guarded by QPointer.
 */
#include "settings/SettingsSharingViewController.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/runtime/NotificationCenter.h"
#include "settings/InstalledHook.h"
#include "settings/SettingsViewController.h"
#include "store/NotificationNames.h"
#include "ui_SettingsSharingViewController.h"

#include "platform/diagnostics/DiagnosticsClient.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace tidewell {
namespace {

// Empty until setDestinationProvider is called; rebuildServiceList then falls back to
// builtInDestinations.
InstalledHook<SettingsSharingViewController::DestinationProvider> installedProvider;

// A stem such as "Pocket_built_in" gives the preference "Pocket_built_in_shortcutkey"; hiddenKey
// gives "Pocket_built_in_hiddenkey".
QString shortcutKey(const QString& stem) {
  return stem + QStringLiteral("_shortcutkey");
}
QString hiddenKey(const QString& stem) {
  return stem + QStringLiteral("_hiddenkey");
}

// Posted after each shortcut write and each visibility toggle.
void postSharingChanged() {
  NotificationCenter::defaultCenter().post(QString(NotificationName::sharingChanged));
}

// Matches the order of the four header labels set in the constructor; used both for the resize
// modes and for setItemWidget.
enum Column { TitleColumn, ShortcutColumn, ShownColumn, AccountColumn };

// How long "Login successful" stays before it closes by itself.
constexpr int kLoginAlertMilliseconds = 3000;

}  // namespace

// Also restored whenever keyFeedback receives an empty message.
const QString SettingsSharingViewController::instruction =
    QStringLiteral("To change a shortcut, select and click it, and then type the new keys.");

// Panes already open pick up the new provider only on their next rebuildServiceList, for example
// from the refresh button.
void SettingsSharingViewController::setDestinationProvider(DestinationProvider provider) {
  installedProvider.set(std::move(provider));
}

// These entries carry no icon, summary or account, so their rows get no account button.
std::vector<SettingsSharingViewController::Destination> SettingsSharingViewController::builtInDestinations() {
  return {{QStringLiteral("Instapaper"), QStringLiteral("Instapaper_built_in")},
          {QStringLiteral("Pocket"), QStringLiteral("Pocket_built_in")},
          {QStringLiteral("Twitter"), QStringLiteral("Twitter_built_in")},
          {QStringLiteral("Copy Link"), QStringLiteral("Copy_link")}};
}

SettingsSharingViewController::SettingsSharingViewController(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::SettingsSharingViewController>()) {
  ui_->setupUi(this);
  ui_->tableView->setColumnCount(4);
  ui_->tableView->setHeaderLabels({QStringLiteral("Destination"), QStringLiteral("Shortcut"),
                                   QStringLiteral("Show"), QStringLiteral("Account")});
  // The title column takes the spare width; the other three columns fit their widgets.
  ui_->tableView->header()->setSectionResizeMode(TitleColumn, QHeaderView::Stretch);
  for (int column : {ShortcutColumn, ShownColumn, AccountColumn})
    ui_->tableView->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  // The last section stretches by default, which would let the Account column take the spare width
  // as well.
  ui_->tableView->header()->setStretchLastSection(false);
  ui_->tableView->setMinimumHeight(260);
  ui_->feedbackField->setText(instruction);
  connect(ui_->refreshButton, &QPushButton::clicked, this, [this] { rebuildServiceList(); });
  connect(ui_->helpButton, &QPushButton::clicked, this,
          [] { SettingsViewController::openHelpSettingsPage(); });
  rebuildServiceList();
}

SettingsSharingViewController::~SettingsSharingViewController() {
  // The fields outlive this object's members while the widget tree is torn
  // down, and losing the focus then would call back into a half-gone pane.
  for (KeyViewer* field : findChildren<KeyViewer*>()) field->setKeyViewerDelegate(nullptr);
}

// The provider is called afresh on every rebuild, and destinations_ is replaced before
// rebuildDynamicKeys reads it at the end.
void SettingsSharingViewController::rebuildServiceList() {
  const DestinationProvider provider = installedProvider.get();
  destinations_ = provider ? provider() : builtInDestinations();
  QTreeWidget* table = ui_->tableView;
  table->clear();
  UserDefaults& defaults = UserDefaults::standard();
  for (const Destination& destination : destinations_) {
    auto* row = new QTreeWidgetItem(table, {destination.title});
    row->setIcon(TitleColumn, destination.icon);
    row->setToolTip(TitleColumn, destination.summary);
    if (destination.account) addAccountButton(row, *destination.account);
    auto* field = new KeyViewer(table);
    // A destination with no stored shortcut shows an empty field.
    field->setShortcut(defaults.stringForKey(shortcutKey(destination.stem)).value_or(QString()));
    field->setKeyViewerDelegate(this);
    // The stem is captured by value, so the writers do not refer into destinations_, which the
    // next rebuild replaces.
    const QString stem = destination.stem;
    field->setValueWriter([stem](const QString& shortcut) {
      UserDefaults& store = UserDefaults::standard();
      // Clearing a shortcut removes the preference instead of storing an empty string.
      if (shortcut.isEmpty())
        store.removeObjectForKey(shortcutKey(stem));
      else
        store.setObject(shortcut, shortcutKey(stem));
      postSharingChanged();
    });
    table->setItemWidget(row, ShortcutColumn, field);
    auto* shown = new QCheckBox(table);
    // The preference records hiding, so the box shows its negation and a toggle writes !checked.
    shown->setChecked(!defaults.boolForKey(hiddenKey(stem)));
    connect(shown, &QCheckBox::toggled, this, [stem](bool checked) {
      UserDefaults::standard().setBool(!checked, hiddenKey(stem));
      postSharingChanged();
    });
    table->setItemWidget(row, ShownColumn, shown);
  }
  rebuildDynamicKeys();
}

// The button's title is action()'s answer at creation, or empty when there is no action; press is
// captured by value and ignored when unset.
void SettingsSharingViewController::addAccountButton(QTreeWidgetItem* row, const Account& account) {
  auto* button = new QPushButton(account.action ? account.action() : QString(), ui_->tableView);
  connect(button, &QPushButton::clicked, this, [this, press = account.press] {
    if (press) press(*this);
  });
  // Updates are wired only when both observe and action exist. The callback may fire on any
  // thread, so it runs in qApp's thread, and the QPointer turns it into a no-op once the button is
  // destroyed.
  if (account.observe && account.action) {
    QPointer<QPushButton> guarded(button);
    account.observe(button, [guarded, action = account.action] {
      QMetaObject::invokeMethod(qApp, [guarded, action] {
        if (guarded) guarded->setText(action());
      });
    });
  }
  ui_->tableView->setItemWidget(row, AccountColumn, button);
}

// Null for a row index past the end or for a row with no button (qobject_cast of a null widget).
QPushButton* SettingsSharingViewController::accountButton(int row) const {
  QTreeWidgetItem* item = ui_->tableView->topLevelItem(row);
  return item ? qobject_cast<QPushButton*>(ui_->tableView->itemWidget(item, AccountColumn)) : nullptr;
}

// The event is tracked even when the window is hidden, for example "didLogin_Pocket", but the
// alert appears only on a visible window. Because the timer's context is the alert, a user who
// closes the alert first simply drops the timer.
void SettingsSharingViewController::showLoginSuccess(const QString& title, const QIcon& icon) {
  QPointer<SettingsSharingViewController> self(this);
  QMetaObject::invokeMethod(qApp, [self, title, icon] {
    if (!self) return;
    DiagnosticsClient::shared().trackEvent(QStringLiteral("didLogin_") + title);
    if (!self->window()->isVisible()) return;
    auto* alert = new QMessageBox(self->window());
    alert->setObjectName(QStringLiteral("loginSuccessAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setTextFormat(Qt::PlainText);
    alert->setText(QStringLiteral("Login successful"));
    alert->setInformativeText(QStringLiteral("You can now use the integration with ") + title);
    if (!icon.isNull()) alert->setIconPixmap(icon.pixmap(64, 64));
    alert->open();
    QTimer::singleShot(kLoginAlertMilliseconds, alert, [alert] { alert->accept(); });
  });
}

// Empty messages are passed on too, and keyFeedback turns them back into the instruction.
void SettingsSharingViewController::showFeedback(const QString& message) {
  QPointer<SettingsSharingViewController> self(this);
  QMetaObject::invokeMethod(qApp, [self, message] {
    if (self) self->keyFeedback(message);
  });
}

// Null for a row index past the end.
KeyViewer* SettingsSharingViewController::shortcutField(int row) const {
  QTreeWidgetItem* item = ui_->tableView->topLevelItem(row);
  return item ? qobject_cast<KeyViewer*>(ui_->tableView->itemWidget(item, ShortcutColumn)) : nullptr;
}

// Each stored shortcut is preceded by a space and the string ends with one. Shortcuts "p" and "i"
// give " p i ", and no shortcuts give " ".
void SettingsSharingViewController::rebuildDynamicKeys() {
  dynamicKeys_.clear();
  for (const Destination& destination : destinations_) {
    const QString shortcut =
        UserDefaults::standard().stringForKey(shortcutKey(destination.stem)).value_or(QString());
    if (!shortcut.isEmpty()) dynamicKeys_ += QLatin1Char(' ') + shortcut;
  }
  dynamicKeys_ += QLatin1Char(' ');
}

// The set includes the field's own current shortcut.
void SettingsSharingViewController::keyInit(KeyViewer* sender) {
  sender->setAssignedKeys(KeyboardKey::reservedKeys + dynamicKeys_);
}

void SettingsSharingViewController::keyFeedback(const QString& message) {
  ui_->feedbackField->setText(message.isEmpty() ? instruction : message);
}

// Keeps dynamicKeys_ in step with the stored shortcuts, so the next keyInit sees the change.
void SettingsSharingViewController::keySet() {
  rebuildDynamicKeys();
}

}  // namespace tidewell
