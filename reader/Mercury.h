#pragma once

#include <QTimer>
#include <QVariantMap>

#include "reader/Reader.h"

namespace tidewell {

class MercuryBridge;

// The Mercury engine (view codes 10 and 11): runs the Mercury parser over the
// loaded page; its result comes back over the web channel.
class Mercury : public Reader {
  Q_OBJECT

 public:
  // How long the parser may stay silent after it was started.
  static constexpr int kSilenceMilliseconds = 20000;

  Mercury(QUrl url, QString guid, Completion completion, QObject* parent = nullptr);
  void stop() override;

 protected:
  void installScripts() override;
  void pageFinished() override;

 private:
  void received(const QVariantMap& result);

  MercuryBridge* bridge_;
  QTimer silenceTimer_;
  bool messageReceived_ = false;
};

}  // namespace tidewell
