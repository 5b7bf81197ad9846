#pragma once

#include <QWidget>

class QAbstractButton;

namespace tidewell {

class SettingsBinding;

// The base of the panes whose controls are bound to preferences: the binding
// helper, the usage event of a click on a settings button and the help link.
class SettingsViewController : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsViewController(QWidget* parent = nullptr);

  SettingsBinding& bindings() const { return *bindings_; }

  // Records "<title> <state>" (0 off, 1 on, -1 mixed). A title that begins
  // with "Skip" posts "themeChanged" at once; one that mentions "video" posts
  // "fontChanged" a second later, when the pages have taken the new value.
  static void clickedSetting(QAbstractButton* button);
  static void openHelpSettingsPage();

 protected:
  // Binds the form's controls and reports the clicks of its check boxes.
  void bindForm();

 private:
  SettingsBinding* bindings_;
};

}  // namespace tidewell
