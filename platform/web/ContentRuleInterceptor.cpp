/*
 * Blocks every request whose scheme is neither http, https nor the article scheme; in
 * DocumentsOnly mode it also blocks every resource type except main and sub frames.
 */
#include "platform/web/ContentRuleInterceptor.h"

#include "platform/web/ArticleSchemeHandler.h"

namespace tidewell {

ContentRuleInterceptor::ContentRuleInterceptor(Mode mode, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), mode_(mode) {}

bool ContentRuleInterceptor::blocks(Mode mode, const QUrl& url, QWebEngineUrlRequestInfo::ResourceType type) {
  // Lower-cased first, so "HTTP" passes while "file" or "data" is blocked in either mode.
  const QString scheme = url.scheme().toLower();
  const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
  const bool article = scheme == QLatin1String(ArticleSchemeHandler::kScheme);
  if (!web && !article) return true;
  if (mode == Mode::Pages) return false;
  return type != QWebEngineUrlRequestInfo::ResourceTypeMainFrame &&
         type != QWebEngineUrlRequestInfo::ResourceTypeSubFrame;
}

void ContentRuleInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
  if (blocks(mode_, info.requestUrl(), info.resourceType())) info.block(true);
}

}  // namespace tidewell
