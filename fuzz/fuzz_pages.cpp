// The page scanners: feed discovery and preview metadata on any page.
#include <cstddef>
#include <cstdint>

#include "parsing/MetadataParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray page(reinterpret_cast<const char*>(data), qsizetype(size));
  // A fixed page address gives relative links in the input a base to resolve against. The response
  // passed alongside is a 200 with no headers.
  const QString address = QStringLiteral("https://example.com/blog/post.html");
  tidewell::MetadataParser::discoverFeeds(page, address, false);
  tidewell::MetadataParser::parsePageMetadata(page, tidewell::UrlResponse(QUrl(address), 200, {}),
                                              std::nullopt, true, true, address);
  return 0;
}
