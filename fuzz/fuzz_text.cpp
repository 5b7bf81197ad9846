// The HTML text functions on feed and page HTML.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "store/TextFunctions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString html = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  // No reference may produce U+0000.
  if (tidewell::htmlDecodedPlainText(html).contains(QChar(0)) && !html.contains(QChar(0))) std::abort();
  tidewell::plainTextSummary(html);
  tidewell::decodingBasicEntities(html);
  tidewell::imageURLsInHTML(html);
  tidewell::imageURLsInHTML(html, QStringLiteral("http"));
  return 0;
}
