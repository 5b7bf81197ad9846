#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace tidewell {

// Takes deleted articles out of the search index. The index files every article under
// its `identifier`, so that is how removals name them. The search index installs its
// own removal when it is made; until then removals go nowhere.
class SearchIndexRemoval {
 public:
  virtual ~SearchIndexRemoval() = default;

  // Returns at once; the removal is not waited for and its failures are not reported.
  virtual void removeItems(const QStringList& identifiers) = 0;
  // Every item filed under a domain: a feed's guid names the items of its articles,
  // so a deleted feed's articles leave the index even when they are gone here.
  virtual void removeDomain(const QString& domainIdentifier) { Q_UNUSED(domainIdentifier); }
  // Every item, and the mark of the last indexing run, so that the next run indexes
  // every stored article again.
  virtual void removeAll() {}

  // The installed removal, or one that does nothing.
  static SearchIndexRemoval& installed();
  // Not owned; lives as long as the process (or until another is installed). Null
  // restores the one that does nothing.
  static void install(SearchIndexRemoval* removal);
};

}  // namespace tidewell
