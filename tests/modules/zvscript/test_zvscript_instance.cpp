// Script instances as the engine sees them: member storage and its types,
// the member order of property lists down an inheritance chain, the instance
// sets, reloading with and without instances, the class a script may attach
// to, and the RPC modes the multiplayer layer asks for.
#include "core/class_db.h"
#include "core/os/thread.h"
#include "modules/zvscript/zvscript.h"
#include "modules/zvscript/zvscript_instance.h"
#include "modules/zvscript/zvscript_language.h"
#include "tests/modules/zvscript/zvscript_test_helpers.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>

using namespace zvscript_test;

namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed compile
// is therefore recorded and the test goes on with whatever script came back.
Ref<ZVScript> compiled(TestHost &p_host, const std::string &p_source, const std::string &p_path = "res://test/self.zv") {
	CompileResult r = compile(p_host, p_source, p_path);
	EXPECT_EQ(r.err, OK) << r.error;
	r.script->set_path(from_utf8(p_path));
	return r.script;
}

// A TestNode (a Reference) with the script attached.
Ref<Reference> attached(const Ref<ZVScript> &p_script, const char *p_class = "TestNode") {
	// The class must derive from Reference: a failed cast would leave a null Ref, which the next
	// line dereferences.
	Ref<Reference> object(Object::cast_to<Reference>(ClassDB::instance(p_class)));
	object->set_script(p_script.get_ref_ptr());
	return object;
}

// Builds a fresh array for comparisons, which therefore depend on the contents and not on sharing
// the same array.
Variant list_of(std::initializer_list<Variant> p_values) {
	Array a;
	for (const Variant &v : p_values) {
		a.push_back(v);
	}
	return a;
}

// Goes through Object::set, so both the script and the engine class can take the value. Tests that
// want the script's answer alone call the script instance's own set.
bool set_ok(Object *p_object, const char *p_name, const Variant &p_value) {
	bool valid = false;
	p_object->set(p_name, p_value, &valid);
	return valid;
}

// Asks the script instance and not the object, so the engine class's own properties stay out of
// the list. The order is kept, since the tests compare it.
std::vector<std::string> property_names(Object *p_object) {
	List<PropertyInfo> props;
	p_object->get_script_instance()->get_property_list(&props);
	std::vector<std::string> names;
	for (const List<PropertyInfo>::Element *E = props.front(); E; E = E->next()) {
		names.push_back(str(E->get().name));
	}
	return names;
}

} // namespace

TEST(ZVScriptInstance, MembersKeepTheirTypes) {
	setup();
	TestHost host;
	const Ref<ZVScript> script = compiled(host, "extends TestNode\nvar x: int\nvar any\nconst LIMIT = 9\nclass Inner:\n\tvar i\n");
	const Ref<Reference> object = attached(script);
	ScriptInstance *si = object->get_script_instance();
	ASSERT_TRUE(si);
	EXPECT_EQ(si->get_script(), Ref<Script>(script));
	EXPECT_EQ(si->get_owner(), object.ptr());

	EXPECT_TRUE(set_ok(object.ptr(), "x", 3));
	// The refused 1.5 is neither stored nor cut down to 1, so x still reads 3 afterwards.
	EXPECT_FALSE(si->set("x", 1.5)); // no conversion outside the script
	EXPECT_EQ(object->get("x"), Variant(3));
	EXPECT_TRUE(si->set("any", "text"));
	EXPECT_TRUE(si->set("any", 2.5));
	EXPECT_EQ(object->get("any"), Variant(2.5));

	Variant v;
	// Constants and inner classes can be read by name like members, although they take no member
	// slot.
	EXPECT_TRUE(si->get("LIMIT", v));
	EXPECT_EQ(v, Variant(9));
	EXPECT_TRUE(si->get("Inner", v));
	EXPECT_EQ(Ref<ZVScript>(v), script->get_subclasses().get("Inner"));
	EXPECT_FALSE(si->get("missing", v));
	EXPECT_FALSE(si->set("missing", 1));

	bool valid = false;
	EXPECT_EQ(si->get_property_type("x", &valid), Variant::INT);
	EXPECT_TRUE(valid);
	// The returned NIL is not enough to recognise an unknown name, so the valid flag is checked
	// with it.
	EXPECT_EQ(si->get_property_type("missing", &valid), Variant::NIL);
	EXPECT_FALSE(valid);
	// Native properties still reach the engine class.
	EXPECT_TRUE(set_ok(object.ptr(), "position", Vector2(1, 2)));
	EXPECT_EQ(object->get("position"), Variant(Vector2(1, 2)));
}

TEST(ZVScriptInstance, BaseMembersComeFirst) {
	setup();
	TestHost host;
	host.sources["res://test/base.zv"] = "extends TestNode\nvar b1\nvar b2\n";
	const Ref<ZVScript> script = compiled(host, "extends \"base.zv\"\nvar d1\nvar d2\nfunc f():\n\tpass\n");
	const Ref<Reference> object = attached(script);
	EXPECT_EQ(property_names(object.ptr()), (std::vector<std::string>{ "b1", "b2", "d1", "d2" }));
	// One slot per entry of the member table, inherited ones included.
	const ZVScriptInstance *zi = static_cast<const ZVScriptInstance *>(object->get_script_instance());
	EXPECT_EQ(zi->get_member_count(), 4);
	EXPECT_TRUE(set_ok(object.ptr(), "b1", 7)); // a base member, by its base's number
	// The slot number comes from the derived script's table, which must therefore list the
	// inherited b1 as well as its own members.
	EXPECT_EQ(zi->get_members()[script->get_member_indices().get("b1").index], Variant(7));

	EXPECT_TRUE(object->get_script_instance()->has_method("f"));
	EXPECT_FALSE(object->get_script_instance()->has_method("g"));
	List<MethodInfo> methods;
	object->get_script_instance()->get_method_list(&methods);
	bool listed_f = false;
	// Looks through the list for f alone, so the test does not depend on which other methods are
	// listed or in what order.
	for (const List<MethodInfo>::Element *E = methods.front(); E; E = E->next()) {
		listed_f = listed_f || E->get().name == "f";
	}
	EXPECT_TRUE(listed_f);
}

TEST(ZVScriptInstance, InstanceSets) {
	setup();
	TestHost host;
	const Ref<ZVScript> script = compiled(host, "extends TestNode\nvar x\n");
	// Compiling a script does not create an instance of it.
	EXPECT_EQ(script->get_instance_count(), 0);
	Ref<Reference> a = attached(script);
	Ref<Reference> b = attached(script);
	EXPECT_TRUE(script->instance_has(a.ptr()));
	EXPECT_TRUE(script->instance_has(b.ptr()));
	EXPECT_EQ(script->get_instance_count(), 2);

	// The object a outlives its script instance here, so its pointer can still be used to ask the
	// set.
	a->set_script(RefPtr()); // detached
	EXPECT_FALSE(script->instance_has(a.ptr()));
	// This drops the last reference to b, so there is no object left to ask about and only the
	// count is checked.
	b.unref(); // freed with its owner
	EXPECT_EQ(script->get_instance_count(), 0);
}

TEST(ZVScriptInstance, ReloadWithInstances) {
	setup();
	TestHost host;
	Ref<ZVScript> script = compiled(host, "extends TestNode\nvar a\nvar b: int\nvar gone\n");
	script->set_source_code(from_utf8("extends TestNode\nvar a\nvar b: int\nvar gone\n"));
	const Ref<Reference> object = attached(script);
	object->set("a", "kept");
	object->set("b", 5);
	object->set("gone", 1);

	ErrorCapture cap;
	// Without keep_state, a reload is refused while an instance exists, and the refusal must leave
	// the stored values as they were.
	EXPECT_EQ(script->reload(false), ERR_ALREADY_IN_USE);
	// The expected text contains the source of the failed condition, so rewording that condition
	// in reload means changing this line too.
	EXPECT_TRUE(cap.has("Condition ' !p_keep_state && has_instances ' is true. returned: ERR_ALREADY_IN_USE"));
	EXPECT_EQ(object->get("a"), Variant("kept"));

	// Kept state: values follow their names to the new numbers; a member whose
	// type no longer fits starts again.
	script->set_source_code(from_utf8("extends TestNode\nvar new_one\nvar b: String\nvar a\n"));
	ASSERT_EQ(script->reload(true), OK);
	const ZVScriptInstance *zi = static_cast<const ZVScriptInstance *>(object->get_script_instance());
	// The old order was a, b, gone and the new one is new_one, b, a, so "kept" moves from the
	// first slot to the third. The 5 in b does not fit String, and b restarts as nil, not as an
	// empty string.
	EXPECT_EQ(zi->get_member_count(), 3);
	EXPECT_EQ(object->get("a"), Variant("kept"));
	EXPECT_EQ(object->get("b"), Variant());
	EXPECT_EQ(object->get("new_one"), Variant());
	Variant v;
	EXPECT_FALSE(object->get_script_instance()->get("gone", v));
}

TEST(ZVScriptInstance, RootClassMustFit) {
	setup();
	TestHost host;
	const Ref<ZVScript> script = compiled(host, "extends TestSprite\nvar x\n", "res://test/sprite.zv");
	ErrorCapture cap;
	// The attachment fails without harming the object: it lives on with no script instance, and
	// the script does not list it.
	const Ref<Reference> node = attached(script, "TestNode");
	EXPECT_FALSE(node->get_script_instance());
	EXPECT_TRUE(cap.has("Script inherits from native type 'TestSprite', so it can't be instanced in object of type: 'TestNode'"));
	EXPECT_FALSE(script->instance_has(node.ptr()));

	cap.clear();
	const Ref<Reference> sprite = attached(script, "TestSprite");
	EXPECT_TRUE(sprite->get_script_instance());
	// TestSprite derives from TestNode, so a script rooted at TestNode may attach to it, the
	// reverse of the refused case above.
	const Ref<Reference> sub = attached(compiled(host, "extends TestNode\n"), "TestSprite"); // a derived class fits
	EXPECT_TRUE(sub->get_script_instance());
}

TEST(ZVScriptInstance, RpcModes) {
	setup();
	TestHost host;
	// The base script supplies one member and one function with a mode, plus a function without
	// any, so that the lookups below have to reach past the derived script.
	host.sources["res://test/rpc_base.zv"] = "extends TestNode\nremote var health\nmaster func hit():\n\tpass\nfunc plain():\n\tpass\n";
	const Ref<ZVScript> script = compiled(host, "extends \"rpc_base.zv\"\npuppet var pos\nfunc hit():\n\tpass\nsync func jump():\n\tpass\n");
	const Ref<Reference> object = attached(script);
	ScriptInstance *si = object->get_script_instance();
	// The derived hit() has no mode of its own: the base's counts.
	EXPECT_EQ(si->get_rpc_mode("hit"), RPC_MODE_MASTER);
	EXPECT_EQ(si->get_rpc_mode("jump"), RPC_MODE_REMOTESYNC);
	// A function without a mode and a name that does not exist give the same answer, so DISABLED
	// does not tell whether the function exists.
	EXPECT_EQ(si->get_rpc_mode("plain"), RPC_MODE_DISABLED);
	EXPECT_EQ(si->get_rpc_mode("missing"), RPC_MODE_DISABLED);
	// Members are looked up through the base in the same way: health is declared only there.
	EXPECT_EQ(si->get_rset_mode("health"), RPC_MODE_REMOTE);
	EXPECT_EQ(si->get_rset_mode("pos"), RPC_MODE_PUPPET);
	EXPECT_EQ(si->get_rset_mode("missing"), RPC_MODE_DISABLED);
}

TEST(ZVScriptInstance, InvalidScriptsMakeNoInstances) {
	setup();
	// The script is made by hand because the compiled() helper expects success.
	Ref<ZVScript> script;
	script.instance();
	script->set_source_code(from_utf8("extends TestNode\nfunc f(:\n"));
	script->set_script_path("res://test/broken.zv");
	{
		ErrorCapture cap;
		EXPECT_EQ(script->reload(), ERR_PARSE_ERROR);
		// ASSERT stops the test here if there is no report, since the next line reads reports[0].
		ASSERT_EQ(cap.count(), 1u);
		EXPECT_EQ(cap.reports[0].function, "ZVScript::reload");
		// rfind with position 0 can only match at the start, so this checks the prefix and leaves
		// the rest of the message open.
		EXPECT_EQ(cap.message().rfind("Parse Error: ", 0), 0u) << cap.message();
	}
	EXPECT_FALSE(script->can_instance());
	Variant::CallError ce;
	// An invalid script does not offer "new" at all, so the call fails as an unknown method and
	// not as a bad argument.
	const Variant made = script->call("new", nullptr, 0, ce);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_INVALID_METHOD);
	EXPECT_EQ(made, Variant());
	const Ref<Reference> object = attached(script);
	EXPECT_FALSE(object->get_script_instance());
}

// --- with the machine running the functions ------------------------------------------

TEST(ZVScriptInstance, InitializerRunsOnCreation) {
	setup();
	TestHost host;
	// _init reads x, so y is 10 only if the member initializers ran before its body: 5 * 2.
	const Ref<ZVScript> script = compiled(host, "extends TestNode\nvar x = 5\nvar y\nvar made_with\nfunc _init(a = 1, b = 2):\n\ty = x * 2\n\tmade_with = [a, b]\n");
	const Ref<Reference> attached_one = attached(script);
	EXPECT_EQ(attached_one->get("y"), Variant(10));
	// Attaching a script passes no arguments, so both defaults apply.
	EXPECT_EQ(attached_one->get("made_with"), list_of({ 1, 2 }));

	const Variant three(3);
	const Variant *args[1] = { &three };
	Variant::CallError ce;
	// The one argument fills a, and b falls back to its default, which gives [3, 2].
	const Ref<Reference> made = script->_new(args, 1, ce);
	ASSERT_EQ(ce.error, Variant::CallError::CALL_OK);
	ASSERT_TRUE(made.is_valid());
	EXPECT_EQ(made->get("made_with"), list_of({ 3, 2 }));
	EXPECT_TRUE(script->instance_has(made.ptr()));

	// Refused arguments: no instance, and the new object is gone again.
	const Variant *too_many[3] = { &three, &three, &three };
	ErrorCapture cap;
	// _init takes at most two arguments, so three are refused. The count below stays at 2, for
	// attached_one and made.
	EXPECT_EQ(script->_new(too_many, 3, ce), Variant());
	EXPECT_EQ(ce.error, Variant::CallError::CALL_TOO_MANY_ARGUMENTS);
	EXPECT_TRUE(cap.has("Condition ' r_error.error != Variant::CallError::CALL_OK ' is true. returned: __null"));
	EXPECT_EQ(script->get_instance_count(), 2);
}

// No Ref would release a plain Object, so _new itself has to delete the one it created when _init
// refuses the arguments.
TEST(ZVScriptInstance, ObjectsThatAreNotReferencesAreFreedWhenRefused) {
	setup();
	TestHost host;
	const Ref<ZVScript> script = compiled(host, "extends Object\nfunc _init(needed):\n\tpass\n");
	Variant::CallError ce;
	// Counted after compiling, so that objects made by the compile do not disturb the comparison.
	const uint64_t before = ObjectDB::get_object_count();
	ErrorCapture cap;
	EXPECT_EQ(script->_new(nullptr, 0, ce), Variant());
	EXPECT_EQ(ce.error, Variant::CallError::CALL_TOO_FEW_ARGUMENTS);
	EXPECT_EQ(ObjectDB::get_object_count(), before);
}

TEST(ZVScriptInstance, SettersAndGetters) {
	setup();
	TestHost host;
	// Inside set_hp, the bare hp = v writes the member directly. Going through self would run the
	// setter again, as the recursion test at the end relies on.
	const Ref<ZVScript> script = compiled(host,
			"extends TestNode\nvar hp = 1 setget set_hp, get_hp\nvar calls = []\n"
			"func set_hp(v):\n\tcalls.append(v)\n\thp = v\n"
			"func get_hp():\n\treturn hp * 10\n");
	const Ref<Reference> object = attached(script);
	// The getter answers the outside read: the stored 1 comes back as 1 * 10.
	EXPECT_EQ(object->get("hp"), Variant(10));
	EXPECT_TRUE(set_ok(object.ptr(), "hp", 2));
	EXPECT_TRUE(set_ok(object.ptr(), "hp", "text")); // the setter takes any value
	// Each set from outside ran the setter exactly once, and the text arrived unconverted.
	EXPECT_EQ(object->get("calls"), list_of({ 2, "text" }));
	EXPECT_EQ(object->get("hp"), Variant());  // "text" * 10 has no value
}

TEST(ZVScriptInstance, EveryLevelHearsNotifications) {
	setup();
	TestHost host;
	host.sources["res://test/level_base.zv"] =
			"extends TestNode\nvar heard = []\n"
			"func _notification(what):\n\theard.append(\"base %d\" % what)\n"
			"func both():\n\theard.append(\"base both\")\n";
	const Ref<ZVScript> script = compiled(host,
			"extends \"level_base.zv\"\n"
			"func _notification(what):\n\theard.append(\"derived %d\" % what)\n"
			"func both():\n\theard.append(\"derived both\")\n");
	const Ref<Reference> object = attached(script);
	// A notification visits the derived level first and then the base, without either function
	// calling the other.
	object->notification(77);
	object->get_script_instance()->call_multilevel_reversed("both", nullptr, 0);
	object->get_script_instance()->call_multilevel("both", nullptr, 0);
	object->call("both");
	// In order: two entries from the notification, two from the reversed call with the base first,
	// two from the multilevel call with the derived level first, and one from the plain call,
	// which runs only the most derived function.
	EXPECT_EQ(object->get("heard"), list_of({ "derived 77", "base 77", "base both", "derived both", "derived both", "base both", "derived both" }));
}

// A level's function may destroy the instance that is being walked, so the walk has to check after
// each level whether it may go on to the base.
TEST(ZVScriptInstance, LevelsStopWhenTheOwnerGoesOrChangesScript) {
	setup();
	TestHost host;
	// Reached after the derived level freed the object: must not run.
	host.sources["res://test/freeing_base.zv"] = "extends Object\nfunc _notification(what):\n\tif what == 5000:\n\t\tprint(\"base ran\")\n";
	// The test for 5000 limits free() to the notification sent below, so that no other one makes
	// the object free itself.
	const Ref<ZVScript> freeing = compiled(host, "extends \"freeing_base.zv\"\nfunc _notification(what):\n\tif what == 5000:\n\t\tfree()\n");
	Object *object = memnew(Object);
	// The id is taken now because the pointer is dead after the notification, and looking up the
	// id is how the test learns that the object is gone.
	const ObjectID id = object->get_instance_id();
	object->set_script(freeing.get_ref_ptr());
	ASSERT_TRUE(object->get_script_instance());
	PrintCapture prints;
	object->notification(5000);
	EXPECT_EQ(ObjectDB::get_instance(id), nullptr);
	EXPECT_FALSE(prints.has("base ran"));
	EXPECT_EQ(freeing->get_instance_count(), 0);

	host.sources["res://test/detaching_base.zv"] = "extends TestNode\nfunc _notification(what):\n\tif what == 5001:\n\t\tprint(\"base ran\")\n";
	// Here the owner survives, held by the Ref, and only its script instance disappears while the
	// derived function is still running.
	const Ref<ZVScript> detaching = compiled(host, "extends \"detaching_base.zv\"\nfunc _notification(what):\n\tif what == 5001:\n\t\tset_script(null)\n");
	const Ref<Reference> other = attached(detaching);
	other->notification(5001);
	EXPECT_FALSE(other->get_script_instance());
	EXPECT_FALSE(prints.has("base ran"));
}

TEST(ZVScriptInstance, DynamicProperties) {
	setup();
	TestHost host;
	host.sources["res://test/dynamic_base.zv"] =
			"extends TestNode\nvar base_member\n"
			"func _get_property_list():\n\treturn [{\"name\": \"from_base\", \"type\": TYPE_INT}]\n";
	// _set returns true only for names that start with "dyn_", and that return value decides
	// whether the set counts as handled. The list returned at the end mixes one usable entry with
	// four unusable ones.
	const Ref<ZVScript> script = compiled(host,
			"extends \"dynamic_base.zv\"\nvar own\nvar store = {}\n"
			"func _set(name, value):\n\tif name.begins_with(\"dyn_\"):\n\t\tstore[name] = value\n\t\treturn true\n\treturn false\n"
			"func _get(name):\n\treturn store.get(name)\n"
			"func _get_property_list():\n"
			"\treturn [{\"name\": \"dyn_a\", \"type\": TYPE_STRING, \"hint\": PROPERTY_HINT_NONE, \"usage\": PROPERTY_USAGE_STORAGE},"
			" {\"name\": \"\", \"type\": TYPE_INT}, {\"type\": TYPE_INT}, {\"name\": \"bad_type\", \"type\": 99}, 5]\n");
	const Ref<Reference> object = attached(script);
	EXPECT_TRUE(set_ok(object.ptr(), "dyn_a", "x"));
	// _set returned false and no member or engine property has this name, so the set as a whole
	// fails.
	EXPECT_FALSE(set_ok(object.ptr(), "other", 1));
	EXPECT_EQ(object->get("dyn_a"), Variant("x"));
	Variant v;
	// store.get returns null for an unknown key, and _get's null means "not handled". A property
	// that really holds null therefore cannot be told apart from a missing one here.
	EXPECT_FALSE(object->get_script_instance()->get("dyn_missing", v)); // nil is not an answer

	ErrorCapture cap;
	// Declared members run from base to derived, but the dynamic entries run the other way, with
	// the derived script's dyn_a before from_base. An entry with only a name and a type is enough
	// to be listed.
	EXPECT_EQ(property_names(object.ptr()), (std::vector<std::string>{ "base_member", "own", "store", "dyn_a", "from_base" }));
	// The four are the empty name, the missing name, the type 99 and the 5 that is no dictionary.
	// Each is skipped without losing the entries around it.
	EXPECT_EQ(cap.count(), 4u); // one report per unusable entry

	// Anything but an array ends the listing with nothing listed.
	const Ref<ZVScript> wrong = compiled(host, "extends TestNode\nvar m\nfunc _get_property_list():\n\treturn 5\n");
	const Ref<Reference> wrong_object = attached(wrong);
	cap.clear();
	// Even the declared member m is left out, so a wrong return type costs the whole list and not
	// just the dynamic part.
	EXPECT_TRUE(property_names(wrong_object.ptr()).empty());
	EXPECT_EQ(cap.count(), 1u);
}

TEST(ZVScriptInstance, ScriptLevelCalls) {
	setup();
	TestHost host;
	const Ref<ZVScript> script = compiled(host, "extends TestNode\nstatic func twice(n):\n\treturn n * 2\nfunc not_static():\n\treturn 1\n");
	Variant::CallError ce;
	const Variant two(2);
	const Variant *args[1] = { &two };
	// A static function can be called on the script itself, without any instance: 2 * 2 gives 4.
	EXPECT_EQ(script->call("twice", args, 1, ce), Variant(4));
	EXPECT_EQ(ce.error, Variant::CallError::CALL_OK);
	ErrorCapture cap;
	// A function that needs an instance is refused when called on the script, and the result is
	// nil instead of the 1 it would return.
	EXPECT_EQ(script->call("not_static", nullptr, 0, ce), Variant());
	EXPECT_TRUE(cap.has("Condition ' !f->is_static() ' is true. returned: Variant()"));
	// Other names are the script object's own methods.
	EXPECT_EQ(script->call("can_instance", nullptr, 0, ce), Variant(true));
}

// Instances made and freed on several threads at once: the instance set stays whole.
TEST(ZVScriptInstance, InstanceSetsAcrossThreads) {
	setup();
	TestHost host;
	const Ref<ZVScript> script = compiled(host, "extends Reference\nvar n = 0\nfunc _init():\n\tn = 1\n");
	// Shared by all four threads. The counter is atomic because they add to it at the same time,
	// while the script reference is only read.
	struct Work {
		Ref<ZVScript> script;
		std::atomic<int> made{ 0 };
	} work;
	work.script = script;
	// One instance stays alive throughout, so the final count also shows that the threads did not
	// remove an entry that was not theirs.
	const Ref<Reference> kept = attached(script, "Reference");
	// The lambda captures nothing, so it converts to the plain function pointer that
	// Thread::create takes, and its data comes in through the void pointer.
	auto run = [](void *p_work) {
		Work *w = static_cast<Work *>(p_work);
		for (int i = 0; i < 300; i++) {
			Variant::CallError ce;
			// The Ref goes out of scope at the end of each round, so every thread keeps adding to
			// and removing from the same set.
			Ref<Reference> r = w->script->_new(nullptr, 0, ce);
			// n starts at 0 and only _init makes it 1, so a round counts only if the initializer
			// ran and the set already holds the new object.
			if (r.is_valid() && int(r->get("n")) == 1 && w->script->instance_has(r.ptr())) {
				w->made.fetch_add(1);
			}
		}
	};
	Thread *threads[4];
	for (Thread *&t : threads) {
		t = Thread::create(run, &work);
		ASSERT_TRUE(t);
	}
	// All threads must have finished before work, which lives on this stack frame, is read or
	// destroyed.
	for (Thread *t : threads) {
		Thread::wait_to_finish(t);
		memdelete(t);
	}
	// Four threads times 300 rounds; a single failed round makes the sum fall short.
	EXPECT_EQ(work.made.load(), 1200);
	EXPECT_EQ(script->get_instance_count(), 1); // only the one kept here
	EXPECT_TRUE(script->instance_has(kept.ptr()));
}

// Recursion that runs back through the engine's property access (a _get that reads the
// property again, a setter that assigns its own member through self) stops at the call
// limit with the script error, on the main thread and on a thread with a small stack.
TEST(ZVScriptInstance, RecursionThroughPropertyAccessStopsAtTheLimit) {
	setup();
	TestHost host;
	const Ref<ZVScript> script = compiled(host,
			"extends TestNode\nvar x setget set_x\n"
			"func _get(name):\n\tif name == \"deep\":\n\t\treturn get(name)\n"
			"func _set(name, value):\n\tif name == \"deep\":\n\t\tset(name, value)\n\t\treturn true\n\treturn false\n"
			"func set_x(v):\n\tself.x = v\n"
			"func _get_property_list():\n\treturn get_property_list()\n");
	// Carries the input to the body and the reports back out, since the capture itself ends with
	// the body.
	struct Run {
		Ref<ZVScript> script;
		int which;
		std::vector<ErrorCapture::Report> reports;
	};
	// The order must match the cases of the switch below, because the same number picks the access
	// and the function name expected in the report.
	static const char *const functions[] = { "_get", "_set", "set_x", "_get_property_list" };
	// The signature is the one pthread_create wants, so the same body serves both the new thread
	// and a direct call.
	auto body = [](void *p_run) -> void * {
		Run *run = static_cast<Run *>(p_run);
		ErrorCapture cap;
		{
			// The inner block releases the object before the reports are copied, so errors raised
			// while it is freed are included.
			const Ref<Reference> object = attached(run->script);
			List<PropertyInfo> props;
			switch (run->which) {
				case 0: object->get("deep"); break;
				case 1: object->set("deep", 1); break;
				// This reaches set_x, whose self.x = v goes through the setter again and so never
				// gets to store the value.
				case 2: object->set("x", 1); break;
				default: object->get_property_list(&props); break;
			}
		}
		run->reports = cap.reports;
		return nullptr;
	};
	for (int which = 0; which < 4; which++) {
		for (bool small_thread : { false, true }) {
			Run run{ script, which, {} };
			if (small_thread) {
				// The test uses pthreads directly here to choose the stack size. The call limit
				// has to end the recursion before this small native stack is used up, or the
				// process would crash instead of reporting.
				pthread_attr_t attr;
				pthread_attr_init(&attr);
				pthread_attr_setstacksize(&attr, 512 * 1024);
				pthread_t thread;
				ASSERT_EQ(pthread_create(&thread, &attr, body, &run), 0);
				// Joined before run is read, and before it goes out of scope at the end of this
				// round.
				pthread_join(thread, nullptr);
				pthread_attr_destroy(&attr);
			} else {
				body(&run);
			}
			const std::string where = std::string(functions[which]) + (small_thread ? " on a 512 KiB thread" : "");
			// Only the first report is checked, because unwinding the nested calls may add more.
			// ASSERT protects the reads of reports[0] below.
			ASSERT_GE(run.reports.size(), 1u) << where;
			EXPECT_EQ(run.reports[0].code, "Stack overflow (stack size: 1024). Check for infinite recursion in your script.") << where;
			EXPECT_EQ(run.reports[0].function, functions[which]) << where;
		}
	}
	// Stopping at the limit must not leave a stray reference that keeps one of the eight objects
	// alive.
	EXPECT_EQ(script->get_instance_count(), 0);
}
