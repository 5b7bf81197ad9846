/*
 * Keeps secrets in a mutex-guarded vector so that the shared store's entry points work without a
 * keyring. Storing matches attribute sets exactly, so an item is replaced only when its whole set
 * is equal. Lookup, removal and search instead take every item that carries all the queried
 * attributes, a subset being enough. Lookup answers with the first such item in the order items
 * were added.
 */
#include "platform/secrets/MemorySecretStore.h"

#include <algorithm>

namespace tidewell {

namespace {
// An item matches when each queried key is present with an equal value; extra attributes on the
// item do not matter, and an empty query matches every item.
bool carriesAll(const SecretStore::Item& item, const SecretAttributes& attributes) {
  for (auto it = attributes.begin(); it != attributes.end(); ++it) {
    const auto found = item.attributes.find(it.key());
    if (found == item.attributes.end() || *found != it.value()) return false;
  }
  return true;
}
}  // namespace

// The label is ignored. Equality is on the whole set, so storing {kind, service} after {kind,
// service, account} adds a second item instead of replacing the first.
bool MemorySecretStore::storeItem(const SecretAttributes& attributes, const QString&,
                                  const QByteArray& secret) {
  std::lock_guard lock(mutex_);
  const auto same = std::find_if(items_.begin(), items_.end(),
                                 [&](const Item& item) { return item.attributes == attributes; });
  if (same != items_.end())
    same->secret = secret;
  else
    items_.push_back({attributes, secret});
  return true;
}

std::optional<QByteArray> MemorySecretStore::lookupItem(const SecretAttributes& attributes) {
  std::lock_guard lock(mutex_);
  for (const Item& item : items_) {
    if (carriesAll(item, attributes)) return item.secret;
  }
  return std::nullopt;
}

bool MemorySecretStore::removeItems(const SecretAttributes& attributes) {
  std::lock_guard lock(mutex_);
  // std::erase_if returns how many items it removed, so the result is false only when nothing
  // matched.
  const auto removed = std::erase_if(items_, [&](const Item& item) { return carriesAll(item, attributes); });
  return removed > 0;
}

std::vector<SecretStore::Item> MemorySecretStore::searchItems(const SecretAttributes& attributes) {
  std::lock_guard lock(mutex_);
  std::vector<Item> found;
  std::copy_if(items_.begin(), items_.end(), std::back_inserter(found),
               [&](const Item& item) { return carriesAll(item, attributes); });
  return found;
}

}  // namespace tidewell
