/*
 * Runs the What's New dialog and decides when it should appear. The decision is made by comparing
 * the build recorded in settings with the running build, but only when the bundled list's first
 * entry is for this version. The dialog's list comes from the configuration server when one is
 * configured, with the bundled property list as the fallback. Either list is drawn by showList,
 * one row widget per entry. The "hide" checkbox writes the recorded build, which is what
 * suppresses the next automatic showing.
 */
#include "app/WhatsNewController.h"

#include "app/AppDelegate.h"
#include "app/AppIcons.h"
#include "app/AppInfo.h"
#include "platform/defaults/PropertyList.h"
#include "platform/desktop/AppKitCommon.h"
#include "platform/desktop/Workspace.h"
#include "platform/net/UrlRequest.h"
#include "platform/net/UrlSession.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/runtime/MainQueue.h"
#include "resources/Resources.h"
#include "store/CoreDataStackManager.h"
#include "store/Item.h"
#include "store/LogWriter.h"
#include "store/RemoteConfiguration.h"
#include "store/Settings.h"
#include "ui_WhatsNewController.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidgetItem>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tidewell {

namespace {

const QString kBlogPage = QStringLiteral("https://www.quorvik.com/blog.html");
constexpr double kRemoteTimeoutSeconds = 60;

QString entryText(const QVariantMap& entry, const char* key) {
  return entry.value(QLatin1String(key)).toString();
}

}  // namespace

WhatsNewController::WhatsNewController(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::WhatsNewController>()) {
  ui_->setupUi(this);
  setObjectName(QStringLiteral("whatsNewWindow"));
  version_ = AppInfo::shortVersion();
  if (!version_.isEmpty()) ui_->versionLabel->setText(QStringLiteral("Version ") + version_);
  const std::optional<QString> settled = Settings::shared().defaultLatestWhatsNew();
  // The checkbox is set before handleCheck is connected, so setting it here writes nothing to
  // settings.
  ui_->hideThisWindowCheckBox->setChecked(settled && *settled == AppInfo::buildNumber());
  connect(ui_->hideThisWindowCheckBox, &QCheckBox::toggled, this, &WhatsNewController::handleCheck);
  connect(ui_->closeButton, &QPushButton::clicked, this, &QDialog::close);
  // With a server configured the list stays empty until the download answers.
  if (RemoteConfigurationServer::configured())
    startRemoteDownload();
  else
    showList(loadLocalList().value_or(QVariantList()));
}

WhatsNewController::~WhatsNewController() = default;

std::optional<QVariantList> WhatsNewController::loadLocalList() {
  const std::optional<QByteArray> bytes =
      Resources::data(QStringLiteral("whatsNew"), QStringLiteral("plist"));
  if (!bytes) return std::nullopt;
  const QVariant list = PropertyList::read(*bytes);
  // A property list that parses but is not an array is logged and treated as missing.
  if (list.typeId() != QMetaType::QVariantList) {
    StorageCommon::log(QStringLiteral("The bundled What's New list cannot be read"));
    return std::nullopt;
  }
  return list.toList();
}

bool WhatsNewController::localWhatsNewIsCurrent() {
  const std::optional<QVariantList> list = loadLocalList();
  // The bundled list counts as current only when its first entry is a dictionary whose version
  // string equals the running short version.
  if (!list || list->isEmpty() || list->first().typeId() != QMetaType::QVariantMap) return false;
  const QVariant version = list->first().toMap().value(QStringLiteral("version"));
  return version.typeId() == QMetaType::QString && !AppInfo::shortVersion().isEmpty() &&
         version.toString() == AppInfo::shortVersion();
}

bool WhatsNewController::isWhatsNewDue() {
  const QString build = AppInfo::buildNumber();
  if (build.isEmpty() || !localWhatsNewIsCurrent()) return false;
  const std::optional<QString> settled = Settings::shared().defaultLatestWhatsNew();
  // Example: with build "305" running, a stored "304", "1.0" or no value at all makes the window
  // due, while a stored "305" does not.
  return !settled || *settled != build;
}

void WhatsNewController::showWhatsNewIfDue() {
  if (AppKitCommon::whatsNewShown || !isWhatsNewDue()) return;
  MainWindowHost* host = AppDelegate::shared().mainWindowController();
  QMainWindow* mainWindow = host ? host->window() : nullptr;
  if (!mainWindow) return;
  // The flag is set before any outcome, so the window is offered at most once per run, even when a
  // modal widget stops it.
  AppKitCommon::whatsNewShown = true;
  ManagedObjectContext* context = CoreDataStackManager::shared().managedObjectContext();
  // Without a context the count is -1, which is handled like an empty store.
  const qint64 articles = context ? context->count(Item::fetchRequest()) : -1;
  if (articles > 0) {
    // A sheet or dialog on screen has the user's attention; the offer is spent.
    if (!QApplication::activeModalWidget()) AppDelegate::shared().showWhatsNew();
    return;
  }
  // A new installation has nothing to compare with: this build is settled.
  if (!AppInfo::buildNumber().isEmpty()) Settings::shared().setDefaultLatestWhatsNew(AppInfo::buildNumber());
}

QVariantList WhatsNewController::listFromRemoteAnswer(const UrlResponse& response, const QByteArray& body,
                                                      const std::optional<NetError>& error) {
  if (!error && response.statusCode() == 200 && !body.isEmpty()) {
    const QVariant list = PropertyList::read(body);
    // A body that parses but is not an array gives an empty list, not the bundled one.
    if (list.isValid()) return list.typeId() == QMetaType::QVariantList ? list.toList() : QVariantList();
  }
  // Transport errors, non-200 answers, empty bodies and unparseable bodies all fall back to the
  // bundled list.
  return loadLocalList().value_or(QVariantList());
}

QUrl WhatsNewController::newsPageAddress(const QString& entryUrl) {
  const QUrl url(entryUrl, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (url.isValid() && !url.isRelative() && !url.host().isEmpty() &&
      (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
    return url;
  return QUrl(kBlogPage);
}

void WhatsNewController::startRemoteDownload() {
  const std::optional<RemoteConfigurationServer> server = RemoteConfigurationServer::configured();
  if (!server || version_.isEmpty()) return;
  UrlRequest request(
      server->url(QStringLiteral("/downloads/Tidewell%20macOS%20") + version_ + QStringLiteral(".plist")));
  request.setTimeoutInterval(kRemoteTimeoutSeconds);
  request.setCachePolicy(UrlRequest::CachePolicy::ReloadIgnoringLocalCacheData);
  // The body is capped at 1 MiB.
  request.setMaximumBodyBytes(1024 * 1024);
  QPointer<WhatsNewController> self(this);
  UrlSession::shared().dataTask(request, [self](const UrlResponse& response, const QByteArray& body,
                                                const std::optional<NetError>& error) {
    const QVariantList list = listFromRemoteAnswer(response, body, error);
    // The list is handed to the main queue before any widget is touched, and the QPointer turns
    // the call into nothing once the dialog is gone.
    MainQueue::async([self, list] {
      if (self) self->showList(list);
    });
  });
}

void WhatsNewController::showList(const QVariantList& list) {
  contentArray_ = list;
  // The list is rebuilt from scratch, so calling showList again replaces the rows instead of
  // adding to them.
  ui_->whatsNewTableView->clear();
  for (int row = 0; row < contentArray_.size(); ++row) {
    auto* item = new QListWidgetItem(ui_->whatsNewTableView);
    QWidget* view = makeEntryView(row);
    item->setSizeHint(view->sizeHint());
    ui_->whatsNewTableView->setItemWidget(item, view);
  }
}

QWidget* WhatsNewController::makeEntryView(int row) {
  auto* view = new QWidget;
  // An entry that is not a dictionary still gets an empty row, so rows stay aligned with
  // contentArray_ indices.
  if (contentArray_.value(row).typeId() != QMetaType::QVariantMap) return view;
  const QVariantMap entry = contentArray_.value(row).toMap();
  auto* layout = new QHBoxLayout(view);
  auto* icon = new QLabel;
  const QIcon image = AppIcons::named(entryText(entry, "icon"));
  if (!image.isNull()) icon->setPixmap(image.pixmap(40, 40));
  icon->setAlignment(Qt::AlignTop);
  layout->addWidget(icon);
  auto* texts = new QVBoxLayout;
  layout->addLayout(texts, 1);
  auto* title = new QLabel(entryText(entry, "title"));
  title->setStyleSheet(QStringLiteral("font-weight: 600;"));
  texts->addWidget(title);
  const QString entryVersion = entryText(entry, "version");
  // The version line is shown only for entries from other versions.
  if (!entryVersion.isEmpty() && entryVersion != version_)
    texts->addWidget(new QLabel(QStringLiteral("Version ") + entryVersion));
  // The list writes line breaks as backslash and n.
  auto* description =
      new QLabel(entryText(entry, "description").replace(QStringLiteral("\\n"), QStringLiteral("\n")));
  description->setWordWrap(true);
  // Plain text stops the description from being read as rich text.
  description->setTextFormat(Qt::PlainText);
  texts->addWidget(description);
  const QString linkTitle = entryText(entry, "link");
  if (!linkTitle.isEmpty()) {
    auto* link = new QPushButton(linkTitle);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(QStringLiteral("text-decoration: underline; text-align: left;"));
    const QString action = entryText(entry, "action");
    const QString address = entryText(entry, "url");
    // A link whose action is neither "help" nor "newspage" is shown but does nothing when clicked.
    if (action == QLatin1String("help"))
      connect(link, &QPushButton::clicked, this, [] { AppDelegate::shared().openHelpPage(); });
    else if (action == QLatin1String("newspage"))
      connect(link, &QPushButton::clicked, this, [address] { Workspace::openUrl(newsPageAddress(address)); });
    texts->addWidget(link, 0, Qt::AlignLeft);
  }
  return view;
}

void WhatsNewController::handleCheck(bool checked) {
  const QString build = AppInfo::buildNumber();
  if (build.isEmpty()) return;
  // Unchecking stores "1.0" in place of the build, which makes the window due again.
  Settings::shared().setDefaultLatestWhatsNew(checked ? build : QStringLiteral("1.0"));
}

}  // namespace tidewell
