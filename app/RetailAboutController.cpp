/*
 * Fills the About dialog once, at construction, from the application's information, and wires its
 * buttons. The acknowledgements and licence buttons both load bundled HTML into the same document
 * view. The website button and the test crash hand off to shared services. The acknowledgements
 * are loaded last in the constructor, so when that resource exists the view opens with it rather
 * than empty.
 */
#include "app/RetailAboutController.h"

#include "app/AppDelegate.h"
#include "app/AppIcons.h"
#include "app/AppInfo.h"
#include "platform/diagnostics/DiagnosticsClient.h"
#include "resources/Resources.h"
#include "store/LogWriter.h"
#include "ui_RetailAboutController.h"

#include <QDateTime>

namespace tidewell {

RetailAboutController::RetailAboutController(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::RetailAboutController>()) {
  ui_->setupUi(this);
  setObjectName(QStringLiteral("aboutWindow"));
  ui_->iconLabel->setPixmap(AppIcons::named(QStringLiteral("tidewell")).pixmap(96, 96));
  // An empty display name leaves the default "Unknown" in place.
  if (!AppInfo::displayName().isEmpty()) applicationName_ = AppInfo::displayName();
  ui_->applicationField->setText(applicationName_);
  const QString version = versionText(AppInfo::shortVersion(), AppInfo::buildNumber());
  // Without both parts the version field keeps whatever text the form gave it.
  if (!version.isEmpty()) ui_->versionField->setText(version);
  ui_->copyrightField->setText(AppInfo::copyright());
  connect(ui_->acknowledgementsButton, &QPushButton::clicked, this,
          &RetailAboutController::openAcknowledgements);
  connect(ui_->eulaButton, &QPushButton::clicked, this, &RetailAboutController::openEula);
  connect(ui_->websiteButton, &QPushButton::clicked, this, &RetailAboutController::startWebsite);
  connect(ui_->closeButton, &QPushButton::clicked, this, &QDialog::close);
  openAcknowledgements();
}

RetailAboutController::~RetailAboutController() = default;

QString RetailAboutController::versionText(const QString& shortVersion, const QString& build) {
  // Example: "2.1" and "305" give "Version 2.1 (Build 305)"; "2.1" with an empty build gives an
  // empty string.
  if (shortVersion.isEmpty() || build.isEmpty()) return QString();
  return QStringLiteral("Version %1 (Build %2)").arg(shortVersion, build);
}

void RetailAboutController::showDocument(const QString& name) {
  const std::optional<QByteArray> document = Resources::data(name, QStringLiteral("html"));
  // When the resource is missing, the view keeps the document it already shows.
  if (!document) return;
  ui_->documentView->setHtml(QString::fromUtf8(*document));
}

void RetailAboutController::openAcknowledgements() {
  showDocument(QStringLiteral("Acknowledgements"));
}
void RetailAboutController::openEula() {
  showDocument(QStringLiteral("EULA"));
}
void RetailAboutController::startWebsite() {
  AppDelegate::shared().openWebsite();
}

void RetailAboutController::testCrash() {
  // The log line carries an ISO timestamp and is written before the diagnostics client is asked
  // for the crash.
  StorageCommon::log(QStringLiteral("This is a test crash fired on ") +
                     QDateTime::currentDateTime().toString(Qt::ISODate));
  DiagnosticsClient::shared().generateTestCrash();
}

}  // namespace tidewell
