#pragma once

#include "extensions/shared/SourceOptions.h"
#include "extensions/widget/WidgetConfiguration.h"

#include <QDialog>

#include <memory>

class QProcess;

namespace Ui {
class ConfigureDialog;
}

namespace tidewell::extension {

// Chooses a widget's source, size, font and pictures. The sources come from
// tidewell-intents, run in the background so the dialog never waits on it.
class ConfigureDialog : public QDialog {
  Q_OBJECT

 public:
  ConfigureDialog(const WidgetConfiguration& configuration, const QString& intentsProgram,
                  QWidget* parent = nullptr);
  ~ConfigureDialog() override;

  WidgetConfiguration configuration() const;
  // Whether the widgets are to start at login; the box starts as the autostart entry is.
  bool startAtLogin() const;
  // Says that the widgets are ordinary windows here, and why.
  void setOrdinaryWindows(bool ordinary);
  // Whether the source list has arrived (or failed to); for tests.
  bool hasSources() const { return loaded_; }
  QString message() const;
  QStringList sourceTitles() const;
  void chooseSource(const QString& identifier);

 signals:
  void sourcesLoaded();

 private:
  void loadSources(const QString& program);
  void showSources(const SourceOptions& options);
  void showFailure(const QString& message);
  void addSource(const Source& source);

  std::unique_ptr<Ui::ConfigureDialog> ui_;
  WidgetConfiguration configuration_;
  QProcess* process_ = nullptr;
  bool loaded_ = false;
};

}  // namespace tidewell::extension
