#include "core/error_macros.h"
#include "core/print_string.h"
#include "core/ustring.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Seen {
	std::vector<std::string> lines;
	std::vector<bool> errors;
};

void collect(void *p_seen, const String &p_text, bool p_error) {
	Seen *seen = static_cast<Seen *>(p_seen);
	seen->lines.push_back(p_text.utf8().get_data());
	seen->errors.push_back(p_error);
}

// Reports and prints from inside a handler: the handlers run under the global
// lock, so this only returns if that lock is re-entrant.
void report_from_handler(void *p_count, const char *, const char *, int, const char *p_error, const char *, ErrorHandlerType) {
	int *count = static_cast<int *>(p_count);
	if ((*count)++ == 0) {
		ERR_PRINT("nested report");
		print_line("nested line");
	}
}

} // namespace

TEST(PrintString, HandlersSeeLinesOnlyWhileEnabled) {
	Seen seen;
	PrintHandlerList handler;
	handler.printfunc = collect;
	handler.userdata = &seen;
	add_print_handler(&handler);

	print_line("one");
	print_error("two");
	_print_line_enabled = false;
	print_line("hidden line");
	_print_line_enabled = true;
	_print_error_enabled = false;
	print_error("hidden error");
	_print_error_enabled = true;
	remove_print_handler(&handler);
	print_line("after removal");

	ASSERT_EQ(seen.lines, (std::vector<std::string>{ "one", "two" }));
	EXPECT_EQ(seen.errors, (std::vector<bool>{ false, true }));

	ErrorCapture cap;
	remove_print_handler(&handler); // not in the list any more
	EXPECT_EQ(cap.message(), "Condition ' l == __null ' is true.");
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.reports[0].function, "remove_print_handler");
}

TEST(PrintString, HandlersMayReportAndPrintWithoutDeadlock) {
	int calls = 0;
	ErrorHandlerList handler;
	handler.errfunc = report_from_handler;
	handler.userdata = &calls;
	add_error_handler(&handler);
	ErrorCapture cap;
	ERR_PRINT("outer report");
	remove_error_handler(&handler);
	EXPECT_EQ(calls, 2); // the outer report, then the nested one
	EXPECT_TRUE(cap.has("nested report"));
}
