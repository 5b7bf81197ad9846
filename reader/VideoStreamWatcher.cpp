/*
 * Reports each request a page makes to the video service's media hosts, and decides from such a
 * host and three settings whether playback moves to the video view.
 */
#include "reader/VideoStreamWatcher.h"

#include <QUrl>

namespace tidewell {

void VideoStreamWatcher::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const QString host = info.requestUrl().host();
  if (isMediaStreamHost(host)) emit streamStarted(host);
}

// The host is lower-cased first, and the dot before the suffix stops a host that only ends in the
// same letters from matching.
bool VideoStreamWatcher::isMediaStreamHost(const QString& host) {
  const QString lower = host.toLower();
  return lower == QLatin1String("googlevideo.com") || lower.endsWith(QLatin1String(".googlevideo.com"));
}

bool VideoStreamWatcher::opensVideoView(const QString& streamHost, bool openVideoInPlace,
                                        bool hasEmbeddedVideos, bool hasTitle) {
  return !openVideoInPlace && isMediaStreamHost(streamHost) && hasEmbeddedVideos && hasTitle;
}

}  // namespace tidewell
