#pragma once

// Credentials are filed under the same protection space the URL session asks about.
// Scheme and host are compared without regard to case; the port and the realm must
// match exactly (an empty realm is a realm of its own).
#include "platform/net/ProtectionSpace.h"
