// How long one test may run before ctest ends it as hung: a build setting
// (QUILLSTANE_TEST_TIMEOUT, tests/CMakeLists.txt), larger in the sanitizer
// build, whose tests run several times slower. A test that waits on a
// program it starts bounds the wait by a share of it, so that a child that
// hangs is ended and reported with its output before ctest ends the test.
#pragma once

namespace testing_support {

int hangBoundSeconds();

} // namespace testing_support
