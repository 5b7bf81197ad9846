#pragma once

#include "platform/clouddb/CloudServerCheck.h"
#include "platform/clouddb/PostgresConnection.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class SettingsSyncingStatusController;
}

namespace tidewell {

class ProgressController;
class SecretStore;

// The Syncing tab: where the sync database lives (this computer's container
// folder or a PostgreSQL server the user runs or rents), and the sync statistics
// text, refreshed on request and copied as delivered.
class SettingsSyncingStatusController : public QWidget {
  Q_OBJECT

 public:
  // Builds the statistics text and hands it over on any thread. Without one
  // installed the tab reads the program's own store.
  using StatisticsProvider = std::function<void(std::function<void(QString text)> reply)>;
  static void setStatisticsProvider(StatisticsProvider provider);

  // Moves the sync to the database the settings name now, with the steps of
  // switching sync on (zones, push subscriptions, the first upload); `done` is
  // called once, on any thread, with what went wrong or none. Installed by the
  // cloud sync; without it the choice takes effect at the next start.
  using DatabaseSwitcher = std::function<void(std::function<void(std::optional<QString> problem)> done)>;
  static void setDatabaseSwitcher(DatabaseSwitcher switcher);

  explicit SettingsSyncingStatusController(QWidget* parent = nullptr);
  ~SettingsSyncingStatusController() override;

  Ui::SettingsSyncingStatusController& form() const { return *ui_; }
  QString lastStatus() const { return lastStatus_; }

  void loadStatus();
  void copy();

  // Tries the server the fields name; the answer shows under the buttons.
  void testConnection();
  // Keeps the choice and moves the sync there. A server that does not answer
  // as it should is not taken: the sync stays where it is.
  void applyDatabaseChoice();
  // Checks the server off the GUI thread with the pane marked busy, then hands
  // the answer to `then` on the GUI thread while the pane still exists.
  void checkServer(const PostgresServerAddress& server,
                   std::function<void(const CloudServerCheck::Result&)> then);

 signals:
  // The pane's message about the sync database changed (for tests and screen readers).
  void databaseMessageShown(const QString& text);

 protected:
  // Sync may have been switched on or off in another tab since the last load.
  void showEvent(QShowEvent* event) override;

 private:
  void showStatus(const QString& text);
  void loadDatabaseChoice();
  void updateServerFields();
  // The server the fields name, without its password; none with the reason on
  // the pane when the input is not usable.
  std::optional<PostgresServerAddress> enteredServer();
  // Hands `then` the server with the password typed, or else the one the keyring
  // keeps for that login.
  void withPassword(PostgresServerAddress server, std::function<void(const PostgresServerAddress&)> then);
  // Runs the work against the keyring off the GUI thread, since the keyring may
  // wait for the user to answer its own window (to unlock it, or to make it), and
  // hands the result to `then` on the GUI thread while the pane still exists. The
  // pane says meanwhile that it waits for the keyring.
  template <typename Result>
  void askKeyring(std::function<Result(SecretStore&)> work, std::function<void(Result)> then);
  void keepServer(const PostgresServerAddress& server);
  void showDatabaseMessage(const QString& text);
  void setDatabaseBusy(bool busy);
  void switchDatabase(const std::optional<PostgresServerAddress>& server);

  std::unique_ptr<Ui::SettingsSyncingStatusController> ui_;
  QString lastStatus_;
  QPointer<ProgressController> progress_;
};

}  // namespace tidewell
