#pragma once

#include "settings/Font.h"

#include <QDialog>

#include <vector>

class QListWidget;

namespace tidewell {

// The sheet that picks an installed family, not in the application's own
// list, as the custom article font. Each choice is announced at once with
// "customFontChanged" and the font as object; the sheet stores nothing.
class CustomFontPicker : public QDialog {
  Q_OBJECT

 public:
  explicit CustomFontPicker(QWidget* parent = nullptr);

  QListWidget* tableView() const { return tableView_; }
  const std::vector<Font>& fonts() const { return fonts_; }

 private:
  void selectionChanged();

  std::vector<Font> fonts_;
  QListWidget* tableView_;
};

}  // namespace tidewell
