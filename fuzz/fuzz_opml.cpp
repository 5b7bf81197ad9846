// Subscription lists. Exactly one closure must run for every input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "parsing/OPMLParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int calls = 0;
  tidewell::OPMLParser(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)))
      .withCallback([&](const auto&) { ++calls; })
      .withOnFailure([&](const auto&) { ++calls; })
      .main();
  if (calls != 1) std::abort();
  return 0;
}
