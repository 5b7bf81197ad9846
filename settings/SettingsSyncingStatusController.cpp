#include "settings/SettingsSyncingStatusController.h"

#include "platform/runtime/MainQueue.h"
#include "settings/InstalledHook.h"
#include "ui_SettingsSyncingStatusController.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPointer>

namespace tidewell {
namespace {

InstalledHook<SettingsSyncingStatusController::StatisticsProvider> installedProvider;

}  // namespace

void SettingsSyncingStatusController::setStatisticsProvider(StatisticsProvider provider) {
  installedProvider.set(std::move(provider));
}

SettingsSyncingStatusController::SettingsSyncingStatusController(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::SettingsSyncingStatusController>()) {
  ui_->setupUi(this);
  ui_->statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  ui_->statusLabel->setWordWrap(true);
  ui_->statusLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Room for the statistics blocks, so the window does not jump when they arrive.
  ui_->statusLabel->setMinimumHeight(260);
  connect(ui_->refreshButton, &QPushButton::clicked, this, [this] { loadStatus(); });
  connect(ui_->copyButton, &QPushButton::clicked, this, [this] { copy(); });
  loadStatus();
}

SettingsSyncingStatusController::~SettingsSyncingStatusController() = default;

void SettingsSyncingStatusController::loadStatus() {
  const StatisticsProvider provider = installedProvider.get();
  if (!provider) {
    ui_->statusLabel->setFont(font());
    ui_->statusLabel->setText(
        QStringLiteral("Sync statistics come with iCloud sync, which this version does not include yet."));
    return;
  }
  QPointer<SettingsSyncingStatusController> self(this);
  provider([self](QString text) {
    MainQueue::async([self, text] {
      if (self) self->showStatus(text);
    });
  });
}

void SettingsSyncingStatusController::showStatus(const QString& text) {
  QFont monospaced = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  monospaced.setPointSize(12);
  monospaced.setWeight(QFont::DemiBold);
  ui_->statusLabel->setFont(monospaced);
  lastStatus_ = text;
  QString shown = text;
  while (shown.startsWith(QLatin1Char('\n'))) shown.remove(0, 1);
  while (shown.endsWith(QLatin1Char('\n'))) shown.chop(1);
  ui_->statusLabel->setText(shown);
}

void SettingsSyncingStatusController::copy() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(lastStatus_);
}

}  // namespace tidewell
