#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "platform/net/NetError.h"

class QWebEnginePage;

namespace tidewell {

// A page-extraction engine: loads one page in a hidden page of the
// extraction profile, with the page's own JavaScript off and its pictures,
// media, scripts, style sheets and fonts blocked, and runs its extractor in
// an isolated world. Completes exactly once, on the main thread.
class Reader : public QObject {
  Q_OBJECT

 public:
  struct Result {
    std::optional<QString> content;
    std::optional<QString> leadImage;
    std::optional<NetError> error;
    QString guid;
  };
  using Completion = std::function<void(const Result& result)>;

  // How long a page may take to load.
  static constexpr int kLoadTimeoutMilliseconds = 60000;
  static const QString kErrorDomain;
  // "No working internet connection": the extraction was asked for offline.
  static constexpr int kOfflineErrorCode = 987;

  Reader(QUrl url, QString guid, Completion completion, QObject* parent = nullptr);
  ~Reader() override;

  // Starts loading. Offline, it completes at once with the offline error and
  // posts "showNoNetworkWarning".
  void start();
  // Stops loading and every timer; no completion follows.
  virtual void stop();

  const QString& guid() const { return guid_; }
  bool isFinished() const { return finished_; }

 protected:
  virtual void installScripts() {}
  // A load of the page (or of a page it redirected to) finished.
  virtual void pageFinished() = 0;
  // Delivers the one result and stops; later calls do nothing.
  void finish(Result result);
  void finishEmpty() { finish({std::nullopt, std::nullopt, std::nullopt, guid_}); }

  QWebEnginePage* page() const { return page_; }
  bool redirected() const { return redirected_; }
  void setRedirected(bool redirected) { redirected_ = redirected; }
  bool hasRenderedReadabilityHTML() const { return hasRendered_; }
  void setHasRenderedReadabilityHTML(bool rendered) { hasRendered_ = rendered; }
  static QString resourceText(const QString& name, const QString& type);

 private:
  class Page;
  void loadFinished(bool ok);

  QUrl originalURL_;
  QString guid_;
  Completion completion_;
  QWebEnginePage* page_ = nullptr;
  QTimer loadTimer_;
  bool redirected_ = false;
  bool hasRendered_ = false;
  bool finished_ = false;
  bool committed_ = false;
};

}  // namespace tidewell
