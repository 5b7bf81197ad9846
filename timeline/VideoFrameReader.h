#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QUrl>

#include <atomic>
#include <optional>

namespace tidewell {

class Clock;

// Takes one frame of a video on the web with FFmpeg's libraries. A feed names
// the address, so FFmpeg may only speak http and https (also on redirects and
// for the pieces of a playlist), never read a file or join other addresses,
// and gives up when the time is up or it is told to stop.
class VideoFrameReader {
 public:
  // The frame a cell shows is the one at this time into the video.
  static constexpr qint64 kFrameMilliseconds = 2000;
  static constexpr QSize kLargest{800, 500};
  static constexpr qint64 kTimeoutMilliseconds = 30000;
  // What FFmpeg may speak and which containers it may read.
  static constexpr const char* kProtocols = "http,https,tcp,tls";
  static constexpr const char* kDemuxers =
      "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,flv,mpegts,mpeg,ogg,asf,hls";

  // Only http and https addresses with a host reach FFmpeg: it reads
  // "file:", "concat:" and many more on its own.
  static bool acceptsAddress(const QUrl& url);

  // Blocks until the frame is there; none when the address is refused, the
  // video ends before the frame, a frame would need more memory than a
  // picture may take, `clock` passes the time-out or `stop` is set. `error`
  // says why.
  static std::optional<QImage> frameAt(const QUrl& url, const QString& userAgent, const Clock& clock,
                                       const std::atomic<bool>& stop, QString* error = nullptr);
};

}  // namespace tidewell
