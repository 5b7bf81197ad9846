#pragma once

#include <QDialog>
#include <QPoint>
#include <QRect>

namespace tidewell {

class WelcomeViewController;

// The welcome window: placed over the main window rather than in the middle of
// the screen, a little above its centre.
class WelcomeWindow : public QDialog {
  Q_OBJECT
 public:
  explicit WelcomeWindow(QWidget* parent = nullptr);

  WelcomeViewController* contentViewController() const { return content_; }

  // Moves over the window named "mainWindow"; without one it stays put.
  void center();
  // Where a window of `own`'s size goes over `main`.
  static QPoint centeredOrigin(const QRect& main, const QRect& own);

 private:
  WelcomeViewController* content_;
};

}  // namespace tidewell
