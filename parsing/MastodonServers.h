#pragma once

#include <QByteArray>
#include <QStringList>

namespace tidewell {

// Host names of known Mastodon servers (bare names, no scheme), read once from
// the application resource "MastodonServers" of type "plist". A missing or
// unreadable resource gives an empty list for the rest of the run.
const QStringList& mastodonServers();

// The hosts a property list names; empty unless its root is an array of texts.
QStringList mastodonServersFromPropertyList(const QByteArray& bytes);

}  // namespace tidewell
