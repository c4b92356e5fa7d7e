// ZVScriptInstance: a script attached to an engine object. The virtual machine
// reads its member slots, owner and script directly. The member slots live in
// a block of their own, counted by the instance and by every function running
// on it, so that a function whose owner is freed (or whose script is replaced)
// while it runs keeps valid slots, and its script, until it returns.
#pragma once

#include "core/script_language.h"

#include <atomic>

class ZVScript;
class ZVScriptInstance;

// One thread only, like the instance it belongs to: the count is plain.
struct ZVScriptMemberBlock {
	uint32_t refs = 1;
	int count = 0;
	Ref<ZVScript> script; // keeps the running code alive with the slots
	// The instance while it lives; null once it is gone (freed, or its script replaced).
	ZVScriptInstance *instance = nullptr;

	Variant *slots() { return reinterpret_cast<Variant *>(this + 1); }

	static ZVScriptMemberBlock *create(const Ref<ZVScript> &p_script, int p_count);
	void reference() { refs++; }
	void unreference() {
		if (--refs == 0) {
			destroy();
		}
	}

private:
	void destroy();
};

class ZVScriptInstance : public ScriptInstance {
	friend class ZVScript;

	Object *owner = nullptr;
	Ref<ZVScript> script;
	ZVScriptMemberBlock *members = nullptr;
	bool base_ref = false; // the owner is a Reference
	// Unique for the process: a state that yielded tells its instance from a
	// later one at the same address.
	uint64_t serial = 0;

public:
	// The virtual table pointer every ZVScriptInstance starts with, so that the
	// machine tells its instances from others without a virtual call.
	static std::atomic<const void *> vtable_tag;

	Object *get_owner() override { return owner; }
	ZVScript *get_zv_script() const { return script.ptr(); }
	ZVScriptMemberBlock *get_member_block() const { return members; }
	Variant *get_members() const { return members->slots(); }
	int get_member_count() const { return members->count; }
	bool is_owner_reference() const { return base_ref; }
	uint64_t get_serial() const { return serial; }

	bool set(const StringName &p_name, const Variant &p_value) override;
	bool get(const StringName &p_name, Variant &r_ret) const override;
	void get_property_list(List<PropertyInfo> *p_properties) const override;
	Variant::Type get_property_type(const StringName &p_name, bool *r_is_valid = nullptr) const override;

	void get_method_list(List<MethodInfo> *p_list) const override;
	bool has_method(const StringName &p_method) const override;
	using ScriptInstance::call;
	Variant call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) override;
	using ScriptInstance::call_multilevel;
	void call_multilevel(const StringName &p_method, const Variant **p_args, int p_argcount) override;
	void call_multilevel_reversed(const StringName &p_method, const Variant **p_args, int p_argcount) override;
	void notification(int p_notification) override;

	Ref<Script> get_script() const override;
	RPCMode get_rpc_mode(const StringName &p_method) const override;
	RPCMode get_rset_mode(const StringName &p_variable) const override;
	ScriptLanguage *get_language() override;

	ZVScriptInstance(const Ref<ZVScript> &p_script, Object *p_owner, int p_member_count);
	~ZVScriptInstance() override;
	ZVScriptInstance(const ZVScriptInstance &) = delete;
	ZVScriptInstance &operator=(const ZVScriptInstance &) = delete;
};
