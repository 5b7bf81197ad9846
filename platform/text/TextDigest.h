#pragma once

#include <QByteArrayView>
#include <QString>

namespace tidewell {

// MD5 of the bytes as 32 upper-case hexadecimal digits, the form stable
// identifiers are stored in.
QString md5UpperHex(QByteArrayView bytes);

}  // namespace tidewell
