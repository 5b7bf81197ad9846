/*
 * Supplies the bundled server list, read once from a property-list resource and cached.
 */
#include "parsing/MastodonServers.h"

#include <QVariant>

#include "platform/defaults/PropertyList.h"
#include "resources/Resources.h"

namespace tidewell {

const QStringList& mastodonServers() {
  // Filled on the first call; a missing or malformed resource leaves it empty for the rest of the
  // run.
  static const QStringList servers = [] {
    const std::optional<QByteArray> bytes =
        Resources::data(QStringLiteral("MastodonServers"), QStringLiteral("plist"));
    return bytes ? mastodonServersFromPropertyList(*bytes) : QStringList();
  }();
  return servers;
}

QStringList mastodonServersFromPropertyList(const QByteArray& bytes) {
  const QVariant root = PropertyList::read(bytes);
  if (root.typeId() != QMetaType::QVariantList) return {};
  QStringList servers;
  for (const QVariant& entry : root.toList()) {
    // One non-string entry discards the whole list.
    if (entry.typeId() != QMetaType::QString) return {};
    servers.append(entry.toString());
  }
  return servers;
}

}  // namespace tidewell
