// The run-time type tests of typed arguments and members.
#include "core/class_db.h"
#include "modules/zvscript/zvscript_data_type.h"
#include "tests/modules/zvscript/zvscript_test_helpers.h"

#include <gtest/gtest.h>

using namespace zvscript_test;

// A default-constructed type accepts anything, so its check has to come before has_type is set.
TEST(ZVScriptDataType, BuiltinTypes) {
	setup();
	ZVScriptDataType t;
	EXPECT_TRUE(t.is_type(5)); // no type takes anything
	t.has_type = true;
	t.kind = ZVScriptDataType::BUILTIN;
	t.builtin_type = Variant::INT;
	EXPECT_TRUE(t.is_type(5));
	EXPECT_FALSE(t.is_type(2.5));
	EXPECT_TRUE(t.is_type(2.5, true)); // converts
	EXPECT_FALSE(t.is_type("a", true));
	// Nil is refused by a builtin type, while the NATIVE and ZVSCRIPT kinds below accept it.
	EXPECT_FALSE(t.is_type(Variant()));
}

TEST(ZVScriptDataType, ClassesAndScripts) {
	setup();
	TestHost host;
	ZVScriptDataType native;
	native.has_type = true;
	native.kind = ZVScriptDataType::NATIVE;
	native.native_type = "TestNode";
	Ref<Reference> plain;
	plain.instance();
	const Variant sprite = ClassDB::instance("TestSprite");
	EXPECT_TRUE(native.is_type(Variant()));
	EXPECT_TRUE(native.is_type(sprite)); // a subclass
	EXPECT_FALSE(native.is_type(plain));
	EXPECT_FALSE(native.is_type(5));
	native.native_type = "Object";
	// A plain Object is not reference counted, so the Variant does not keep it alive. After
	// memdelete the value still is not nil, and is_type must refuse it, where a real nil would
	// pass.
	Object *object = memnew(Object);
	const Variant object_value(object);
	EXPECT_TRUE(native.is_type(object_value));
	memdelete(object);
	EXPECT_FALSE(native.is_type(object_value)); // freed: no object of any class

	const CompileResult base = compile(host, "var x\n", "res://test/base.zv");
	const CompileResult derived = compile(host, "var y\n", "res://test/derived.zv");
	ASSERT_EQ(base.err, OK);
	ASSERT_EQ(derived.err, OK);
	ZVScriptDataType script;
	script.has_type = true;
	script.kind = ZVScriptDataType::ZVSCRIPT;
	// With false the type holds only the pointer and script_ref stays null, so the script must be
	// kept alive elsewhere, here by base. With true, further down, script_ref holds the script as
	// well.
	script.set_script(base.script.ptr(), false);
	EXPECT_EQ(script.get_script(), base.script.ptr());
	EXPECT_TRUE(script.script_ref.is_null());
	Ref<Reference> with_base;
	with_base.instance();
	with_base->set_script(base.script.get_ref_ptr());
	Ref<Reference> with_other;
	with_other.instance();
	// Despite its file name, derived.zv has no extends line, so it stands for an unrelated script.
	with_other->set_script(derived.script.get_ref_ptr());
	EXPECT_TRUE(script.is_type(with_base));
	EXPECT_FALSE(script.is_type(with_other));
	EXPECT_FALSE(script.is_type(plain));
	EXPECT_TRUE(script.is_type(Variant()));
	script.set_script(base.script.ptr(), true);
	EXPECT_EQ(script.script_ref.ptr(), base.script.ptr());
}
