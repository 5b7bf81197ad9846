#pragma once

#include <string_view>

namespace tidewell {

// The name of an element as the reader reports it. The views are UTF-8 and
// valid only during the handler call that receives them.
//
// With namespace processing off, `qualifiedName` and `localName` both hold the
// name as written ("dc:creator") and `prefix` and `namespaceUri` are empty.
// With it on, `localName` is the name without its prefix and `namespaceUri` the
// address the prefix is bound to (empty when none is).
struct XmlName {
  std::string_view qualifiedName;
  std::string_view localName;
  std::string_view prefix;
  std::string_view namespaceUri;
};

}  // namespace tidewell
