/*
 * Serves HTML pages the program publishes under its host-syntax article scheme, and registers the
 * policy schemes so a navigation to them reaches this handler. `publish` stores each page's UTF-8
 * bytes under a counter id and keeps only the newest `kKeptPages`; `contains` and `requestStarted`
 * read the same map, all under one mutex. `requestStarted` answers a GET for page/<id> with a copy
 * of the bytes and fails everything else as not found, policy-scheme requests included.
 */
#include "platform/web/ArticleSchemeHandler.h"

#include <QBuffer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace tidewell {

const QByteArray ArticleSchemeHandler::kScheme = QByteArrayLiteral("tidewell-article");

const QList<QByteArray>& ArticleSchemeHandler::policySchemes() {
  static const QList<QByteArray> schemes = {QByteArrayLiteral("diashowclick"), QByteArrayLiteral("mailto"),
                                            QByteArrayLiteral("feed")};
  return schemes;
}

void ArticleSchemeHandler::registerScheme() {
  // Only the first call registers; schemeByName answers a scheme whose name is not `kScheme` when
  // none was registered, so repeated calls do nothing.
  if (QWebEngineUrlScheme::schemeByName(kScheme).name() == kScheme) return;
  QWebEngineUrlScheme scheme(kScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // No flags: neither secure nor local, so the page may show http pictures
  // and reaches no file; its own content policy is kept.
  QWebEngineUrlScheme::registerScheme(scheme);
  for (const QByteArray& name : policySchemes()) {
    QWebEngineUrlScheme policyScheme(name);
    // Path syntax, since these addresses carry no host, as in "mailto:x".
    policyScheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(policyScheme);
  }
}

void ArticleSchemeHandler::installPolicySchemes(QWebEngineProfile* profile) {
  for (const QByteArray& name : policySchemes()) profile->installUrlSchemeHandler(name, &shared());
}

ArticleSchemeHandler& ArticleSchemeHandler::shared() {
  // Allocated once and not deleted here, so it stays valid for every profile it is installed on.
  static ArticleSchemeHandler* handler = new ArticleSchemeHandler();
  return *handler;
}

ArticleSchemeHandler::ArticleSchemeHandler(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}

QUrl ArticleSchemeHandler::publish(const QString& html) {
  QMutexLocker lock(&mutex_);
  // The counter only grows, so an evicted page's address never comes to name another page; it
  // answers not found.
  const QString id = QString::number(nextId_++);
  pages_.insert(id, html.toUtf8());
  order_.push_back(id);
  // With `kKeptPages` 6, publishing page 7 drops page 1, the front of `order_`.
  while (order_.size() > kKeptPages) {
    pages_.remove(order_.front());
    order_.pop_front();
  }
  QUrl url;
  url.setScheme(QString::fromLatin1(kScheme));
  url.setHost(QStringLiteral("page"));
  url.setPath(u'/' + id);
  return url;
}

bool ArticleSchemeHandler::contains(const QUrl& url) const {
  QMutexLocker lock(&mutex_);
  return url.host() == QLatin1String("page") && pages_.contains(url.path().mid(1));
}

void ArticleSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  QByteArray page;
  {
    QMutexLocker lock(&mutex_);
    const auto found = pages_.constFind(url.path().mid(1));
    if (url.scheme() != QLatin1String(kScheme) || url.host() != QLatin1String("page") ||
        found == pages_.constEnd() || job->requestMethod() != "GET") {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    // Copied out under the lock, so the reply is made without holding it.
    page = *found;
  }
  // Parented to the job, so the buffer goes when the job does.
  auto* buffer = new QBuffer(job);
  buffer->setData(page);
  buffer->open(QIODevice::ReadOnly);
  job->reply(QByteArrayLiteral("text/html;charset=utf-8"), buffer);
}

}  // namespace tidewell
