// Reference counting and weak references: every handle holds one count, the
// last release frees exactly once, a count of zero is never revived, and a
// script instance or language binding may veto the deletion.
#include "core/reference.h"

#include "core/class_db.h"
#include "core/script_language.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

namespace {

class RefCounted : public Reference {
	ZCLASS(RefCounted, Reference);

public:
	static int destroyed;
	// Seen from the destructor: what a late reference attempt would get.
	static bool revived_in_destructor;
	static Variant weak_in_destructor;
	Ref<WeakRef> self_weak;

	~RefCounted() override {
		destroyed++;
		revived_in_destructor = reference();
		if (self_weak.is_valid()) {
			weak_in_destructor = self_weak->get_ref();
		}
	}
};
int RefCounted::destroyed = 0;
bool RefCounted::revived_in_destructor = false;
Variant RefCounted::weak_in_destructor;

class RefDerived : public RefCounted {
	ZCLASS(RefDerived, RefCounted);
};

// Tracks the count events of an object and can keep it alive.
class VetoInstance : public ScriptInstance {
public:
	int incremented = 0;
	int decremented = 0;
	bool allow_death = true;

	bool set(const StringName &p_name, const Variant &p_value) override { return false; }
	bool get(const StringName &p_name, Variant &r_ret) const override { return false; }
	void get_property_list(List<PropertyInfo> *p_properties) const override {}
	Variant::Type get_property_type(const StringName &p_name, bool *r_is_valid) const override { return Variant::NIL; }
	void get_method_list(List<MethodInfo> *p_list) const override {}
	bool has_method(const StringName &p_method) const override { return false; }
	using ScriptInstance::call;
	Variant call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) override {
		r_error.error = Variant::CallError::CALL_INVALID_METHOD;
		return Variant();
	}
	void notification(int p_notification) override {}
	void refcount_incremented() override { incremented++; }
	bool refcount_decremented() override {
		decremented++;
		return allow_death;
	}
	Ref<Script> get_script() const override { return Ref<Script>(); }
	ScriptLanguage *get_language() override { return nullptr; }
	RPCMode get_rpc_mode(const StringName &p_method) const override { return RPC_MODE_DISABLED; }
	RPCMode get_rset_mode(const StringName &p_variable) const override { return RPC_MODE_DISABLED; }
};

class ReferenceTest : public ::testing::Test {
protected:
	void SetUp() override {
		ClassDB::register_class<RefCounted>();
		ClassDB::register_class<RefDerived>();
		RefCounted::destroyed = 0;
		RefCounted::revived_in_destructor = false;
		RefCounted::weak_in_destructor = Variant();
	}
};

} // namespace

TEST_F(ReferenceTest, HandlesShareOneCountEachAndFreeOnce) {
	{
		RefCounted *raw = memnew(RefCounted);
		EXPECT_EQ(raw->reference_get_count(), 1);
		EXPECT_FALSE(raw->is_referenced());
		Ref<RefCounted> a = raw; // adopts the initial count
		EXPECT_EQ(raw->reference_get_count(), 1);
		EXPECT_TRUE(raw->is_referenced());
		Ref<RefCounted> b = a;
		Ref<Reference> base = a; // upcast
		RefPtr erased = a.get_ref_ptr();
		Variant value = a;
		EXPECT_EQ(raw->reference_get_count(), 5);

		Ref<RefDerived> wrong = a; // not a RefDerived: stays null, takes nothing
		EXPECT_TRUE(wrong.is_null());
		EXPECT_EQ(raw->reference_get_count(), 5);

		Ref<RefCounted> from_value = value;
		Ref<RefCounted> from_erased = erased;
		EXPECT_EQ(from_value.ptr(), raw);
		EXPECT_EQ(from_erased.ptr(), raw);
		EXPECT_EQ(raw->reference_get_count(), 7);

		Ref<RefCounted> &alias = b;
		b = alias; // self-assignment keeps the count
		EXPECT_EQ(raw->reference_get_count(), 7);
		a.unref();
		b.unref();
		base.unref();
		erased.unref();
		value = Variant();
		from_value.unref();
		EXPECT_EQ(RefCounted::destroyed, 0);
		EXPECT_EQ(raw->reference_get_count(), 1);
	}
	EXPECT_EQ(RefCounted::destroyed, 1);

	Ref<RefDerived> derived;
	derived.instance();
	Ref<RefCounted> as_base = derived; // a RefDerived is a RefCounted
	EXPECT_EQ(as_base.ptr(), derived.ptr());
	derived.unref();
	as_base.unref();
	EXPECT_EQ(RefCounted::destroyed, 2);
}

TEST_F(ReferenceTest, ADyingObjectIsNeverRevived) {
	Ref<RefCounted> r = memnew(RefCounted);
	Ref<WeakRef> weak = memnew(WeakRef);
	weak->set_ref(r);
	r->self_weak = weak;
	r.unref();
	EXPECT_EQ(RefCounted::destroyed, 1);
	EXPECT_FALSE(RefCounted::revived_in_destructor);
	// Still registered while its destructor runs, but no count can be had.
	EXPECT_EQ(RefCounted::weak_in_destructor.get_type(), Variant::OBJECT);
	EXPECT_EQ(RefCounted::weak_in_destructor.get_validated_object(), nullptr);
	EXPECT_EQ(weak->get_ref(), Variant());
}

TEST_F(ReferenceTest, WeakRefAnswersByKind) {
	Ref<WeakRef> weak = Object::cast_to<WeakRef>(ClassDB::instance("WeakRef"));
	ASSERT_TRUE(weak.is_valid());
	EXPECT_EQ(weak->get_ref(), Variant()); // names nothing yet

	Ref<RefCounted> r = memnew(RefCounted);
	weak->set_ref(r);
	{
		Variant got = weak->call("get_ref");
		EXPECT_TRUE(got.is_ref()); // a counted value
		EXPECT_EQ(r->reference_get_count(), 2);
	}
	EXPECT_EQ(r->reference_get_count(), 1); // the weak reference holds none
	r.unref();
	EXPECT_EQ(weak->get_ref(), Variant());

	Object *plain = memnew(Object);
	weak->set_obj(plain);
	Variant got = weak->get_ref();
	EXPECT_FALSE(got.is_ref());
	EXPECT_EQ(got.get_validated_object(), plain);
	memdelete(plain);
	EXPECT_EQ(weak->get_ref(), Variant());
}

TEST_F(ReferenceTest, ScriptInstanceSeesLowCountsAndMayKeepTheObject) {
	RefCounted *raw = memnew(RefCounted);
	VetoInstance *instance = memnew(VetoInstance);
	raw->set_script_instance(instance);
	{
		Ref<RefCounted> a = raw; // 1 -> 2 -> 1: one increment, one decrement
		EXPECT_EQ(instance->incremented, 1);
		EXPECT_EQ(instance->decremented, 1);
		Ref<RefCounted> b = a; // 2
		Ref<RefCounted> c = a; // 3: above the range anyone is told about
		EXPECT_EQ(instance->incremented, 2);
		c.unref(); // 2
		EXPECT_EQ(instance->decremented, 1);
		b.unref(); // 1
		EXPECT_EQ(instance->decremented, 2);
		instance->allow_death = false;
	}
	// The last release reached zero, but the script kept the object.
	EXPECT_EQ(RefCounted::destroyed, 0);
	EXPECT_EQ(raw->reference_get_count(), 0);
	memdelete(raw);
	EXPECT_EQ(RefCounted::destroyed, 1);
}

TEST_F(ReferenceTest, ScriptsReleaseOnlyTheCountsTheyTook) {
	Ref<RefCounted> r = memnew(RefCounted);
	Variant held = r; // another holder
	EXPECT_EQ(r->reference_get_count(), 2);

	// Nothing taken by a script: nothing to release, whatever it asks.
	EXPECT_EQ(r->call("unreference"), Variant(false));
	EXPECT_EQ(r->call("unreference"), Variant(false));
	EXPECT_EQ(r->reference_get_count(), 2);

	EXPECT_EQ(r->call("reference"), Variant(true));
	EXPECT_EQ(r->call("init_ref"), Variant(true));
	EXPECT_EQ(r->reference_get_count(), 4);
	EXPECT_EQ(r->call("unreference"), Variant(false));
	EXPECT_EQ(r->call("unreference"), Variant(false));
	EXPECT_EQ(r->call("unreference"), Variant(false));
	EXPECT_EQ(r->reference_get_count(), 2);

	// A script's count that outlives every handle: its release frees the object.
	ObjectID id = r->get_instance_id();
	r->call("reference");
	held = Variant();
	RefCounted *raw = r.ptr();
	r.unref();
	EXPECT_EQ(RefCounted::destroyed, 0);
	EXPECT_EQ(raw->call("unreference"), Variant(true));
	EXPECT_EQ(RefCounted::destroyed, 1);
	EXPECT_EQ(ObjectDB::get_instance(id), nullptr);
}
