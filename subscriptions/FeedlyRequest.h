#pragma once

#include "parsing/FeedlyResult.h"
#include "platform/runtime/Error.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tidewell {

class UrlSession;

// Asks the public feed-search service for feeds matching a search text. The
// service's address is a preference, so nothing in the program names its host.
class FeedlyRequest {
 public:
  using Candidates = std::vector<std::shared_ptr<const FeedlyResult>>;
  // Exactly one call, on the network thread: a list (maybe empty) or an error.
  using Completion = std::function<void(std::optional<Candidates>, std::optional<Error>)>;

  static inline const QString serviceKey = QStringLiteral("feedSearchService");
  static inline const QString defaultService = QStringLiteral("https://cloud.feedly.com/");
  static inline const QString errorDomain = QStringLiteral("Tidewell");

  explicit FeedlyRequest(QString searchTerm, QString service = QString());

  // The search address; the term is one percent-encoded query value, so nothing
  // typed can add keys or change the path. None when the service is no web address.
  std::optional<QUrl> address() const;
  void search(Completion completion, UrlSession* session = nullptr) const;

  // The reply as candidates with a picture first; an error for a failed status or
  // a body that is no result list.
  static std::pair<std::optional<Candidates>, std::optional<Error>> readReply(int status,
                                                                              const QByteArray& body);

 private:
  QString searchTerm_;
  QString service_;
};

}  // namespace tidewell
