// ZVScriptInstance: a script attached to an engine object. It answers the
// engine's property, method and notification requests by running the script's
// functions. The virtual machine reads its member slots, owner and script
// directly; they are plain fields with accessors below.
//
// The member slots live in a block of their own, counted by the instance and
// by every function running on it, so that a function whose owner is freed
// (or whose script is replaced or reloaded) while it runs keeps valid slots,
// and its script, until it returns:
//
//   ZVScriptMemberBlock            slots (count Variants, indexed by the
//  +------+-------+--------+      member index table of the script)
//  | refs | count | script |------> [0] [1] ... [count - 1]
//  +------+-------+--------+
#pragma once

#include "core/script_language.h"

#include <atomic>

class ZVScript;
class ZVScriptInstance;

// Threads started on an object run its functions while others do, so the count
// is atomic; the slots themselves are the scripts' to guard.
struct ZVScriptMemberBlock {
	std::atomic<uint32_t> refs{ 1 };
	int count = 0;
	Ref<ZVScript> script; // keeps the running code alive with the slots
	// The instance while it lives; null once it is gone (freed, or its script replaced).
	ZVScriptInstance *instance = nullptr;

	Variant *slots() { return reinterpret_cast<Variant *>(this + 1); }
	const Variant *slots() const { return reinterpret_cast<const Variant *>(this + 1); }

	// Every slot nil.
	static ZVScriptMemberBlock *create(const Ref<ZVScript> &p_script, int p_count);
	void reference() { refs.fetch_add(1, std::memory_order_relaxed); }
	void unreference() {
		if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
			destroy();
		}
	}

private:
	void destroy();
};
static_assert(sizeof(ZVScriptMemberBlock) % alignof(Variant) == 0, "the slots follow the header");

class ZVScriptInstance : public ScriptInstance {
	friend class ZVScript;

	Object *owner = nullptr;
	ObjectID owner_id = 0;
	Ref<ZVScript> script;
	ZVScriptMemberBlock *members = nullptr; // never null
	bool base_ref = false; // the owner is a Reference
	// Unique for the process: a state that yielded tells its instance from a
	// later one at the same address.
	uint64_t serial = 0;

	// After a call that may have freed the owner or replaced its script: is
	// this instance (known by its serial) still the owner's?
	static bool _still_attached(Object *p_owner, ObjectID p_owner_id, const ZVScriptInstance *p_instance, uint64_t p_serial);
	// Runs p_method on every level of the chain that has it, in the order given.
	void _call_levels(const StringName &p_method, const Variant **p_args, int p_argcount, bool p_reversed);
	// New slots for the script's current member table; values of members that
	// kept their name (and still fit their type) move over.
	void _rebuild_members(const HashMap<StringName, int> &p_old_indices);

public:
	// The virtual table pointer every ZVScriptInstance starts with, so that the
	// machine tells its instances from others without a virtual call.
	static std::atomic<const void *> vtable_tag;

	Object *get_owner() override { return owner; }
	ObjectID get_owner_id() const { return owner_id; }
	ZVScript *get_zv_script() const { return script.ptr(); }
	ZVScriptMemberBlock *get_member_block() const { return members; }
	Variant *get_members() const { return members->slots(); }
	int get_member_count() const { return members->count; }
	bool is_owner_reference() const { return base_ref; }
	uint64_t get_serial() const { return serial; }

	// Members first (a setter runs even for a value of another type; a plain
	// member takes only a value of its type), then every level's _set.
	bool set(const StringName &p_name, const Variant &p_value) override;
	// Members (through their getters), constants, then each level's _get.
	bool get(const StringName &p_name, Variant &r_ret) const override;
	// The most basic level's members first, then each derived level's, then
	// what the _get_property_list functions add, most derived first.
	void get_property_list(List<PropertyInfo> *p_properties) const override;
	Variant::Type get_property_type(const StringName &p_name, bool *r_is_valid = nullptr) const override;

	void get_method_list(List<MethodInfo> *p_list) const override;
	bool has_method(const StringName &p_method) const override;
	using ScriptInstance::call;
	// The most derived level that has the function runs it.
	Variant call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) override;
	using ScriptInstance::call_multilevel;
	// Every level that has the function, most derived first; results dropped.
	void call_multilevel(const StringName &p_method, const Variant **p_args, int p_argcount) override;
	// Every level that has the function, most basic first.
	void call_multilevel_reversed(const StringName &p_method, const Variant **p_args, int p_argcount) override;
	// _notification(what) on every level that has it, most derived first.
	void notification(int p_notification) override;

	Ref<Script> get_script() const override;
	// The mode of the first level whose function (member) of that name has one.
	RPCMode get_rpc_mode(const StringName &p_method) const override;
	RPCMode get_rset_mode(const StringName &p_variable) const override;
	ScriptLanguage *get_language() override;

	// Not attached yet: ZVScript::_create_instance attaches and records it.
	ZVScriptInstance(const Ref<ZVScript> &p_script, Object *p_owner, int p_member_count);
	// Leaves the script's instance set.
	~ZVScriptInstance() override;
	ZVScriptInstance(const ZVScriptInstance &) = delete;
	ZVScriptInstance &operator=(const ZVScriptInstance &) = delete;
};
