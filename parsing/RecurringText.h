#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

#include "platform/xml/XmlAttributes.h"

namespace tidewell {

// The latest value of one field, kept so that the next article that repeats it
// gets the same string: a feed's authors and media types recur from article to
// article, and a shared string costs no allocation or conversion.
class RecurringText {
 public:
  // The string made from the UTF-8 `source`: `make()` is called only when the
  // source differs from the previous call's; otherwise the previous string is
  // handed out again.
  template <typename Make>
  const QString& get(std::string_view source, Make&& make) {
    if (!known_ || source != source_) {
      source_.assign(source);
      value_ = make();
      known_ = true;
    }
    return value_;
  }

  // The text of the UTF-8 bytes.
  const QString& get(std::string_view utf8) {
    return get(utf8, [utf8] { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); });
  }

  // The text of the named attribute; nothing when there is no such attribute.
  std::optional<QString> attribute(const XmlAttributes& attributes, std::string_view name) {
    const XmlAttribute* found = attributes.find(name);
    if (!found) return std::nullopt;
    return get(found->value);
  }

 private:
  std::string source_;
  QString value_;
  bool known_ = false;
};

}  // namespace tidewell
