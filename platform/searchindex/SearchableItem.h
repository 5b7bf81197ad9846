#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace tidewell {

// What the index holds of one article. The preview helper reads "title",
// "contentDescription", "contentCreationDate", "containerTitle" and "cameraOwner"
// (the picture's address) back by `identifier`, so these keep their meaning.
struct SearchableItemAttributeSet {
  QString identifier;
  QString title;
  std::optional<QString> contentDescription;
  std::optional<QDateTime> contentCreationDate;
  std::optional<QString> originalSource;
  std::optional<QDateTime> addedDate;
  QStringList authorNames;
  std::optional<QUrl> url;
  std::optional<QString> containerTitle;
  QString containerIdentifier;
  QString containerDisplayName;
  std::optional<QString> cameraOwner;
};

struct SearchableItem {
  // The article's `identifier`; a second item under the same one replaces the first.
  QString uniqueIdentifier;
  // The feed's guid, so a feed's articles leave the index together.
  QString domainIdentifier;
  SearchableItemAttributeSet attributeSet;
};

}  // namespace tidewell
