#pragma once

#include "refresh/IconLink.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tidewell {

class IconRequests;

// Walks the icons a page declares, best first, until one answers with a picture
// fit to be a feed icon. One instance serves one walk; it keeps itself alive
// while a request is pending.
class IconMediator : public std::enable_shared_from_this<IconMediator> {
 public:
  // The picture (as IconPicture hands it on) and the address it came from, or
  // neither when every candidate failed.
  using Completion = std::function<void(const std::optional<QByteArray>& bytes, const std::optional<QString>& path)>;
  using LoadCompletion = std::function<void(const std::optional<QByteArray>& bytes)>;

  // A picture may be this many times as wide as it is high.
  static constexpr double kWidestRatio = 1.4;

  // `iconLinks` must not be empty.
  static std::shared_ptr<IconMediator> create(std::vector<IconLink> iconLinks, IconRequests& requests);

  const std::vector<IconLink>& iconLinks() const { return iconLinks_; }
  size_t currentCandidate() const { return currentCandidate_; }

  // Tries the candidate at currentCandidate() and the following ones. The
  // completion runs once: on a pool thread, or on the caller's thread when the
  // first candidate's address forms no URL.
  void start(Completion completion);
  // Fetches one address and, when it fails, moves on to the next candidate;
  // the completion gets the picture or nothing.
  void loadCandidate(const QString& path, LoadCompletion completion);

 private:
  IconMediator(std::vector<IconLink> iconLinks, IconRequests& requests);

  std::vector<IconLink> iconLinks_;
  // Only the pending request's completion moves it, so it has one writer at a time.
  size_t currentCandidate_ = 0;
  IconRequests& requests_;
};

}  // namespace tidewell
