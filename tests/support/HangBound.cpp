/*
 * Gives the test hang limit in seconds, as the build defines it.
 */
#include "support/HangBound.h"

namespace testing_support {

int hangBoundSeconds() { return QUILLSTANE_TEST_TIMEOUT_S; }

} // namespace testing_support
