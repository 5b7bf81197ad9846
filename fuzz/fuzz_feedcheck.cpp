// The format check on the head of any document, with and without the
// auto-correction.
#include <cstddef>
#include <cstdint>

#include "parsing/FeedChecker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray document(reinterpret_cast<const char*>(data), qsizetype(size));
  tidewell::FeedChecker(false).check(document);
  tidewell::FeedChecker(true).check(document);
  return 0;
}
