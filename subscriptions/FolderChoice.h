#pragma once

#include "platform/objectstore/ObjectID.h"

#include <QString>

#include <functional>
#include <optional>

class QComboBox;

namespace tidewell {

// The folder pop-up of the add and search sheets: the user's folders by title,
// each carrying its guid, and the folder chosen last, remembered by title.
class FolderChoice {
 public:
  static inline const QString lastUsedCategoryKey = QStringLiteral("lastUsedCategory");

  FolderChoice() = delete;

  // Keeps the current choice when it is still there.
  static void load(QComboBox& button);
  static void preselect(QComboBox& button);
  static void remember(const QComboBox& button);
  static std::optional<QString> selectedGuid(const QComboBox& button);
  // After a folder was made while the sheet was open.
  static void select(QComboBox& button, const ObjectID& folder);
  // Keeps the pop-up in step with the store while it lives: folders made, renamed or
  // deleted elsewhere (the default folder of a fresh profile among them) show at
  // once. `reloaded` runs after each reload.
  static void follow(QComboBox& button, std::function<void()> reloaded);
};

}  // namespace tidewell
