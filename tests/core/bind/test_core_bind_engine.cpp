// Engine as a script sees it: the rate settings as properties, the version and
// credit dictionaries, and the singletons by name.
#include "core/engine.h"
#include "tests/core/bind/bind_test_helpers.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

using BindTest::call;

TEST(EngineBind, RatesAndCountersByName) {
	BindTest::EngineScope scope;
	Object *engine = BindTest::singleton("Engine");
	ASSERT_NE(engine, nullptr);
	// The same object reached from C++. Writing by name and reading through e, or the other way
	// round, shows that the script names lead to the real settings.
	Engine *e = Engine::get_singleton();
	// EngineScope reuses an Engine that already exists, so changes made here could reach later
	// tests; both values are put back at the end.
	const int ips = e->get_iterations_per_second();
	const float jitter = e->get_physics_jitter_fix();

	engine->set("iterations_per_second", 30);
	EXPECT_EQ(e->get_iterations_per_second(), 30);
	engine->set("iterations_per_second", 0); // clamped, as the frame driver needs
	// The 0 written above is raised to 1, the lowest rate accepted.
	EXPECT_EQ(int(engine->get("iterations_per_second")), 1);
	engine->set("target_fps", 20);
	EXPECT_EQ(int(call(engine, "get_target_fps")), 20);
	engine->set("time_scale", 0.5);
	EXPECT_EQ(double(engine->get("time_scale")), 0.5);
	engine->set("physics_jitter_fix", -3.0);
	// A negative jitter fix is raised to 0.
	EXPECT_EQ(double(engine->get("physics_jitter_fix")), 0.0);
	EXPECT_FALSE(bool(engine->get("editor_hint")));

	e->set_in_physics_frame(true);
	EXPECT_TRUE(bool(call(engine, "is_in_physics_frame")));
	// Reset at once, so that the Engine is not left claiming to be inside a physics frame.
	e->set_in_physics_frame(false);
	// Compared as a difference, since a shared Engine may already have counted frames.
	const int64_t drawn = call(engine, "get_frames_drawn");
	e->increment_frames_drawn();
	EXPECT_EQ(int64_t(call(engine, "get_frames_drawn")), drawn + 1);
	// Only the type is checked, not whether the pointer is set.
	EXPECT_EQ(call(engine, "get_main_loop").get_type(), Variant::OBJECT);

	e->set_iterations_per_second(ips);
	e->set_physics_jitter_fix(jitter);
	// These two go back to fixed values, not to ones saved at the start.
	e->set_target_fps(0);
	e->set_time_scale(1.0f);
}

TEST(EngineBind, VersionAndCredits) {
	BindTest::EngineScope scope;
	Object *engine = BindTest::singleton("Engine");
	ASSERT_NE(engine, nullptr);
	Dictionary v = call(engine, "get_version_info");
	// The order of the keys is part of the check, since keys_of joins them as they are stored.
	EXPECT_EQ(BindTest::keys_of(v), "major,minor,patch,hex,status,build,year,hash,string");
	EXPECT_EQ(int(v["major"]), 3);
	EXPECT_EQ(int(v["minor"]), 1);
	EXPECT_EQ(int(v["patch"]), 0);
	// One byte for each part: major 3, minor 1 and patch 0 give 0x030100.
	EXPECT_EQ(int(v["hex"]), 0x030100);
	EXPECT_EQ(BindTest::text(v["status"]), "beta7");
	EXPECT_EQ(BindTest::text(v["build"]), "official");
	EXPECT_EQ(BindTest::text(v["hash"]), "unknown");
	// The pieces of the version start-up prints as "3.1.beta7.official".
	EXPECT_EQ(BindTest::text(v["string"]), "3.1-beta7 (official)");

	EXPECT_EQ(BindTest::keys_of(call(engine, "get_author_info")), "lead_developers,founders,project_managers,developers");
	EXPECT_EQ(BindTest::keys_of(call(engine, "get_donor_info")),
			"platinum_sponsors,gold_sponsors,mini_sponsors,gold_donors,silver_donors,bronze_donors");
	Array copyright = call(engine, "get_copyright_info");
	// Without this an empty list would skip the loop and pass.
	ASSERT_GT(copyright.size(), 0);
	Dictionary licenses = call(engine, "get_license_info");
	for (int i = 0; i < copyright.size(); i++) {
		Dictionary component = copyright[i];
		EXPECT_EQ(BindTest::keys_of(component), "name,parts");
		// Each component needs at least one part; only the first is looked at further.
		Array parts = component["parts"];
		ASSERT_GT(parts.size(), 0);
		Dictionary part = parts[0];
		EXPECT_EQ(BindTest::keys_of(part), "files,copyright,license");
		// Every licence named has its text.
		EXPECT_TRUE(licenses.has(part["license"])) << BindTest::text(part["license"]);
	}
	// Searching backwards from position 0 can match only at the start, so the result is 0 when the
	// text begins with this line and npos otherwise.
	EXPECT_EQ(BindTest::text(call(engine, "get_license_text")).rfind("Copyright (c) Zavel contributors.", 0), 0u);
}

TEST(EngineBind, SingletonsByName) {
	BindTest::EngineScope scope;
	Object *engine = BindTest::singleton("Engine");
	ASSERT_NE(engine, nullptr);
	EXPECT_TRUE(bool(call(engine, "has_singleton", { "OS" })));
	// Pointer equality: the script gets the listed object itself, not a copy.
	EXPECT_EQ(call(engine, "get_singleton", { "OS" }).operator Object *(), BindTest::singleton("OS"));
	// The list goes by the script's name, the object by its class name, which is why "_OS" is not
	// found below.
	EXPECT_EQ(call(engine, "get_singleton", { "JSON" }).operator Object *()->get_class(), "_JSON");
	EXPECT_FALSE(bool(call(engine, "has_singleton", { "_OS" })));
	ErrorCapture errors;
	// An unknown name gives a null object and a report, not a call error.
	EXPECT_EQ(call(engine, "get_singleton", { "Nothing" }).operator Object *(), nullptr);
	EXPECT_EQ(errors.message(), "Failed to retrieve non-existent singleton 'Nothing'");
}
