#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class RetailAboutController;
}

namespace tidewell {

// The About window: name, version and build, copyright, and the bundled
// acknowledgements and licence agreement.
class RetailAboutController : public QDialog {
  Q_OBJECT
 public:
  explicit RetailAboutController(QWidget* parent = nullptr);
  ~RetailAboutController() override;

  QString applicationName() const { return applicationName_; }
  // "Version %1 (Build %2)"; empty when either part is missing.
  static QString versionText(const QString& shortVersion, const QString& build);

  void openAcknowledgements();
  void openEula();
  void startWebsite();
  // Makes the next start offer the crash-report window, as after a real crash.
  void testCrash();
  Ui::RetailAboutController& ui() { return *ui_; }

 private:
  void showDocument(const QString& name);

  std::unique_ptr<Ui::RetailAboutController> ui_;
  QString applicationName_ = QStringLiteral("Unknown");
};

}  // namespace tidewell
