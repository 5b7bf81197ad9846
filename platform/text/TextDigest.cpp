/*
 * Hashes the bytes with MD5 and returns the digest as upper-case hexadecimal text.
 */
#include "platform/text/TextDigest.h"

#include <QCryptographicHash>

namespace tidewell {

QString md5UpperHex(QByteArrayView bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

}  // namespace tidewell
