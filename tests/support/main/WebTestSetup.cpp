// Built into every test binary that shows web pages; runs before main: the
// program's schemes must be known before the application object exists, and the
// web engine needs an X display (Xvfb in the test run), no GPU, and no sandbox when
// the tests run as root.
#include "platform/web/ArticleSchemeHandler.h"

#include <unistd.h>

#include <cstdlib>

namespace {

struct WebTestSetup {
  WebTestSetup() {
    if (std::getenv("DISPLAY")) ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-dev-shm-usage", 0);
    if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    tidewell::ArticleSchemeHandler::registerScheme();
  }
};

const WebTestSetup setup;

}  // namespace
