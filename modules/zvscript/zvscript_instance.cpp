// A script instance's answers to the engine: members, calls down the script
// chain, notifications. Calls run through the virtual machine.
#include "modules/zvscript/zvscript_instance.h"

#include "core/os/memory.h"
#include "modules/zvscript/zvscript.h"
#include "modules/zvscript/zvscript_function.h"
#include "modules/zvscript/zvscript_language.h"

#include <atomic>
#include <new>

static std::atomic<uint64_t> instance_serial{ 0 };

ZVScriptMemberBlock *ZVScriptMemberBlock::create(const Ref<ZVScript> &p_script, int p_count) {
	void *mem = Memory::alloc_static(sizeof(ZVScriptMemberBlock) + sizeof(Variant) * size_t(p_count));
	ZVScriptMemberBlock *block = new (mem) ZVScriptMemberBlock;
	block->count = p_count;
	block->script = p_script;
	Variant *slots = block->slots();
	for (int i = 0; i < p_count; i++) {
		new (&slots[i]) Variant;
	}
	return block;
}

void ZVScriptMemberBlock::destroy() {
	Variant *s = slots();
	for (int i = 0; i < count; i++) {
		s[i].~Variant();
	}
	this->~ZVScriptMemberBlock();
	Memory::free_static(this);
}

std::atomic<const void *> ZVScriptInstance::vtable_tag{ nullptr };

ZVScriptInstance::ZVScriptInstance(const Ref<ZVScript> &p_script, Object *p_owner, int p_member_count) :
		owner(p_owner), script(p_script) {
	if (!vtable_tag.load(std::memory_order_relaxed)) {
		vtable_tag.store(*reinterpret_cast<void *const *>(static_cast<ScriptInstance *>(this)), std::memory_order_relaxed);
	}
	members = ZVScriptMemberBlock::create(p_script, p_member_count);
	members->instance = this;
	base_ref = p_owner && p_owner->is_reference();
	serial = instance_serial.fetch_add(1, std::memory_order_relaxed) + 1;
}

ZVScriptInstance::~ZVScriptInstance() {
	ZVScriptLanguage *lang = ZVScriptLanguage::get_singleton();
	if (lang && script.is_valid()) {
		MutexLock lock(lang->lock);
		script->instances.erase(owner);
	}
	members->instance = nullptr;
	members->unreference();
}

bool ZVScriptInstance::set(const StringName &p_name, const Variant &p_value) {
	const ZVScript::MemberInfo *m = script->get_member_indices().getptr(p_name);
	if (m) {
		if (m->setter) {
			const Variant *args[1] = { &p_value };
			Variant::CallError err;
			call(m->setter, args, 1, err);
			return true;
		}
		if (!m->data_type.is_type(p_value, false)) {
			return false;
		}
		if (m->index >= 0 && m->index < members->count) {
			members->slots()[m->index] = p_value;
		}
		return true;
	}
	ZVScriptLanguage *lang = ZVScriptLanguage::get_singleton();
	for (ZVScript *s = script.ptr(); s && lang; s = s->get_base()) {
		ZVScriptFunction *f = s->get_function(lang->strings._set);
		if (!f) {
			continue;
		}
		Variant name = p_name;
		const Variant *args[2] = { &name, &p_value };
		Variant::CallError err;
		const Variant ret = f->call(this, args, 2, err);
		if (err.error == Variant::CallError::CALL_OK && ret.get_type() == Variant::BOOL && bool(ret)) {
			return true;
		}
	}
	return false;
}

bool ZVScriptInstance::get(const StringName &p_name, Variant &r_ret) const {
	ZVScriptLanguage *lang = ZVScriptLanguage::get_singleton();
	for (const ZVScript *s = script.ptr(); s; s = s->get_base()) {
		const ZVScript::MemberInfo *m = s->get_member_indices().getptr(p_name);
		if (m) {
			if (m->getter) {
				Variant::CallError err;
				r_ret = const_cast<ZVScriptInstance *>(this)->call(m->getter, nullptr, 0, err);
				return true;
			}
			if (m->index >= 0 && m->index < members->count) {
				r_ret = members->slots()[m->index];
				return true;
			}
		}
		for (const ZVScript *c = s; c; c = c->get_base()) {
			const Variant *v = c->get_constants_map().getptr(p_name);
			if (v) {
				r_ret = *v;
				return true;
			}
		}
		ZVScriptFunction *f = lang ? s->get_function(lang->strings._get) : nullptr;
		if (f) {
			Variant name = p_name;
			const Variant *args[1] = { &name };
			Variant::CallError err;
			Variant ret = f->call(const_cast<ZVScriptInstance *>(this), args, 1, err);
			if (err.error == Variant::CallError::CALL_OK && ret.get_type() != Variant::NIL) {
				r_ret = ret;
				return true;
			}
		}
	}
	return false;
}

void ZVScriptInstance::get_property_list(List<PropertyInfo> *p_properties) const {
	script->get_script_property_list(p_properties);
}

Variant::Type ZVScriptInstance::get_property_type(const StringName &p_name, bool *r_is_valid) const {
	for (const ZVScript *s = script.ptr(); s; s = s->get_base()) {
		const PropertyInfo *p = s->get_member_info().getptr(p_name);
		if (p) {
			if (r_is_valid) {
				*r_is_valid = true;
			}
			return p->type;
		}
	}
	if (r_is_valid) {
		*r_is_valid = false;
	}
	return Variant::NIL;
}

void ZVScriptInstance::get_method_list(List<MethodInfo> *p_list) const {
	for (const ZVScript *s = script.ptr(); s; s = s->get_base()) {
		s->get_script_method_list(p_list);
	}
}

bool ZVScriptInstance::has_method(const StringName &p_method) const {
	for (const ZVScript *s = script.ptr(); s; s = s->get_base()) {
		if (s->get_function(p_method)) {
			return true;
		}
	}
	return false;
}

Variant ZVScriptInstance::call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	for (ZVScript *s = script.ptr(); s; s = s->get_base()) {
		ZVScriptFunction *f = s->get_function(p_method);
		if (f) {
			return f->call(this, p_args, p_argcount, r_error);
		}
	}
	r_error.error = Variant::CallError::CALL_INVALID_METHOD;
	return Variant();
}

void ZVScriptInstance::call_multilevel(const StringName &p_method, const Variant **p_args, int p_argcount) {
	// The block keeps the chain alive should a call replace this instance.
	ZVScriptMemberBlock *block = members;
	block->reference();
	for (ZVScript *s = block->script.ptr(); s; s = s->get_base()) {
		ZVScriptFunction *f = s->get_function(p_method);
		if (f) {
			Variant::CallError err;
			f->call(this, p_args, p_argcount, err);
		}
		if (owner->get_script_instance() != this) {
			break;
		}
	}
	block->unreference();
}

void ZVScriptInstance::call_multilevel_reversed(const StringName &p_method, const Variant **p_args, int p_argcount) {
	ZVScriptMemberBlock *block = members;
	block->reference();
	Vector<ZVScript *> chain;
	for (ZVScript *s = block->script.ptr(); s; s = s->get_base()) {
		chain.push_back(s);
	}
	for (int i = chain.size() - 1; i >= 0; i--) {
		ZVScriptFunction *f = chain[i]->get_function(p_method);
		if (f) {
			Variant::CallError err;
			f->call(this, p_args, p_argcount, err);
		}
		if (owner->get_script_instance() != this) {
			break;
		}
	}
	block->unreference();
}

void ZVScriptInstance::notification(int p_notification) {
	ZVScriptLanguage *lang = ZVScriptLanguage::get_singleton();
	if (!lang) {
		return;
	}
	Variant what = p_notification;
	const Variant *args[1] = { &what };
	call_multilevel(lang->strings._notification, args, 1);
}

Ref<Script> ZVScriptInstance::get_script() const {
	return script;
}

RPCMode ZVScriptInstance::get_rpc_mode(const StringName &p_method) const {
	for (const ZVScript *s = script.ptr(); s; s = s->get_base()) {
		const ZVScriptFunction *f = s->get_function(p_method);
		if (f && f->get_rpc_mode() != 0) {
			return RPCMode(f->get_rpc_mode());
		}
	}
	return RPC_MODE_DISABLED;
}

RPCMode ZVScriptInstance::get_rset_mode(const StringName &p_variable) const {
	for (const ZVScript *s = script.ptr(); s; s = s->get_base()) {
		const ZVScript::MemberInfo *m = s->get_member_indices().getptr(p_variable);
		if (m && m->rpc_mode != 0) {
			return RPCMode(m->rpc_mode);
		}
	}
	return RPC_MODE_DISABLED;
}

ScriptLanguage *ZVScriptInstance::get_language() {
	return ZVScriptLanguage::get_singleton();
}
