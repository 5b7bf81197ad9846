// Atom documents.
#include <cstddef>
#include <cstdint>

#include "parsing/AtomParser.h"

// Only crashes, hangs and sanitizer reports count; the parse result is thrown away.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tidewell::AtomParser(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))).parse();
  return 0;
}
