#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace tidewell {

// The character sets whose members percent-encoding leaves as they are.
enum class UrlAllowed { Query, Fragment, Path, Host, User, Password };

// What counts as an address, and how addresses are escaped and completed.
// A text forms a URL when it is not empty and made only of the characters an
// address may hold: ASCII letters and digits, "-._~:/?#[]@!$&'()*+,;=", and "%"
// followed by two hexadecimal digits, with at most one "#". A space, a
// quotation mark, angle brackets, a backslash or any non-ASCII character makes
// it no URL; such texts must be escaped first.
class UrlRules {
 public:
  static bool formsUrl(const QString& text);
  // The URL a text forms as written, absolute or relative; nothing when it forms none.
  static std::optional<QUrl> url(const QString& text);
  // The text read as a reference relative to `base` and resolved to an
  // absolute URL; a text with its own scheme ignores the base. Nothing when the
  // text forms no URL.
  static std::optional<QUrl> url(const QString& text, const QUrl& base);

  // Escapes every UTF-8 byte outside the allowed set as "%XX" (upper-case).
  // Nothing when the text holds a lone surrogate and so has no UTF-8 form.
  static std::optional<QString> addingPercentEncoding(const QString& text, UrlAllowed allowed);
  // Replaces every "%XX"; nothing when a "%" is not followed by two hexadecimal
  // digits or the bytes are not UTF-8.
  static std::optional<QString> removingPercentEncoding(const QString& text);

  // An address built from raw bytes: bytes an address may not hold are
  // escaped, every other byte is kept, so a "%XX" already present stays as is.
  // Nothing for no bytes.
  static std::optional<QString> addressFromBytes(const QByteArray& bytes);
  // The same for a text's UTF-8 bytes; a text that needs no escape comes back
  // as it is, without being copied.
  static std::optional<QString> addressFromText(const QString& text);
};

}  // namespace tidewell
