#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace tidewell {

class UrlSession;

// Link cards: a post that is mostly a bare link gets, in place of each plain
// anchor of that link, a card made of the linked page's picture, title, text
// and host, read from its Open Graph and Twitter meta tags.
class TwitterCommon {
 public:
  struct Card {
    QString content;
    QString image;
  };
  using Completion = std::function<void(const std::optional<Card>& card)>;

  static TwitterCommon& shared();
  explicit TwitterCommon(UrlSession& session);

  // Fetches the page and completes once, on the session's network thread:
  // with the rewritten content and the picture, or nothing.
  void linkCard(const QString& link, const QString& content, Completion completion);

  // The card for an already fetched page; nothing when its meta tags make none.
  static std::optional<Card> makeCard(const QString& link, const QString& content, const QString& page);

 private:
  UrlSession& session_;
};

}  // namespace tidewell
