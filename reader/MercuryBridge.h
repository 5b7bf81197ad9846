#pragma once

#include <QObject>
#include <QVariantMap>

namespace tidewell {

// What the Mercury extractor in the page's isolated world reports back over
// the web channel.
class MercuryBridge : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 public slots:
  void mercuryParsed(const QVariantMap& result) { emit parsed(result); }
  void mercuryFailed(const QString& message) { emit failed(message); }

 signals:
  void parsed(const QVariantMap& result);
  void failed(const QString& message);
};

}  // namespace tidewell
