#pragma once

#include <QString>
#include <QWebEngineUrlRequestInterceptor>

namespace tidewell {

// Watches one page's requests for the video service's media servers: the
// first such request means a player embedded in the page started to stream.
// Watches only; every request goes on as the profile's rules decide.
class VideoStreamWatcher : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT

 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

  // A host of the service's media servers.
  static bool isMediaStreamHost(const QString& host);
  // Whether a stream that started in the article pane moves to the video view:
  // only with the article's embedded videos known, a title to show above them,
  // and unless the user plays videos in the page.
  static bool opensVideoView(const QString& streamHost, bool openVideoInPlace, bool hasEmbeddedVideos,
                             bool hasTitle);

 signals:
  void streamStarted(const QString& host);
};

}  // namespace tidewell
