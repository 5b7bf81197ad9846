/*
 * Builds the entries a widget draws from its source's container file: snapshot gives the texts at
 * once, while timeline hands the chosen articles to the thumbnail loader and completes only when
 * every one has come back. A PendingTimeline shared by all the loader's callbacks collects the
 * delivered articles under its mutex and counts those still outstanding. The call that brings the
 * count to zero sorts them newest first and calls the completion. Placeholder always uses the
 * sample entry; snapshot falls back to it without a file, and timeline then completes at once with
 * an empty container.
 */
#include "extensions/widget/Provider.h"

#include "extensions/widget/ThumbnailLoader.h"
#include "extensions/widget/WidgetLinks.h"

#include <QDebug>
#include <QMutex>

#include <algorithm>
#include <memory>

namespace tidewell::extension {

namespace {

// The sample's first article, and for the medium family also its last.
std::vector<WidgetItem> sampleItems(WidgetFamily family) {
  const auto& items = WidgetEntry::sampleEntry().container.items;
  std::vector<WidgetItem> kept;
  // Only the small and medium families reach this; both callers give the large family the whole
  // sample instead.
  if (items.empty()) return kept;
  kept.push_back(items.front());
  if (family == WidgetFamily::systemMedium) kept.push_back(items.back());
  return kept;
}

WidgetEntry entryWith(WidgetContainer container, WidgetFont font) {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  // The entry and its container carry the same moment, taken once here.
  container.date = now;
  container.title = shownSourceName(container.title);
  return WidgetEntry{now, std::move(container), font};
}

// One timeline request that waits for its pictures: the articles delivered so
// far, in the order they arrived, and how many are still on their way.
struct PendingTimeline {
  QMutex mutex;
  std::vector<WidgetItem> delivered;
  int outstanding = 0;
  WidgetContainer container;
  WidgetFont font = WidgetFont::unknown;
  Provider::TimelineCompletion completion;

  void finish() {
    // Stable, so articles with equal dates keep their arrival order.
    std::stable_sort(delivered.begin(), delivered.end(),
                     [](const WidgetItem& a, const WidgetItem& b) { return a.date > b.date; });
    container.items = std::move(delivered);
    completion(entryWith(std::move(container), font));
  }
};

}  // namespace

Provider::Provider(ThumbnailLoader& thumbnails) : thumbnails_(thumbnails) {}

std::optional<WidgetContainer> Provider::readWidgetContainer(const QString& identifier) {
  QString damage;
  std::optional<WidgetContainer> container = WidgetContainer::read(identifier, &damage);
  if (!container && !damage.isEmpty()) qWarning().noquote() << "The widget's data file is damaged:" << damage;
  return container;
}

std::vector<WidgetItem> Provider::itemBudget(const std::vector<WidgetItem>& items, WidgetFamily family) {
  // Small 1, medium 2, large all; the min keeps a short list whole, so medium with one article
  // yields one.
  const size_t budget = family == WidgetFamily::systemSmall    ? 1
                        : family == WidgetFamily::systemMedium ? 2
                                                               : items.size();
  return std::vector<WidgetItem>(items.begin(), items.begin() + std::min(budget, items.size()));
}

WidgetEntry Provider::placeholder(WidgetFamily family) const {
  const WidgetEntry& sample = WidgetEntry::sampleEntry();
  // Large shows the sample untouched; smaller families get a fresh container whose unread count is
  // exactly the number of articles they show.
  if (family == WidgetFamily::systemLarge) return sample;
  WidgetContainer container;
  container.identifier = sample.container.identifier;
  container.url = sample.container.url;
  container.title = sample.container.title;
  container.items = sampleItems(family);
  container.unread = qint64(container.items.size());
  container.feed = false;
  return entryWith(std::move(container), WidgetFont::standard);
}

WidgetEntry Provider::snapshot(const SourceSelectionIntent& intent, WidgetFamily family) const {
  const QString identifier = intent.configuredIdentifier();
  const std::optional<WidgetContainer> file = readWidgetContainer(identifier);
  const WidgetEntry& sample = WidgetEntry::sampleEntry();
  // With no file, the large family previews the sample, named after the chosen source when there
  // is one.
  if (!file && family == WidgetFamily::systemLarge) {
    WidgetEntry entry = sample;
    if (intent.source) entry.container.title = shownSourceName(intent.source->displayString);
    return entry;
  }
  WidgetContainer container;
  if (!file) {
    container = sample.container;
    container.items = sampleItems(family);
  } else {
    container = *file;
    // Identifier and link come from the configured identifier, not from the values stored in the
    // file.
    container.identifier = identifier;
    container.url = WidgetLinks::urlFromText(identifier);
    container.items = itemBudget(file->items, family);
  }
  return entryWith(std::move(container), intent.font);
}

void Provider::timeline(const SourceSelectionIntent& intent, WidgetFamily family,
                        const TimelineCompletion& completion) {
  const QString identifier = intent.configuredIdentifier();
  std::optional<WidgetContainer> file = readWidgetContainer(identifier);
  if (!file) {
    WidgetContainer container;
    container.url = WidgetLinks::urlFromText(identifier);
    container.title = intent.source ? intent.source->displayString : kLatestSourceName;
    // Completes synchronously, before timeline returns, with an article-less container whose
    // unread is -1.
    container.unread = -1;
    container.feed = false;
    completion(entryWith(std::move(container), intent.font));
    return;
  }
  const std::vector<WidgetItem> taken = itemBudget(file->items, family);
  auto pending = std::make_shared<PendingTimeline>();
  pending->container = std::move(*file);
  pending->container.identifier = identifier;
  pending->font = intent.font;
  pending->completion = completion;
  // Counted once more for the loop itself, so that deliveries that come while
  // it runs cannot end the request before every article was handed out.
  pending->outstanding = 1;
  // Each call takes one from the count, and only the call that reaches zero finishes, after
  // releasing the mutex. Example: two pictured articles raise the count from 1 to 3; both
  // deliveries bring it to 1, and the closing arrive(nullopt) brings it to 0.
  auto arrive = [pending](const std::optional<WidgetItem>& item) {
    QMutexLocker lock(&pending->mutex);
    if (item) pending->delivered.push_back(*item);
    if (--pending->outstanding > 0) return;
    lock.unlock();
    pending->finish();
  };
  const bool withPictures = intent.thumbnails.value_or(false);
  for (const WidgetItem& item : taken) {
    // Only articles whose poster parses strictly go to the loader; the rest join at once without
    // pictures, in list order.
    if (withPictures && item.poster && QUrl(*item.poster, QUrl::StrictMode).isValid()) {
      {
        // Locked in its own scope and released before loadThumbnail, because a cached picture is
        // delivered inside that call and arrive takes the same non-recursive mutex.
        QMutexLocker lock(&pending->mutex);
        ++pending->outstanding;
      }
      thumbnails_.loadThumbnail(item, family, [arrive](const WidgetItem& delivered) { arrive(delivered); });
    } else {
      QMutexLocker lock(&pending->mutex);
      pending->delivered.push_back(item);
    }
  }
  // Drops the loop's own count; when every picture has already arrived, this call finishes the
  // timeline here.
  arrive(std::nullopt);
}

}  // namespace tidewell::extension
