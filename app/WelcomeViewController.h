#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class WelcomeViewController;
}

namespace tidewell {

// The welcome window's content: an introduction, then a quick-start step that
// offers the starter feeds and the sync option.
class WelcomeViewController : public QWidget {
  Q_OBJECT
 public:
  using OpmlImporter = std::function<void(const QString& path)>;

  explicit WelcomeViewController(QWidget* parent = nullptr);
  ~WelcomeViewController() override;

  void setOpmlImporter(OpmlImporter importer) { importer_ = std::move(importer); }
  // Runs after the second press, once the window's work is done.
  void setFinishHandler(std::function<void()> handler) { finishHandler_ = std::move(handler); }

  bool firstStepDone() const { return firstStepDone_; }
  // The start button: shows the quick start, then finishes.
  void advance();
  Ui::WelcomeViewController& ui() { return *ui_; }

 private:
  std::unique_ptr<Ui::WelcomeViewController> ui_;
  bool firstStepDone_ = false;
  OpmlImporter importer_;
  std::function<void()> finishHandler_;
};

}  // namespace tidewell
