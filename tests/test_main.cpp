// Unit-test entry: brings up the minimum every test relies on (an OS for error
// reports) before GoogleTest runs.
#include "tests/test_utils.h"

#include <gtest/gtest.h>

int main(int argc, char **argv) {
	::testing::InitGoogleTest(&argc, argv);
	TestEnvironment::install();
	return RUN_ALL_TESTS();
}
