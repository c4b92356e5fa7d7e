// ClassDB: a small hierarchy registered through ZCLASS and used only by name:
// creation, bound calls with defaults and conversions, raw-pointer calls,
// properties, constants and enums, and the registry's error reports.
#include "core/class_db.h"

#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Base fixture of the by-name tests. Its start values, bind names and bind order all appear as
// literals in the expectations below, so a change to one of them here changes what several tests
// must expect.
class CdbShape : public Object {
	ZCLASS(CdbShape, Object);

public:
	// The fixed int underlying type makes each int value a valid Kind. A test passes 1000 through
	// set_kind and reads it back, which would be undefined behaviour for a plain enum whose
	// enumerators are just 0 and 1.
	enum Kind : int {
		KIND_ROUND,
		KIND_SQUARE,
	};
	// Left unnamed on purpose of the lookups: MAX_SIDES is bound as a plain constant, and asking
	// for its enum must give an empty name.
	enum {
		MAX_SIDES = 12,
	};

	int sides = 3;
	double scale = 1.0;
	String label;
	Kind kind = KIND_ROUND;
	int slots[2] = { 0, 0 };
	// A borrowed pointer that records what keep_object received. It is not freed here and may
	// refer to the shape itself.
	Object *last_object = nullptr;

	int add(int p_a, int p_b) const { return p_a + p_b; }
	// Builds "prefix:times" and adds "!" when p_shout is set, so the one returned string shows
	// what each of the three arguments became: ("x", 5, true) gives "x:5!".
	String describe(const String &p_prefix, int p_times, bool p_shout) const {
		String s = p_prefix + ":" + itos(p_times);
		return p_shout ? s + "!" : s;
	}
	void set_sides(int p_sides) { sides = p_sides; }
	int get_sides() const { return sides; }
	void set_scale(double p_scale) { scale = p_scale; }
	double get_scale() const { return scale; }
	void set_label(const String &p_label) { label = p_label; }
	String get_label() const { return label; }
	// Derived from sides and scale with no field behind it, which suits a property without a
	// setter: 9 sides at scale 1.0 read as 9.0.
	double get_area() const { return sides * scale; }
	void set_kind(Kind p_kind) { kind = p_kind; }
	Kind get_kind() const { return kind; }
	// An index other than 0 or 1 is ignored without a report, and get_slot answers -1 for it, so
	// neither accessor reaches outside the array.
	void set_slot(int p_index, int p_value) {
		if (p_index >= 0 && p_index < 2) {
			slots[p_index] = p_value;
		}
	}
	int get_slot(int p_index) const { return (p_index >= 0 && p_index < 2) ? slots[p_index] : -1; }
	void keep_object(Object *p_object) { last_object = p_object; }
	// A vararg method gets the caller's Variants unconverted and has to fill r_error itself on
	// both paths. With no arguments it asks for at least 1 through r_error.argument; otherwise it
	// converts each one to int64_t, so 1, 2, 3, 4 give 10.
	Variant sum(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
		if (p_argcount < 1) {
			r_error.error = Variant::CallError::CALL_TOO_FEW_ARGUMENTS;
			r_error.argument = 1;
			return Variant();
		}
		r_error.error = Variant::CallError::CALL_OK;
		int64_t total = 0;
		for (int i = 0; i < p_argcount; i++) {
			total += int64_t(*p_args[i]);
		}
		return total;
	}

protected:
	// Order counts here. The method list test expects "add" and then "describe" at the front, and
	// the property list test expects the properties exactly in the order they are added.
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("add", "a", "b"), &CdbShape::add);
		// The two defaults belong to the trailing parameters: times is 2 and shout is false, while
		// prefix must be given. Calling with just "x" therefore yields "x:2".
		ClassDB::bind_method(D_METHOD("describe", "prefix", "times", "shout"), &CdbShape::describe, DEFVAL(2), DEFVAL(false));
		ClassDB::bind_method(D_METHOD("set_sides", "sides"), &CdbShape::set_sides);
		ClassDB::bind_method(D_METHOD("get_sides"), &CdbShape::get_sides);
		ClassDB::bind_method(D_METHOD("set_scale", "scale"), &CdbShape::set_scale, DEFVAL(1.0));
		ClassDB::bind_method(D_METHOD("get_scale"), &CdbShape::get_scale);
		ClassDB::bind_method(D_METHOD("set_label", "label"), &CdbShape::set_label);
		ClassDB::bind_method(D_METHOD("get_label"), &CdbShape::get_label);
		ClassDB::bind_method(D_METHOD("get_area"), &CdbShape::get_area);
		ClassDB::bind_method(D_METHOD("set_kind", "kind"), &CdbShape::set_kind);
		ClassDB::bind_method(D_METHOD("get_kind"), &CdbShape::get_kind);
		ClassDB::bind_method(D_METHOD("set_slot", "index", "value"), &CdbShape::set_slot);
		ClassDB::bind_method(D_METHOD("get_slot", "index"), &CdbShape::get_slot);
		ClassDB::bind_method(D_METHOD("keep_object", "object"), &CdbShape::keep_object);
		// The method info names an INT result and lists no parameters, since the argument count is
		// decided by each call.
		ClassDB::bind_vararg_method(METHOD_FLAGS_DEFAULT, "sum", &CdbShape::sum, MethodInfo(Variant::INT, "sum"));

		// Shows up in the property list as an entry of its own named "Look", placed before "sides"
		// and carrying "look_" as its hint string.
		ADD_GROUP("Look", "look_");
		ADD_PROPERTY(PropertyInfo(Variant::INT, "sides"), "set_sides", "get_sides");
		ADD_PROPERTY(PropertyInfo(Variant::REAL, "scale"), "set_scale", "get_scale");
		ADD_PROPERTY(PropertyInfo(Variant::STRING, "label"), "set_label", "get_label");
		// The empty setter name makes the property read-only: a set on it comes back as invalid
		// and the value stays as computed.
		ADD_PROPERTY(PropertyInfo(Variant::REAL, "area"), "", "get_area");
		ADD_PROPERTY(PropertyInfo(Variant::INT, "kind", PROPERTY_HINT_ENUM, "Round,Square"), "set_kind", "get_kind");
		// The trailing number is handed to the accessors as their first argument, which lets both
		// slot properties share one pair. Setting "slot_1" to 5 ends up as set_slot(1, 5).
		ADD_PROPERTYI(PropertyInfo(Variant::INT, "slot_0"), "set_slot", "get_slot", 0);
		ADD_PROPERTYI(PropertyInfo(Variant::INT, "slot_1"), "set_slot", "get_slot", 1);
		ADD_SIGNAL(MethodInfo("reshaped", PropertyInfo(Variant::INT, "sides")));

		// The enum form also files the constant under its enum's name, so KIND_SQUARE can be
		// traced back to "Kind". BIND_CONSTANT below stores MAX_SIDES without one.
		BIND_ENUM_CONSTANT(KIND_ROUND);
		BIND_ENUM_CONSTANT(KIND_SQUARE);
		BIND_CONSTANT(MAX_SIDES);
	}
};

// The derived fixture, with few members of its own so that the tests can tell inherited lookups
// from those limited to the class itself. It is also expected to be the single inheriter of
// CdbShape.
class CdbSquare : public CdbShape {
	ZCLASS(CdbSquare, CdbShape);

public:
	enum Corner {
		CORNER_SHARP,
		CORNER_ROUNDED,
	};

	int corners() const { return 4; }

	// Runs after the base initializer has set 3, so a new square has 4 sides. The default value
	// lookup for "sides" relies on this difference to show that it reports the derived class's
	// default.
	CdbSquare() { sides = 4; }

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("corners"), &CdbSquare::corners);
		// Registers a description with no C++ function behind it. It still counts in the class's
		// method list, where it precedes "corners" and carries the virtual flag.
		ClassDB::add_virtual_method(get_class_static_name(), MethodInfo(Variant::BOOL, "_can_fold", PropertyInfo(Variant::INT, "times")));
		BIND_ENUM_CONSTANT(CORNER_SHARP);
		BIND_ENUM_CONSTANT(CORNER_ROUNDED);
	}
};

// The pure virtual method means no instance can be constructed, so this class goes through
// register_virtual_class and has no creation function. Instancing it by name is refused until a
// replacement is added.
class CdbAbstract : public Object {
	ZCLASS(CdbAbstract, Object);

public:
	virtual int id_number() const = 0;
};

// Sits on a separate branch under Reference, unrelated to CdbShape. That gives the tests a class
// to disable without touching the shapes, and an extension that must not match a square.
class CdbCounted : public Reference {
	ZCLASS(CdbCounted, Reference);

public:
	int value = 7;
	int get_value() const { return value; }
	void set_value(int p_value) { value = p_value; }

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("get_value"), &CdbCounted::get_value);
		ClassDB::bind_method(D_METHOD("set_value", "value"), &CdbCounted::set_value);
		ADD_PROPERTY(PropertyInfo(Variant::INT, "value"), "set_value", "get_value");
	}
};

// Never created and never registered: its binds have no class to go to.
class CdbNeverRegistered : public Object {
	// Supplies the class name that the failed bind quotes in its error report, although the
	// registry has no entry under that name.
	ZCLASS(CdbNeverRegistered, Object);

public:
	void poke() {}
};

// Parents come before their children, because adding a class whose parent is not registered is
// reported as an error. SetUp runs this ahead of each test, while what a test adds to the registry
// stays there for the rest of the process.
void register_fixture_classes() {
	ClassDB::register_class<CdbShape>();
	ClassDB::register_class<CdbSquare>();
	ClassDB::register_virtual_class<CdbAbstract>();
	ClassDB::register_class<CdbCounted>();
}

class ClassDBTest : public ::testing::Test {
protected:
	void SetUp() override { register_fixture_classes(); }
};

// Calls through the Variant pointer interface and hands the call error back to the caller. An
// empty argument list results in a count of 0.
Variant call_by_name(Object *p_object, const char *p_method, std::initializer_list<Variant> p_args, Variant::CallError &r_error) {
	std::vector<const Variant *> ptrs;
	// The loop variable must stay a reference: the stored addresses then point into the caller's
	// initializer list, which lives until the whole call expression ends. A copy would be gone
	// before the call is made.
	for (const Variant &v : p_args) {
		ptrs.push_back(&v);
	}
	return p_object->call(p_method, ptrs.data(), int(ptrs.size()), r_error);
}

} // namespace

TEST_F(ClassDBTest, HierarchyIsReachableByName) {
	EXPECT_TRUE(ClassDB::class_exists("CdbSquare"));
	EXPECT_EQ(ClassDB::get_parent_class("CdbSquare"), StringName("CdbShape"));
	// Object is the root, so its parent is the empty name.
	EXPECT_EQ(ClassDB::get_parent_class("Object"), StringName());
	// A class counts as its own parent in this query; the last check of the three shows that the
	// relation does not run the other way.
	EXPECT_TRUE(ClassDB::is_parent_class("CdbSquare", "CdbSquare"));
	EXPECT_TRUE(ClassDB::is_parent_class("CdbSquare", "Object"));
	EXPECT_FALSE(ClassDB::is_parent_class("CdbShape", "CdbSquare"));
	EXPECT_EQ(ClassDB::get_api_type("CdbShape"), ClassDB::API_CORE);

	List<StringName> inheriters;
	ClassDB::get_inheriters_from_class("CdbShape", &inheriters);
	// The class asked about is left out of its own inheriters, which leaves CdbSquare. Another
	// fixture derived from CdbShape would change this count.
	ASSERT_EQ(inheriters.size(), 1);
	EXPECT_EQ(inheriters.front()->get(), StringName("CdbSquare"));

	List<StringName> all;
	ClassDB::get_class_list(&all);
	EXPECT_TRUE(all.find(StringName("RandomNumberGenerator")));
	// Compares each name with its successor, so the loop stops one short of the end; the test of E
	// covers an empty list.
	for (const List<StringName>::Element *E = all.front(); E && E->next(); E = E->next()) {
		EXPECT_LT(String(E->get()), String(E->next()->get())); // sorted by name
	}

	Object *obj = ClassDB::instance("CdbSquare");
	ASSERT_NE(obj, nullptr);
	EXPECT_EQ(obj->get_class(), "CdbSquare");
	EXPECT_EQ(obj->get_class_name(), StringName("CdbSquare"));
	EXPECT_TRUE(obj->is_class("CdbShape"));
	EXPECT_TRUE(obj->is_class("Object"));
	EXPECT_FALSE(obj->is_class("Reference"));
	EXPECT_NE(Object::cast_to<CdbShape>(obj), nullptr);
	EXPECT_EQ(Object::cast_to<Reference>(obj), nullptr);
	EXPECT_EQ(obj->call("corners"), Variant(4));
	EXPECT_EQ(obj->call("add", 2, 3), Variant(5)); // inherited
	memdelete(obj);
}

TEST_F(ClassDBTest, InstanceRefusalsAndCompatibilityFallback) {
	struct Case {
		const char *name;
		const char *report;
	};
	// The flag is kept in the registry and not in an instance, so it is switched back on after the
	// cases for the sake of later code that creates this class.
	ClassDB::set_class_enabled("CdbCounted", false);
	const Case cases[] = {
		{ "CdbMissing", "Condition ' !ti ' is true. returned: __null" },
		{ "CdbCounted", "Condition ' ti->disabled ' is true. returned: __null" },
		{ "CdbAbstract", "Condition ' !ti->creation_func ' is true. returned: __null" },
	};
	// The capture spans both calls, and the count of 1 shows that can_instance and instance
	// together make a single report.
	for (const Case &c : cases) {
		ErrorCapture errors;
		EXPECT_FALSE(ClassDB::can_instance(c.name)) << c.name;
		EXPECT_EQ(ClassDB::instance(c.name), nullptr) << c.name;
		ASSERT_EQ(errors.count(), 1u) << c.name;
		EXPECT_EQ(errors.message(), c.report);
	}
	EXPECT_FALSE(ClassDB::is_class_enabled("CdbCounted"));
	ClassDB::set_class_enabled("CdbCounted", true);
	EXPECT_TRUE(ClassDB::can_instance("CdbCounted"));

	// An abstract or missing name with a replacement makes the replacement.
	ClassDB::add_compatibility_class("CdbOldShape", "CdbSquare");
	// Has to follow the refusal cases, which expect CdbAbstract to fail. From here on the name
	// produces a CdbShape instead.
	ClassDB::add_compatibility_class("CdbAbstract", "CdbShape");
	for (const char *name : { "CdbOldShape", "CdbAbstract" }) {
		Object *obj = ClassDB::instance(name);
		ASSERT_NE(obj, nullptr) << name;
		// Holds for both replacements: one is a CdbShape, the other a CdbSquare derived from it.
		EXPECT_TRUE(obj->is_class("CdbShape"));
		memdelete(obj);
	}
}

TEST_F(ClassDBTest, BoundCallsFillDefaultsAndConvertArguments) {
	Object *obj = ClassDB::instance("CdbShape");
	ASSERT_NE(obj, nullptr);
	struct Case {
		const char *what;
		std::vector<Variant> args;
		Variant expected;
	};
	// The conversions follow the bound parameter types: 3.9 is cut to 3 for times and 1 becomes
	// true for shout, giving "x:3!". The text "4" becomes the integer 4, and the missing shout
	// falls back to false.
	const Case cases[] = {
		{ "all given", { "x", 5, true }, "x:5!" },
		{ "last default", { "x", 5 }, "x:5" },
		{ "both defaults", { "x" }, "x:2" },
		{ "converted: real to int, int to bool", { "x", 3.9, 1 }, "x:3!" },
		{ "converted: text to int", { "x", "4" }, "x:4" },
	};
	for (const Case &c : cases) {
		std::vector<const Variant *> ptrs;
		// Pointers are taken into the case's own vector, which outlives the call.
		for (const Variant &v : c.args) {
			ptrs.push_back(&v);
		}
		Variant::CallError ce;
		Variant ret = obj->call("describe", ptrs.data(), int(ptrs.size()), ce);
		EXPECT_EQ(ce.error, Variant::CallError::CALL_OK) << c.what;
		EXPECT_EQ(ret, c.expected) << c.what;
	}

	// Enums travel as integers both ways, whatever the integer.
	Variant::CallError ce;
	call_by_name(obj, "set_kind", { 1 }, ce);
	EXPECT_EQ(static_cast<CdbShape *>(obj)->kind, CdbShape::KIND_SQUARE);
	EXPECT_EQ(obj->call("get_kind").get_type(), Variant::INT);
	// No enumerator has this value, and the call must neither reject nor clamp it.
	call_by_name(obj, "set_kind", { 1000 }, ce);
	EXPECT_EQ(obj->call("get_kind"), Variant(1000));

	// An unknown method gives a nil result, which a real method could also return, so the error
	// code is what tells the two apart.
	EXPECT_EQ(call_by_name(obj, "no_such_method", {}, ce), Variant());
	EXPECT_EQ(ce.error, Variant::CallError::CALL_INVALID_METHOD);
	memdelete(obj);
}

TEST_F(ClassDBTest, ObjectArgumentsAreValidatedBeforeTheCall) {
	CdbShape *shape = memnew(CdbShape);
	Object *other = memnew(Object);
	// The Variant is made while the object is alive, so that deleting the object below leaves it
	// referring to something already freed.
	Variant stale = other;
	Variant alive = shape;

	Variant::CallError ce;
	call_by_name(shape, "keep_object", { alive }, ce);
	// Leaves a non-null pointer behind. Without it, the null found after the second call could
	// simply be the field's start value.
	EXPECT_EQ(shape->last_object, shape);
	memdelete(other);
	call_by_name(shape, "keep_object", { stale }, ce);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_OK);
	EXPECT_EQ(shape->last_object, nullptr); // the freed object arrives as null
	memdelete(shape);
}

TEST_F(ClassDBTest, RawPointerCalls) {
	CdbShape *shape = memnew(CdbShape);
	const MethodBind *add = ClassDB::get_method("CdbShape", "add");
	ASSERT_NE(add, nullptr);
	EXPECT_EQ(add->get_argument_count(), 2);
	// Index -1 asks for the return type; parameters count from 0.
	EXPECT_EQ(add->get_argument_type(-1), Variant::INT);
	EXPECT_EQ(add->get_argument_type(0), Variant::INT);
	EXPECT_TRUE(add->is_const());

	// Integers cross the raw interface as int64_t even though add takes and returns int. The
	// variables must have that width, because the call works on their memory through untyped
	// pointers.
	int64_t a = 40, b = 2, result = 0;
	const void *args[2] = { &a, &b };
	add->ptrcall(shape, args, &result);
	EXPECT_EQ(result, 42);

	const MethodBind *describe = ClassDB::get_method("CdbShape", "describe");
	// Each raw argument must have the exact type the interface expects at its position: a String
	// object, a 64-bit integer and a bool. Nothing is converted as it would be from a Variant.
	String prefix = "p";
	int64_t times = 3;
	bool shout = true;
	const void *dargs[3] = { &prefix, &times, &shout };
	String text;
	describe->ptrcall(shape, dargs, &text);
	EXPECT_EQ(text, "p:3!");

	const MethodBind *set_scale = ClassDB::get_method("CdbShape", "set_scale");
	double scale = 2.5;
	const void *sargs[1] = { &scale };
	// A void method has no result to store, so the return slot may be null.
	set_scale->ptrcall(shape, sargs, nullptr);
	EXPECT_EQ(shape->scale, 2.5);

	// No argument count reaches a vararg method this way.
	ErrorCapture errors;
	ClassDB::get_method("CdbShape", "sum")->ptrcall(shape, args, &result);
	EXPECT_EQ(errors.count(), 1u);
	memdelete(shape);
}

TEST_F(ClassDBTest, VarargMethodsGetTheArgumentsAsGiven) {
	Object *obj = ClassDB::instance("CdbShape");
	Variant::CallError ce;
	EXPECT_EQ(call_by_name(obj, "sum", { 1, 2, 3, 4 }, ce), Variant(10));
	EXPECT_EQ(ce.error, Variant::CallError::CALL_OK);
	// The call does reach sum, and the error seen here is the one sum sets for an empty argument
	// list.
	call_by_name(obj, "sum", {}, ce);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_TOO_FEW_ARGUMENTS);
	EXPECT_TRUE(ClassDB::get_method("CdbShape", "sum")->is_vararg());
	memdelete(obj);
}

TEST_F(ClassDBTest, MethodListsAndQueries) {
	EXPECT_TRUE(ClassDB::has_method("CdbSquare", "add"));
	// The extra true limits the lookup to members registered on the class itself, leaving out what
	// it inherits.
	EXPECT_FALSE(ClassDB::has_method("CdbSquare", "add", true));
	EXPECT_TRUE(ClassDB::has_method("CdbSquare", "corners", true));

	List<MethodInfo> own;
	ClassDB::get_method_list("CdbSquare", &own, true);
	ASSERT_EQ(own.size(), 2);
	// Virtual methods first, then bound ones.
	EXPECT_EQ(own.front()->get().name, "_can_fold");
	EXPECT_TRUE(own.front()->get().flags & METHOD_FLAG_VIRTUAL);
	EXPECT_EQ(own.back()->get().name, "corners");

	List<MethodInfo> shape_methods;
	ClassDB::get_method_list("CdbShape", &shape_methods, true);
	std::vector<std::string> names;
	for (const MethodInfo &mi : shape_methods) {
		names.push_back(mi.name.utf8().get_data());
	}
	// Guards the fixed indexes read below, since indexing past the end of the vector would be
	// undefined.
	ASSERT_GE(names.size(), 3u);
	EXPECT_EQ(names[0], "add"); // registration order
	EXPECT_EQ(names[1], "describe");

	const MethodInfo *describe = nullptr;
	for (const MethodInfo &mi : shape_methods) {
		if (mi.name == "describe") {
			describe = &mi;
		}
	}
	ASSERT_NE(describe, nullptr);
	ASSERT_EQ(describe->arguments.size(), 3);
	EXPECT_EQ(describe->arguments.front()->get().name, "prefix");
	EXPECT_EQ(describe->arguments.front()->get().type, Variant::STRING);
	EXPECT_EQ(describe->return_val.type, Variant::STRING);
	ASSERT_EQ(describe->default_arguments.size(), 2);
	EXPECT_EQ(describe->default_arguments[0], Variant(2)); // in parameter order
	EXPECT_EQ(describe->default_arguments[1], Variant(false));

	List<MethodInfo> without_accessors;
	// The second true leaves out methods that serve as property accessors. Both plain ones such as
	// get_sides and indexed ones such as set_slot must be gone.
	ClassDB::get_method_list("CdbShape", &without_accessors, true, true);
	for (const MethodInfo &mi : without_accessors) {
		EXPECT_NE(mi.name, "get_sides");
		EXPECT_NE(mi.name, "set_slot");
	}
	EXPECT_LT(without_accessors.size(), shape_methods.size());

	ClassDB::set_method_flags("CdbShape", "add", METHOD_FLAG_EDITOR);
	// Setting the flags replaces the stored hint flags, yet METHOD_FLAG_CONST is still reported
	// because add is a const method.
	EXPECT_EQ(ClassDB::get_method("CdbShape", "add")->get_hint_flags(), uint32_t(METHOD_FLAG_EDITOR | METHOD_FLAG_CONST));
	// The bind is shared by everything in the process, so its usual flags are put back.
	ClassDB::set_method_flags("CdbShape", "add", METHOD_FLAGS_DEFAULT);

	// Defaults are kept last parameter first; out of range gives NIL.
	const MethodBind *set_scale = ClassDB::get_method("CdbShape", "set_scale");
	// Index 0 means the last parameter, which for set_scale is its single one. Indexes 1 and -1
	// fall on either side of the stored defaults.
	EXPECT_EQ(set_scale->get_default_argument(0), Variant(1.0));
	EXPECT_EQ(set_scale->get_default_argument(1), Variant());
	EXPECT_EQ(set_scale->get_default_argument(-1), Variant());

	Object *obj = ClassDB::instance("CdbSquare");
	// The same information as a script sees it: an array of dictionaries that covers inherited
	// methods too, hence the search by name.
	Array script_list = obj->call("get_method_list");
	bool found = false;
	for (int i = 0; i < script_list.size(); i++) {
		Dictionary d = script_list[i];
		if (String(d["name"]) == "corners") {
			found = true;
			// Pins the dictionary's layout, with six keys that begin with "name" and end with
			// "return".
			EXPECT_EQ(d.keys().size(), 6);
			EXPECT_EQ(String(d.get_key_at_index(0)), "name");
			EXPECT_EQ(String(d.get_key_at_index(5)), "return");
		}
	}
	EXPECT_TRUE(found);
	memdelete(obj);
}

TEST_F(ClassDBTest, PropertiesGoThroughSettersAndGetters) {
	Object *obj = ClassDB::instance("CdbSquare");
	// Gives direct access to the fields, so a set by name can be checked without going through the
	// getter under test.
	CdbShape *shape = static_cast<CdbShape *>(obj);
	bool valid = false;

	obj->set("sides", 9, &valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(shape->sides, 9);
	EXPECT_EQ(obj->get("sides", &valid), Variant(9));
	EXPECT_TRUE(valid);

	obj->set("label", "hello", &valid);
	EXPECT_EQ(obj->get("label"), Variant("hello"));

	// Indexed properties pass their index first.
	obj->set("slot_1", 5, &valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(shape->slots[1], 5);
	EXPECT_EQ(shape->slots[0], 0);
	EXPECT_EQ(obj->get("slot_1"), Variant(5));

	// Read-only: reported invalid, nothing changes, and no later fall-back takes the name.
	obj->set("area", 100.0, &valid);
	EXPECT_FALSE(valid);
	// Still 9 sides times the untouched scale of 1.0, which shows that the refused 100.0 went
	// nowhere.
	EXPECT_EQ(obj->get("area", &valid), Variant(9 * 1.0));
	EXPECT_TRUE(valid);

	// Integer constants of the chain read as properties.
	EXPECT_EQ(obj->get("MAX_SIDES", &valid), Variant(12));
	EXPECT_TRUE(valid);
	EXPECT_EQ(obj->get("CORNER_ROUNDED"), Variant(1));

	obj->set("no_such_property", 1, &valid);
	EXPECT_FALSE(valid);
	EXPECT_EQ(obj->get("no_such_property", &valid), Variant());
	EXPECT_FALSE(valid);

	EXPECT_TRUE(ClassDB::has_property("CdbSquare", "sides"));
	EXPECT_FALSE(ClassDB::has_property("CdbSquare", "sides", true));
	EXPECT_EQ(ClassDB::get_property_type("CdbSquare", "label", &valid), Variant::STRING);
	EXPECT_TRUE(valid);
	EXPECT_EQ(ClassDB::get_property_setter("CdbShape", "sides"), StringName("set_sides"));
	EXPECT_EQ(ClassDB::get_property_getter("CdbShape", "area"), StringName("get_area"));
	EXPECT_EQ(ClassDB::get_property_setter("CdbShape", "area"), StringName());
	EXPECT_EQ(ClassDB::get_property_index("CdbShape", "slot_1", &valid), 1);
	// A property without an index reports -1, which keeps it distinct from the valid index 0.
	EXPECT_EQ(ClassDB::get_property_index("CdbShape", "sides", &valid), -1);
	// The answer is 4 from the square's constructor and not the 3 of CdbShape, nor the 9 set on
	// the instance above.
	EXPECT_EQ(ClassDB::class_get_default_property_value("CdbSquare", "sides", &valid), Variant(4));
	EXPECT_TRUE(valid);
	ClassDB::class_get_default_property_value("CdbSquare", "area_typo", &valid);
	EXPECT_FALSE(valid);
	EXPECT_EQ(ClassDB::class_get_default_property_value("CdbCounted", "value"), Variant(7));
	memdelete(obj);
}

TEST_F(ClassDBTest, PropertyListIsInRegistrationOrderWithCategories) {
	Object *obj = ClassDB::instance("CdbSquare");
	List<PropertyInfo> list;
	obj->get_property_list(&list);
	std::vector<std::string> names;
	for (const PropertyInfo &pi : list) {
		names.push_back(pi.name.utf8().get_data());
	}
	// Base classes come first, each opening with a category entry. CdbSquare contributes just its
	// category, having no properties of its own, and "script" closes the list.
	const std::vector<std::string> expected = { "Object", "CdbShape", "Look", "sides", "scale", "label", "area", "kind",
		"slot_0", "slot_1", "CdbSquare", "script" };
	EXPECT_EQ(names, expected);
	EXPECT_EQ(list.front()->get().usage, uint32_t(PROPERTY_USAGE_CATEGORY));
	EXPECT_EQ(list[2].usage, uint32_t(PROPERTY_USAGE_GROUP));
	EXPECT_EQ(list[2].hint_string, "look_");
	EXPECT_EQ(list[7].hint, PROPERTY_HINT_ENUM);

	List<PropertyInfo> reversed;
	// Reversal swaps the order of the class blocks, with the most derived one first, but "script"
	// still comes last.
	obj->get_property_list(&reversed, true);
	EXPECT_EQ(reversed.front()->get().name, "CdbSquare");
	EXPECT_EQ(reversed[1].name, "CdbShape");
	EXPECT_EQ(reversed.back()->get().name, "script");
	memdelete(obj);
}

TEST_F(ClassDBTest, ConstantsAndEnumsAreInherited) {
	bool success = false;
	EXPECT_EQ(ClassDB::get_integer_constant("CdbSquare", "MAX_SIDES", &success), 12);
	EXPECT_TRUE(success);
	EXPECT_EQ(ClassDB::get_integer_constant("CdbSquare", "KIND_SQUARE", &success), 1);
	// A missing constant yields 0, the same number as KIND_ROUND, so callers need the success flag
	// to tell them apart.
	EXPECT_EQ(ClassDB::get_integer_constant("CdbSquare", "NOPE", &success), 0);
	EXPECT_FALSE(success);

	EXPECT_EQ(ClassDB::get_integer_constant_enum("CdbSquare", "KIND_SQUARE"), StringName("Kind"));
	// Limited to the class itself, the lookup does not see the parent's enum and returns an empty
	// name.
	EXPECT_EQ(ClassDB::get_integer_constant_enum("CdbSquare", "KIND_SQUARE", true), StringName());
	EXPECT_EQ(ClassDB::get_integer_constant_enum("CdbShape", "MAX_SIDES"), StringName());

	List<StringName> enums;
	ClassDB::get_enum_list("CdbSquare", &enums);
	ASSERT_EQ(enums.size(), 3); // the class first, then each ancestor
	EXPECT_EQ(enums[0], StringName("Corner"));
	EXPECT_EQ(enums[1], StringName("Kind"));
	EXPECT_EQ(enums[2], StringName("ConnectFlags"));

	List<StringName> kinds;
	ClassDB::get_enum_constants("CdbSquare", "Kind", &kinds);
	ASSERT_EQ(kinds.size(), 2);
	EXPECT_EQ(kinds.front()->get(), StringName("KIND_ROUND"));

	List<String> constants;
	ClassDB::get_integer_constant_list("CdbShape", &constants, true);
	// The two Kind values and MAX_SIDES, in the order they were bound, which puts MAX_SIDES at
	// index 2.
	ASSERT_EQ(constants.size(), 3);
	EXPECT_EQ(constants[2], "MAX_SIDES");

	// Object's own enum, named after its C++ type.
	EXPECT_EQ(ClassDB::get_integer_constant_enum("Object", "CONNECT_ONESHOT"), StringName("ConnectFlags"));
	EXPECT_EQ(ClassDB::get_integer_constant("CdbSquare", "NOTIFICATION_PREDELETE"), 1);
}

TEST_F(ClassDBTest, SignalsAndVirtualMethods) {
	EXPECT_TRUE(ClassDB::has_signal("CdbSquare", "reshaped"));
	EXPECT_TRUE(ClassDB::has_signal("CdbSquare", "script_changed"));
	MethodInfo info;
	ASSERT_TRUE(ClassDB::get_signal("CdbSquare", "reshaped", &info));
	ASSERT_EQ(info.arguments.size(), 1);
	EXPECT_EQ(info.arguments.front()->get().name, "sides");

	List<MethodInfo> signals;
	ClassDB::get_signal_list("CdbShape", &signals, true);
	// Counts signals of CdbShape alone, so the inherited "script_changed" is left out.
	ASSERT_EQ(signals.size(), 1);

	List<MethodInfo> virtuals;
	ClassDB::get_virtual_methods("CdbSquare", &virtuals);
	ASSERT_GE(virtuals.size(), 2); // _can_fold, and Object's free
	EXPECT_EQ(virtuals.front()->get().name, "_can_fold");
	EXPECT_EQ(virtuals.back()->get().name, "free");
	EXPECT_FALSE(virtuals.back()->get().flags & METHOD_FLAG_VIRTUAL); // declared non-virtual
}

TEST_F(ClassDBTest, RegistrationErrorsReportTheirFixedTexts) {
	struct Case {
		const char *what;
		// A plain function pointer suffices because the lambdas capture nothing; each one works on
		// the static registry.
		void (*action)();
		const char *report;
	};
	// Each action must be refused with exactly one report, and the text is compared in full, down
	// to the spaces inside the quotes.
	const Case cases[] = {
		{ "class registered twice", [] { ClassDB::_add_class2("CdbShape", "Object"); }, "Condition ' classes.has(name) ' is true." },
		{ "unregistered parent", [] { ClassDB::_add_class2("CdbOrphan", "CdbNoParent"); }, "Condition ' !classes.has(ti.inherits) ' is true." },
		{ "method bound twice", [] { ClassDB::bind_method(D_METHOD("add"), &CdbShape::add); }, "Method/Function Failed, returning: __null" },
		{ "bind for an unregistered class", [] { ClassDB::bind_method(D_METHOD("poke"), &CdbNeverRegistered::poke); },
				"Couldn't bind method 'poke' for instance: CdbNeverRegistered" },
		{ "property on an unknown class", [] { ClassDB::add_property("CdbNope", PropertyInfo(Variant::INT, "x"), "", ""); }, "Condition ' !type ' is true." },
		{ "group on an unknown class", [] { ClassDB::add_property_group("CdbNope", "G", ""); }, "Condition ' !type ' is true." },
		{ "signal on an unknown class", [] { ClassDB::add_signal("CdbNope", MethodInfo("s")); }, "Condition ' !type ' is true." },
		{ "constant on an unknown class", [] { ClassDB::bind_integer_constant("CdbNope", StringName(), "C", 1); }, "Condition ' !type ' is true." },
		{ "constant bound twice", [] { ClassDB::bind_integer_constant("CdbShape", StringName(), "MAX_SIDES", 3); }, "Method/Function Failed." },
		{ "virtual method on an unknown class", [] { ClassDB::add_virtual_method("CdbNope", MethodInfo("v")); }, "Condition ' !classes.has(p_class) ' is true." },
	};
	for (const Case &c : cases) {
		// A new capture per case keeps one action's report out of the next one's count.
		ErrorCapture errors;
		c.action();
		ASSERT_EQ(errors.count(), 1u) << c.what;
		EXPECT_EQ(errors.message(), c.report) << c.what;
	}
	// The refused constant kept its first value; the refused class is absent.
	EXPECT_EQ(ClassDB::get_integer_constant("CdbShape", "MAX_SIDES"), 12);
	EXPECT_FALSE(ClassDB::class_exists("CdbNeverRegistered"));
}

TEST_F(ClassDBTest, ResourceExtensions) {
	ClassDB::add_resource_base_extension("cdbs", "CdbShape");
	ClassDB::add_resource_base_extension("cdbc", "CdbCounted");
	List<String> all;
	ClassDB::get_resource_base_extensions(&all);
	EXPECT_TRUE(all.find(String("cdbs")));
	List<String> for_square;
	ClassDB::get_extensions_for_type("CdbSquare", &for_square);
	// The extension was added for CdbShape and matches because the square derives from it.
	EXPECT_TRUE(for_square.find(String("cdbs")));
	EXPECT_FALSE(for_square.find(String("cdbc")));
	List<String> for_object;
	ClassDB::get_extensions_for_type("Object", &for_object);
	// The match also works downwards: Object is an ancestor of both classes, so their extensions
	// are offered for it as well.
	EXPECT_TRUE(for_object.find(String("cdbs")));
	EXPECT_TRUE(for_object.find(String("cdbc")));
}

// Lookups answer from per-class flat tables made on first use; registration
// after that must show through them, and handles found before must stay valid.
TEST_F(ClassDBTest, LookupsSeeMembersRegisteredAfterTheFirstLookup) {
	CdbSquare *square = memnew(CdbSquare);
	// These first lookups come before the late registrations on purpose. They include two misses,
	// so a remembered "not found" would show up as a failure further down.
	const MethodBind *add = ClassDB::get_method("CdbSquare", "add");
	const ClassDB::PropertySetGet *sides = ClassDB::get_property_setget("CdbSquare", "sides");
	ASSERT_NE(add, nullptr);
	ASSERT_NE(sides, nullptr);
	// The property holds the very bind that a lookup by method name returns, even when it was
	// reached through the child class.
	EXPECT_EQ(sides->_getptr, ClassDB::get_method("CdbShape", "get_sides"));
	EXPECT_EQ(ClassDB::get_method("CdbSquare", "late_add"), nullptr);
	EXPECT_FALSE(ClassDB::has_signal("CdbSquare", "late_signal"));

	// Added to the parent, seen from the child.
	ClassDB::bind_method(D_METHOD("late_add", "a", "b"), &CdbShape::add);
	// These members stay in the registry after the test. The checks above that count CdbShape's
	// signals or compare the whole property list therefore depend on running earlier in the same
	// process.
	ClassDB::add_property("CdbShape", PropertyInfo(Variant::INT, "late_sides"), "set_sides", "get_sides");
	ClassDB::add_signal("CdbShape", MethodInfo("late_signal"));
	ASSERT_NE(ClassDB::get_method("CdbSquare", "late_add"), nullptr);
	Variant::CallError ce;
	EXPECT_EQ(call_by_name(square, "late_add", { 40, 2 }, ce), Variant(42));
	// Goes through set_sides, so it writes the same field that "sides" reads. That is why the old
	// handle still gives 9 at the end.
	square->set("late_sides", 9);
	EXPECT_EQ(square->sides, 9);
	EXPECT_TRUE(ClassDB::has_signal("CdbSquare", "late_signal"));

	// An integer constant of the class itself shadows its parent's property of that name.
	EXPECT_EQ(square->get("late_sides"), Variant(9));
	// Bound to the child, while the property of that name belongs to the parent. The read now
	// gives -5, and the field itself keeps its 9.
	ClassDB::bind_integer_constant("CdbSquare", StringName(), "late_sides", -5);
	EXPECT_EQ(square->get("late_sides"), Variant(-5));

	// What was found before is still what it was.
	EXPECT_EQ(ClassDB::get_method("CdbSquare", "add"), add);
	EXPECT_EQ(ClassDB::get_property_setget("CdbSquare", "sides"), sides);
	EXPECT_EQ(sides->get(square), Variant(9));
	memdelete(square);
}

// Other threads look names up while this one registers members, which drops
// and rebuilds the flat tables they read.
TEST_F(ClassDBTest, LookupsFromOtherThreadsDuringRegistration) {
	// Fetched before the threads start, as the pointer each reader must keep getting however often
	// the tables are rebuilt.
	const MethodBind *add = ClassDB::get_method("CdbSquare", "add");
	std::atomic<bool> stop{ false };
	std::atomic<int> wrong{ 0 };
	std::atomic<int64_t> passes{ 0 };
	std::vector<std::thread> readers;
	for (int t = 0; t < 3; t++) {
		// The lambdas use this function's locals by reference, so the threads have to be joined
		// before it returns.
		readers.emplace_back([&]() {
			while (!stop.load()) {
				// Covers a method, a signal and a property that must be found, plus a name that
				// must stay missing. A table seen half built could fail in either direction.
				if (ClassDB::get_method("CdbSquare", "add") != add || !ClassDB::has_signal("CdbSquare", "reshaped") ||
						!ClassDB::get_property_setget("CdbSquare", "sides") || ClassDB::get_method("CdbSquare", "no_such") != nullptr) {
					// Counted here and checked after the join, which keeps the test assertions on
					// the main thread.
					wrong++;
				}
				passes++;
			}
		});
	}
	static int generation = 0; // a fresh name set if the test runs again in this process
	generation++;
	for (int i = 0; i < 200; i++) {
		String name = "threaded_" + itos(generation) + "_" + itos(i);
		// The temporary UTF-8 buffer lives until the end of this statement, long enough for
		// D_METHOD to read the name.
		ClassDB::bind_method(D_METHOD(name.utf8().get_data()), &CdbShape::get_sides);
		ClassDB::get_method("CdbSquare", name); // rebuilt here, or by a reader first
	}
	// Waits for 100 completed passes over all readers together, so the test cannot finish before
	// the threads have done any work.
	while (passes.load() < 100) {
		std::this_thread::yield();
	}
	stop = true;
	for (std::thread &t : readers) {
		t.join();
	}
	EXPECT_EQ(wrong.load(), 0);
	// The loop's last index is 199, so this confirms that the final registration is visible once
	// all threads are done.
	EXPECT_NE(ClassDB::get_method("CdbSquare", "threaded_" + itos(generation) + "_199"), nullptr);
}
