#pragma once

#include <QStringList>

class QWidget;

namespace tidewell::e2e {

// The key sequences of the window that are bound more than once where the
// bindings are live together: two enabled actions or shortcuts of one key whose
// reach overlaps (the window, a pane and its children, one widget). Qt runs
// neither of them and only says "Ambiguous shortcut overload". Each entry
// names the key and the two bindings; empty when every key is bound once.
QStringList keysBoundTwice(QWidget* window);

}  // namespace tidewell::e2e
