#pragma once

#include <QByteArray>
#include <QImage>
#include <QUrl>

#include <functional>
#include <optional>

namespace tidewell {

class UrlSession;

// The picture of a previewed article. Its address comes from a feed, so it is
// fetched over http or https only, with a time-out and a cap on the body, and
// decoded with a cap on the memory the decoder may take: a picture bomb ends as
// no picture, never as an exhausted machine.
class PreviewPicture {
 public:
  static constexpr double kTimeoutSeconds = 20.0;
  static constexpr qint64 kMaximumBytes = 10LL * 1024 * 1024;
  static constexpr int kAllocationLimitMegabytes = 64;
  // Checked from the picture's header before anything is decoded; within the
  // allocation limit also for formats that decode whole before they scale.
  static constexpr qint64 kMaximumPixels = 12LL * 1000 * 1000;
  // The preview shows pictures small; larger ones are scaled while decoding.
  static constexpr int kLongestSide = 1200;

  // Runs exactly once: on the network thread after a download, at once for an
  // address that is not fetched. Nothing for a non-web address, a failed
  // download, an answer other than 200, or a body that is no usable picture.
  using Completion = std::function<void(const std::optional<QImage>& picture)>;

  static void fetch(UrlSession& session, const QUrl& url, Completion completion);
  static std::optional<QImage> decode(const QByteArray& bytes);
  static bool isFetchable(const QUrl& url);
};

}  // namespace tidewell
