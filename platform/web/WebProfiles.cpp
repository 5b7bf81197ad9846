#include "platform/web/WebProfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUuid>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include "platform/web/ArticleSchemeHandler.h"
#include "platform/web/ContentRuleInterceptor.h"
#include "platform/web/WebProfileEvents.h"

#include <memory>
#include <vector>

namespace tidewell {

namespace {

QString& storagePath() {
  static QString path;
  return path;
}

QString& userAgent() {
  static QString agent;
  return agent;
}

QWebEngineProfile* prepare(QWebEngineProfile* profile, ContentRuleInterceptor::Mode mode) {
  profile->setUrlRequestInterceptor(new ContentRuleInterceptor(mode, profile));
  if (!userAgent().isEmpty()) profile->setHttpUserAgent(userAgent());
  // Pages never reach local files, whatever they ask for.
  profile->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  profile->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  profile->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  profile->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  // The engine never hands an unknown scheme to the desktop; the schemes the
  // program answers reach its navigation policy instead.
  profile->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
  if (mode == ContentRuleInterceptor::Mode::Pages) ArticleSchemeHandler::installPolicySchemes(profile);
  return profile;
}

QWebEngineProfile* offTheRecord(ContentRuleInterceptor::Mode mode) {
  return prepare(new QWebEngineProfile(QCoreApplication::instance()), mode);
}

QString livePagesFolder() {
  const QString path = storagePath();
  return path.isEmpty()
             ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/WebData")
             : path;
}

// The two profiles whose data a user can delete; made again after a removal.
QPointer<QWebEngineProfile>& liveProfile() {
  static QPointer<QWebEngineProfile> profile;
  return profile;
}

QPointer<QWebEngineProfile>& privateProfile() {
  static QPointer<QWebEngineProfile> profile;
  return profile;
}

std::vector<QPointer<QWebEnginePage>>& trackedPages() {
  static std::vector<QPointer<QWebEnginePage>> pages;
  return pages;
}

bool pagesRemain() {
  auto& pages = trackedPages();
  std::erase_if(pages, [](const QPointer<QWebEnginePage>& page) { return page.isNull(); });
  return !pages.empty();
}

using RemovalDone = std::function<void(std::optional<QString> failure)>;

// The removal under way and everyone waiting for it; a second request joins it.
struct Removal {
  std::vector<RemovalDone> waiting;
  bool profilesEnded = false;
};

std::unique_ptr<Removal>& currentRemoval() {
  static std::unique_ptr<Removal> removal;
  return removal;
}

void finishRemoval(const std::optional<QString>& failure) {
  const std::unique_ptr<Removal> removal = std::move(currentRemoval());
  emit WebProfiles::events().pagesRenewed();
  for (const RemovalDone& done : removal->waiting) done(failure);
}

QString cannotDelete(const QString& path) {
  return QStringLiteral("The in-app browser's data in %1 could not be deleted.").arg(path);
}

void endProfiles() {
  Removal& removal = *currentRemoval();
  if (removal.profilesEnded || pagesRemain()) return;
  removal.profilesEnded = true;
  // Only a profile without pages may end; the private one keeps nothing on disk.
  delete liveProfile().data();
  delete privateProfile().data();
  // Moved aside at once, so the next live profile starts in an empty folder and
  // whatever the ended engine still writes lands in the one being deleted.
  const QString folder = livePagesFolder();
  if (!QDir(folder).exists()) return finishRemoval(std::nullopt);
  const QString aside =
      folder + QStringLiteral(".deleting-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  if (!QDir().rename(folder, aside)) return finishRemoval(cannotDelete(folder));
  QThreadPool::globalInstance()->start([folder, aside] {
    const std::optional<QString> failure =
        QDir(aside).removeRecursively() ? std::nullopt : std::optional(cannotDelete(aside));
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [failure] { finishRemoval(failure); }, Qt::QueuedConnection);
  });
}

// Once the code that let a page go has returned.
void endProfilesSoon() {
  QMetaObject::invokeMethod(
      &WebProfiles::events(),
      [] {
        if (currentRemoval()) endProfiles();
      },
      Qt::QueuedConnection);
}

}  // namespace

QWebEngineProfile* WebProfiles::articles() {
  // Only this profile serves the article scheme: a live page cannot open the
  // program's own pages.
  static QWebEngineProfile* profile = [] {
    QWebEngineProfile* pages = offTheRecord(ContentRuleInterceptor::Mode::Pages);
    pages->installUrlSchemeHandler(ArticleSchemeHandler::kScheme, &ArticleSchemeHandler::shared());
    return pages;
  }();
  return profile;
}

QWebEngineProfile* WebProfiles::livePages() {
  QPointer<QWebEngineProfile>& profile = liveProfile();
  if (!profile) {
    auto* persistent = new QWebEngineProfile(QStringLiteral("LivePages"), QCoreApplication::instance());
    const QString path = livePagesFolder();
    persistent->setPersistentStoragePath(path);
    persistent->setCachePath(path + QStringLiteral("/Cache"));
    persistent->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    profile = prepare(persistent, ContentRuleInterceptor::Mode::Pages);
  }
  return profile;
}

QWebEngineProfile* WebProfiles::privatePages() {
  QPointer<QWebEngineProfile>& profile = privateProfile();
  if (!profile) profile = offTheRecord(ContentRuleInterceptor::Mode::Pages);
  return profile;
}

void WebProfiles::track(QWebEnginePage* page) {
  pagesRemain();
  trackedPages().emplace_back(page);
  QObject::connect(page, &QObject::destroyed, &events(), [] {
    // Told by each page as it goes: the last one lets the profiles end.
    if (currentRemoval())
      endProfilesSoon();
  });
}

WebProfileEvents& WebProfiles::events() {
  static auto* events = new WebProfileEvents(QCoreApplication::instance());
  return *events;
}

void WebProfiles::removeBrowsingData(std::function<void(std::optional<QString> failure)> done) {
  if (currentRemoval()) {
    currentRemoval()->waiting.push_back(std::move(done));
    return;
  }
  currentRemoval() = std::make_unique<Removal>();
  currentRemoval()->waiting.push_back(std::move(done));
  emit events().pagesEnding();
  // Pages deleted at once end the profiles now; the others as they go.
  endProfilesSoon();
}

QWebEngineProfile* WebProfiles::extraction() {
  static QWebEngineProfile* profile = [] {
    QWebEngineProfile* hidden = offTheRecord(ContentRuleInterceptor::Mode::DocumentsOnly);
    hidden->settings()->setAttribute(QWebEngineSettings::AutoLoadImages, false);
    return hidden;
  }();
  return profile;
}

void WebProfiles::setUserAgent(const QString& agent) {
  userAgent() = agent;
}

void WebProfiles::setStoragePath(const QString& path) {
  storagePath() = path;
}

}  // namespace tidewell
