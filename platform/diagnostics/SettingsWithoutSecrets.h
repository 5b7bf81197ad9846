#pragma once

#include <QVariantMap>

namespace tidewell {

// The preferences without anything that names an account or holds a token, as
// they may go into a report a person sends: the crash report's attachment and
// the log report's settings dump both use it.
QVariantMap settingsWithoutSecrets(const QVariantMap& settings);

}  // namespace tidewell
