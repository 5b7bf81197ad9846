#pragma once

#include <QFrame>

class QButtonGroup;
class QLabel;
class QPushButton;
class QSlider;

namespace tidewell {

// The list's display settings in a small popup from the list's header: the
// layout, the number of preview lines and the size of the pictures. Each change
// goes through the settings, whose setters announce "listChanged".
class ListSettingsPopup : public QFrame {
  Q_OBJECT
 public:
  // Preview lines stay between these.
  static constexpr qint64 kMaximumPreviewLines = 10;

  explicit ListSettingsPopup(QWidget* parent = nullptr);

  // Until the user chooses, rows show this many preview lines.
  static constexpr qint64 kDefaultPreviewLines = 2;

  // One step of the preview lines; `more` adds a line. Nothing past the bounds.
  static void stepPreviewLines(bool more);
  // The preview lines in force.
  static qint64 previewLines();

  void refresh();

 private:
  QButtonGroup* layouts_;
  QLabel* previewCount_;
  QPushButton* fewer_;
  QPushButton* more_;
  QLabel* sizeLabel_;
  QSlider* thumbnailSize_;
};

}  // namespace tidewell
