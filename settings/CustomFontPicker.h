#pragma once

#include <QDialog>

class QFontComboBox;
class QLabel;

namespace tidewell {

// The sheet that picks any installed family as the custom article font. The
// choice is announced with "customFontChanged" and the font as object.
class CustomFontPicker : public QDialog {
  Q_OBJECT

 public:
  explicit CustomFontPicker(QWidget* parent = nullptr);

  QFontComboBox* families() const { return families_; }
  void pick();

 private:
  void showSample();

  QFontComboBox* families_;
  QLabel* sample_;
};

}  // namespace tidewell
