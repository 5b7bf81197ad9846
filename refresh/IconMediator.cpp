/*
 * Walks a page's declared icons in order, fetching each through the shared IconRequests limit
 * until one decodes as an acceptable icon. loadCandidate() advances currentCandidate_ only after a
 * candidate fails, so when a picture arrives the index still names its source. Each pending
 * callback holds a shared_from_this() pointer, keeping the walk alive until it completes.
 */
#include "refresh/IconMediator.h"

#include "platform/text/UrlRules.h"
#include "refresh/IconPicture.h"
#include "refresh/IconRequests.h"

namespace tidewell {

IconMediator::IconMediator(std::vector<IconLink> iconLinks, IconRequests& requests)
    : iconLinks_(std::move(iconLinks)), requests_(requests) {}

// The constructor is private, so every instance is owned by a shared_ptr, which shared_from_this()
// in start() and loadCandidate() requires.
std::shared_ptr<IconMediator> IconMediator::create(std::vector<IconLink> iconLinks, IconRequests& requests) {
  return std::shared_ptr<IconMediator>(new IconMediator(std::move(iconLinks), requests));
}

void IconMediator::start(Completion completion) {
  if (currentCandidate_ >= iconLinks_.size()) {
    completion(std::nullopt, std::nullopt);
    return;
  }
  loadCandidate(iconLinks_[currentCandidate_].path,
                [self = shared_from_this(), completion = std::move(completion)](const std::optional<QByteArray>& bytes) {
                  if (!bytes) return completion(std::nullopt, std::nullopt);
                  // With links A, B and C, where A answers 404 and B is accepted, the index stands
                  // at 1 and B's path is reported.
                  completion(bytes, self->iconLinks_[self->currentCandidate_].path);
                });
}

void IconMediator::loadCandidate(const QString& path, LoadCompletion completion) {
  const std::optional<QUrl> address = UrlRules::url(path);
  // An address that forms no URL ends the walk: the list is sorted best first,
  // and the page that produced it is not to be trusted further.
  if (!address) {
    completion(std::nullopt);
    return;
  }
  requests_.send(IconRequests::request(*address, IconRequests::kMaximumPictureBytes),
                 [self = shared_from_this(), completion = std::move(completion)](
                     const UrlResponse& response, const QByteArray& body, const std::optional<NetError>& error) {
                   std::optional<QByteArray> accepted;
                   if (!error && response.statusCode() == 200)
                     accepted = IconPicture::acceptedIcon(body, kWidestRatio);
                   if (accepted) return completion(accepted);
                   // A failing last candidate ends the walk with nothing instead of stepping past
                   // the end.
                   if (self->currentCandidate_ + 1 >= self->iconLinks_.size()) return completion(std::nullopt);
                   ++self->currentCandidate_;
                   self->loadCandidate(self->iconLinks_[self->currentCandidate_].path, completion);
                 });
}

}  // namespace tidewell
