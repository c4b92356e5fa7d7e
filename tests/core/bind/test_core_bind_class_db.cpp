// ClassDB as a script sees it: queries by class name, description
// dictionaries, creation by name and properties read and written by name.
#include "core/class_db.h"
#include "tests/core/bind/bind_test_helpers.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

using BindTest::call;

namespace {

bool contains(const PoolStringArray &p_list, const char *p_name) {
	for (int i = 0; i < p_list.size(); i++) {
		if (p_list[i] == p_name) {
			return true;
		}
	}
	return false;
}

class ClassDBBind : public ::testing::Test {
protected:
	// Built before SetUp runs, so the singleton list is filled by the time SetUp searches it.
	BindTest::EngineScope scope;
	Object *db = nullptr;

	void SetUp() override {
		db = BindTest::singleton("ClassDB");
		// A fatal failure in SetUp keeps the test body from running, so no test calls through a
		// null db.
		ASSERT_NE(db, nullptr);
	}
};

} // namespace

TEST_F(ClassDBBind, HierarchyQueries) {
	PoolStringArray classes = call(db, "get_class_list");
	EXPECT_TRUE(contains(classes, "Object"));
	EXPECT_TRUE(contains(classes, "_File"));
	EXPECT_TRUE(contains(classes, "FuncRef"));
	// The pair tells the two kinds of service apart: _Thread is a counted Reference, while _OS is
	// not and is reached as a singleton.
	PoolStringArray inheriters = call(db, "get_inheriters_from_class", { "Reference" });
	EXPECT_TRUE(contains(inheriters, "_Thread"));
	EXPECT_FALSE(contains(inheriters, "_OS"));

	EXPECT_EQ(BindTest::text(call(db, "get_parent_class", { "_File" })), "Reference");
	EXPECT_TRUE(bool(call(db, "class_exists", { "_Directory" })));
	EXPECT_FALSE(bool(call(db, "class_exists", { "Directory" }))); // scripts drop the underscore themselves
	EXPECT_TRUE(bool(call(db, "is_parent_class", { "_Semaphore", "Object" })));
	// A class counts as its own parent, and the relation runs one way only: _Semaphore is an
	// Object, but Object is not a _Semaphore.
	EXPECT_TRUE(bool(call(db, "is_parent_class", { "_Semaphore", "_Semaphore" })));
	EXPECT_FALSE(bool(call(db, "is_parent_class", { "Object", "_Semaphore" })));
	EXPECT_TRUE(bool(call(db, "can_instance", { "_Mutex" })));
	// _JSON is a known class that cannot be made by name; scripts reach it as the "JSON"
	// singleton.
	EXPECT_FALSE(bool(call(db, "can_instance", { "_JSON" })));
	EXPECT_TRUE(bool(call(db, "is_class_enabled", { "_Mutex" })));
}

TEST_F(ClassDBBind, InstanceGivesReferencesCountedAndPlainObjectsAsThey_Are) {
	{
		Variant made = call(db, "instance", { "_File" });
		ASSERT_EQ(made.get_type(), Variant::OBJECT);
		// A raw pointer adds no reference. Holding the object in a REF here would raise the count
		// checked below from 1 to 2.
		Reference *r = Object::cast_to<Reference>(made.operator Object *());
		ASSERT_NE(r, nullptr);
		EXPECT_EQ(r->reference_get_count(), 1); // held by the value alone: freed with it
	}
	Variant plain = call(db, "instance", { "Object" });
	Object *obj = plain;
	ASSERT_NE(obj, nullptr);
	EXPECT_EQ(Object::cast_to<Reference>(obj), nullptr);
	// A plain Object has no count, so the Variant does not free it and the test has to.
	memdelete(obj);
	// A class that may not be instanced and a name that does not exist look the same to the
	// script: both give a null value, not a call error.
	EXPECT_EQ(call(db, "instance", { "_OS" }).get_type(), Variant::NIL);
	EXPECT_EQ(call(db, "instance", { "NoSuchClass" }).get_type(), Variant::NIL);
}

TEST_F(ClassDBBind, DescriptionsAsDictionaries) {
	// The last argument leaves out inherited methods. Without it the list would also hold those of
	// the ancestors, such as get_class, and the count of 3 would not hold.
	Array methods = call(db, "class_get_method_list", { "_Mutex", true });
	ASSERT_EQ(methods.size(), 3);
	Dictionary try_lock;
	for (int i = 0; i < methods.size(); i++) {
		Dictionary m = methods[i];
		if (String(m["name"]) == "try_lock") {
			try_lock = m;
		}
	}
	// Compares the order of the keys as well as their names. If the loop found no try_lock, the
	// dictionary is still empty and this fails with an empty string.
	EXPECT_EQ(BindTest::keys_of(try_lock), "name,args,default_args,flags,id,return");
	EXPECT_TRUE(bool(call(db, "class_has_method", { "_Mutex", "lock" })));
	// get_class comes from an ancestor, so it is missing when inheritance is left out and found by
	// the next call, which includes it.
	EXPECT_FALSE(bool(call(db, "class_has_method", { "_Mutex", "get_class", true })));
	EXPECT_TRUE(bool(call(db, "class_has_method", { "_Mutex", "get_class" })));

	Array props = call(db, "class_get_property_list", { "_File", true });
	bool found = false;
	for (int i = 0; i < props.size(); i++) {
		Dictionary p = props[i];
		EXPECT_EQ(BindTest::keys_of(p), "name,class_name,type,hint,hint_string,usage");
		found = found || String(p["name"]) == "endian_swap";
	}
	// Guards the loop above: an empty property list would pass every key check without testing
	// anything.
	EXPECT_TRUE(found);

	EXPECT_TRUE(bool(call(db, "class_has_signal", { "Resource", "changed" })));
	Dictionary changed = call(db, "class_get_signal", { "Resource", "changed" });
	EXPECT_EQ(BindTest::text(changed["name"]), "changed");
	// An unknown signal gives an empty dictionary, so a script can test the size instead of
	// handling an error.
	EXPECT_EQ(Dictionary(call(db, "class_get_signal", { "Resource", "nope" })).size(), 0);
	Array signals = call(db, "class_get_signal_list", { "Resource", true });
	EXPECT_EQ(signals.size(), 1);

	PoolStringArray constants = call(db, "class_get_integer_constant_list", { "_File", true });
	EXPECT_TRUE(contains(constants, "WRITE_READ"));
	EXPECT_TRUE(contains(constants, "COMPRESSION_GZIP"));
	EXPECT_EQ(int(call(db, "class_get_integer_constant", { "_File", "WRITE_READ" })), 7);
	EXPECT_TRUE(bool(call(db, "class_has_integer_constant", { "_Thread", "PRIORITY_HIGH" })));
	EXPECT_FALSE(bool(call(db, "class_has_integer_constant", { "_Thread", "PRIORITY_URGENT" })));
	// The capture starts just before the failing lookup. The returned 0 could also be a real
	// constant's value, so the logged message is what shows that the name was not found.
	ErrorCapture errors;
	EXPECT_EQ(int(call(db, "class_get_integer_constant", { "_Thread", "PRIORITY_URGENT" })), 0);
	EXPECT_EQ(errors.message(), "Condition ' !found ' is true. returned: 0");
}

TEST_F(ClassDBBind, PropertiesByName) {
	REF file = BindTest::make("_File");
	// The setter reports through its returned code: OK here, ERR_UNAVAILABLE for an unknown name
	// and ERR_INVALID_DATA for a value of the wrong type.
	EXPECT_EQ(int(call(db, "class_set_property", { file, "endian_swap", true })), int(OK));
	EXPECT_TRUE(bool(call(db, "class_get_property", { file, "endian_swap" })));
	EXPECT_EQ(int(call(db, "class_set_property", { file, "no_such_property", 1 })), int(ERR_UNAVAILABLE));
	EXPECT_EQ(call(db, "class_get_property", { file, "no_such_property" }).get_type(), Variant::NIL);
	// A value the setter cannot take.
	EXPECT_EQ(int(call(db, "class_set_property", { file, "endian_swap", Dictionary() })), int(ERR_INVALID_DATA));
	// The refused Dictionary left the earlier true in place.
	EXPECT_TRUE(bool(call(db, "class_get_property", { file, "endian_swap" })));

	ErrorCapture errors;
	EXPECT_EQ(call(db, "class_get_property", { Variant(), "endian_swap" }).get_type(), Variant::NIL);
	EXPECT_EQ(int(call(db, "class_set_property", { Variant(), "endian_swap", true })), int(ERR_INVALID_PARAMETER));
	// One report from the read and one from the write, each given a null object.
	EXPECT_EQ(errors.count(), 2u);
}
