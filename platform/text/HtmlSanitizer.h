#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace tidewell {

// Makes HTML from servers and feeds inert before it enters a page that holds the
// application's script bridge, and escapes single values for the place they go.
//
// The sanitised text holds only elements from a fixed list of text, table and
// media elements, so a browser reads it the way the sanitiser wrote it. Left out
// with their content: script, style, object, embed, iframe, frames, noscript,
// template, svg, math, title, textarea and select. Left out, content kept: form
// elements and every element not on the list. Attributes: no event handlers
// ("on…"), no srcdoc, names a browser would read oddly are dropped; a style is
// kept only when it names no script, binding or non-web address; an address
// attribute (href, src, poster, srcset, action, cite, xlink:href, …) is kept only
// when it is an http or https address.
//
// Relative addresses: without a base they are dropped, because the page that
// shows the fragment lives under the application's own scheme and a relative
// address would point into it. With an http or https base they are resolved
// against it and written absolute.
//
// Unclosed elements are closed at the end and stray end tags dropped, so the
// fragment cannot close or swallow the markup it is placed in. Linear time, no
// recursion; any input, however malformed, gives some output.
class HtmlSanitizer {
 public:
  static QString sanitize(const QString& html);
  static QString sanitize(const QString& html, const QUrl& baseURL);

  // The address to write when `address` is an http or https address, resolved
  // against an http or https base when relative; nothing otherwise. Leading and
  // trailing control characters and blanks, and tabs and line breaks inside, are
  // ignored, as browsers ignore them.
  static std::optional<QString> webAddress(const QString& address, const QUrl& baseURL = QUrl());

  // For text between tags.
  static QString escapeHtmlText(QStringView text);
  // For a value inside a double- or single-quoted attribute.
  static QString escapeHtmlAttribute(QStringView value);
  // For a value inside a single- or double-quoted JavaScript string literal. The
  // result holds no quotation mark, "<", ">", "&" or line break, so it may also go
  // into an HTML attribute or a script element without further escaping.
  static QString escapeJavaScriptString(QStringView value);
};

}  // namespace tidewell
