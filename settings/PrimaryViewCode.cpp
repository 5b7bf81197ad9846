/*
 * Converts between a stored view-mode code and the mode and option boxes that show it.
 * fromCode(c).code() returns c for each code that code() can produce, and the static tests
 * classify raw codes.
 */
#include "settings/PrimaryViewCode.h"

namespace tidewell {

PrimaryViewCode PrimaryViewCode::fromCode(qint64 code) {
  PrimaryViewCode controls;
  // Taken as unsigned, a negative code belongs to the web page.
  const quint64 value = quint64(code);
  // 0 and 1 are feed text. A negative code becomes huge here, fails every test below, and ends as
  // mode 3 with no boxes.
  if (value <= 1) return controls;
  if (value == 10 || value == 11) return {1, value == 11, false, false};
  if (value == 20 || value == 21) return {2, value == 21, false, false};
  controls.mode = 3;
  // 312, 313 and 320 also turn on JavaScript, though code() never writes them; 303 and 313 turn on
  // private browsing.
  controls.javaScript = value == 310 || value == 311 || value == 312 || value == 313 || value == 320;
  controls.privateBrowsing = value == 301 || value == 303 || value == 311 || value == 313;
  return controls;
}

qint64 PrimaryViewCode::code() const {
  switch (mode) {
    case 3:
      return (javaScript ? 310 : 300) + (privateBrowsing ? 1 : 0);
    case 2:
      return 20 + (optimize ? 1 : 0);
    case 1:
      return 10 + (optimize ? 1 : 0);
    default:
      return 1;
  }
}

bool PrimaryViewCode::showsReaderOptions(qint64 code) {
  // 0 is taken as 1, so neither test holds for it; negative codes fail both tests.
  if (code == 0) code = 1;
  return code >= 2 && code <= 299;
}

bool PrimaryViewCode::showsWebOptions(qint64 code) {
  if (code == 0) code = 1;
  return code >= 300;
}

bool PrimaryViewCode::isFeedMode(qint64 code) {
  return quint64(code) < 2;
}

}  // namespace tidewell
