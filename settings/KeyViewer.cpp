/*
 * Records a shortcut into the field: gaining focus starts recording, and losing focus or pressing
 * Escape ends it. Each key released while recording becomes a KeyboardKey and its shortcut text. A
 * free combination goes straight to the value writer. A taken one shows in red through the "taken"
 * property, and when recording ends the value from its start is restored and written back. The
 * delegate hears of the start, each release, and the end.
 */
#include "settings/KeyViewer.h"

#include "window/ShareShortcut.h"

#include <QKeyEvent>

namespace tidewell {

KeyViewer::KeyViewer(QWidget* parent) : QLineEdit(parent) {
  setReadOnly(true);
  setAlignment(Qt::AlignCenter);
  setPlaceholderText(QStringLiteral("None"));
}

void KeyViewer::setShortcut(const QString& shortcut) {
  shortcut_ = shortcut;
  setText(shownText(shortcut));
}

QString KeyViewer::shownText(const QString& shortcut) {
  const QKeySequence sequence = ShareShortcut::parse(shortcut);
  // Falls back to the raw text when ShareShortcut cannot parse it, so an unknown form still shows
  // instead of an empty field.
  return sequence.isEmpty() ? shortcut : sequence.toString(QKeySequence::NativeText);
}

bool KeyViewer::event(QEvent* event) {
  // Claim every combination while recording, so that no menu item or window
  // shortcut (Ctrl+Q among them) reacts to it.
  if (event->type() == QEvent::ShortcutOverride && recording_) {
    event->accept();
    return true;
  }
  return QLineEdit::event(event);
}

void KeyViewer::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  startRecording();
}

void KeyViewer::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  if (recording_) finishRecording();
}

void KeyViewer::keyPressEvent(QKeyEvent* event) {
  if (!recording_) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  // Presses are accepted and dropped while recording; the combination is read from the release.
  event->accept();
}

void KeyViewer::keyReleaseEvent(QKeyEvent* event) {
  // Letting go of a modifier is not a key of its own: the combination is
  // complete when its last key is released.
  const bool modifierOnly = event->key() == Qt::Key_Shift || event->key() == Qt::Key_Control ||
                            event->key() == Qt::Key_Alt || event->key() == Qt::Key_Meta ||
                            event->key() == Qt::Key_AltGr || event->key() == Qt::Key_CapsLock;
  // Auto-repeat releases are passed on, so holding a key records it only once.
  if (!recording_ || event->isAutoRepeat() || modifierOnly) {
    QLineEdit::keyReleaseEvent(event);
    return;
  }
  event->accept();
  handleKeyUp(event->keyCombination());
}

void KeyViewer::startRecording() {
  // A second focus-in during recording would otherwise overwrite initialValue_ with a shortcut
  // recorded in this session.
  if (recording_) return;
  recording_ = true;
  initialValue_ = shortcut_;
  if (delegate_) delegate_->keyInit(this);
}

void KeyViewer::handleKeyUp(QKeyCombination combination) {
  // An empty message clears the previous feedback before each new key is judged.
  if (delegate_) delegate_->keyFeedback(QString());
  if (combination.key() == Qt::Key_Escape) {
    setShortcut(initialValue_);
    pushBoundValue(initialValue_);
    finishRecording();
    return;
  }
  const std::optional<KeyboardKey> key = KeyboardKey::fromEvent(combination);
  // A combination KeyboardKey cannot express leaves both the field and the stored value as they
  // were.
  if (!key) return;
  const QString shortcut = key->shortcutText();
  setShortcut(shortcut);
  // A taken shortcut is shown but not written, and recording goes on so another key can be tried.
  if (KeyboardKey::isAssigned(shortcut, assignedKeys_)) {
    if (delegate_) delegate_->keyFeedback(text() + QStringLiteral(" is already in use."));
    setTaken(true);
    return;
  }
  setTaken(false);
  pushBoundValue(shortcut);
}

void KeyViewer::finishRecording() {
  recording_ = false;
  // Read before setTaken(false) clears it: a session that ended on a taken key restores the
  // starting shortcut and writes it back.
  const bool taken = isShowingTaken();
  setTaken(false);
  if (delegate_) delegate_->keySet();
  if (taken) {
    setShortcut(initialValue_);
    pushBoundValue(initialValue_);
  }
}

bool KeyViewer::isShowingTaken() const {
  return property("taken").toBool();
}

void KeyViewer::setTaken(bool taken) {
  setProperty("taken", taken);
  QPalette colours = palette();
  colours.setColor(QPalette::Text, taken ? QColor(Qt::red) : QPalette().color(QPalette::Text));
  setPalette(colours);
}

void KeyViewer::pushBoundValue(const QString& value) {
  if (writer_) writer_(value);
}

}  // namespace tidewell
