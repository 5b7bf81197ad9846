#pragma once

#include <QString>
#include <QUrl>

namespace tidewell {

// Addresses as they may appear in a log: without the user name and password,
// and with the values of query parameters that carry credentials (tokens,
// keys, secrets, signatures, passwords, codes) replaced by "redacted".
// Everything else stays exactly as written.
QString redactedAddress(const QUrl& address);

// The text with every "scheme://…" address in it redacted as above.
QString redactingAddresses(const QString& text);

}  // namespace tidewell
