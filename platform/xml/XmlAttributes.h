#pragma once

#include <QString>

#include <optional>
#include <span>
#include <string_view>

namespace tidewell {

// One attribute of an element start: the qualified name with namespace
// processing off, the local name with it on; the value with its character and
// entity references already replaced. UTF-8 views, valid during the handler
// call only.
struct XmlAttribute {
  std::string_view name;
  std::string_view value;
};

class XmlAttributes {
 public:
  XmlAttributes() = default;
  explicit XmlAttributes(std::span<const XmlAttribute> attributes) : attributes_(attributes) {}

  qsizetype count() const { return qsizetype(attributes_.size()); }
  bool isEmpty() const { return attributes_.empty(); }
  auto begin() const { return attributes_.begin(); }
  auto end() const { return attributes_.end(); }

  // The first attribute of that name, compared exactly.
  const XmlAttribute* find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  std::optional<QString> value(std::string_view name) const;

 private:
  std::span<const XmlAttribute> attributes_;
};

}  // namespace tidewell
