// A script instance's answers to the engine: members, calls down the script
// chain, notifications. Calls run through the virtual machine; after each
// call out, the owner may be gone or may carry another script, so a walk
// down the chain checks that before it goes on.
#include "modules/zvscript/zvscript_instance.h"

#include "core/os/memory.h"
#include "modules/zvscript/zvscript.h"
#include "modules/zvscript/zvscript_function.h"
#include "modules/zvscript/zvscript_language.h"

#include <atomic>
#include <new>

// Source of instance serials. Only uniqueness matters, not ordering against other memory, so
// relaxed increments are enough.
static std::atomic<uint64_t> instance_serial{ 0 };

// Puts the header and p_count slots in one allocation. The memory is raw, so the header and each
// slot are constructed in place, the slots as nil. The block starts out with a reference that the
// instance owns and later gives up with unreference().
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

// Undoes create() by hand, since the memory did not come from new. The slots go first, while the
// header still holds its script; after the last line the block no longer exists.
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
		// Records the first word of the ScriptInstance part, where common C++ ABIs keep the
		// virtual table pointer. By the time this body runs it is this class's table. Threads that
		// race here store the same value.
		vtable_tag.store(*reinterpret_cast<void *const *>(static_cast<ScriptInstance *>(this)), std::memory_order_relaxed);
	}
	members = ZVScriptMemberBlock::create(p_script, p_member_count);
	members->instance = this;
	owner_id = p_owner ? p_owner->get_instance_id() : 0;
	base_ref = p_owner && p_owner->is_reference();
	// fetch_add returns the value before the increment, so the first instance gets serial 1.
	serial = instance_serial.fetch_add(1, std::memory_order_relaxed) + 1;
	refcount_hooks = false; // the default hooks: nothing to tell
}

ZVScriptInstance::~ZVScriptInstance() {
	if (script.is_valid()) {
		script->_remove_instance(owner);
	}
	// Functions still running may hold the block beyond this point, so its link back is cleared
	// before the instance gives up its own reference.
	members->instance = nullptr;
	members->unreference();
}

// Tells whether the instance that began a walk is still the owner's script instance. The caller
// passes copies it took beforehand, because p_owner and p_instance may both be dangling by now:
// p_owner is used only once the id lookup returns it, and p_instance is only compared.
bool ZVScriptInstance::_still_attached(Object *p_owner, ObjectID p_owner_id, const ZVScriptInstance *p_instance, uint64_t p_serial) {
	if (ObjectDB::get_instance(p_owner_id) != p_owner) {
		return false;
	}
	ScriptInstance *si = p_owner->get_script_instance();
	// Another instance may have been made at this one's address: the serial tells.
	return si == p_instance && si->get_language() == ZVScriptLanguage::get_singleton() &&
			static_cast<const ZVScriptInstance *>(si)->serial == p_serial;
}

// Moves the values into a new block laid out by the script's current table, matching members by
// name. If a, b were in slots 0, 1 and the table is now b, c, then b's value moves from slot 1 to
// 0, c starts as nil and a is dropped.
void ZVScriptInstance::_rebuild_members(const HashMap<StringName, int> &p_old_indices) {
	ZVScriptMemberBlock *old = members;
	const HashMap<StringName, ZVScript::MemberInfo> &table = script->get_member_indices();
	ZVScriptMemberBlock *block = ZVScriptMemberBlock::create(script, table.size());
	for (const auto &E : table) {
		const int *was = p_old_indices.getptr(E.key());
		const int index = E.value().index;
		if (!was || *was < 0 || *was >= old->count || index < 0 || index >= block->count) {
			continue;
		}
		const Variant &value = old->slots()[*was];
		// A value that no longer fits the member's declared type is not carried over, and the slot
		// stays nil.
		if (E.value().data_type.is_type(value, false)) {
			block->slots()[index] = value;
		}
	}
	block->instance = this;
	members = block;
	old->instance = nullptr; // no longer this instance's slots
	old->unreference(); // functions still running on the old slots keep them
}

// --- properties --------------------------------------------------------------------

bool ZVScriptInstance::set(const StringName &p_name, const Variant &p_value) {
	// Declared members come before _set. A setter receives the value without a type check here,
	// and the result is true whatever its call reports. Without a setter, a value of the wrong
	// type returns false and _set is not tried.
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
		if (m->index < 0 || m->index >= members->count) {
			return false;
		}
		members->slots()[m->index] = p_value;
		return true;
	}

	ZVScriptLanguage *lang = ZVScriptLanguage::get_singleton();
	if (!lang) {
		return false;
	}
	// The block keeps the chain alive should a _set replace this instance.
	ZVScriptMemberBlock *block = members;
	block->reference();
	// Copied before the first call, since a script function may free this instance and its fields
	// could not be read afterwards.
	Object *o = owner;
	const ObjectID oid = owner_id;
	const uint64_t my_serial = serial;
	bool handled = false;
	Variant name = p_name;
	const Variant *args[2] = { &name, &p_value };
	// Walks from the block's script and not from this instance's own field, because the block is
	// what outlives the instance.
	for (ZVScript *s = block->script.ptr(); s; s = s->get_base()) {
		ZVScriptFunction *f = s->get_function(lang->strings._set);
		if (!f) {
			continue;
		}
		Variant::CallError err;
		const Variant ret = f->call(this, args, 2, err);
		// Only a real boolean true counts as handled. A _set that returns nothing, or the number
		// 1, passes the property on to the base level.
		if (err.error == Variant::CallError::CALL_OK && ret.get_type() == Variant::BOOL && bool(ret)) {
			handled = true;
			break;
		}
		if (!_still_attached(o, oid, this, my_serial)) {
			break;
		}
	}
	// May release the last hold on the script chain, so nothing from the walk is used after it.
	block->unreference();
	return handled;
}

bool ZVScriptInstance::get(const StringName &p_name, Variant &r_ret) const {
	ZVScriptInstance *self = const_cast<ZVScriptInstance *>(this);
	const ZVScript::MemberInfo *m = script->get_member_indices().getptr(p_name);
	// A member without a getter and without a usable slot falls through to the constants and _get,
	// whereas set() stops with false.
	if (m) {
		if (m->getter) {
			Variant::CallError err;
			r_ret = self->call(m->getter, nullptr, 0, err);
			return true;
		}
		if (m->index >= 0 && m->index < members->count) {
			r_ret = members->slots()[m->index];
			return true;
		}
	}

	ZVScriptLanguage *lang = ZVScriptLanguage::get_singleton();
	ZVScriptMemberBlock *block = members;
	block->reference();
	Object *o = owner;
	const ObjectID oid = owner_id;
	const uint64_t my_serial = serial;
	bool found = false;
	for (const ZVScript *s = block->script.ptr(); s && !found; s = s->get_base()) {
		// Searches this level and all its bases, so on the first round a constant anywhere in the
		// chain is found before any _get has run.
		for (const ZVScript *c = s; c; c = c->get_base()) {
			const Variant *v = c->get_constants_map().getptr(p_name);
			if (v) {
				r_ret = *v;
				found = true;
				break;
			}
		}
		if (found) {
			break;
		}
		ZVScriptFunction *f = lang ? s->get_function(lang->strings._get) : nullptr;
		if (!f) {
			continue;
		}
		Variant name = p_name;
		const Variant *args[1] = { &name };
		Variant::CallError err;
		Variant ret = f->call(self, args, 1, err);
		// Nil from _get means it does not know the property, so the walk goes on to the base.
		if (err.error == Variant::CallError::CALL_OK && ret.get_type() != Variant::NIL) {
			r_ret = ret;
			found = true;
		} else if (!_still_attached(o, oid, this, my_serial)) {
			// Needed only when the walk would continue; after a find, nothing but locals is used.
			break;
		}
	}
	block->unreference();
	return found;
}

// One entry of a _get_property_list result; false (reported) when it is not a
// usable property description.
static bool _property_from_dictionary(const Variant &p_entry, PropertyInfo &r_info) {
	ERR_FAIL_COND_V(p_entry.get_type() != Variant::DICTIONARY, false);
	const Dictionary d = p_entry;
	ERR_FAIL_COND_V(!d.has("name"), false);
	ERR_FAIL_COND_V(!d.has("type"), false);
	const Variant &type = d["type"];
	ERR_FAIL_COND_V(type.get_type() != Variant::INT, false);
	ERR_FAIL_INDEX_V(int(type), int(Variant::VARIANT_MAX), false);
	// Clears what the caller passed in, so optional keys missing from the dictionary leave the
	// defaults.
	r_info = PropertyInfo();
	r_info.name = d["name"];
	ERR_FAIL_COND_V(r_info.name.empty(), false);
	r_info.type = Variant::Type(int(type));
	if (d.has("hint")) {
		r_info.hint = PropertyHint(d["hint"].operator int());
	}
	if (d.has("hint_string")) {
		r_info.hint_string = d["hint_string"];
	}
	if (d.has("usage")) {
		r_info.usage = d["usage"];
	}
	return true;
}

void ZVScriptInstance::get_property_list(List<PropertyInfo> *p_properties) const {
	ZVScriptLanguage *lang = ZVScriptLanguage::get_singleton();
	ZVScriptInstance *self = const_cast<ZVScriptInstance *>(this);
	ZVScriptMemberBlock *block = members;
	block->reference();
	Object *o = owner;
	const ObjectID oid = owner_id;
	const uint64_t my_serial = serial;

	// Gathered apart from p_properties, so that a failure partway adds nothing to the caller's
	// list.
	List<PropertyInfo> listed;
	bool failed = false;
	for (const ZVScript *s = block->script.ptr(); s; s = s->get_base()) {
		ZVScriptFunction *f = lang ? s->get_function(lang->strings._get_property_list) : nullptr;
		if (f) {
			Variant::CallError err;
			const Variant ret = f->call(self, nullptr, 0, err);
			if (err.error == Variant::CallError::CALL_OK) {
				// A wrong return type gives up the whole list. A bad entry inside the array loses
				// only itself, and a call that fails is passed over.
				if (ret.get_type() != Variant::ARRAY) {
					ERR_PRINT("Wrong type for _get_property_list, must be an array of dictionaries.");
					failed = true;
					break;
				}
				const Array entries = ret;
				for (int i = 0; i < entries.size(); i++) {
					PropertyInfo pi;
					if (_property_from_dictionary(entries[i], pi)) {
						listed.push_back(pi);
					}
				}
			}
			if (!_still_attached(o, oid, this, my_serial)) {
				failed = true;
				break;
			}
		}
		// This level's own members go in front, in member order, so the most
		// basic level's come first once the walk is done.
		const HashMap<StringName, PropertyInfo> &own = s->get_member_info();
		// Collects pointers so the table can be walked backwards: pushing to the front in reverse
		// keeps the order. With d1, d2 and a listed x on the derived level, and b1 and a listed y
		// on its base, the result is b1, d1, d2, x, y.
		Vector<const PropertyInfo *> ordered;
		ordered.resize(own.size());
		int n = 0;
		for (const auto &E : own) {
			ordered.write(n++) = &E.value();
		}
		for (int i = ordered.size() - 1; i >= 0; i--) {
			listed.push_front(*ordered[i]);
		}
	}
	block->unreference();
	if (failed) {
		return;
	}
	for (const List<PropertyInfo>::Element *E = listed.front(); E; E = E->next()) {
		p_properties->push_back(E->get());
	}
}

// The most derived level that declares the name decides. Properties known only through
// _get_property_list are not looked up here. NIL can also be a declared type, so r_is_valid is
// what tells a miss apart.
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

// --- methods -----------------------------------------------------------------------

void ZVScriptInstance::get_method_list(List<MethodInfo> *p_list) const {
	// The most derived level comes first, and nothing here removes a method that several levels
	// list.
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

// Runs only the most derived version of the method. Nothing of this instance is touched after the
// function returns, so no block reference is needed here, unlike in _call_levels.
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

// Runs each level's own version of the method, where call() stops at the first. Levels without it
// are skipped, and a call that fails does not stop the others, since its error is dropped.
void ZVScriptInstance::_call_levels(const StringName &p_method, const Variant **p_args, int p_argcount, bool p_reversed) {
	ZVScriptMemberBlock *block = members;
	block->reference();
	Object *o = owner;
	const ObjectID oid = owner_id;
	const uint64_t my_serial = serial;

	// Chains are short: the reversed order walks down again for each level
	// rather than gathering the chain into an allocated array.
	int levels = 0;
	for (ZVScript *s = block->script.ptr(); s; s = s->get_base()) {
		levels++;
	}
	for (int i = 0; i < levels; i++) {
		ZVScript *s = block->script.ptr();
		// k is the number of steps down from the most derived script. With three levels the
		// reversed order gives 2, 1, 0, so the most basic one runs first.
		for (int k = p_reversed ? levels - 1 - i : i; k > 0 && s; k--) {
			s = s->get_base();
		}
		ZVScriptFunction *f = s ? s->get_function(p_method) : nullptr;
		if (!f) {
			continue;
		}
		Variant::CallError err;
		f->call(this, p_args, p_argcount, err);
		if (!_still_attached(o, oid, this, my_serial)) {
			break;
		}
	}
	block->unreference();
}

// Derived levels run before their bases.
void ZVScriptInstance::call_multilevel(const StringName &p_method, const Variant **p_args, int p_argcount) {
	_call_levels(p_method, p_args, p_argcount, false);
}

// Bases run before the levels derived from them.
void ZVScriptInstance::call_multilevel_reversed(const StringName &p_method, const Variant **p_args, int p_argcount) {
	_call_levels(p_method, p_args, p_argcount, true);
}

void ZVScriptInstance::notification(int p_notification) {
	ZVScriptLanguage *lang = ZVScriptLanguage::get_singleton();
	if (!lang) {
		return;
	}
	// The arguments are passed as pointers, so this local has to last through the calls on all
	// levels.
	Variant what = p_notification;
	const Variant *args[1] = { &what };
	_call_levels(lang->strings._notification, args, 1, false);
}

// --- the rest ----------------------------------------------------------------------

Ref<Script> ZVScriptInstance::get_script() const {
	return script;
}

RPCMode ZVScriptInstance::get_rpc_mode(const StringName &p_method) const {
	for (const ZVScript *s = script.ptr(); s; s = s->get_base()) {
		const ZVScriptFunction *f = s->get_function(p_method);
		// A disabled mode does not end the search: an override that sets no mode takes the one its
		// base gave the same method.
		if (f && f->get_rpc_mode() != RPC_MODE_DISABLED) {
			return RPCMode(f->get_rpc_mode());
		}
	}
	return RPC_MODE_DISABLED;
}

RPCMode ZVScriptInstance::get_rset_mode(const StringName &p_variable) const {
	for (const ZVScript *s = script.ptr(); s; s = s->get_base()) {
		// Same rule as for methods: a level where the member's mode is disabled leaves the
		// decision to its base.
		const ZVScript::MemberInfo *m = s->get_member_indices().getptr(p_variable);
		if (m && m->rpc_mode != RPC_MODE_DISABLED) {
			return RPCMode(m->rpc_mode);
		}
	}
	return RPC_MODE_DISABLED;
}

ScriptLanguage *ZVScriptInstance::get_language() {
	// The casts to ZVScriptInstance in _still_attached and inst2dict rely on this answer: they
	// compare it with the singleton first.
	return ZVScriptLanguage::get_singleton();
}
