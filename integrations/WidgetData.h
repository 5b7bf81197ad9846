#pragma once

#include "integrations/WidgetContainer.h"
#include "platform/predicate/Predicate.h"

#include <QString>

#include <optional>

namespace tidewell {

class ManagedObjectContext;

// Turns one source of the store into the widget container of its newest articles.
class WidgetData {
 public:
  static constexpr int maximumItems = 5;

  // On the context's queue. Nothing when the fetch fails. "unread" counts every
  // fetched article, also those left out for lack of a title, date or feed.
  static std::optional<WidgetContainer> buildContainer(ManagedObjectContext& context,
                                                       const Predicate& predicate, const QString& identifier,
                                                       const QString& title, bool feed);
  // Builds the "Latest Zivi" container and writes it as "Container.plist", also
  // when it holds no article.
  static void updateDefaultContainer(ManagedObjectContext& context, bool reload = false);
  // A widget tapped on a feed or folder named by its object URI: that one container
  // is written at once. Nothing is written unless the URI names an existing feed
  // or folder. Answers whether it was written.
  static bool exportContainer(ManagedObjectContext& context, const QString& objectURI, bool reload);
};

}  // namespace tidewell
