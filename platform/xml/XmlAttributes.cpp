#include "platform/xml/XmlAttributes.h"

namespace tidewell {

const XmlAttribute* XmlAttributes::find(std::string_view name) const {
  // Compared by hand: attribute names are short, and a call to memcmp costs
  // more than the comparison.
  for (const XmlAttribute& attribute : attributes_) {
    if (attribute.name.size() != name.size()) continue;
    size_t i = 0;
    while (i < name.size() && attribute.name[i] == name[i]) ++i;
    if (i == name.size()) return &attribute;
  }
  return nullptr;
}

std::optional<QString> XmlAttributes::value(std::string_view name) const {
  const XmlAttribute* attribute = find(name);
  if (!attribute) return std::nullopt;
  return QString::fromUtf8(attribute->value.data(), qsizetype(attribute->value.size()));
}

}  // namespace tidewell
