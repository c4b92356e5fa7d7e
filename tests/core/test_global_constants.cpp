// The global constants table: its size and fixed positions, the values that
// share bits or sit at the sign bit, the gaps in the error codes.
#include "core/global_constants.h"

#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

// A repeated name would overwrite its earlier entry here, so the map would end up smaller than the
// table.
std::map<std::string, int> by_name() {
	std::map<std::string, int> values;
	for (int i = 0; i < GlobalConstants::get_global_constant_count(); i++) {
		values[GlobalConstants::get_global_constant_name(i)] = GlobalConstants::get_global_constant_value(i);
	}
	return values;
}

} // namespace

TEST(GlobalConstants, PositionsAreFixed) {
	// Asserted first, so that the fixed indices below are known to lie inside the table.
	ASSERT_EQ(GlobalConstants::get_global_constant_count(), 487);
	struct Case {
		int index;
		const char *name;
		int value;
	};
	// In the TYPE rows the value is the index less 433, as in 460 - 433 = 27; in the OP rows it is
	// the index less 461. The error codes drift from their positions because of gaps: ERR_BUG is
	// 40 places after OK but has the value 47.
	const Case cases[] = {
		{ 0, "MARGIN_LEFT", 0 },
		{ 16, "SPKEY", 0x1000000 },
		{ 17, "KEY_ESCAPE", 0x1000001 },
		{ 59, "KEY_F16", 0x100002B },
		{ 60, "KEY_KP_MULTIPLY", 0x1000081 },
		{ 123, "KEY_UNKNOWN", 0x1FFFFFF },
		{ 124, "KEY_SPACE", 32 },
		{ 347, "OK", 0 },
		{ 368, "ERR_PARSE_ERROR", 43 },
		{ 386, "ERR_HELP", 46 },
		{ 387, "ERR_BUG", 47 },
		{ 388, "PROPERTY_HINT_NONE", 0 },
		{ 394, "PROPERTY_HINT_KEY_ACCEL", 7 },
		{ 432, "METHOD_FLAGS_DEFAULT", 1 },
		{ 433, "TYPE_NIL", 0 },
		{ 449, "TYPE_RID", 16 },
		{ 453, "TYPE_RAW_ARRAY", 20 },
		{ 460, "TYPE_MAX", 27 },
		{ 461, "OP_EQUAL", 0 },
		{ 485, "OP_IN", 24 },
		{ 486, "OP_MAX", 25 },
	};
	for (const Case &c : cases) {
		EXPECT_STREQ(GlobalConstants::get_global_constant_name(c.index), c.name) << c.index;
		EXPECT_EQ(GlobalConstants::get_global_constant_value(c.index), c.value) << c.name;
		EXPECT_EQ(GlobalConstants::get_global_constant_enum(c.index), StringName()) << c.name;
	}
}

TEST(GlobalConstants, ValuesByName) {
	std::map<std::string, int> v = by_name();
	// Must run before the lookups: operator[] on a std::map adds a missing name with the value 0,
	// which would change the size.
	EXPECT_EQ(v.size(), 487u); // no name twice
	EXPECT_EQ(v["KEY_MASK_CMD"], v["KEY_MASK_CTRL"]);
	EXPECT_EQ(v["KEY_CODE_MASK"], v["KEY_UNKNOWN"]);
	// This is 0xFF000000 read as a signed 32-bit int.
	EXPECT_EQ(v["KEY_MODIFIER_MASK"], -16777216);
	EXPECT_EQ(v["KEY_QUOTELEFT"], 96);
	EXPECT_EQ(v["KEY_SSHARP"], 223);
	EXPECT_EQ(v["KEY_YDIAERESIS"], 255);
	EXPECT_EQ(v["KEY_LAUNCHF"], 0x1000040 + 39);
	EXPECT_EQ(v["KEY_DIRECTION_R"], 0x1000033);
	EXPECT_EQ(v["BUTTON_MASK_XBUTTON2"], 256);
	EXPECT_EQ(v["JOY_BUTTON_MAX"], 16);
	EXPECT_EQ(v["JOY_ANALOG_R2"], 7);
	EXPECT_EQ(v["MIDI_MESSAGE_PITCH_BEND"], 14);
	EXPECT_EQ(v["PROPERTY_USAGE_DEFAULT_INTL"], 71);
	EXPECT_EQ(v["PROPERTY_USAGE_NOEDITOR"], 5);
	EXPECT_EQ(v["METHOD_FLAG_FROM_SCRIPT"], 64);
	EXPECT_EQ(v["ERR_CANT_ACQUIRE_RESOURCE"], 28);
	EXPECT_EQ(v["ERR_BUSY"], 44);

	// Codes without a script name.
	std::set<int> errors;
	for (const auto &e : v) {
		// rfind with position 0 can match only at the start, so it tests for the prefix.
		if (e.first == "OK" || e.first == "FAILED" || e.first.rfind("ERR_", 0) == 0) {
			errors.insert(e.second);
		}
	}
	for (int missing : { 25, 26, 27, 29, 41, 42, 45 }) {
		EXPECT_EQ(errors.count(missing), 0u) << missing;
	}
	// The codes 0 to 47 make 48, and the seven gaps leave 41.
	EXPECT_EQ(errors.size(), 41u);
}

TEST(GlobalConstants, IndexOutsideTheTable) {
	ErrorCapture errors;
	// 487 is the first index past the end and -1 lies just before the start. Each gives an empty
	// result and one report.
	EXPECT_STREQ(GlobalConstants::get_global_constant_name(487), "");
	EXPECT_EQ(GlobalConstants::get_global_constant_value(-1), 0);
	ASSERT_EQ(errors.count(), 2u);
	EXPECT_EQ(errors.message(0), "Index p_index=487 out of size (size()=487)");
}
