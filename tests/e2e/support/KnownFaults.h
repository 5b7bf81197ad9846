#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

// A case that shows a fault whose fix is under way elsewhere is skipped until
// the fix is in, so the suite stays green meanwhile; TIDEWELL_E2E_KNOWN_FAULTS=1
// runs it anyway. Once the fix is merged, the line goes.
#define TIDEWELL_SKIP_UNTIL_FIXED(reason) \
  if (!std::getenv("TIDEWELL_E2E_KNOWN_FAULTS")) GTEST_SKIP() << reason
