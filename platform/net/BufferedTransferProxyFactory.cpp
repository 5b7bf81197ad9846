/*
 * Passes on the proxies Qt's factory gives for a query, except that a plain-HTTP request with no
 * proxy gets DefaultProxy instead.
 */
#include "platform/net/BufferedTransferProxyFactory.h"

namespace tidewell {

QList<QNetworkProxy> BufferedTransferProxyFactory::queryProxy(const QNetworkProxyQuery& query) {
  QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(query);
  // Only URL requests are changed, and the scheme is compared case-insensitively, so "HTTP" counts
  // and "https" does not.
  const bool plainHttp = query.queryType() == QNetworkProxyQuery::UrlRequest &&
                         query.url().scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
  if (plainHttp && (proxies.isEmpty() || proxies.first().type() == QNetworkProxy::NoProxy))
    return {QNetworkProxy(QNetworkProxy::DefaultProxy)};
  return proxies;
}

}  // namespace tidewell
