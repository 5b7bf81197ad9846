#include "reader/Reader.h"

#include <QWebEnginePage>
#include <QWebEngineSettings>

#include "platform/net/Reachability.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/web/WebProfiles.h"
#include "resources/Resources.h"

namespace tidewell {

const QString Reader::kErrorDomain = QStringLiteral("Tidewell");

// Notes redirects and keeps the hidden page on web addresses.
class Reader::Page : public QWebEnginePage {
 public:
  Page(Reader* reader) : QWebEnginePage(WebProfiles::extraction(), reader), reader_(reader) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    if (url != reader_->originalURL_) reader_->redirected_ = true;
    // A page may not lead the hidden page to a file or another scheme.
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String("about");
  }

 private:
  Reader* reader_;
};

Reader::Reader(QUrl url, QString guid, Completion completion, QObject* parent)
    : QObject(parent),
      originalURL_(std::move(url)),
      guid_(std::move(guid)),
      completion_(std::move(completion)) {
  loadTimer_.setSingleShot(true);
  loadTimer_.setInterval(kLoadTimeoutMilliseconds);
  connect(&loadTimer_, &QTimer::timeout, this, [this] {
    finish({std::nullopt, std::nullopt, NetError(NetError::TimedOut), guid_});
  });
}

Reader::~Reader() {
  finished_ = true;
  stop();
}

QString Reader::resourceText(const QString& name, const QString& type) {
  return QString::fromUtf8(Resources::data(name, type).value_or(QByteArray()));
}

void Reader::start() {
  if (!Reachability::shared().isConnected()) {
    NotificationCenter::defaultCenter().post(QStringLiteral("showNoNetworkWarning"));
    finish({std::nullopt, std::nullopt,
            NetError(kErrorDomain, kOfflineErrorCode, QStringLiteral("No working internet connection")),
            guid_});
    return;
  }
  page_ = new Page(this);
  // The page's own scripts never run; the extractor runs in its own world.
  page_->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  page_->settings()->setAttribute(QWebEngineSettings::AutoLoadImages, false);
  connect(page_, &QWebEnginePage::loadFinished, this, &Reader::loadFinished);
  installScripts();
  loadTimer_.start();
  page_->load(originalURL_);
}

void Reader::loadFinished(bool ok) {
  if (finished_) return;
  if (!ok) {
    // A load that failed (unreachable host, refused, bad answer) ends the
    // extraction unless an earlier load of this extraction succeeded and
    // this one was a sub-navigation that was stopped.
    if (committed_) return;
    finish({std::nullopt, std::nullopt, NetError(NetError::CannotConnectToHost), guid_});
    return;
  }
  committed_ = true;
  pageFinished();
}

void Reader::finish(Result result) {
  if (finished_) return;
  finished_ = true;
  stop();
  auto completion = std::move(completion_);
  completion_ = nullptr;
  if (completion) completion(result);
}

void Reader::stop() {
  loadTimer_.stop();
  if (page_) {
    page_->disconnect(this);
    page_->triggerAction(QWebEnginePage::Stop);
    page_->deleteLater();
    page_ = nullptr;
  }
  // A stopped engine never completes afterwards.
  finished_ = true;
}

}  // namespace tidewell
