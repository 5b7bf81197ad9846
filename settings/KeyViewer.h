#pragma once

#include "settings/KeyboardKey.h"

#include <QLineEdit>

#include <functional>
#include <optional>

namespace tidewell {

class KeyViewer;

// The owner of a shortcut field: hands it the taken shortcuts when recording
// starts, shows its messages, and hears when recording has ended.
class KeyViewerDelegate {
 public:
  virtual ~KeyViewerDelegate() = default;
  virtual void keyInit(KeyViewer* sender) = 0;
  virtual void keyFeedback(const QString& message) = 0;
  virtual void keySet() = 0;
};

// The field that records a sharing destination's shortcut. While it has the
// focus every key goes to it (no menu or shortcut of the window reacts); a
// released key shows its combination, and a free one is stored at once. A
// taken combination shows in red and is not stored; leaving the field then
// brings the previous shortcut back. Escape ends recording unchanged.
// The stored text keeps the shortcut texts' symbols ("⇧⌘J"); the field shows
// it as the desktop's menus do ("Ctrl+Shift+J").
class KeyViewer : public QLineEdit {
  Q_OBJECT

 public:
  using ValueWriter = std::function<void(const QString& shortcut)>;

  explicit KeyViewer(QWidget* parent = nullptr);

  void setKeyViewerDelegate(KeyViewerDelegate* delegate) { delegate_ = delegate; }
  // Where a recorded shortcut is stored (the destination's preference).
  void setValueWriter(ValueWriter writer) { writer_ = std::move(writer); }
  void setAssignedKeys(std::optional<QString> keys) { assignedKeys_ = std::move(keys); }
  // The shortcut in its stored text form; empty for none.
  void setShortcut(const QString& shortcut);
  QString shortcut() const { return shortcut_; }
  // A stored shortcut text as menus show it; the text itself when it names no key.
  static QString shownText(const QString& shortcut);
  bool isRecording() const { return recording_; }
  bool isShowingTaken() const;

  // A key released while recording.
  void handleKeyUp(QKeyCombination combination);

 protected:
  bool event(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  void startRecording();
  void finishRecording();
  void pushBoundValue(const QString& value);
  void setTaken(bool taken);

  KeyViewerDelegate* delegate_ = nullptr;
  ValueWriter writer_;
  std::optional<QString> assignedKeys_;
  QString shortcut_;
  QString initialValue_;
  bool recording_ = false;
};

}  // namespace tidewell
