#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/net/NetError.h"
#include "store/CustomReaderConfig.h"

namespace tidewell {

class UrlSession;

// The site-rule reader: cuts a site's article out of its page's HTML with the
// text markers of the site's rule, without a web view.
class CustomReader {
 public:
  struct Result {
    std::optional<QString> content;
    std::optional<QString> poster;
    std::optional<NetError> error;
    QString guid;
  };
  using Completion = std::function<void(const Result&)>;

  struct Cut {
    std::optional<QString> content;
    std::optional<QString> poster;
  };

  static CustomReader& shared();
  explicit CustomReader(UrlSession& session);
  ~CustomReader();

  // Fetches the page and cuts it by the rule for its host. The completion
  // runs once, on the session's network thread, always with `guid`.
  void extract(const QUrl& pageUrl, const QString& guid, Completion completion);

  // The rule for a host: the first whose domain equals it, else the first
  // whose domain it ends in after a dot.
  static std::optional<CustomReaderConfig> ruleFor(const QString& host,
                                                   const std::vector<CustomReaderConfig>& rules);
  static Cut cut(const QString& page, const CustomReaderConfig& rule);
  static void removeGarbage(const QStringList& garbage, std::optional<QString>& content);

  static const QString kPosterStart;
  static const QString kPosterEnd;

 private:
  void extractWithRules(const QUrl& pageUrl, const QString& guid, const Completion& completion);

  UrlSession& session_;
  std::unique_ptr<UrlSession> cookieless_;
};

}  // namespace tidewell
