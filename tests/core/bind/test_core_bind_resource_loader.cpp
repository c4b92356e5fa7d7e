// ResourceLoader and ResourceSaver as scripts see them, over the small ".tst"
// format of the loader tests: loads, saves, the cache queries, and the refusals.
#include "core/project_settings.h"
#include "tests/core/bind/bind_test_helpers.h"
#include "tests/core/io/resource_fixtures.h"

#include <gtest/gtest.h>

using BindTest::call;

namespace {

// Drives the ResourceLoader and ResourceSaver singletons through calls by name, so arguments and
// results travel as Variants, as they do for a script. The fixture looks both objects up before
// each test, and the tests pass them to call(). The first test saves one file and then queries,
// loads and reloads it, so its steps depend on their order; the second provokes failures and reads
// the reports from an ErrorCapture of its own block.
class ResourceBind : public ResourceTest {
protected:
	BindTest::EngineScope scope;
	Object *loader_singleton = nullptr;
	Object *saver_singleton = nullptr;

	void SetUp() override {
		ResourceTest::SetUp();
		loader_singleton = BindTest::singleton("ResourceLoader");
		saver_singleton = BindTest::singleton("ResourceSaver");
		// A fatal failure in SetUp keeps the test body from running, so the tests can use both
		// pointers without asking again.
		ASSERT_NE(loader_singleton, nullptr);
		ASSERT_NE(saver_singleton, nullptr);
	}
};

} // namespace

TEST_F(ResourceBind, SaveAndLoadByName) {
	Ref<TestResource> r;
	r.instance();
	r->value = 31;
	EXPECT_EQ(int(call(saver_singleton, "save", { "res://saved.tst", r })), int(OK));
	EXPECT_EQ(dir.read("saved.tst"), "value 31\n");
	PoolStringArray exts = call(saver_singleton, "get_recognized_extensions", { r });
	ASSERT_EQ(exts.size(), 1);
	EXPECT_EQ(exts[0], "tst");

	EXPECT_TRUE(bool(call(loader_singleton, "exists", { "res://saved.tst" })));
	// Saving alone leaves the path out of the cache, so this query must come before the load; the
	// same query after it is true.
	EXPECT_FALSE(bool(call(loader_singleton, "has_cached", { "res://saved.tst" })));
	// loaded holds the reference that keeps the resource alive. obj is only a raw pointer to it,
	// and the cache does not own what it lists.
	Variant loaded = call(loader_singleton, "load", { "res://saved.tst" });
	Object *obj = loaded;
	ASSERT_NE(obj, nullptr);
	EXPECT_EQ(int(obj->get("value")), 31);
	EXPECT_TRUE(bool(call(loader_singleton, "has_cached", { "res://saved.tst" })));
	{
		ErrorCapture errors;
		EXPECT_TRUE(bool(call(loader_singleton, "has", { "res://saved.tst" })));
		ASSERT_EQ(errors.count(), 1u);
		EXPECT_EQ(errors.reports[0].type, ERR_HANDLER_WARNING);
		EXPECT_EQ(errors.message(),
				"ResourceLoader.has() is deprecated, please replace it with the equivalent has_cached() or the new exists().");
	}

	// The type hint and the cache bypass reach the loader.
	Variant fresh = call(loader_singleton, "load", { "res://saved.tst", "TestResource", true });
	// obj is still alive here, so a different address really means a second object.
	EXPECT_NE(fresh.operator Object *(), obj);
	PoolStringArray for_type = call(loader_singleton, "get_recognized_extensions_for_type", { "TestResource" });
	EXPECT_GE(for_type.size(), 1);

	write("with_dep.tst", "value 1\ndep res://saved.tst\n");
	PoolStringArray deps = call(loader_singleton, "get_dependencies", { "res://with_dep.tst" });
	ASSERT_GE(deps.size(), 1); // once per loader of the extension
	EXPECT_EQ(deps[0], "res://saved.tst");

	write("steps.steps", "stages 3\nvalue 5\n");
	REF interactive = call(loader_singleton, "load_interactive", { "res://steps.steps" });
	ASSERT_TRUE(interactive.is_valid());
}

TEST_F(ResourceBind, RefusalsAndFailedLoads) {
	{
		ErrorCapture errors;
		EXPECT_EQ(int(call(saver_singleton, "save", { "res://null.tst", Variant() })), int(ERR_INVALID_PARAMETER));
		EXPECT_EQ(errors.message(), "Condition ' p_resource.is_null() ' is true. returned: ERR_INVALID_PARAMETER");
	}
	{
		ErrorCapture errors;
		EXPECT_EQ(PoolStringArray(call(saver_singleton, "get_recognized_extensions", { Variant() })).size(), 0);
		EXPECT_EQ(errors.message(), "Condition ' p_resource.is_null() ' is true. returned: PoolVector<String>()");
	}
	{
		ErrorCapture errors;
		// A failed load still answers with a Variant of type OBJECT that holds null, not with nil.
		EXPECT_EQ(call(loader_singleton, "load", { "res://missing.tst" }).get_type(), Variant::OBJECT);
		Object *none = call(loader_singleton, "load", { "res://missing.tst" });
		EXPECT_EQ(none, nullptr);
		EXPECT_TRUE(errors.has("Condition ' err != OK ' is true. returned: ret"));
	}
	EXPECT_FALSE(bool(call(loader_singleton, "exists", { "res://missing.tst" })));
}
