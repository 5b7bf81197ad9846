#pragma once

#include <QObject>
#include <QPalette>
#include <QPointer>

#include <optional>

class QWidget;

namespace tidewell {

// Sheets, alerts, menus and the settings window take the main window's
// appearance. Qt hands a palette down to child widgets but not to child
// windows, so a dark main window would otherwise open light dialogs.
class DialogAppearance : public QObject {
  Q_OBJECT
 public:
  explicit DialogAppearance(QWidget* mainWindow);
  ~DialogAppearance() override;

  // Applies to the windows open now and to every one shown later.
  void setPalette(const QPalette& palette);

  // Whether a window of the program follows the main window's palette: the
  // main window itself and the floating article windows keep their own.
  static bool follows(const QWidget* window, const QWidget* mainWindow);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> mainWindow_;
  std::optional<QPalette> palette_;
};

}  // namespace tidewell
