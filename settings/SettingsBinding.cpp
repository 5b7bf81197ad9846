/*
 * Connects form controls to preferences in both directions. Each bind method wires the control's
 * user signal to userChanged, which writes through Settings or the user defaults and then runs any
 * afterWrite blocks. It also registers, through add, a show function that puts the stored value
 * into the control with its signals blocked. add observes each key in the defaults once, and
 * routes changes to showKey on the binding's thread. The showing_ flag keeps a displayed value
 * from being written back as a user change.
 */
#include "settings/SettingsBinding.h"

#include "platform/defaults/UserDefaults.h"
#include "store/Settings.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QThread>

#include <cmath>
#include <optional>

namespace tidewell {
namespace {

// Generated from the TIDEWELL_SETTINGS list, mapping each stored key name to its Settings
// enumerator, and built once on first use. A key that is not in the list gives none, and read and
// write then use the raw defaults.
std::optional<SettingsKey> settingsKeyForStoredKey(const QString& storedKey) {
  static const QHash<QString, SettingsKey> keys = [] {
    QHash<QString, SettingsKey> table;
#define TIDEWELL_STORED_KEY(property, Property, storedKey, type, read, write) \
  table.insert(QStringLiteral(storedKey), SettingsKey::property);
    TIDEWELL_SETTINGS(TIDEWELL_STORED_KEY)
#undef TIDEWELL_STORED_KEY
    return table;
  }();
  const auto found = keys.constFind(storedKey);
  if (found == keys.constEnd()) return std::nullopt;
  return *found;
}

// A stored value as the number a control shows; none when it is not a number.
std::optional<double> number(const QVariant& value) {
  bool ok = false;
  const double result = value.toDouble(&ok);
  // Infinity and NaN count as not a number, like text such as "abc" or an invalid QVariant; "2.5"
  // gives 2.5.
  if (!ok || !std::isfinite(result)) return std::nullopt;
  return result;
}

}  // namespace

SettingsBinding::SettingsBinding(QObject* parent) : SettingsBinding(UserDefaults::standard(), parent) {}

SettingsBinding::SettingsBinding(UserDefaults& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults) {}

SettingsBinding::~SettingsBinding() {
  // Removing the registrations here stops the defaults from calling observers that refer to this
  // object.
  for (quint64 token : observerTokens_) defaults_.removeObserver(token);
}

QVariant SettingsBinding::read(const QString& key) const {
  // Settings keys go through Settings, so its fallbacks apply, while the observer in add still
  // listens on the defaults for the same stored key.
  if (const auto settingsKey = settingsKeyForStoredKey(key)) return Settings::shared().value(*settingsKey);
  return defaults_.objectForKey(key);
}

void SettingsBinding::write(const QString& key, const QVariant& value) {
  if (const auto settingsKey = settingsKeyForStoredKey(key))
    Settings::shared().setValue(*settingsKey, value);
  else
    defaults_.setObject(value, key);
}

void SettingsBinding::add(QObject* control, const QString& key, std::function<void(const QVariant&)> show) {
  // Several controls may share a key, and each gets its own Bound entry.
  bound_.push_back({key, control, std::move(show)});
  // Only the first binding of a key registers an observer, so one change calls showKey once, which
  // then updates every control of that key.
  if (!observedKeys_.contains(key)) {
    observedKeys_.append(key);
    QPointer<SettingsBinding> self(this);
    // Writes from other threads reach the controls on the thread they live on.
    observerTokens_.push_back(defaults_.addObserver(key, [self](const QString& changed) {
      if (!self) return;
      // The observer may be called on the writing thread. The call is direct only on the binding's
      // own thread, otherwise it is queued, and the guard is checked again when it runs.
      if (QThread::currentThread() == self->thread())
        self->showKey(changed);
      else
        QMetaObject::invokeMethod(
            self,
            [self, changed] {
              if (self) self->showKey(changed);
            },
            Qt::QueuedConnection);
    }));
  }
  // showing_ stops any signal that a show function lets through from being written back.
  showing_ = true;
  // Only the new control is shown now; other controls of the key keep what they already show.
  bound_.back().show(read(key));
  showing_ = false;
}

void SettingsBinding::showKey(const QString& key) {
  // The value is read once and shown in every control of the key. A destroyed control's QPointer
  // is null and is skipped, though its entry stays in bound_.
  const QVariant value = read(key);
  showing_ = true;
  for (const Bound& bound : bound_)
    if (bound.key == key && bound.control) bound.show(value);
  showing_ = false;
}

void SettingsBinding::refresh() {
  // Iterates the observed keys rather than the bound entries, so each key is read only once.
  for (const QString& key : observedKeys_) showKey(key);
}

void SettingsBinding::userChanged(const QString& key, const QVariant& value) {
  // A change made while showing is the echo of a displayed value, not the user's.
  if (showing_) return;
  write(key, value);
  // The blocks run in registration order, and only after the write.
  for (const auto& [afterKey, block] : afterWrite_)
    if (afterKey == key) block();
}

void SettingsBinding::afterWrite(const QString& key, std::function<void()> block) {
  afterWrite_.emplace_back(key, std::move(block));
}

void SettingsBinding::bindChecked(QAbstractButton* button, const QString& key, bool inverted) {
  // Made checkable so that toggled also fires for a plain push button.
  button->setCheckable(true);
  connect(button, &QAbstractButton::toggled, this,
          [this, key, inverted](bool checked) { userChanged(key, checked != inverted); });
  add(button, key, [button, inverted](const QVariant& value) {
    const QSignalBlocker blocker(button);
    // An absent value reads as false, so an inverted box shows checked.
    button->setChecked(value.toBool() != inverted);
  });
}

void SettingsBinding::bindForm(QWidget* root) {
  for (QWidget* control : root->findChildren<QWidget*>()) {
    const QString key = control->property("settingsKey").toString();
    if (key.isEmpty()) continue;
    if (auto* box = qobject_cast<QComboBox*>(control)) {
      // The values are paired with items by index; values or items beyond the shorter list are
      // left as they are.
      const QStringList values = control->property("values").toStringList();
      for (int index = 0; index < values.size() && index < box->count(); ++index) {
        bool isNumber = false;
        // Numeric texts become qint64 data and others stay strings; for example, values
        // ["15","dark"] give items the data 15 and "dark".
        const qint64 number = values[index].toLongLong(&isNumber);
        box->setItemData(index, isNumber ? QVariant(number) : QVariant(values[index]));
      }
      bindCombo(box, key);
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
      bindChecked(button, key, control->property("inverted").toBool());
    } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
      bindSpin(spin, key);
    } else if (auto* slider = qobject_cast<QSlider*>(control)) {
      const QVariant scale = control->property("scale");
      // A missing scale means 1.0.
      bindSlider(slider, key, scale.isValid() ? scale.toDouble() : 1.0);
    } else if (auto* field = qobject_cast<QLineEdit*>(control)) {
      bindText(field, key);
    }
  }
}

void SettingsBinding::bindCombo(QComboBox* box, const QString& key) {
  connect(box, &QComboBox::activated, this, [this, box, key](int index) {
    const QVariant data = box->itemData(index);
    // An item without data writes its index as a qint64.
    userChanged(key, data.isValid() ? data : QVariant(qint64(index)));
  });
  add(box, key, [box](const QVariant& stored) {
    const QSignalBlocker blocker(box);
    // An absent preference reads 0, as the program's own readers take it.
    const QVariant value = stored.isValid() ? stored : QVariant(0);
    int found = -1;
    for (int index = 0; index < box->count() && found < 0; ++index) {
      const QVariant data = box->itemData(index);
      if (data.isValid() ? data.toString() == value.toString() : value.toString() == QString::number(index))
        found = index;
    }
    // With no match, found stays -1, and setCurrentIndex(-1) clears the selection instead of
    // keeping the old one.
    box->setCurrentIndex(found);
  });
}

void SettingsBinding::bindSpin(QSpinBox* box, const QString& key) {
  // Every step of the spin box writes at once, including each arrow click.
  connect(box, &QSpinBox::valueChanged, this, [this, key](int value) { userChanged(key, qint64(value)); });
  add(box, key, [box](const QVariant& value) {
    const QSignalBlocker blocker(box);
    // A non-number shows as the minimum. With a range of 1..10, a stored 50 shows as 10, but the
    // stored 50 stays until the user changes the box.
    box->setValue(int(
        std::clamp(number(value).value_or(box->minimum()), double(box->minimum()), double(box->maximum()))));
  });
}

void SettingsBinding::bindSlider(QSlider* slider, const QString& key, double scale) {
  connect(slider, &QSlider::valueChanged, this,
          [this, key, scale](int value) { userChanged(key, double(value) / scale); });
  add(slider, key, [slider, scale](const QVariant& value) {
    const QSignalBlocker blocker(slider);
    // A key never written shows where the form says its absent value lies.
    const QVariant absent = slider->property("absentValue");
    const double shown =
        std::round(number(value).value_or(absent.isValid() ? absent.toDouble() : slider->minimum()) * scale);
    slider->setValue(int(std::clamp(shown, double(slider->minimum()), double(slider->maximum()))));
  });
}

void SettingsBinding::bindText(QLineEdit* field, const QString& key) {
  // Written only when editing finishes (Return or loss of focus), not at every keystroke.
  connect(field, &QLineEdit::editingFinished, this, [this, field, key] { userChanged(key, field->text()); });
  add(field, key, [field](const QVariant& value) {
    const QSignalBlocker blocker(field);
    // An absent value shows as empty text.
    field->setText(value.toString());
  });
}

void SettingsBinding::bindGroup(QButtonGroup* group, const QString& key) {
  connect(group, &QButtonGroup::idClicked, this, [this, key](int id) { userChanged(key, qint64(id)); });
  add(group, key, [group](const QVariant& value) {
    const auto stored = number(value);
    for (QAbstractButton* button : group->buttons()) {
      const QSignalBlocker blocker(button);
      const bool exclusive = group->exclusive();
      // Exclusivity is lifted for each button so that all can be unchecked when the stored value
      // matches no id; it is restored right after.
      group->setExclusive(false);
      // A non-numeric value unchecks every button; the stored number is truncated to int before it
      // is compared with the id.
      button->setChecked(stored && group->id(button) == int(*stored));
      group->setExclusive(exclusive);
    }
  });
}

void SettingsBinding::bindEnabled(QWidget* widget, const QString& key, Condition condition) {
  // No signal is connected: these widgets only follow the value and never write it.
  add(widget, key, [widget, condition](const QVariant& value) { widget->setEnabled(condition(value)); });
}

void SettingsBinding::bindHidden(QWidget* widget, const QString& key, Condition condition) {
  add(widget, key, [widget, condition](const QVariant& value) { widget->setHidden(condition(value)); });
}

}  // namespace tidewell
