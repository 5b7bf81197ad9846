#pragma once

#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace tidewell {

// Reads a web page as text, never as a tree: markers ("<link", "href=") are
// found without regard to letter case, a tag runs from its marker through the
// next ">", and attribute values are read from inside the tag that was found.
// Tests made on a tag's text (begins with, contains) are the caller's and
// respect case.
class PageScanner {
 public:
  explicit PageScanner(QStringView page) : page_(page) {}

  QStringView page() const { return page_; }

  // Where the marker next occurs at or after `from`; -1 when it does not.
  qsizetype find(QStringView marker, qsizetype from = 0) const;

  // The tag that starts at `start`, through its ">", or to the end of the page
  // when no ">" follows.
  QStringView tagAt(qsizetype start) const;

  // Every tag that starts with the marker, in page order. A marker inside the
  // tag before it starts no tag of its own: an unclosed tag then costs one pass
  // over the page instead of one pass per marker.
  void forEachTag(QStringView marker, const std::function<void(QStringView tag)>& visit) const;

  // The text after `attribute` and `quote` (e.g. `href=` and '"') up to the
  // next `quote`, inside the tag; nothing when either is missing.
  static std::optional<QStringView> quotedValue(QStringView tag, QStringView attribute, QChar quote);
  // The text after `attribute` up to `terminator`, inside the tag; nothing when
  // either is missing.
  static std::optional<QStringView> valueUpTo(QStringView tag, QStringView attribute, QStringView terminator);

 private:
  QStringView page_;
};

}  // namespace tidewell
