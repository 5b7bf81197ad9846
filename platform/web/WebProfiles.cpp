#include "platform/web/WebProfiles.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include "platform/web/ArticleSchemeHandler.h"
#include "platform/web/ContentRuleInterceptor.h"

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
  static QWebEngineProfile* profile = [] {
    auto* persistent = new QWebEngineProfile(QStringLiteral("LivePages"), QCoreApplication::instance());
    QString path = storagePath();
    if (path.isEmpty())
      path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/WebData");
    persistent->setPersistentStoragePath(path);
    persistent->setCachePath(path + QStringLiteral("/Cache"));
    persistent->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    return prepare(persistent, ContentRuleInterceptor::Mode::Pages);
  }();
  return profile;
}

QWebEngineProfile* WebProfiles::privatePages() {
  static QWebEngineProfile* profile = offTheRecord(ContentRuleInterceptor::Mode::Pages);
  return profile;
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
