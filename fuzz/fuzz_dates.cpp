// The RSS and Atom date readers on any text.
#include <cstddef>
#include <cstdint>

#include "parsing/FeedDates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  tidewell::parseRssDate(text);
  tidewell::parseAtomDate(text);
  return 0;
}
