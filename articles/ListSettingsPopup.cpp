/*
 * Builds a popup of three controls, a four-button layout choice, a preview-lines stepper and a
 * picture-size slider, each writing straight to the shared settings. Every button click stores its
 * change and then calls refresh, which reads the settings back to set checked state, bold fonts,
 * the line count, the stepper's enabled bounds and the slider's visibility and value. The
 * constructor calls refresh once, so the popup opens showing the stored settings. Preview lines
 * count as kDefaultPreviewLines until the defaults hold a stored value.
 */
#include "articles/ListSettingsPopup.h"

#include "platform/defaults/UserDefaults.h"
#include "store/Settings.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <cmath>

namespace tidewell {

namespace {

// Range of the picture-size slider; a stored size outside it shows at the nearest end, as the
// slider clamps its value.
constexpr int smallestThumbnail = 32;
constexpr int largestThumbnail = 128;

}  // namespace

ListSettingsPopup::ListSettingsPopup(QWidget* parent)
    : QFrame(parent, Qt::Popup),
      layouts_(new QButtonGroup(this)),
      previewCount_(new QLabel(this)),
      fewer_(new QPushButton(QStringLiteral("−"), this)),
      more_(new QPushButton(QStringLiteral("+"), this)),
      sizeLabel_(new QLabel(QStringLiteral("Picture size"), this)),
      thumbnailSize_(new QSlider(Qt::Horizontal, this)) {
  setObjectName(QStringLiteral("listSettingsPopup"));
  // A window of its own, dressed like the list it belongs to.
  setAttribute(Qt::WA_WindowPropagation);
  setAutoFillBackground(true);
  setFrameShape(QFrame::StyledPanel);
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(12, 10, 12, 10);
  grid->setHorizontalSpacing(10);

  grid->addWidget(new QLabel(QStringLiteral("Layout"), this), 0, 0);
  auto* layoutRow = new QHBoxLayout;
  layoutRow->setSpacing(0);
  const QStringList names{QStringLiteral("Picture Left"), QStringLiteral("Picture Right"),
                          QStringLiteral("Poster"), QStringLiteral("Text")};
  for (int type = 0; type < names.size(); ++type) {
    auto* button = new QPushButton(names[type], this);
    button->setCheckable(true);
    button->setObjectName(QStringLiteral("listType%1").arg(type));
    // The button's id is its index in names, 0 to 3, and idClicked hands that id to
    // setDefaultListType as the list type.
    layouts_->addButton(button, type);
    layoutRow->addWidget(button);
  }
  grid->addLayout(layoutRow, 0, 1);

  grid->addWidget(new QLabel(QStringLiteral("Preview lines"), this), 1, 0);
  auto* previewRow = new QHBoxLayout;
  fewer_->setObjectName(QStringLiteral("fewerPreviewLines"));
  more_->setObjectName(QStringLiteral("morePreviewLines"));
  previewCount_->setObjectName(QStringLiteral("previewCountLabel"));
  previewCount_->setMinimumWidth(24);
  previewCount_->setAlignment(Qt::AlignCenter);
  for (QPushButton* button : {fewer_, more_}) button->setFixedWidth(32);
  previewRow->addWidget(fewer_);
  previewRow->addWidget(previewCount_);
  previewRow->addWidget(more_);
  previewRow->addStretch();
  grid->addLayout(previewRow, 1, 1);

  grid->addWidget(sizeLabel_, 2, 0);
  thumbnailSize_->setObjectName(QStringLiteral("thumbnailSizeSlider"));
  thumbnailSize_->setRange(smallestThumbnail, largestThumbnail);
  grid->addWidget(thumbnailSize_, 2, 1);

  connect(layouts_, &QButtonGroup::idClicked, this, [this](int type) {
    Settings::shared().setDefaultListType(type);
    refresh();
  });
  connect(fewer_, &QPushButton::clicked, this, [this] {
    stepPreviewLines(false);
    refresh();
  });
  connect(more_, &QPushButton::clicked, this, [this] {
    stepPreviewLines(true);
    refresh();
  });
  // The list relayouts on each change, so the size is stored when the slider is let go.
  thumbnailSize_->setTracking(false);
  connect(thumbnailSize_, &QSlider::valueChanged, this,
          [](int size) { Settings::shared().setDefaultListThumbnailsSize(double(size)); });
  // Sets the controls from the stored settings before the popup is first shown.
  refresh();
}

qint64 ListSettingsPopup::previewLines() {
  // No stored key means the user never chose, so the settings getter is not consulted.
  if (!UserDefaults::standard().objectForKey(QStringLiteral("defaultListPreview")).isValid())
    return kDefaultPreviewLines;
  return Settings::shared().defaultListPreview();
}

void ListSettingsPopup::stepPreviewLines(bool more) {
  Settings& settings = Settings::shared();
  const qint64 lines = previewLines();
  // Each step moves one line and stops at the bounds: from 2, more stores 3; at 10 more and at 0
  // fewer store nothing.
  if (more && lines < kMaximumPreviewLines) settings.setDefaultListPreview(lines + 1);
  if (!more && lines > 0) settings.setDefaultListPreview(lines - 1);
}

void ListSettingsPopup::refresh() {
  Settings& settings = Settings::shared();
  const qint64 type = settings.defaultListType();
  // A stored type outside 0 to 3 checks the nearest button: 7 checks "Text" (id 3), and the type
  // <= 2 test below also hides the slider for it.
  if (QAbstractButton* button = layouts_->button(int(std::clamp<qint64>(type, 0, 3))))
    button->setChecked(true);
  // The chosen layout also reads as chosen where the style draws checked buttons faintly.
  for (QAbstractButton* button : layouts_->buttons()) {
    QFont font = button->font();
    font.setBold(button->isChecked());
    button->setFont(font);
  }
  const qint64 lines = previewLines();
  previewCount_->setText(QString::number(lines));
  // These mirror the bounds in stepPreviewLines, so a disabled button is one whose step would
  // store nothing.
  fewer_->setEnabled(lines > 0);
  more_->setEnabled(lines < kMaximumPreviewLines);
  // Text rows have no pictures to size.
  sizeLabel_->setVisible(type <= 2);
  thumbnailSize_->setVisible(type <= 2);
  // Without the blocker, setValue would emit valueChanged and store the rounded size back into the
  // settings.
  const QSignalBlocker blocker(thumbnailSize_);
  thumbnailSize_->setValue(int(std::lround(settings.defaultListThumbnailsSize())));
}

}  // namespace tidewell
