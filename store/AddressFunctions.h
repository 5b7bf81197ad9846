#pragma once

#include <QString>
#include <QUrl>

#include <optional>

#include "platform/objectstore/StoreError.h"
#include "platform/secrets/HttpCredential.h"

namespace tidewell {

class Category;
class ManagedObjectContext;
class SecretStore;

namespace StorageCommon {

// The shared article zone of iCloud; feeds of the older layout have a zone of their own.
inline const QString sharedItemZoneName = QStringLiteral("Item Zone");

// More than 32 characters, or beginning (in any case) with "https:", "http:",
// "@" or "#".
bool isAddressLike(const QString& text);
// Whether a text may be subscribed to or accepted as a feed address from
// iCloud: address-like, a source marker ("$", "~", "!", "^") in front, or the
// Base64 form of either.
bool isSourceAddress(const QString& text);
// The record zone of a feed's articles.
QString itemZoneName(const QString& feedGuid);

// The credential stored for the address's server: the default one of its
// protection space, else the first stored for the same scheme, host and port.
// None for an address without a host.
std::optional<HttpCredential> credential(const QUrl& url);
std::optional<HttpCredential> credential(const QUrl& url, SecretStore& store);
// Removes the given credential from the address's server when the first one
// stored there has the same user.
void removeCredentials(const QUrl& url, const HttpCredential& credential);
void removeCredentials(const QUrl& url, const HttpCredential& credential, SecretStore& store);

// The folder with that guid (or, byTitle, that guid or title), made when there
// is none: a user folder, not yet in iCloud, at `position`, or last when asked
// to recount or when position is below 1. Nothing is saved. Runs on the
// context's queue; the folder is always one of that context.
//
// The folder found or made last is remembered by object ID, so asking again
// for the same guid makes no fetch. A failed fetch gives nullptr and the error.
Category* findOrCreateCategory(ManagedObjectContext& context, const QString& text, bool byTitle,
                               qint64 position, bool recount, StoreError* error = nullptr);
// A snapshot restore forgets the remembered folder with the store it came from.
void clearLastCategory();

}  // namespace StorageCommon

}  // namespace tidewell
