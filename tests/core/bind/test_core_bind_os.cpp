// OS as a script sees it: the dictionary shapes of dates and times, the date
// conversions checked against Python's datetime over the whole 64-bit range,
// processes started with their arguments untouched, and the fixed answers.
#include "core/class_db.h"
#include "core/io/json.h"
#include "core/method_bind.h"
#include "core/os/os.h"
#include "tests/core/bind/bind_test_helpers.h"
#include "tests/test_temp_dir.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <climits>
#include <sstream>
#include <vector>

using BindTest::call;

namespace {

// Adds to the usual scope and singleton the two date conversions, from_unix and to_unix, which the
// date tests run against each other.
class OSBind : public ::testing::Test {
protected:
	BindTest::EngineScope scope;
	Object *os = nullptr;

	void SetUp() override {
		os = BindTest::singleton("OS");
		ASSERT_NE(os, nullptr);
	}

	Dictionary from_unix(int64_t p_t) { return call(os, "get_datetime_from_unix_time", { p_t }); }
	// The result is read as 64 bits, as the dates tested lie far outside the range of a 32-bit
	// second count.
	int64_t to_unix(const Dictionary &p_d) { return int64_t(call(os, "get_unix_time_from_datetime", { p_d })); }
};

// The year is 64 bits wide so that the huge years of the refusal test arrive whole; the other
// fields are signed so that -1 and -5 can be passed. Without a time the date means midnight.
Dictionary date_dict(int64_t p_year, int p_month, int p_day, int p_hour = 0, int p_minute = 0, int p_second = 0) {
	Dictionary d;
	d["year"] = p_year;
	d["month"] = p_month;
	d["day"] = p_day;
	d["hour"] = p_hour;
	d["minute"] = p_minute;
	d["second"] = p_second;
	return d;
}

// One line of the Python output. The year needs 64 bits: 2^63 seconds are about 292 billion years.
// weekday runs from 0 for Sunday to 6 for Saturday.
struct DateReference {
	int64_t t;
	int64_t year;
	int month, day, hour, minute, second, weekday;
};

// Python's datetime covers years 1 to 9999; beyond them the reference steps by
// whole 400-year eras (146097 days, a whole number of weeks), which shift the
// year by 400 and leave every other field as it is.
const char *const REFERENCE_SCRIPT = R"PY(
import datetime, random
random.seed(17)
epoch = datetime.datetime(1970, 1, 1)
lo = int((datetime.datetime(1, 1, 1) - epoch).total_seconds())
hi = int((datetime.datetime(9999, 12, 31, 23, 59, 59) - epoch).total_seconds())
era = 146097 * 86400
ts = [0, -1, 1, 86399, 86400, -86400, -86401, 951825600, -259200, -345600, lo, hi, 2**31 - 1, -2**31, 2**32]
for y in (1, 4, 100, 1582, 1600, 1700, 1800, 1900, 1969, 1970, 1972, 2000, 2038, 2100, 2400, 9999):
    for m, d in ((1, 1), (2, 28), (2, 29), (3, 1), (12, 31)):
        try:
            t = int((datetime.datetime(y, m, d) - epoch).total_seconds())
        except ValueError:
            continue
        ts += [t - 1, t, t + 86399]
ts += [random.randint(lo, hi) for _ in range(2000)]
ts += [-2**63, 2**63 - 1, -2**63 + 1, 2**63 - 2, 10**18, -10**18, 10**17 + 12345]
ts += [random.randint(-2**63, 2**63 - 1) for _ in range(500)]
ts += [random.randint(-10**13, 10**13) for _ in range(300)]
for t in ts:
    k = (t - lo) // era
    dt = epoch + datetime.timedelta(seconds=t - k * era)
    print(t, dt.year + 400 * k, dt.month, dt.day, dt.hour, dt.minute, dt.second, dt.isoweekday() % 7)
)PY";

// Reads the fields in the order the script prints them, so the two must change together. The
// script's floor division gives times before year 1 a negative era: one second before it, k is -1,
// the date computed is the last second of year 400, and the year printed is 0. If Python does not
// run, the list stays short and the caller's size check fails.
std::vector<DateReference> python_reference() {
	std::vector<DateReference> refs;
	std::istringstream in(BindTest::run_python(REFERENCE_SCRIPT));
	DateReference r;
	while (in >> r.t >> r.year >> r.month >> r.day >> r.hour >> r.minute >> r.second >> r.weekday) {
		refs.push_back(r);
	}
	return refs;
}

} // namespace

TEST_F(OSBind, DateAndTimeDictionariesHaveTheirKeysInOrder) {
	// Scripts can walk a dictionary, so the order of the keys is part of the result. It differs
	// between calls: here the date comes first, while a converted Unix time starts with the hour
	// and has no dst.
	EXPECT_EQ(BindTest::keys_of(call(os, "get_datetime")), "year,month,day,weekday,dst,hour,minute,second");
	EXPECT_EQ(BindTest::keys_of(call(os, "get_datetime", { true })), "year,month,day,weekday,dst,hour,minute,second");
	EXPECT_EQ(BindTest::keys_of(call(os, "get_date")), "year,month,day,weekday,dst");
	EXPECT_EQ(BindTest::keys_of(call(os, "get_time", { true })), "hour,minute,second");
	EXPECT_EQ(BindTest::keys_of(call(os, "get_time_zone_info")), "bias,name");
	EXPECT_EQ(BindTest::keys_of(from_unix(0)), "hour,minute,second,year,month,day,weekday");

	// true asks for universal time. Local time would differ from the Unix clock by the zone's
	// offset and fail the comparison below.
	Dictionary now = call(os, "get_datetime", { true });
	EXPECT_EQ(now["dst"].get_type(), Variant::BOOL);
	EXPECT_EQ(now["year"].get_type(), Variant::INT);
	// The universal date and time read back as a Unix time is the clock's.
	const int64_t unix_now = int64_t(call(os, "get_unix_time"));
	// The clock is read in separate calls, so a second may turn over between them; two seconds of
	// slack allow for it.
	EXPECT_LE(std::llabs(to_unix(now) - unix_now), 2);
	EXPECT_LE(std::llabs(int64_t(call(os, "get_system_time_secs")) - unix_now), 2);
}

TEST_F(OSBind, UnixTimeConversionsAtTheirEdges) {
	// The row for -1 shows that negative times round down: it is the last second of the previous
	// day, not a part of January 1st 1970. That day was a Thursday, hence weekday 4.
	struct Case {
		int64_t t;
		int64_t year;
		int month, day, hour, minute, second, weekday;
	} cases[] = {
		{ 0, 1970, 1, 1, 0, 0, 0, 4 },
		{ -1, 1969, 12, 31, 23, 59, 59, 3 },
		{ -259200, 1969, 12, 29, 0, 0, 0, 1 }, // a Monday
		{ -345600, 1969, 12, 28, 0, 0, 0, 0 }, // a Sunday
		{ 951825600, 2000, 2, 29, 12, 0, 0, 2 },
		{ -62167219200, 0, 1, 1, 0, 0, 0, 6 }, // year 0, a leap year
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.t);
		Dictionary d = from_unix(c.t);
		EXPECT_EQ(int64_t(d["year"]), c.year);
		EXPECT_EQ(int(d["month"]), c.month);
		EXPECT_EQ(int(d["day"]), c.day);
		EXPECT_EQ(int(d["hour"]), c.hour);
		EXPECT_EQ(int(d["minute"]), c.minute);
		EXPECT_EQ(int(d["second"]), c.second);
		EXPECT_EQ(int(d["weekday"]), c.weekday);
		// The dictionary goes back just as it came, with its weekday key still in it.
		EXPECT_EQ(to_unix(d), c.t);
	}

	// Missing keys are midnight of January 1st of year 0.
	EXPECT_EQ(to_unix(Dictionary()), -62167219200);
	Dictionary no_year;
	no_year["month"] = 3;
	// The absent day counts as 1. Year 0 is a leap year, so March 1st comes 31 + 29 = 60 days
	// after January 1st.
	EXPECT_EQ(to_unix(no_year), -62167219200 + 60 * 86400);
}

TEST_F(OSBind, UnixTimeFromDatetimeRefusesFieldsOutOfRange) {
	// The message holds the text of the engine's condition with its macros expanded, so rewording
	// that condition changes the string expected here. The table is indexed by leap year and by
	// month - 1, which is why a bad month has to be refused before the day is looked at.
	const std::string day_check =
			"Condition ' day > MONTH_DAYS_TABLE[(!((year) % 4) && (((year) % 100) || !((year) % 400)))][month - 1] || day == 0 ' is true. returned: 0";
	// A second of -1 is reported by "second > 59", the same check as 60, so negative values fail
	// the upper bound as large unsigned ones do. Zero passes such a bound, and the month and day
	// conditions test for it separately. 1900 is refused for February 29th because it divides by
	// 100 but not by 400.
	struct Case {
		Dictionary d;
		std::string message;
	} cases[] = {
		{ date_dict(2001, 1, 1, 0, 0, 60), "Condition ' second > 59 ' is true. returned: 0" },
		{ date_dict(2001, 1, 1, 0, 0, -1), "Condition ' second > 59 ' is true. returned: 0" },
		{ date_dict(2001, 1, 1, 0, 60, 0), "Condition ' minute > 59 ' is true. returned: 0" },
		{ date_dict(2001, 1, 1, 24, 0, 0), "Condition ' hour > 23 ' is true. returned: 0" },
		{ date_dict(2001, 0, 1), "Condition ' month > 12 || month == 0 ' is true. returned: 0" },
		{ date_dict(2001, 13, 1), "Condition ' month > 12 || month == 0 ' is true. returned: 0" },
		{ date_dict(2001, 2, 29), day_check },
		{ date_dict(1900, 2, 29), day_check },
		{ date_dict(2001, 4, 31), day_check },
		{ date_dict(2001, 1, 0), day_check },
		{ date_dict(2001, 1, -5), day_check },
		// Far beyond what a 64-bit second count holds: refused, not wrapped.
		{ date_dict(1000000000000000000LL, 1, 1), "Condition ' year < -MAX_YEAR || year > MAX_YEAR ' is true. returned: 0" },
		{ date_dict(-1000000000000000000LL, 1, 1), "Condition ' year < -MAX_YEAR || year > MAX_YEAR ' is true. returned: 0" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.message);
		// A new capture for each case, so the count of 1 belongs to this call alone.
		ErrorCapture errors;
		// 0 is also the correct answer for the start of 1970, so only the error tells a refusal
		// from a result.
		EXPECT_EQ(to_unix(c.d), 0);
		ASSERT_EQ(errors.count(), 1u);
		EXPECT_EQ(errors.message(), c.message);
	}
	// Valid leap days must pass without an error: 2000 and 2400 both divide by 400. The first
	// value is 43200 below the noon of the same day used in the edge test.
	ErrorCapture none;
	EXPECT_EQ(to_unix(date_dict(2000, 2, 29)), 951782400);
	EXPECT_EQ(to_unix(date_dict(2400, 2, 29)), 13574563200);
	EXPECT_EQ(none.count(), 0u);
}

TEST_F(OSBind, DateConversionsAgreeWithPythonOverTheWholeRange) {
	const std::vector<DateReference> refs = python_reference();
	// The script's random times alone number 2800, so a shorter list means it did not run to its
	// end.
	ASSERT_GT(refs.size(), 2500u) << "python3 did not produce the reference";
	int round_trips = 0;
	for (const DateReference &r : refs) {
		SCOPED_TRACE(r.t);
		Dictionary d = from_unix(r.t);
		// The checks in this loop are fatal: one wrong rule would otherwise fail for thousands of
		// dates.
		ASSERT_EQ(int64_t(d["year"]), r.year);
		ASSERT_EQ(int(d["month"]), r.month);
		ASSERT_EQ(int(d["day"]), r.day);
		ASSERT_EQ(int(d["hour"]), r.hour);
		ASSERT_EQ(int(d["minute"]), r.minute);
		ASSERT_EQ(int(d["second"]), r.second);
		ASSERT_EQ(int(d["weekday"]), r.weekday);
		// Every date whose second count fits converts back exactly.
		if (r.year >= -100000000000LL && r.year <= 100000000000LL) {
			// A hundred billion years are about 3.2e18 seconds, well under the 9.2e18 that 64 bits
			// hold. Times near the ends of the range reach some 292 billion years and are checked
			// in one direction only.
			ASSERT_EQ(to_unix(d), r.t);
			round_trips++;
		}
	}
	// Guards against the year limit skipping too much: the 2000 times within Python's years and
	// the 300 within 10^13 seconds all qualify, and the fixed dates carry the count past 2300.
	EXPECT_GT(round_trips, 2300);
}

TEST_F(OSBind, ExecutePassesArgumentsThroughUnchanged) {
	// Each of these would be split, expanded, dropped or run if a shell or a joined command line
	// stood between the call and the program.
	const char *const args[] = { "two words", "it's", "\"double\"", "a; rm -rf /tmp/zavel-never", "$(echo hi)", "|", "&", "", "\xce\xbb" };
	PoolStringArray argv;
	argv.push_back("-c");
	// Python reports its arguments as JSON, which keeps their borders visible. With -c,
	// sys.argv[0] is "-c" itself, so the slice leaves just the test strings. json.dumps writes the
	// Greek letter as an escape, so the output is plain ASCII.
	argv.push_back("import sys, json; sys.stdout.write(json.dumps(sys.argv[1:]))");
	for (const char *a : args) {
		argv.push_back(String::utf8(a));
	}
	Array output;
	output.push_back("left over"); // cleared by the call
	Variant pid = call(os, "execute", { "python3", argv, true, output });
	EXPECT_NE(int(pid), -1);
	// The whole output is one entry, however many lines it has, and the earlier entry is gone. The
	// caller's own array is the one filled.
	ASSERT_EQ(output.size(), 1);

	Variant parsed;
	String err_text;
	int err_line = 0;
	// Fatal, because the array read below comes from parsed.
	ASSERT_EQ(JSON::parse(output[0], parsed, err_text, err_line), OK) << BindTest::text(output[0]);
	Array got = parsed;
	ASSERT_EQ(got.size(), int(sizeof(args) / sizeof(args[0])));
	for (int i = 0; i < got.size(); i++) {
		EXPECT_EQ(String(got[i]), String::utf8(args[i])) << i;
	}

	// An array of strings serves as the argument list too.
	Array list;
	list.push_back("-c");
	list.push_back("print('x y')");
	// output still holds the JSON text from before; the call replaces it. print adds the line
	// break.
	call(os, "execute", { "python3", list, true, output });
	EXPECT_EQ(BindTest::text(output[0]), "x y\n");
}

TEST_F(OSBind, ExecuteModesAndFailures) {
	// Running on by itself: an id, and nothing captured.
	Array output;
	// The third argument says whether to wait. With false the call returns the id while the
	// program may still be running, so there is no text to hand over, only an empty entry.
	int pid = call(os, "execute", { "true", PoolStringArray(), false, output });
	EXPECT_GT(pid, 0);
	ASSERT_EQ(output.size(), 1);
	EXPECT_EQ(BindTest::text(output[0]), "");

	// Standard error is not captured.
	PoolStringArray to_stderr;
	to_stderr.push_back("-c");
	to_stderr.push_back("import sys; sys.stderr.write('e'); print('o')");
	// The program writes to both streams, and only the "o" line may arrive.
	call(os, "execute", { "python3", to_stderr, true, output });
	EXPECT_EQ(BindTest::text(output[0]), "o\n");

	// A program that cannot be started gives -1, and the text of the previous run is cleared from
	// output. The call further down expects the same -1 without waiting.
	EXPECT_EQ(int(call(os, "execute", { "zavel-missing-program", PoolStringArray(), true, output })), -1);
	EXPECT_EQ(BindTest::text(output[0]), "");
	EXPECT_EQ(int(call(os, "execute", { "zavel-missing-program", PoolStringArray(), false })), -1);
	// Without an output array the call fills a fresh one, never the shared default.
	call(os, "execute", { "true", PoolStringArray(), true });
	// Arguments count from 0, so 3 is the output array. A default value is kept with the method
	// and an Array shares its contents when copied, so text written into it would turn up in later
	// calls. The class is registered as "_OS", although the singleton is found as "OS".
	const MethodBind *execute = ClassDB::get_method("_OS", "execute");
	ASSERT_NE(execute, nullptr);
	EXPECT_EQ(Array(execute->get_default_argument(3)).size(), 0);

	// On POSIX systems 0 and -1 do not name one process: a signal sent to them reaches the process
	// group or every process that may be signalled. Both must be refused, with one error each.
	ErrorCapture errors;
	EXPECT_EQ(int(call(os, "kill", { 0 })), int(ERR_INVALID_PARAMETER));
	EXPECT_EQ(int(call(os, "kill", { -1 })), int(ERR_INVALID_PARAMETER));
	EXPECT_EQ(errors.count(), 2u);
}

TEST_F(OSBind, ProcessAndPlatformAnswers) {
	OS::get_singleton()->set_cmdline("/bin/zavel", { "--server", "port=7000" });
	PoolStringArray args = call(os, "get_cmdline_args");
	// The program's path is not among the arguments: two were given and two come back.
	ASSERT_EQ(args.size(), 2);
	EXPECT_EQ(args[1], "port=7000");
	// Clears the arguments again, so they do not stay behind in the OS object.
	OS::get_singleton()->set_cmdline(nullptr, {});

	{
		ScopedEnv env("ZAVEL_BIND_VAR", "value");
		EXPECT_TRUE(bool(call(os, "has_environment", { "ZAVEL_BIND_VAR" })));
		EXPECT_EQ(BindTest::text(call(os, "get_environment", { "ZAVEL_BIND_VAR" })), "value");
	}

	// Answers that do not depend on the machine the test runs on; what does vary is checked
	// further down by bounds or against the OS object.
	struct Case {
		const char *method;
		Variant expected;
	} fixed[] = {
		{ "get_name", "Server" },
		{ "is_debug_build", false },
		{ "can_use_threads", true },
		{ "is_userfs_persistent", true },
		{ "get_latin_keyboard_variant", "QWERTY" },
		{ "get_model_name", "GenericDevice" },
		{ "get_screen_count", 1 },
		{ "can_draw", false },
		{ "has_touchscreen_ui_hint", false },
		{ "has_virtual_keyboard", false },
		{ "get_power_state", 0 },
		{ "get_power_seconds_left", -1 },
		{ "get_power_percent_left", -1 },
		{ "get_current_video_driver", 0 },
		{ "get_video_driver_count", 1 },
		{ "get_dynamic_memory_usage", 0 },
		{ "is_window_minimized", false },
		{ "get_window_size", Vector2(1024, 600) },
		{ "get_real_window_size", Vector2(1024, 600) },
	};
	for (const Case &c : fixed) {
		// The second call is made only when the comparison fails, to print the value in the
		// message.
		EXPECT_TRUE(call(os, c.method) == c.expected) << c.method << " gave " << BindTest::text(call(os, c.method));
	}
	EXPECT_EQ(int(call(os, "get_process_id")), OS::get_singleton()->get_process_id());
	EXPECT_GE(int(call(os, "get_processor_count")), 1);
	EXPECT_TRUE(bool(call(os, "has_feature", { "pc" })));
	EXPECT_FALSE(bool(call(os, "has_feature", { "mobile" })));
	EXPECT_GT(int64_t(call(os, "get_static_memory_usage")), 0);
	// The peak can never be below the current use, whatever the numbers are.
	EXPECT_GE(int64_t(call(os, "get_static_memory_peak_usage")), int64_t(call(os, "get_static_memory_usage")));
	EXPECT_EQ(BindTest::text(call(os, "get_video_driver_name", { 0 })), "GLES3");
	EXPECT_EQ(BindTest::text(call(os, "get_video_driver_name", { 1 })), "GLES2");
	{
		ErrorCapture errors;
		// An index past the last driver gives an empty name and an error that quotes the index.
		EXPECT_EQ(BindTest::text(call(os, "get_video_driver_name", { 7 })), "");
		EXPECT_EQ(errors.message(), "Invalid video driver index: 7");
	}

	// Properties by name, as scripts write them.
	os->set("exit_code", 42);
	// The property must reach the OS object itself, not a copy kept by the binding, so the value
	// is read on both sides.
	EXPECT_EQ(OS::get_singleton()->get_exit_code(), 42);
	EXPECT_EQ(int(os->get("exit_code")), 42);
	// Put back, since the 42 was only a marker for this check.
	OS::get_singleton()->set_exit_code(0);
	os->set("clipboard", "copied");
	EXPECT_EQ(BindTest::text(os->get("clipboard")), "copied");
	os->set("low_processor_usage_mode", true);
	EXPECT_TRUE(OS::get_singleton()->is_in_low_processor_usage_mode());
	// Switched off again so that the mode does not outlast the test.
	os->set("low_processor_usage_mode", false);
}

TEST_F(OSBind, TicksAndDelays) {
	const int64_t before = call(os, "get_ticks_usec");
	call(os, "delay_msec", { 3 });
	const int64_t after = call(os, "get_ticks_usec");
	// 3 ms are 3000 microseconds. Only the lower bound is checked, because a sleeping thread may
	// be woken late.
	EXPECT_GE(after - before, 3000);
	// Both counters must start from the same moment. The 50 ms allow for the time between the two
	// reads.
	EXPECT_NEAR(double(int64_t(call(os, "get_ticks_msec"))), double(after) / 1000.0, 50.0);
}

TEST_F(OSBind, ScancodeNames) {
	// A scancode carries its modifiers as bits above the key: 65 with SHIFT and CTRL is
	// 0x12000041. SPKEY marks keys that are not characters, such as Escape.
	const uint32_t SHIFT = 1u << 25, ALT = 1u << 26, META = 1u << 27, CTRL = 1u << 28, SPKEY = 1u << 24;
	// In the last row the bits are joined in another order than the name shows, as the prefixes
	// have an order of their own: Shift, Alt, Control, Meta.
	struct Case {
		uint32_t code;
		const char *name;
	} cases[] = {
		{ 65, "A" },
		{ 97, "a" }, // lower-case letters have no name of their own
		{ 32, "Space" },
		{ 201, "Eacute" },
		{ 233, "\xc3\xa9" }, // only the capitals of Latin-1 have names
		{ 255, "Ydiaeresis" },
		{ SPKEY | 0x01, "Escape" },
		{ SPKEY | 0x1C, "F1" },
		{ SPKEY | 0x2B, "F16" },
		{ SPKEY | 0x86, "Kp 0" },
		{ 0x1FFFFFF, "Unknown" },
		{ 65 | SHIFT | CTRL, "Shift+Control+A" },
		{ (SPKEY | 0x05) | META | ALT | SHIFT | CTRL, "Shift+Alt+Control+Meta+Enter" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(BindTest::text(call(os, "get_scancode_string", { int64_t(c.code) })), c.name);
		// 97 and 233 print as the character itself and are left out of the way back. The search
		// ignores case, as "escape" shows below, so it could not tell "a" from "A".
		if (c.code != 97 && c.code != 233) {
			EXPECT_EQ(uint32_t(int(call(os, "find_scancode_from_string", { c.name }))), c.code) << c.name;
		}
	}
	EXPECT_EQ(int(call(os, "find_scancode_from_string", { "escape" })), int(SPKEY | 0x01));
	EXPECT_EQ(int(call(os, "find_scancode_from_string", { "NoSuchKey" })), 0);
	// One unknown part spoils the whole name: the result is 0, not the code of A without its
	// prefix.
	EXPECT_EQ(int(call(os, "find_scancode_from_string", { "Hyper+A" })), 0);
	EXPECT_TRUE(bool(call(os, "is_scancode_unicode", { 65 })));
	// The modifier does not count: A with Shift is still a character. The SPKEY bit does, and so
	// does being a control code such as 9.
	EXPECT_TRUE(bool(call(os, "is_scancode_unicode", { int64_t(65 | SHIFT) })));
	EXPECT_FALSE(bool(call(os, "is_scancode_unicode", { int64_t(SPKEY | 0x01) })));
	EXPECT_FALSE(bool(call(os, "is_scancode_unicode", { 9 })));
}

TEST_F(OSBind, DiagnosticsWriteTheirFiles) {
	TempDir dir;
	call(os, "dump_memory_to_file", { String::utf8((dir / "memory.txt").c_str()) });
	const std::string memory = dir.read("memory.txt");
	// rfind with position 0 can match only at the very start, so this asks whether the text begins
	// with "static: ".
	EXPECT_EQ(memory.rfind("static: ", 0), 0u) << memory;
	// The leading line break requires the peak to stand at the start of a line of its own.
	EXPECT_NE(memory.find("\npeak: "), std::string::npos);

	PrintCapture printed;
	call(os, "print_resources_in_use", { true });
	// Exactly one line is expected with true, which also makes the back() below valid.
	EXPECT_EQ(printed.lines.size(), 1u);
	EXPECT_EQ(printed.lines.back().rfind("Resources in use: ", 0), 0u);
}
