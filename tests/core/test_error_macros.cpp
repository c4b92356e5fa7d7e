/*
 * Triggers the failure macros inside small helpers and checks what ErrorCapture recorded: the
 * exact text, the function name and the explanation. The helpers' parameter names and conditions
 * are part of the expected texts, so renaming one breaks a test.
 */
#include "core/error_macros.h"
#include "core/ustring.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

namespace {

int fail_cond_v(int *p) {
	ERR_FAIL_COND_V(p == NULL, -1);
	return *p;
}

void fail_index(int i) {
	ERR_FAIL_INDEX(i, 3);
}

int loop_continue() {
	int seen = 0;
	for (int i = 0; i < 3; i++) {
		ERR_CONTINUE(i == 1);
		seen++;
	}
	return seen;
}

void fail_explained(bool fail) {
	ERR_EXPLAIN("because of reasons");
	ERR_FAIL_COND(fail);
}

} // namespace

TEST(ErrorMacros, CodeTextsHaveTheirFixedForms) {
	ErrorCapture cap;
	EXPECT_EQ(fail_cond_v(nullptr), -1);
	fail_index(5);
	EXPECT_EQ(loop_continue(), 2);
	ASSERT_EQ(cap.count(), 3u);
	// The condition is printed after macro expansion, so NULL shows up as __null, its form in GCC
	// and Clang.
	EXPECT_EQ(cap.reports[0].code, "Condition ' p == __null ' is true. returned: -1");
	EXPECT_EQ(cap.reports[0].function, "fail_cond_v");
	EXPECT_EQ(cap.reports[1].code, "Index i=5 out of size (3=3)");
	EXPECT_EQ(cap.reports[2].code, "Condition ' i == 1 ' is true. Continuing..:");
}

TEST(ErrorMacros, ExplanationAttachesOnlyToTheNextCheck) {
	ErrorCapture cap;
	fail_explained(true);
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.reports[0].rationale, "because of reasons");
	cap.clear();
	fail_explained(false); // the explanation is set, the check passes
	fail_index(7);         // an unrelated failure must not carry it
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.reports[0].rationale, "");
}
