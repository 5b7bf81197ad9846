// RSS and RDF documents, as downloaded and with the auto-correction on.
#include <cstddef>
#include <cstdint>

#include "parsing/RssParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray document(reinterpret_cast<const char*>(data), qsizetype(size));
  tidewell::RssParser(document, false).parse();
  tidewell::RssParser(document, true).parse();
  return 0;
}
