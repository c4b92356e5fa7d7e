// Unit-test entry: brings up the minimum every test relies on (an OS for error
// reports, the core classes) before GoogleTest runs.
#include "tests/test_utils.h"

#include <gtest/gtest.h>

int main(int argc, char **argv) {
	::testing::InitGoogleTest(&argc, argv);
	TestEnvironment::install();
	int result = RUN_ALL_TESTS();
	TestEnvironment::uninstall();
	return result;
}
