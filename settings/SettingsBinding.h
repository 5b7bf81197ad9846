#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLineEdit;
class QSlider;
class QSpinBox;
class QWidget;

namespace tidewell {

class UserDefaults;

// Ties the controls of a settings pane to preferences, the way the panes'
// forms would bind them: a control shows the stored value, writes the user's
// change at once, and follows changes made anywhere else. A key that belongs to
// Settings is read and written through it, so its read rule (fallbacks) and
// write rule (notifications, cloud mirror) apply; any other key goes straight
// to the user defaults.
//
// A stored value the control cannot show (wrong type, a choice that is not
// offered) leaves the control without a selection and the value as stored,
// until the user picks something.
class SettingsBinding : public QObject {
  Q_OBJECT

 public:
  using Condition = std::function<bool(const QVariant& value)>;

  explicit SettingsBinding(QObject* parent = nullptr);
  SettingsBinding(UserDefaults& defaults, QObject* parent = nullptr);
  ~SettingsBinding() override;

  // The value as a bound control sees it, and a write as a control makes it.
  QVariant read(const QString& key) const;
  void write(const QString& key, const QVariant& value);

  // A check box or radio button; `inverted` for an opt-out shown as an opt-in.
  void bindChecked(QAbstractButton* button, const QString& key, bool inverted = false);
  // The item whose data equals the stored value is selected (compared as text,
  // so 15 and "15" match); items without data stand for their index.
  void bindCombo(QComboBox* box, const QString& key);
  void bindSpin(QSpinBox* box, const QString& key);
  // The slider shows value × scale, rounded; a value never stored shows as the
  // slider's "absentValue" property, else as its minimum.
  void bindSlider(QSlider* slider, const QString& key, double scale = 1.0);
  void bindText(QLineEdit* field, const QString& key);
  // One button of the group per value: the button's id is the stored integer.
  void bindGroup(QButtonGroup* group, const QString& key);

  // Binds every control below `root` that names its key in the dynamic
  // property "settingsKey" (set in the pane's form), by its type. A combo box
  // may list the stored value of each item in "values"; a check box may be
  // "inverted"; a slider may "scale" the value.
  void bindForm(QWidget* root);

  // The control is enabled (or hidden) while the condition holds for the value.
  void bindEnabled(QWidget* widget, const QString& key, Condition condition);
  void bindHidden(QWidget* widget, const QString& key, Condition condition);

  // Runs `block` after the user changed the control and the value was written;
  // the place of a form action that follows its binding.
  void afterWrite(const QString& key, std::function<void()> block);

  // Shows every bound value again.
  void refresh();

 private:
  struct Bound {
    QString key;
    QPointer<QObject> control;
    std::function<void(const QVariant&)> show;
  };

  void add(QObject* control, const QString& key, std::function<void(const QVariant&)> show);
  void showKey(const QString& key);
  void userChanged(const QString& key, const QVariant& value);

  UserDefaults& defaults_;
  std::vector<Bound> bound_;
  std::vector<std::pair<QString, std::function<void()>>> afterWrite_;
  std::vector<quint64> observerTokens_;
  QStringList observedKeys_;
  bool showing_ = false;
};

}  // namespace tidewell
