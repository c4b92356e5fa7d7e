// The language table, per-thread hooks, per-object language bindings (made on
// first request, told about low reference counts, freed with their object),
// the global script classes and their stored form, and the default behaviour
// of script instances and placeholders.
#include "core/script_language.h"

#include "core/class_db.h"
#include "core/os/thread.h"
#include "core/project_settings.h"
#include "core/script_debugger_local.h"
#include "tests/stub_script_language.h"
#include "tests/test_temp_dir.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Test double that counts what the server, objects and threads ask of a language. The binding it
// hands out is the address of its own marker, so a test can tell by pointer which language a
// binding came from, and nothing has to be allocated or released for it.
class FakeLanguage : public StubScriptLanguage {
public:
	String name;
	int allocated = 0;
	int freed = 0;
	int incremented = 0;
	int decremented = 0;
	// Answer given by the decrement hook below. False makes the binding keep a counted object
	// alive after its last Ref has gone.
	bool allow_death = true;
	int marker = 0;

	String get_name() const override { return name; }
	void init() override {}
	void finish() override {}
	// Returns the same address on every call, so comparing pointers cannot show whether a second
	// request reused the first binding. The allocated counter shows that.
	void *alloc_instance_binding_data(Object *p_object) override {
		allocated++;
		return &marker;
	}
	// The data that comes back must be what alloc handed out; freed then rises by one for each
	// binding given up.
	void free_instance_binding_data(void *p_data) override {
		EXPECT_EQ(p_data, &marker);
		freed++;
	}
	// The ids of the threads that entered and exited; other engine threads (the
	// resolver's) may pass while a test runs.
	std::mutex thread_mutex;
	// Both vectors are guarded by thread_mutex: the hooks append from whichever thread is entering
	// or exiting, while the test reads them from its own thread through count().
	std::vector<Thread::ID> entered, exited;
	void thread_enter() override {
		std::lock_guard<std::mutex> lock(thread_mutex);
		entered.push_back(Thread::get_caller_id());
	}
	void thread_exit() override {
		std::lock_guard<std::mutex> lock(thread_mutex);
		exited.push_back(Thread::get_caller_id());
	}
	// Takes thread_mutex itself, so the caller must not hold it, since std::mutex is not
	// recursive. p_ids has to be one of this object's own vectors, because the lock covers no
	// others. Counting instead of searching lets a hook that ran twice for one thread show up as
	// 2.
	int count(const std::vector<Thread::ID> &p_ids, Thread::ID p_id) {
		std::lock_guard<std::mutex> lock(thread_mutex);
		return int(std::count(p_ids.begin(), p_ids.end(), p_id));
	}
	void refcount_incremented_instance_binding(Object *p_object) override { incremented++; }
	bool refcount_decremented_instance_binding(Object *p_object) override {
		decremented++;
		return allow_death;
	}
};

// Registers languages for one test and removes them after.
class ScriptServerTest : public ::testing::Test {
protected:
	std::vector<FakeLanguage *> languages;

	// The server is given a raw pointer. The fixture keeps the object in languages until TearDown,
	// so a test may go on using it after unregistering it.
	FakeLanguage *add(const char *p_name) {
		FakeLanguage *l = new FakeLanguage;
		l->name = p_name;
		languages.push_back(l);
		ScriptServer::register_language(l);
		return l;
	}

	void TearDown() override {
		// Kept until exit rather than deleted: an engine thread that started late
		// (the resolver's) may still be inside its enter hook of one of them.
		static std::vector<std::unique_ptr<FakeLanguage>> retired;
		for (FakeLanguage *l : languages) {
			// A test may have unregistered this one already; the server ignores a language it does
			// not hold.
			ScriptServer::unregister_language(l);
			retired.emplace_back(l);
		}
	}
};

} // namespace

TEST_F(ScriptServerTest, UnregisteringMovesTheLastLanguageIntoTheGap) {
	// Languages registered before this test keep the slots in front, so positions are counted from
	// here instead of from 0.
	int base = ScriptServer::get_language_count();
	FakeLanguage *a = add("A");
	FakeLanguage *b = add("B");
	FakeLanguage *c = add("C");
	// The table goes from A B C to C B: the last entry fills the freed slot and the others stay
	// where they are. An index held across an unregister can therefore name another language.
	ScriptServer::unregister_language(a);
	EXPECT_EQ(ScriptServer::get_language(base), c);
	EXPECT_EQ(ScriptServer::get_language(base + 1), b);
	ScriptServer::unregister_language(a); // not registered: ignored
	EXPECT_EQ(ScriptServer::get_language_count(), base + 2);

	ErrorCapture errors;
	// Two languages remain, at base and base + 1, so this is the first index past the end. The
	// report has to name both the index and its bound.
	EXPECT_EQ(ScriptServer::get_language(base + 2), nullptr);
	ASSERT_EQ(errors.count(), 1u);
	EXPECT_NE(errors.message().find("p_idx"), std::string::npos);
	EXPECT_NE(errors.message().find("_language_count"), std::string::npos);
}

TEST_F(ScriptServerTest, SixteenLanguagesAtMost) {
	// Fills just the slots that are left: with 2 languages already registered, 14 are added.
	int room = 16 - ScriptServer::get_language_count();
	for (int i = 0; i < room; i++) {
		add("L");
	}
	ErrorCapture errors;
	// Not made through add(): the registration is refused, so the table keeps no pointer to this
	// local and TearDown has nothing to unregister.
	FakeLanguage extra;
	ScriptServer::register_language(&extra);
	ASSERT_EQ(errors.count(), 1u);
	EXPECT_EQ(errors.message(), "Condition ' _language_count >= MAX_LANGUAGES ' is true.");
	EXPECT_EQ(ScriptServer::get_language_count(), 16);
}

TEST_F(ScriptServerTest, BindingsAreMadeOnceToldAboutCountsAndFreed) {
	// Bindings are asked for by language index, so slot 0 must belong to the language added next.
	ASSERT_EQ(ScriptServer::get_language_count(), 0);
	FakeLanguage *lang = add("bound");

	Object *obj = memnew(Object);
	void *binding = obj->get_script_instance_binding(0);
	EXPECT_EQ(binding, &lang->marker);
	EXPECT_EQ(obj->get_script_instance_binding(0), binding);
	// Two requests, one allocation: the first one stored its result in the object.
	EXPECT_EQ(lang->allocated, 1);
	{
		ErrorCapture errors;
		EXPECT_EQ(obj->get_script_instance_binding(3), nullptr); // no language there
		EXPECT_EQ(obj->get_script_instance_binding(8), nullptr); // no such slot
		EXPECT_EQ(errors.count(), 2u);
	}
	memdelete(obj);
	EXPECT_EQ(lang->freed, 1);

	// A counted object tells the binding about low counts; the binding may keep it.
	Reference *raw = memnew(Reference);
	// Made before the first Ref exists, so the binding is told about the count from its first
	// change on.
	raw->get_script_instance_binding(0);
	{
		Ref<Reference> a = raw;
		// Wrapping a raw pointer in its first Ref already costs one increment and one decrement
		// report. The drop at the end of this scope brings the decrements to 2.
		EXPECT_EQ(lang->incremented, 1);
		EXPECT_EQ(lang->decremented, 1);
		// From here on the hook refuses the death, so the Ref leaving scope takes the count to 0
		// without deleting the object.
		lang->allow_death = false;
	}
	EXPECT_EQ(lang->decremented, 2);
	EXPECT_EQ(raw->reference_get_count(), 0);
	EXPECT_NE(ObjectDB::get_instance(raw->get_instance_id()), nullptr);
	// No Ref is left to delete it, so the test must do it by hand; this also gives the second
	// binding back.
	memdelete(raw);
	EXPECT_EQ(lang->freed, 2);
}

TEST_F(ScriptServerTest, EveryEngineThreadEntersAndExitsEachLanguage) {
	FakeLanguage *a = add("A");
	FakeLanguage *b = add("B");
	Thread *t = Thread::create([](void *) {}, nullptr);
	ASSERT_NE(t, nullptr);
	// Read before the Thread object is deleted; the id is what picks this thread's entries out of
	// those of other threads.
	Thread::ID id = t->get_id();
	// Joining first lets the exit hook finish, so the counts read below are final for this thread.
	Thread::wait_to_finish(t);
	memdelete(t);
	for (FakeLanguage *l : { a, b }) {
		EXPECT_EQ(l->count(l->entered, id), 1);
		EXPECT_EQ(l->count(l->exited, id), 1);
	}
}

namespace {

// A fresh settings singleton over a scratch project directory.
class GlobalClassTest : public ::testing::Test {
protected:
	TempDir dir;
	// Owned by the fixture. A test that deletes or replaces it must leave null or a live instance
	// here, because TearDown deletes whatever it finds.
	ProjectSettings *ps = nullptr;

	void SetUp() override {
		TestEnvironment::install();
		// The project file has to be on disk before setup() reads it.
		dir.write("project.zavel", "config_version=4\n");
		ps = new ProjectSettings();
		ASSERT_EQ(ps->setup(String::utf8(dir.get().c_str()), "", false), OK);
	}
	void TearDown() override {
		// The class table belongs to ScriptServer, not to the fixture, and would otherwise carry
		// over into the next test.
		ScriptServer::global_classes_clear();
		delete ps;
	}

	static Dictionary entry(const char *p_class, const char *p_base, bool p_with_base = true) {
		Dictionary d;
		d["class"] = p_class;
		d["language"] = "ZVScript";
		d["path"] = String("res://") + p_class + ".zv";
		if (p_with_base) {
			d["base"] = p_base;
		}
		return d;
	}
};

} // namespace

TEST_F(GlobalClassTest, ReadFromTheSettingsSortedByTextAndSavedBack) {
	Array stored;
	stored.push_back(entry("b", "Node"));
	stored.push_back(entry("B", "Reference"));
	stored.push_back(entry("NoBase", "Node", false)); // incomplete: left out
	stored.push_back(entry("a", ""));                 // an empty base is a base
	stored.push_back(42);                             // not even a dictionary
	Dictionary later = entry("b", "Resource");        // a later entry replaces an earlier one
	stored.push_back(later);
	ps->set_setting("_global_script_classes", stored);

	ScriptServer::init_languages();
	List<StringName> names;
	// Already in the list, to show that get_global_class_list appends to what it is given instead
	// of clearing it.
	names.push_back("kept");
	ScriptServer::get_global_class_list(&names);
	std::vector<std::string> got;
	for (const StringName &n : names) {
		got.push_back(String(n).utf8().get_data());
	}
	// Text order puts capitals first: 'B' is 66, 'a' 97 and 'b' 98. The sorting covers the names
	// the server adds, so "kept" stays in front although it would sort last.
	EXPECT_EQ(got, (std::vector<std::string>{ "kept", "B", "a", "b" }));
	EXPECT_TRUE(ScriptServer::is_global_class("a"));
	EXPECT_FALSE(ScriptServer::is_global_class("NoBase"));
	EXPECT_EQ(ScriptServer::get_global_class_base("b"), StringName("Resource"));
	EXPECT_EQ(ScriptServer::get_global_class_base("a"), StringName());
	EXPECT_EQ(ScriptServer::get_global_class_path("B"), "res://B.zv");
	EXPECT_EQ(ScriptServer::get_global_class_language("B"), StringName("ZVScript"));

	{
		ErrorCapture errors;
		EXPECT_EQ(ScriptServer::get_global_class_language("zzz"), StringName());
		EXPECT_EQ(ScriptServer::get_global_class_path("zzz"), String());
		EXPECT_EQ(ScriptServer::get_global_class_base("zzz"), StringName());
		// Asking whether a class exists is no error, so four calls leave three reports.
		EXPECT_FALSE(ScriptServer::is_global_class("zzz"));
		ASSERT_EQ(errors.count(), 3u);
		EXPECT_EQ(errors.message(0), "Condition ' !global_classes.has(p_class) ' is true. returned: StringName()");
		EXPECT_EQ(errors.message(1), "Condition ' !global_classes.has(p_class) ' is true. returned: String()");
		// The texts quote the source expression, so this one says String() where the language
		// getter's says StringName(). Rewriting the expression changes the message.
		EXPECT_EQ(errors.message(2), "Condition ' !global_classes.has(p_class) ' is true. returned: String()");
	}

	// The stored form: one dictionary per class in list order, keys in a fixed order.
	ScriptServer::remove_global_class("B");
	// Removing an unknown name changes nothing; "a" and "b" remain, hence the 2 entries below.
	ScriptServer::remove_global_class("never there");
	ScriptServer::save_global_classes();
	Array in_settings = ps->get_setting("_global_script_classes");
	ASSERT_EQ(in_settings.size(), 2);
	Array keys = Dictionary(in_settings[0]).keys();
	ASSERT_EQ(keys.size(), 4);
	const char *order[] = { "class", "language", "path", "base" };
	for (int i = 0; i < 4; i++) {
		// Compared by position, not just by presence, so storing the keys in another order fails
		// here.
		EXPECT_EQ(String(keys[i]), String(order[i]));
	}

	// And the project file holds the same table.
	ProjectSettings *reread_owner = ps;
	// Cleared before the delete, so that an ASSERT that returns early below does not leave
	// TearDown a pointer to delete twice.
	ps = nullptr;
	delete reread_owner;
	ProjectSettings reread;
	ASSERT_EQ(reread.setup(String::utf8(dir.get().c_str()), "", false), OK);
	Array saved = reread.get_setting("_global_script_classes");
	ASSERT_EQ(saved.size(), 2);
	Dictionary first = saved[0];
	EXPECT_EQ(String(first["class"]), "a");
	// The empty base of "a" is written as an empty string. Were it left out, the entry would count
	// as incomplete and be dropped at the next read.
	EXPECT_EQ(first["base"].get_type(), Variant::STRING);
	EXPECT_EQ(String(first["path"]), "res://a.zv");
	EXPECT_EQ(String(Dictionary(saved[1])["base"]), "Resource");
	ps = new ProjectSettings();

	// Finishing the languages forgets the table.
	ScriptServer::finish_languages();
	EXPECT_FALSE(ScriptServer::is_global_class("b"));
	ScriptServer::init_languages();
}

TEST_F(GlobalClassTest, AMalformedSettingLeavesTheTableEmpty) {
	ps->set_setting("_global_script_classes", "not an array");
	// Put in by hand so the empty list below shows two things: nothing was read from the bad
	// setting, and the old table was cleared all the same.
	ScriptServer::add_global_class("Old", "Node", "ZVScript", "res://old.zv");
	ScriptServer::init_languages();
	List<StringName> names;
	ScriptServer::get_global_class_list(&names);
	EXPECT_EQ(names.size(), 0);
}

namespace {

// Records what the pointer form of call receives.
class ArgcInstance : public ScriptInstance {
public:
	// Starts at -1 so that a call that never arrived differs from one that arrived with 0
	// arguments.
	int last_argc = -1;
	bool fail_get_of_b = true;
	bool set(const StringName &p_name, const Variant &p_value) override { return false; }
	bool get(const StringName &p_name, Variant &r_ret) const override {
		if (p_name == "b" && fail_get_of_b) {
			return false;
		}
		// The value carries the property's name, so a stored value can be traced back to the
		// property it was read from.
		r_ret = String(p_name) + "!";
		return true;
	}
	void get_property_list(List<PropertyInfo> *p_properties) const override {
		p_properties->push_back(PropertyInfo(Variant::STRING, "a"));
		p_properties->push_back(PropertyInfo(Variant::STRING, "b")); // its get fails
		// Usage with the editor flag but not the storage flag, so get_property_state passes over
		// it. The others keep the default usage, which includes storage.
		p_properties->push_back(PropertyInfo(Variant::STRING, "shown", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_EDITOR));
		p_properties->push_back(PropertyInfo(Variant::STRING, "c"));
	}
	Variant::Type get_property_type(const StringName &p_name, bool *r_is_valid) const override { return Variant::STRING; }
	void get_method_list(List<MethodInfo> *p_list) const override {}
	bool has_method(const StringName &p_method) const override { return true; }
	using ScriptInstance::call;
	// Overriding this overload hides the base class's other forms of call, hence the using
	// declaration above. Returning the argument count lets the caller see how many arguments got
	// through.
	Variant call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) override {
		last_argc = p_argcount;
		r_error.error = Variant::CallError::CALL_OK;
		return p_argcount;
	}
	void notification(int p_notification) override {}
	Ref<Script> get_script() const override { return Ref<Script>(); }
	RPCMode get_rpc_mode(const StringName &p_method) const override { return RPC_MODE_DISABLED; }
	RPCMode get_rset_mode(const StringName &p_variable) const override { return RPC_MODE_DISABLED; }
	ScriptLanguage *get_language() override { return nullptr; }
};

} // namespace

TEST(ScriptInstance, ConvenienceCallsStopAtTheFirstNilAndStateSkipsWhatCannotBeStored) {
	ArgcInstance instance;
	struct Case {
		Variant a, b, c;
		int argc;
	} cases[] = {
		{ 1, Variant(), 3, 1 },
		{ Variant(), 2, 3, 0 },
		{ 1, 2, 3, 3 },
	};
	// A nil ends the argument list even when later ones are set: {1, nil, 3} arrives as 1 argument
	// and {nil, 2, 3} as none. Passing a nil on purpose takes the pointer form.
	for (const Case &c : cases) {
		EXPECT_EQ(int(instance.call("m", c.a, c.b, c.c)), c.argc);
		instance.call_multilevel("m", c.a, c.b, c.c);
		EXPECT_EQ(instance.last_argc, c.argc);
	}

	List<std::pair<StringName, Variant>> state;
	instance.get_property_state(state);
	// Of the four listed properties "a" and "c" are left: "b" fails its get and "shown" is not for
	// storage.
	ASSERT_EQ(state.size(), 2);
	EXPECT_EQ(state.front()->get().first, StringName("a"));
	EXPECT_EQ(String(state.back()->get().second), "c!");

	bool valid = true;
	instance.property_set_fallback("x", 1, &valid);
	EXPECT_FALSE(valid);
	// Set back to true first, so the false below can come only from the getter.
	valid = true;
	EXPECT_EQ(instance.property_get_fallback("x", &valid).get_type(), Variant::NIL);
	EXPECT_FALSE(valid);
}

namespace {

// A script with one exported property "speed" (default 10) and one constant.
class PlaceholderScript : public Script {
	ZCLASS(PlaceholderScript, Script);

public:
	bool fallback = false;
	// Raised when a placeholder of this script goes away.
	int erased = 0;

	void _placeholder_erased(PlaceHolderScriptInstance *p_placeholder) override { erased++; }
	bool can_instance() const override { return false; }
	Ref<Script> get_base_script() const override { return Ref<Script>(); }
	StringName get_instance_base_type() const override { return "Object"; }
	ScriptInstance *instance_create(Object *p_this) override { return nullptr; }
	bool instance_has(const Object *p_this) const override { return false; }
	bool has_source_code() const override { return false; }
	String get_source_code() const override { return String(); }
	void set_source_code(const String &p_code) override {}
	Error reload(bool p_keep_state) override { return OK; }
	bool has_method(const StringName &p_method) const override { return p_method == "run"; }
	MethodInfo get_method_info(const StringName &p_method) const override { return MethodInfo(); }
	bool is_tool() const override { return false; }
	bool is_valid() const override { return true; }
	ScriptLanguage *get_language() const override { return nullptr; }
	bool has_script_signal(const StringName &p_signal) const override { return false; }
	void get_script_signal_list(List<MethodInfo> *r_signals) const override {}
	// Returning false means there is no default, which is how "speed" differs from a name the
	// script does not know.
	bool get_property_default_value(const StringName &p_property, Variant &r_value) const override {
		if (p_property == "speed") {
			r_value = 10;
			return true;
		}
		return false;
	}
	void get_script_method_list(List<MethodInfo> *p_list) const override { p_list->push_back(MethodInfo("run")); }
	void get_script_property_list(List<PropertyInfo> *p_list) const override {}
	void get_constants(Map<StringName, Variant> *p_constants) override { (*p_constants)["LIMIT"] = 99; }
	bool is_placeholder_fallback_enabled() const override { return fallback; }
};

} // namespace

TEST(PlaceHolderScriptInstance, KeepsValuesThatDifferFromTheDefaults) {
	Ref<PlaceholderScript> script;
	script.instance();
	Object *owner = memnew(Object);
	// Handed to owner by set_script_instance below and destroyed together with it, which is why
	// the test deletes just owner.
	PlaceHolderScriptInstance *ph = memnew(PlaceHolderScriptInstance(nullptr, script, owner));
	List<PropertyInfo> props;
	props.push_back(PropertyInfo(Variant::INT, "speed"));
	Map<StringName, Variant> values;
	// No value is given for "speed", so the reads below fall through to the script's default of
	// 10.
	ph->update(props, values);
	owner->set_script_instance(ph);

	Variant v;
	EXPECT_TRUE(ph->get("speed", v));
	EXPECT_EQ(int(v), 10);
	EXPECT_TRUE(ph->get("LIMIT", v)); // constants answer too
	EXPECT_EQ(int(v), 99);
	bool valid = false;
	owner->set("speed", 20, &valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(int(owner->get("speed")), 20);
	owner->set("speed", 10); // back at the default: forgotten, still answered
	EXPECT_EQ(int(owner->get("speed")), 10);
	EXPECT_FALSE(ph->set("unknown", 1));

	// Placeholders run nothing: the object answers with its native methods only.
	Variant::CallError ce;
	// A placeholder reports the script's methods through has_method but refuses to run them, so a
	// true answer there does not promise that a call works.
	ph->call("run", nullptr, 0, ce);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_INVALID_METHOD);
	EXPECT_TRUE(ph->has_method("run"));
	owner->call("run", nullptr, 0, ce);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_INVALID_METHOD);
	EXPECT_EQ(String(owner->call("get_class")), "Object");

	// A changed property list keeps values whose type did not change.
	owner->set("speed", 30);
	// Offered for a property that already holds 30. Both are integers, so the 30 stays; "extra"
	// holds nothing yet and takes its "x" from here.
	values["speed"] = 1;
	values["extra"] = "x";
	props.push_back(PropertyInfo(Variant::STRING, "extra"));
	ph->update(props, values);
	EXPECT_EQ(int(owner->get("speed")), 30);
	EXPECT_EQ(String(owner->get("extra")), "x");
	// Takes "speed" off the list. Neither the 30 set earlier nor the 1 still in values survives
	// that, and the default answers again.
	props.pop_front();
	ph->update(props, values);
	EXPECT_EQ(int(owner->get("speed")), 10); // its value went with the property

	// With the script's fallback on, any name is kept and listed, yet not taken by the object.
	script->fallback = true;
	owner->set("anything", 5, &valid);
	EXPECT_FALSE(valid);
	EXPECT_EQ(int(owner->get("anything", &valid)), 5);
	EXPECT_TRUE(valid);
	List<PropertyInfo> listed;
	ph->get_property_list(&listed);
	EXPECT_EQ(listed.back()->get().name, "anything");
	// The same question was answered with true before the fallback was switched on.
	EXPECT_FALSE(ph->has_method("run"));

	// Destroys the placeholder too, which tells its script; script must still be alive to count
	// it.
	memdelete(owner);
	EXPECT_EQ(script->erased, 1);
}

namespace {

class LanguageScript : public PlaceholderScript {
	ZCLASS(LanguageScript, PlaceholderScript);

public:
	// Static because a script is asked for its language while instance() is still running, before
	// a test could set a member on it.
	static inline ScriptLanguage *language = nullptr;
	ScriptLanguage *get_language() const override { return language; }
};

} // namespace

TEST(Script, ANewScriptBecomesTheDebuggersBreakLanguage) {
	StubScriptLanguage lang;
	LanguageScript::language = &lang;
	{
		Ref<LanguageScript> before; // no debugger yet: nothing to tell
		before.instance();
	}
	ScriptDebuggerLocal debugger;
	EXPECT_EQ(debugger.get_break_language(), nullptr);
	Ref<LanguageScript> script;
	script.instance();
	EXPECT_EQ(debugger.get_break_language(), &lang);
	// lang is a local and this pointer outlives it, so it is cleared before the test ends.
	LanguageScript::language = nullptr;

	// A script is a resource, saved as "Script" whatever its language, and never made by name.
	EXPECT_TRUE(script->is_class("Resource"));
	EXPECT_EQ(script->get_save_class(), "Script");
	EXPECT_FALSE(ClassDB::can_instance("Script"));
	EXPECT_FALSE(script->editor_can_reload_from_file());
	List<PropertyInfo> props;
	script->get_property_list(&props);
	for (const PropertyInfo &p : props) {
		EXPECT_NE(p.name, "script"); // a script carries no script of its own
		if (p.name == "source_code") {
			// No usage flags at all: the source is neither stored as a property nor shown in the
			// editor.
			EXPECT_EQ(p.usage, 0u);
		}
	}
}

TEST(Script, ScriptVisibleMethodsInOrderWithTheirArguments) {
	List<MethodInfo> methods;
	// The last argument leaves out inherited methods, so just those bound by Script itself are
	// listed.
	ClassDB::get_method_list("Script", &methods, true);
	String listed;
	for (const MethodInfo &m : methods) {
		// Everything goes into one string, so a changed order, method name or argument name shows
		// up in a single comparison.
		listed += String(listed.empty() ? "" : " ") + m.name + "(";
		bool first = true;
		for (const PropertyInfo &a : m.arguments) {
			listed += (first ? "" : ",") + a.name;
			first = false;
		}
		listed += ")";
	}
	EXPECT_EQ(listed, "can_instance() instance_has(object) has_source_code() get_source_code() set_source_code(source) "
					  "reload(keep_state) get_base_script() get_instance_base_type() has_script_signal(name) is_tool()");
	const MethodBind *reload = ClassDB::get_method("Script", "reload");
	ASSERT_NE(reload, nullptr);
	// The default lets a script call reload() without arguments.
	EXPECT_TRUE(reload->get_default_argument(0) == Variant(false));
}
