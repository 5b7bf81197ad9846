#pragma once

#include <QString>

namespace tidewell::test {

// Points every location root (XDG folders, HOME) at a fresh temporary folder,
// so no test ever reads or writes the real home of whoever runs it.
// Called by the test mains before the application object exists.
void isolateHome();

// The temporary folder that stands in for the home of this test process.
QString testHome();

// A new empty folder below the test home, unique for each call.
QString makeTempFolder(const QString& prefix = QStringLiteral("tmp"));

}  // namespace tidewell::test
