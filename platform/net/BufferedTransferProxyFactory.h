#pragma once

#include <QNetworkProxyFactory>

namespace tidewell {

// The proxies the application's settings give for an address, with one change:
// where they give no proxy for a plain-HTTP address, this names "the
// application's default" instead, which the transfer's socket resolves to the
// same direct connection when it connects.
//
// Without a proxy, Qt's transfer thread reads a plain-HTTP reply through an
// unbuffered socket and takes in a chunked body, or one with a length, for as
// long as the kernel holds bytes of it, before it hands any on. A server that
// sends faster than that thread reads (small chunks are enough) grows its
// buffer without bound, and the network thread, which checks the body's cap,
// hears of none of it until the reading stops. With a proxy named, Qt reads
// through a socket buffer of 64 KiB, stops reading while the reply's read
// buffer is full, and the server is held back by TCP itself. HTTPS sockets
// are buffered so already.
class BufferedTransferProxyFactory : public QNetworkProxyFactory {
 public:
  QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override;
};

}  // namespace tidewell
