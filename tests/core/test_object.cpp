// Object: instance ids, notification order, the property and call fall-backs
// with a script attached, metadata, deletion through "free" and cancel_delete,
// stale objects seen through values and ids, and the leak report.
#include "core/object.h"

#include "core/class_db.h"
#include "core/os/os.h"
#include "core/script_language.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Trail of what ran, in order, written by the native handlers and by FakeInstance. Creating an
// object writes to it too, so tests clear it again just before the step they check.
std::vector<std::string> journal;

void note(const std::string &p_entry) {
	journal.push_back(p_entry);
}

// Root of a three-level chain with a different route to each value: level and child are registered
// properties, base_dyn goes through _set and _get, and shared can be written through _set but not
// read through _get.
class ObjBase : public Object {
	ZCLASS(ObjBase, Object);

public:
	int level = 0;
	int base_dyn = 0;
	Variant shared;
	Object *child = nullptr;

	void set_level(int p_level) { level = p_level; }
	int get_level() const { return level; }
	// Takes no ownership. Tests free the child themselves, and one leaves this pointer dangling on
	// purpose.
	void set_child(Object *p_child) { child = p_child; }
	// A plain pointer may outlive its object; the value made from it is validated on use.
	Object *get_child() const { return child; }
	int twice(int p_value) {
		note("native twice");
		return p_value * 2;
	}
	// FakeInstance rejects the arguments of a call with this name, so with that script attached
	// the native method must not be reached.
	int bad_args() { return -1; }
	void touch() { note("native touch"); }

protected:
	// The class name in the entry tells the levels apart when one notification passes through
	// several of them.
	void _notification(int p_what) { note("ObjBase:" + std::to_string(p_what)); }
	// Returning true ends the search, so no later handler sees the name. The "base:" prefix on
	// shared proves which class took the value.
	bool _set(const StringName &p_name, const Variant &p_value) {
		if (p_name == "base_dyn") {
			base_dyn = p_value;
			return true;
		}
		if (p_name == "shared") {
			shared = "base:" + String(p_value);
			return true;
		}
		return false;
	}
	bool _get(const StringName &p_name, Variant &r_ret) const {
		if (p_name == "base_dyn") {
			r_ret = base_dyn;
			return true;
		}
		return false;
	}
	void _get_property_list(List<PropertyInfo> *p_list) const { p_list->push_back(PropertyInfo(Variant::INT, "base_dyn")); }

	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("set_level", "level"), &ObjBase::set_level);
		ClassDB::bind_method(D_METHOD("get_level"), &ObjBase::get_level);
		ClassDB::bind_method(D_METHOD("twice", "value"), &ObjBase::twice);
		ClassDB::bind_method(D_METHOD("bad_args"), &ObjBase::bad_args);
		ClassDB::bind_method(D_METHOD("touch"), &ObjBase::touch);
		ClassDB::bind_method(D_METHOD("set_child", "child"), &ObjBase::set_child);
		ClassDB::bind_method(D_METHOD("get_child"), &ObjBase::get_child);
		ADD_PROPERTY(PropertyInfo(Variant::INT, "level"), "set_level", "get_level");
		// Registering child as an object property is what lets an indexed path step through it to
		// the child's own level.
		ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "child"), "set_child", "get_child");
	}
};

// No handlers of its own: the chain must skip it, not run its parent's twice.
class ObjMiddle : public ObjBase {
	ZCLASS(ObjMiddle, ObjBase);
};

// Bottom of the chain. It claims the name shared as ObjBase does, to show which handler wins, and
// overrides setvar to show the last fall-back.
class ObjLeaf : public ObjMiddle {
	ZCLASS(ObjLeaf, ObjMiddle);

public:
	Variant leaf_shared;
	Dictionary by_key;

	// Takes any key that gets this far, so an unknown name counts as valid on this class; the
	// refusal is tested on a plain ObjBase instead. r_valid may be null.
	void setvar(const Variant &p_key, const Variant &p_value, bool *r_valid) override {
		by_key[p_key] = p_value;
		if (r_valid) {
			*r_valid = true;
		}
	}

protected:
	void _notification(int p_what) { note("ObjLeaf:" + std::to_string(p_what)); }
	bool _set(const StringName &p_name, const Variant &p_value) {
		if (p_name == "shared") {
			leaf_shared = p_value; // never reached: the base class answers first
			return true;
		}
		return false;
	}
};

class FakeScript;

// The script side of an object, with fixed answers: one variable, one working method and one that
// rejects its arguments. For an unknown name it returns false or CALL_INVALID_METHOD, which tells
// Object to go on to the native side.
class FakeInstance : public ScriptInstance {
public:
	Object *owner = nullptr;
	// A counted reference, so the script lives at least as long as its instance.
	Ref<Script> script;
	int script_var = 0;
	bool placeholder = false;
	static int destroyed;

	bool set(const StringName &p_name, const Variant &p_value) override {
		if (p_name == "script_var") {
			script_var = p_value;
			return true;
		}
		return false;
	}
	bool get(const StringName &p_name, Variant &r_ret) const override {
		if (p_name == "script_var") {
			r_ret = script_var;
			return true;
		}
		return false;
	}
	void get_property_list(List<PropertyInfo> *p_properties) const override { p_properties->push_back(PropertyInfo(Variant::INT, "script_var")); }
	Variant::Type get_property_type(const StringName &p_name, bool *r_is_valid) const override { return Variant::INT; }
	void get_method_list(List<MethodInfo> *p_list) const override { p_list->push_back(MethodInfo("script_hello")); }
	bool has_method(const StringName &p_method) const override { return p_method == "script_hello"; }
	using ScriptInstance::call;
	using ScriptInstance::call_multilevel;
	// Object must treat the three outcomes differently. CALL_OK ends the search with a result,
	// CALL_INVALID_ARGUMENT ends it with an error, and CALL_INVALID_METHOD lets the native method
	// try.
	Variant call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) override {
		if (p_method == "script_hello") {
			r_error.error = Variant::CallError::CALL_OK;
			return "hello from script";
		}
		if (p_method == "bad_args") {
			r_error.error = Variant::CallError::CALL_INVALID_ARGUMENT;
			return Variant();
		}
		r_error.error = Variant::CallError::CALL_INVALID_METHOD;
		return Variant();
	}
	// Only notes that it was reached. Its place in the journal relative to "native touch" is what
	// the test compares.
	void call_multilevel(const StringName &p_method, const Variant **p_args, int p_argcount) override { note("script multilevel"); }
	void call_multilevel_reversed(const StringName &p_method, const Variant **p_args, int p_argcount) override { note("script multilevel reversed"); }
	void notification(int p_notification) override { note("script:" + std::to_string(p_notification)); }
	Ref<Script> get_script() const override { return script; }
	bool is_placeholder() const override { return placeholder; }
	ScriptLanguage *get_language() override { return nullptr; }
	RPCMode get_rpc_mode(const StringName &p_method) const override { return RPC_MODE_DISABLED; }
	RPCMode get_rset_mode(const StringName &p_variable) const override { return RPC_MODE_DISABLED; }
	~FakeInstance() override { destroyed++; }
};
int FakeInstance::destroyed = 0;

// A script whose switches decide what attaching it does. With instanceable off it is stored
// without an instance; with make_placeholders on, its instances are passed over for calls.
// instances_made shows whether an attachment was repeated or skipped.
class FakeScript : public Script {
	ZCLASS(FakeScript, Script);

public:
	bool instanceable = true;
	bool make_placeholders = false;
	int instances_made = 0;

	bool can_instance() const override { return instanceable; }
	Ref<Script> get_base_script() const override { return Ref<Script>(); }
	StringName get_instance_base_type() const override { return "Object"; }
	// The object that asked for the instance owns it from here on: it destroys the instance when
	// its script is replaced or when it is freed itself, and FakeInstance::destroyed counts both.
	ScriptInstance *instance_create(Object *p_this) override {
		instances_made++;
		FakeInstance *instance = memnew(FakeInstance);
		instance->owner = p_this;
		instance->script = Ref<Script>(this);
		// Fixed at creation, so turning make_placeholders on later leaves existing instances as
		// they were.
		instance->placeholder = make_placeholders;
		return instance;
	}
	bool instance_has(const Object *p_this) const override { return false; }
	bool has_source_code() const override { return false; }
	String get_source_code() const override { return String(); }
	void set_source_code(const String &p_code) override {}
	Error reload(bool p_keep_state) override { return OK; }
	bool has_method(const StringName &p_method) const override { return p_method == "script_hello"; }
	MethodInfo get_method_info(const StringName &p_method) const override { return MethodInfo(); }
	bool is_tool() const override { return false; }
	bool is_valid() const override { return true; }
	ScriptLanguage *get_language() const override { return nullptr; }
	// Makes script_signal a name that connect accepts while the script is attached.
	bool has_script_signal(const StringName &p_signal) const override { return p_signal == "script_signal"; }
	void get_script_signal_list(List<MethodInfo> *r_signals) const override { r_signals->push_back(MethodInfo("script_signal")); }
	bool get_property_default_value(const StringName &p_property, Variant &r_value) const override { return false; }
	void get_script_method_list(List<MethodInfo> *p_list) const override {}
	void get_script_property_list(List<PropertyInfo> *p_list) const override {}
};

// Counts "script_changed" emissions and other zero-argument signals.
class Recorder : public Object {
	ZCLASS(Recorder, Object);

public:
	int hits = 0;
	void hit() { hits++; }

protected:
	static void _bind_methods() { ClassDB::bind_method(D_METHOD("hit"), &Recorder::hit); }
};

// Refuses to die once.
class Stubborn : public Object {
	ZCLASS(Stubborn, Object);

public:
	bool refuse = true;

protected:
	void _notification(int p_what) {
		if (p_what == NOTIFICATION_PREDELETE && refuse) {
			// Cleared before the refusal, so the next memdelete goes through and the test can free
			// the object in the end.
			refuse = false;
			cancel_delete();
		}
	}
};

// Frees itself again while it is being freed, as a script's _notification may.
class SelfFreeing : public Object {
	ZCLASS(SelfFreeing, Object);

public:
	// Static because the object is gone by the time the test reads the count.
	static int predeletes;

protected:
	void _notification(int p_what) {
		if (p_what == NOTIFICATION_PREDELETE) {
			// Counted before the nested free. If that free were carried out, the notification
			// would arrive again and push the count above 1.
			predeletes++;
			Variant::CallError ce;
			call("free", nullptr, 0, ce);
		}
	}
};
int SelfFreeing::predeletes = 0;

// Clears the array its arguments came from, then reads the second argument.
class ArgReader : public Object {
	ZCLASS(ArgReader, Object);

public:
	Array source;
	// Bound as a vararg method, so it sees the raw argument pointers. After clear() they are
	// usable only if the caller copied the values out of source first.
	Variant clear_then_read(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
		r_error.error = Variant::CallError::CALL_OK;
		source.clear();
		return p_argcount > 1 ? *p_args[1] : Variant();
	}

protected:
	static void _bind_methods() {
		ClassDB::bind_vararg_method(METHOD_FLAGS_DEFAULT, "clear_then_read", &ArgReader::clear_then_read);
	}
};

class ObjectTest : public ::testing::Test {
protected:
	void SetUp() override {
		ClassDB::register_class<ObjBase>();
		ClassDB::register_class<ObjMiddle>();
		ClassDB::register_class<ObjLeaf>();
		ClassDB::register_class<FakeScript>();
		ClassDB::register_class<Recorder>();
		ClassDB::register_class<Stubborn>();
		ClassDB::register_class<SelfFreeing>();
		ClassDB::register_class<ArgReader>();
		// Only the journal is reset here. The static counters are reset by the tests that read
		// them.
		journal.clear();
	}
};

// The returned Ref owns the script, so no test calls memdelete on one.
Ref<FakeScript> make_script() {
	return Ref<FakeScript>(memnew(FakeScript));
}

// Keeps the list order and the heading entries, so one comparison covers both the content and the
// order of the list.
std::vector<std::string> property_names(const Object *p_object, bool p_reversed) {
	List<PropertyInfo> list;
	p_object->get_property_list(&list, p_reversed);
	std::vector<std::string> names;
	for (const PropertyInfo &pi : list) {
		names.push_back(pi.name.utf8().get_data());
	}
	return names;
}

} // namespace

TEST_F(ObjectTest, InstanceIdsIncreaseAndAreNeverReused) {
	// Other objects may already be alive, so the counts are compared with this starting value and
	// not with fixed numbers.
	int count_before = ObjectDB::get_object_count();
	Object *a = memnew(Object);
	ObjectID id_a = a->get_instance_id();
	EXPECT_GE(id_a, 2); // the counter starts at 1
	EXPECT_EQ(ObjectDB::get_instance(id_a), a);
	EXPECT_TRUE(ObjectDB::instance_validate(a));
	EXPECT_EQ(ObjectDB::get_object_count(), count_before + 1);
	memdelete(a);
	EXPECT_EQ(ObjectDB::get_instance(id_a), nullptr);
	// Id 0 stands for no object and must never resolve.
	EXPECT_EQ(ObjectDB::get_instance(0), nullptr);

	Object *b = memnew(Object);
	// Exactly the next number, although a has been freed: ids come from a counter, not from
	// released entries. This holds only while nothing else creates an object in between.
	EXPECT_EQ(b->get_instance_id(), id_a + 1);
	EXPECT_EQ(ObjectDB::get_object_count(), count_before + 1);

	// Static so that the lambda can use the list without capturing it, which keeps the lambda
	// convertible to a plain function pointer. A static outlives the test, hence the clear().
	static std::vector<Object *> seen;
	seen.clear();
	ObjectDB::debug_objects([](Object *p_obj) { seen.push_back(p_obj); });
	EXPECT_NE(std::find(seen.begin(), seen.end(), b), seen.end());
	memdelete(b);
}

// Enough objects to grow the registry's tables several times, freed in an
// order that makes later slots shift back into the holes.
TEST_F(ObjectTest, RegistryChurnKeepsEveryLiveObjectAndForgetsEveryDeadOne) {
	const int COUNT = 5000;
	std::vector<Object *> objects;
	std::vector<ObjectID> ids;
	for (int i = 0; i < COUNT; i++) {
		objects.push_back(memnew(Object));
		ids.push_back(objects.back()->get_instance_id());
	}
	std::vector<bool> alive(COUNT, true);
	for (int round = 0; round < 2; round++) {
		// Round 0 takes i = 0, 3, 6 and so on, round 1 takes 1, 4, 7 and so on, so about a third
		// of the objects survives both.
		for (int i = round; i < COUNT; i += 3) {
			// 7919 has no factor in common with 5000, so different values of i give different k.
			// For example, i = 3 gives 23757 % 5000 = 3757.
			int k = (i * 7919) % COUNT; // a fixed scramble of the creation order
			if (alive[k]) {
				memdelete(objects[k]);
				alive[k] = false;
			}
		}
		int wrong = 0;
		for (int i = 0; i < COUNT; i++) {
			Object *found = ObjectDB::get_instance(ids[i]);
			// A live object must be found both by id and by pointer. A dead one is checked by id
			// only, because a new object may be using its old address.
			if (alive[i] ? (found != objects[i] || !ObjectDB::instance_validate(objects[i])) : found != nullptr) {
				wrong++;
			}
		}
		EXPECT_EQ(wrong, 0) << "round " << round;
		// New objects take fresh ids, never a dead one.
		Object *fresh = memnew(Object);
		// ids.back() is the highest id of the batch, so being greater rules out every id in it,
		// dead or alive.
		EXPECT_GT(fresh->get_instance_id(), ids.back());
		memdelete(fresh);
	}
	for (int i = 0; i < COUNT; i++) {
		if (alive[i]) {
			memdelete(objects[i]);
		}
	}
	for (ObjectID id : ids) {
		ASSERT_EQ(ObjectDB::get_instance(id), nullptr);
	}
}

// Lookups take no lock: other threads validate while objects are made and freed
// around theirs, moving slots and growing tables under them.
TEST_F(ObjectTest, LookupsFromOtherThreadsSeeLiveObjectsDuringChurn) {
	// Kept and churned objects made alternately, so they share probe runs.
	std::vector<Object *> kept;
	std::vector<ObjectID> kept_ids;
	std::vector<Object *> churn;
	for (int i = 0; i < 600; i++) {
		churn.push_back(memnew(Object));
		kept.push_back(memnew(Object));
		kept_ids.push_back(kept.back()->get_instance_id());
	}
	// Freed before the readers start, so its id must resolve to null on every pass, however the
	// tables move.
	Object *dead = memnew(Object);
	ObjectID dead_id = dead->get_instance_id();
	memdelete(dead);

	// The readers only touch these atomics; the verdict is given on the main thread after the
	// join.
	std::atomic<bool> stop{ false };
	std::atomic<int> wrong{ 0 };
	std::atomic<int64_t> passes{ 0 };
	std::vector<std::thread> readers;
	for (int t = 0; t < 3; t++) {
		// The readers go through kept and kept_ids without a lock, so neither list may change
		// until they are joined. churn belongs to the main thread alone.
		readers.emplace_back([&]() {
			while (!stop.load()) {
				for (size_t i = 0; i < kept.size(); i++) {
					if (ObjectDB::get_instance(kept_ids[i]) != kept[i] || !ObjectDB::instance_validate(kept[i]) ||
							ObjectDB::get_instance(dead_id) != nullptr) {
						wrong++;
					}
				}
				passes++;
			}
		});
	}
	// Each round frees from the middle out, so removals shift the runs around kept
	// objects, and leaves more objects alive than the last, so the tables grow
	// while the readers are inside them.
	for (int round = 0; round < 40; round++) {
		// Half of the list goes before new objects are added. Starting from 600, round 0 drops to
		// 300 and ends at 600, round 1 ends at 640 and round 2 at 700.
		for (size_t n = churn.size() / 2; n > 0; n--) {
			// Worked out again after each erase, so the removals stay in the middle as the list
			// shrinks.
			size_t k = churn.size() / 2;
			memdelete(churn[k]);
			churn.erase(churn.begin() + k);
		}
		for (int i = 0; i < 300 + round * 40; i++) {
			churn.push_back(memnew(Object));
		}
	}
	// However fast this machine is, the readers overlapped the churn.
	while (passes.load() < 10) {
		std::this_thread::yield();
	}
	stop = true;
	// Must come before kept is freed: a reader still running would see those objects vanish and
	// count them as wrong.
	for (std::thread &t : readers) {
		t.join();
	}
	EXPECT_EQ(wrong.load(), 0);
	for (Object *o : churn) {
		memdelete(o);
	}
	for (Object *o : kept) {
		memdelete(o);
	}
}

TEST_F(ObjectTest, NotificationsRunInClassOrderThenScript) {
	Ref<FakeScript> script = make_script();
	ObjLeaf *leaf = memnew(ObjLeaf);
	// memnew sends notification 0 once the object is built, base class first. ObjMiddle has no
	// handler and adds no entry, nor does ObjBase appear twice.
	EXPECT_EQ(journal, (std::vector<std::string>{ "ObjBase:0", "ObjLeaf:0" }));

	leaf->set_script(script.get_ref_ptr());
	journal.clear();
	leaf->notification(42);
	// The flag turns around only the class order. The leaf now comes first, but the script still
	// hears the notification last.
	leaf->notification(43, true);
	EXPECT_EQ(journal, (std::vector<std::string>{ "ObjBase:42", "ObjLeaf:42", "script:42", "ObjLeaf:43", "ObjBase:43", "script:43" }));

	journal.clear();
	memdelete(leaf);
	// Deletion sends 1, which is NOTIFICATION_PREDELETE, in reversed class order, so the derived
	// level hears of it before its base.
	EXPECT_EQ(journal, (std::vector<std::string>{ "ObjLeaf:1", "ObjBase:1", "script:1" }));
}

TEST_F(ObjectTest, SetTriesEachFallbackInOrder) {
	Ref<FakeScript> script = make_script();
	ObjLeaf *obj = memnew(ObjLeaf);
	obj->set_script(script.get_ref_ptr());
	// The cast is valid because FakeScript::instance_create makes nothing but FakeInstance
	// objects.
	FakeInstance *instance = static_cast<FakeInstance *>(obj->get_script_instance());
	ASSERT_NE(instance, nullptr);

	bool valid = false;
	obj->set("script_var", 5, &valid); // the script instance first
	EXPECT_TRUE(valid);
	EXPECT_EQ(instance->script_var, 5);

	obj->set("level", 3, &valid); // then the registered property
	EXPECT_TRUE(valid);
	EXPECT_EQ(obj->level, 3);

	obj->set("base_dyn", 8, &valid); // then the class handlers
	EXPECT_TRUE(valid);
	EXPECT_EQ(obj->base_dyn, 8);

	obj->set("shared", "x", &valid); // base class handler first
	EXPECT_EQ(obj->shared, Variant("base:x"));
	EXPECT_EQ(obj->leaf_shared, Variant());

	obj->set("only_by_key", 1, &valid); // last, setvar of a class that overrides it
	EXPECT_TRUE(valid);
	EXPECT_EQ(obj->by_key["only_by_key"], Variant(1));

	Dictionary meta;
	meta["a"] = 1;
	// This reserved name replaces the metadata as a whole, so has_meta finds the key at once.
	obj->set("__meta__", meta, &valid);
	EXPECT_TRUE(valid);
	EXPECT_TRUE(obj->has_meta("a"));

	// Without a setvar override nothing takes an unknown name.
	ObjBase *plain = memnew(ObjBase);
	plain->set("only_by_key", 1, &valid);
	EXPECT_FALSE(valid);
	memdelete(plain);
	memdelete(obj);
}

TEST_F(ObjectTest, GetTriesEachFallbackInOrder) {
	Ref<FakeScript> script = make_script();
	ObjLeaf *obj = memnew(ObjLeaf);
	bool valid = false;

	// "script" reads the attachment, an empty one before any.
	Variant none = obj->get("script", &valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(none.get_validated_object(), nullptr);

	obj->set_script(script.get_ref_ptr());
	static_cast<FakeInstance *>(obj->get_script_instance())->script_var = 9;
	obj->level = 4;
	obj->base_dyn = 6;
	EXPECT_EQ(obj->get("script_var"), Variant(9));
	EXPECT_EQ(obj->get("level"), Variant(4));
	EXPECT_EQ(obj->get("base_dyn"), Variant(6));
	// A class constant can be read by name like a property.
	EXPECT_EQ(obj->get("NOTIFICATION_PREDELETE"), Variant(1));
	EXPECT_EQ(obj->get("script").get_validated_object(), script.ptr());

	// The metadata dictionary is the object's own: writes through it land.
	Dictionary meta = obj->get("__meta__", &valid);
	EXPECT_TRUE(valid);
	meta["k"] = "v";
	EXPECT_EQ(obj->get_meta("k"), Variant("v"));

	// ObjLeaf overrides setvar, which only helps writing, so reading an unknown name still fails.
	EXPECT_EQ(obj->get("nothing_here", &valid), Variant());
	EXPECT_FALSE(valid);
	memdelete(obj);
}

TEST_F(ObjectTest, DecodersCanRefuseTheScriptProperty) {
	Ref<FakeScript> script = make_script();
	ObjLeaf *obj = memnew(ObjLeaf);
	Recorder *recorder = memnew(Recorder);
	obj->connect("script_changed", recorder, "hit");

	// Starts as true, so the check below passes only if the refusal really clears it.
	bool valid = true;
	obj->set_skip_script("script", script, &valid);
	EXPECT_FALSE(valid);
	EXPECT_TRUE(obj->get_script().is_null());
	EXPECT_EQ(recorder->hits, 0);

	Vector<StringName> path;
	path.push_back("script");
	path.push_back("source_code");
	// Refusing the plain name is not enough. A path through script would reach the source text of
	// the attached script, so the indexed form must refuse it as well.
	obj->set_indexed_skip_script(path, "evil", &valid);
	EXPECT_FALSE(valid);

	obj->set_skip_script("level", 2, &valid); // everything else goes through
	EXPECT_TRUE(valid);
	EXPECT_EQ(obj->level, 2);

	obj->set("script", script, &valid);
	EXPECT_TRUE(valid);
	// A count of 1 also shows that the refused attempt above made no instance.
	EXPECT_EQ(script->instances_made, 1);
	EXPECT_EQ(recorder->hits, 1);
	memdelete(obj);
	memdelete(recorder);
}

TEST_F(ObjectTest, PropertyListOrder) {
	Ref<FakeScript> script = make_script();
	ObjLeaf *obj = memnew(ObjLeaf);
	// Each class opens with a heading entry of its own name, even without properties, as ObjMiddle
	// shows. Registered properties come before those from _get_property_list, and script closes
	// the list.
	EXPECT_EQ(property_names(obj, false),
			(std::vector<std::string>{ "Object", "ObjBase", "level", "child", "base_dyn", "ObjMiddle", "ObjLeaf", "script" }));

	obj->set_script(script.get_ref_ptr());
	// The listing above, made before any metadata was set, has no __meta__ entry; this gives the
	// next one something to show.
	obj->set_meta("m", 1);
	EXPECT_EQ(property_names(obj, false),
			(std::vector<std::string>{ "Object", "ObjBase", "level", "child", "base_dyn", "ObjMiddle", "ObjLeaf", "script", "__meta__",
					"Script Variables", "script_var" }));
	// Reversing changes the order of the class groups, not the order inside them: ObjBase still
	// gives level, child, base_dyn. The script variables move to the front, while script and
	// __meta__ stay at the end.
	EXPECT_EQ(property_names(obj, true),
			(std::vector<std::string>{ "Script Variables", "script_var", "ObjLeaf", "ObjMiddle", "ObjBase", "level", "child", "base_dyn",
					"Object", "script", "__meta__" }));

	List<PropertyInfo> list;
	obj->get_property_list(&list);
	// Counted from 0 in the forward list above, entry 7 is script and entry 8 is __meta__.
	const PropertyInfo &script_entry = list[7];
	EXPECT_EQ(script_entry.type, Variant::OBJECT);
	EXPECT_EQ(script_entry.hint, PROPERTY_HINT_RESOURCE_TYPE);
	EXPECT_EQ(script_entry.hint_string, "Script");
	EXPECT_EQ(list[8].type, Variant::DICTIONARY);
	EXPECT_EQ(list[8].usage, 0x100005u);

	// A script has no "script" of its own.
	std::vector<std::string> script_props = property_names(script.ptr(), false);
	EXPECT_EQ(std::find(script_props.begin(), script_props.end(), "script"), script_props.end());
	EXPECT_NE(std::find(script_props.begin(), script_props.end(), "source_code"), script_props.end());

	// The script form: dictionaries with their keys in a fixed order.
	Array as_values = obj->call("get_property_list");
	Dictionary first = as_values[0];
	const char *keys[] = { "name", "class_name", "type", "hint", "hint_string", "usage" };
	ASSERT_EQ(first.size(), 6);
	for (int i = 0; i < 6; i++) {
		EXPECT_EQ(String(first.get_key_at_index(i)), keys[i]);
	}
	memdelete(obj);
}

TEST_F(ObjectTest, Metadata) {
	Object *obj = memnew(Object);
	EXPECT_FALSE(obj->has_meta("a"));
	// b goes in before a, so that insertion order differs from alphabetical order and a sorted
	// list would fail the check below.
	obj->set_meta("b", 2);
	obj->set_meta("a", 1);
	EXPECT_EQ(obj->get_meta("a"), Variant(1));
	List<String> keys;
	obj->get_meta_list(&keys);
	ASSERT_EQ(keys.size(), 2);
	EXPECT_EQ(keys.front()->get(), "b"); // insertion order

	PoolStringArray script_keys = obj->call("get_meta_list");
	EXPECT_EQ(script_keys.size(), 2);

	obj->set_meta("b", Variant()); // NIL erases
	EXPECT_FALSE(obj->has_meta("b"));

	ErrorCapture errors;
	EXPECT_EQ(obj->get_meta("missing"), Variant());
	ASSERT_EQ(errors.count(), 1u);
	EXPECT_EQ(errors.message(), "Condition ' !metadata.has(p_name) ' is true. returned: Variant()");

	// An object that never had metadata must report a missing key just as one with other entries
	// does.
	Object *bare = memnew(Object);
	EXPECT_EQ(bare->get_meta("missing"), Variant());
	EXPECT_EQ(errors.count(), 2u);
	memdelete(bare);
	memdelete(obj);
}

TEST_F(ObjectTest, ScriptAttachmentMakesAndDropsInstances) {
	Ref<FakeScript> script = make_script();
	// Two scripts are needed to tell a real change from setting the same one again. This one can
	// be attached but makes no instance.
	Ref<FakeScript> dormant = make_script();
	dormant->instanceable = false;
	Object *obj = memnew(Object);
	Recorder *recorder = memnew(Recorder);
	obj->connect("script_changed", recorder, "hit");
	FakeInstance::destroyed = 0;

	obj->set("script", script);
	EXPECT_EQ(script->instances_made, 1);
	EXPECT_NE(obj->get_script_instance(), nullptr);
	EXPECT_EQ(recorder->hits, 1);

	obj->set("script", script); // unchanged: nothing happens
	EXPECT_EQ(script->instances_made, 1);
	EXPECT_EQ(recorder->hits, 1);

	obj->set("script", dormant); // stored, but no instance
	EXPECT_EQ(FakeInstance::destroyed, 1);
	EXPECT_EQ(obj->get_script_instance(), nullptr);
	// The script is stored although it made no instance, so get_script and get_script_instance can
	// disagree.
	EXPECT_EQ(obj->get_script().get_reference(), dormant.ptr());
	EXPECT_EQ(recorder->hits, 2);

	obj->set("script", Variant()); // detaches
	EXPECT_TRUE(obj->get_script().is_null());
	EXPECT_EQ(recorder->hits, 3);

	// Signals of the script count as the object's own while it is attached.
	EXPECT_EQ(obj->connect("script_signal", recorder, "hit"), ERR_INVALID_PARAMETER);
	obj->set_script(script.get_ref_ptr());
	EXPECT_EQ(obj->connect("script_signal", recorder, "hit"), OK);
	EXPECT_EQ(obj->emit_signal("script_signal"), OK);
	// Three hits come from attaching, swapping and detaching, the fourth from set_script, which
	// emits script_changed as well, and the fifth from script_signal itself.
	EXPECT_EQ(recorder->hits, 5);

	memdelete(obj);
	// The first instance went when dormant replaced its script; the second goes with the object.
	EXPECT_EQ(FakeInstance::destroyed, 2);
	memdelete(recorder);
}

TEST_F(ObjectTest, CallsReachTheScriptFirst) {
	Ref<FakeScript> script = make_script();
	ObjBase *obj = memnew(ObjBase);
	obj->set_script(script.get_ref_ptr());
	Variant::CallError ce;

	EXPECT_EQ(obj->call("script_hello", nullptr, 0, ce), Variant("hello from script"));
	EXPECT_EQ(ce.error, Variant::CallError::CALL_OK);

	// A script's argument error is final, even with a native method of that name.
	obj->call("bad_args", nullptr, 0, ce);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_INVALID_ARGUMENT);

	// The script does not know it: the native method answers.
	journal.clear();
	EXPECT_EQ(obj->call("twice", 21), Variant(42));
	// One entry shows that the native method ran exactly once, after the script had declined the
	// call.
	EXPECT_EQ(journal, std::vector<std::string>{ "native twice" });
	EXPECT_TRUE(obj->has_method("script_hello"));
	EXPECT_TRUE(obj->has_method("twice"));
	EXPECT_TRUE(obj->has_method("free"));
	EXPECT_FALSE(obj->has_method("nope"));

	List<MethodInfo> methods;
	obj->get_method_list(&methods);
	EXPECT_EQ(methods.back()->get().name, "script_hello"); // the script's come last

	// Multilevel: the script levels then the native method, or the reverse.
	journal.clear();
	obj->call_multilevel("touch");
	obj->call_multilevel_reversed("touch", nullptr, 0);
	// The two native entries stand side by side because the forward run ends with the native
	// method and the reversed run begins with it.
	EXPECT_EQ(journal, (std::vector<std::string>{ "script multilevel", "native touch", "native touch", "script multilevel reversed" }));

	// A placeholder instance answers no calls.
	script->make_placeholders = true;
	ObjBase *other = memnew(ObjBase);
	other->set_script(script.get_ref_ptr());
	other->call("script_hello", nullptr, 0, ce);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_INVALID_METHOD);
	// The placeholder is only passed over, so native methods keep working on the object.
	EXPECT_EQ(other->call("twice", 2), Variant(4));
	memdelete(other);
	memdelete(obj);
}

TEST_F(ObjectTest, FreeThroughCall) {
	Object *obj = memnew(ObjBase);
	ObjectID id = obj->get_instance_id();
	Variant::CallError ce;
	// obj dangles after this call, so only the id saved above may be used to ask about it.
	EXPECT_EQ(obj->call("free", nullptr, 0, ce), Variant());
	EXPECT_EQ(ce.error, Variant::CallError::CALL_OK);
	EXPECT_EQ(ObjectDB::get_instance(id), nullptr);

	// A counted object belongs to its references.
	Ref<Reference> ref = memnew(Reference);
	ErrorCapture errors;
	// Destroying the object here would leave ref pointing at freed memory, so the call is refused
	// and the count stays at 1.
	ref->call("free", nullptr, 0, ce);
	ASSERT_EQ(errors.count(), 1u);
	EXPECT_EQ(errors.message(), "Can't 'free' a reference.");
	EXPECT_NE(ObjectDB::get_instance(ref->get_instance_id()), nullptr);
	EXPECT_EQ(ref->reference_get_count(), 1);
}

TEST_F(ObjectTest, CancelDeleteKeepsTheObject) {
	Stubborn *obj = memnew(Stubborn);
	ObjectID id = obj->get_instance_id();
	// Stubborn cancels this from its PREDELETE handler, so the memory is kept and obj remains
	// usable. Without that, the second memdelete would free it twice.
	memdelete(obj);
	EXPECT_EQ(ObjectDB::get_instance(id), obj); // survived
	memdelete(obj);
	EXPECT_EQ(ObjectDB::get_instance(id), nullptr);
}

TEST_F(ObjectTest, FreeFromItsOwnPredeleteIsDropped) {
	SelfFreeing *obj = memnew(SelfFreeing);
	ObjectID id = obj->get_instance_id();
	SelfFreeing::predeletes = 0;
	memdelete(obj); // once, under ASan: no second destruction, no endless recursion
	EXPECT_EQ(SelfFreeing::predeletes, 1);
	EXPECT_EQ(ObjectDB::get_instance(id), nullptr);
}

TEST_F(ObjectTest, CallvCopiesItsArguments) {
	ArgReader *reader = memnew(ArgReader);
	reader->source.push_back("first");
	reader->source.push_back("second");
	// The method clears the very array the arguments came from before reading them.
	EXPECT_EQ(reader->callv("clear_then_read", reader->source), Variant("second"));
	// Confirms that the method emptied the very array that was passed; otherwise the check above
	// would prove nothing about copying.
	EXPECT_TRUE(reader->source.empty());
	memdelete(reader);
}

TEST_F(ObjectTest, StaleObjectsAreSeenAsNull) {
	Object *source = memnew(Object);
	Recorder *gone = memnew(Recorder);
	// Made while the object is alive. A value does not keep a plain Object alive, so this one
	// outlasts its target.
	Variant stale = gone;
	ObjectID gone_id = gone->get_instance_id();
	// Gives source a real signal, so that the connect below can be refused only because of its
	// target.
	source->add_user_signal(MethodInfo("ping"));
	memdelete(gone);

	// Through the script form, the dead target arrives as null and is refused.
	{
		ErrorCapture errors;
		Variant::CallError ce;
		Variant signal_name = "ping";
		Variant method = "hit";
		const Variant *args[3] = { &signal_name, &stale, &method };
		Variant result = source->call("connect", args, 3, ce);
		// The refusal is connect's own return value, which travels back through the Variant as an
		// int.
		EXPECT_EQ(int(result), int(ERR_INVALID_PARAMETER));
		ASSERT_EQ(errors.count(), 1u);
		EXPECT_EQ(errors.message(), "Parameter ' p_to_object ' is null.");
	}

	// A connection description naming a dead object reads it as null.
	Dictionary d;
	d["source"] = source;
	d["target"] = stale;
	d["signal"] = "ping";
	Object::Connection c(d);
	EXPECT_EQ(c.source, source);
	EXPECT_EQ(c.target, nullptr);

	// A property path through a dead object fails instead of reaching it.
	ObjBase *holder = memnew(ObjBase);
	ObjBase *child = memnew(ObjBase);
	holder->child = child;
	// holder->child now dangles and get_child still hands it out, so the path lookup has to
	// validate the object before it takes the next step.
	memdelete(child);
	Vector<StringName> path;
	path.push_back("child");
	path.push_back("level");
	bool valid = true;
	EXPECT_EQ(holder->get_indexed(path, &valid), Variant());
	EXPECT_FALSE(valid);
	// Writing has to read child first to reach level, so it must stop at the dead object just as
	// reading does.
	holder->set_indexed(path, 3, &valid);
	EXPECT_FALSE(valid);

	EXPECT_EQ(ObjectDB::get_instance(gone_id), nullptr);
	EXPECT_TRUE(stale.is_invalid_object());
	memdelete(holder);
	memdelete(source);
}

TEST_F(ObjectTest, IndexedAccessThroughObjects) {
	ObjBase *outer = memnew(ObjBase);
	ObjBase *inner = memnew(ObjBase);
	outer->child = inner;
	inner->level = 5;
	bool valid = false;

	Vector<StringName> path;
	path.push_back("child");
	path.push_back("level");
	EXPECT_EQ(outer->get_indexed(path, &valid), Variant(5));
	EXPECT_TRUE(valid);
	outer->set_indexed(path, 9, &valid);
	EXPECT_TRUE(valid);
	EXPECT_EQ(inner->level, 9);
	EXPECT_EQ(outer->child, inner); // written back unchanged

	Vector<StringName> bad_tail = path;
	// Changes the copy only, so path stays valid. The first step still resolves, and the unknown
	// last name alone must make the whole access invalid.
	bad_tail.write(1) = "nonexistent";
	outer->get_indexed(bad_tail, &valid);
	EXPECT_FALSE(valid);
	outer->set_indexed(bad_tail, 1, &valid);
	EXPECT_FALSE(valid);

	Vector<StringName> empty;
	// An empty path names no property, so it is invalid and does not stand for the object itself.
	outer->get_indexed(empty, &valid);
	EXPECT_FALSE(valid);
	Vector<StringName> missing;
	missing.push_back("nonexistent");
	EXPECT_EQ(outer->get_indexed(missing, &valid), Variant());
	EXPECT_FALSE(valid);

	// The script form takes a property path.
	outer->call("set_indexed", NodePath(":child:level"), 11);
	EXPECT_EQ(inner->level, 11);
	EXPECT_EQ(outer->call("get_indexed", NodePath(":child:level")), Variant(11));

	memdelete(inner);
	memdelete(outer);
}

TEST_F(ObjectTest, LeakReportListsLiveObjects) {
	ObjBase *leaked = memnew(ObjBase);
	// Verbose output is switched on for the listing of single objects and put back afterwards, so
	// later tests keep the setting they had.
	bool verbose = OS::get_singleton()->is_stdout_verbose();
	OS::get_singleton()->set_stdout_verbose(true);
	{
		ErrorCapture errors;
		PrintCapture printed;
		// Called while leaked is still alive, so the report must include it. The object is only
		// listed, not freed, as the lookup after the report shows.
		ObjectDB::cleanup();
		EXPECT_TRUE(errors.has("ObjectDB Instances still exist!"));
		EXPECT_EQ(errors.reports[0].type, ERR_HANDLER_WARNING);
		EXPECT_TRUE(printed.has("Leaked instance: ObjBase:" + std::to_string(leaked->get_instance_id())));
	}
	OS::get_singleton()->set_stdout_verbose(verbose);
	// The registry keeps working after the report.
	EXPECT_EQ(ObjectDB::get_instance(leaked->get_instance_id()), leaked);
	memdelete(leaked);
}

// Scripts and the other languages bind to these names, argument names and defaults.
TEST_F(ObjectTest, ObjectsOwnInterface) {
	// Defaults belong to the last parameters: connect has five arguments and two defaults, so
	// binds is an empty array and flags is 0. Methods that take extra values, such as call and
	// emit_signal, list only their fixed leading arguments.
	struct Case {
		const char *method;
		std::vector<std::string> args;
		std::vector<Variant> defaults;
	};
	const Case cases[] = {
		{ "notification", { "what", "reversed" }, { false } },
		{ "add_user_signal", { "signal", "arguments" }, { Array() } },
		{ "emit_signal", { "signal" }, {} },
		{ "call", { "method" }, {} },
		{ "call_deferred", { "method" }, {} },
		{ "set_deferred", { "property", "value" }, {} },
		{ "callv", { "method", "arguments" }, {} },
		{ "get_signal_connection_list", { "signal" }, {} },
		{ "connect", { "signal", "target", "method", "binds", "flags" }, { Array(), 0 } },
		{ "disconnect", { "signal", "target", "method" }, {} },
		{ "is_connected", { "signal", "target", "method" }, {} },
	};
	List<MethodInfo> methods;
	ClassDB::get_method_list("Object", &methods, true);
	for (const Case &c : cases) {
		const MethodInfo *found = nullptr;
		for (const MethodInfo &mi : methods) {
			if (mi.name == c.method) {
				// Points into methods, so that list must stay unchanged while found is in use.
				found = &mi;
			}
		}
		// An ASSERT, because found is dereferenced right below.
		ASSERT_NE(found, nullptr) << c.method;
		std::vector<std::string> args;
		for (const PropertyInfo &arg : found->arguments) {
			args.push_back(arg.name.utf8().get_data());
		}
		EXPECT_EQ(args, c.args) << c.method;
		// The sizes must match before the loop, which uses the same index for both lists.
		ASSERT_EQ(found->default_arguments.size(), int(c.defaults.size())) << c.method;
		for (int i = 0; i < found->default_arguments.size(); i++) {
			EXPECT_EQ(found->default_arguments[i], c.defaults[i]) << c.method;
		}
	}
}
