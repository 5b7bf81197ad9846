#include "platform/xml/XmlAttributes.h"

namespace tidewell {

const XmlAttribute* XmlAttributes::find(std::string_view name) const {
  for (const XmlAttribute& attribute : attributes_)
    if (attribute.name == name) return &attribute;
  return nullptr;
}

std::optional<QString> XmlAttributes::value(std::string_view name) const {
  const XmlAttribute* attribute = find(name);
  if (!attribute) return std::nullopt;
  return QString::fromUtf8(attribute->value.data(), qsizetype(attribute->value.size()));
}

}  // namespace tidewell
