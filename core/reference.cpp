// Reference counting: the first Ref takes the initial count, so a fresh object
// held by one Ref has a count of 1. A script instance and the script languages
// holding bindings are told when the count crosses the low values where their
// own handles matter, and may veto the deletion.
#include "core/reference.h"

#include "core/class_db.h"
#include "core/script_language.h"

void Reference::_bind_methods() {
	// A script already holds a count through the value it calls on, so its
	// init_ref() is a plain reference().
	ClassDB::bind_method(D_METHOD("init_ref"), &Reference::_script_reference);
	ClassDB::bind_method(D_METHOD("reference"), &Reference::_script_reference);
	ClassDB::bind_method(D_METHOD("unreference"), &Reference::_script_unreference);
}

bool Reference::_script_reference() {
	if (!reference()) {
		return false;
	}
	script_refs.fetch_add(1, std::memory_order_relaxed);
	return true;
}

bool Reference::_script_unreference() {
	uint32_t taken = script_refs.load(std::memory_order_relaxed);
	do {
		if (taken == 0) {
			return false; // the remaining counts belong to handles elsewhere
		}
	} while (!script_refs.compare_exchange_weak(taken, taken - 1, std::memory_order_relaxed));
	if (unreference()) {
		// The script's count was the last (a deferred call holds none): nobody else will free it.
		memdelete(this);
		return true;
	}
	return false;
}

bool Reference::init_ref() {
	if (!reference()) {
		return false; // dying
	}
	// A new object starts with a count of 1 that nobody holds: the first Ref adopts it.
	if (!is_referenced() && refcount_init.unref()) {
		unreference();
	}
	return true;
}

bool Reference::reference() {
	uint32_t rc_val = refcount.refval();
	// Above 2 nobody but the counting handles can be affected.
	if (rc_val != 0 && rc_val <= 2) {
		_notify_referenced();
	}
	return rc_val != 0;
}

void Reference::reference_held() {
	if (refcount.ref_held() <= 2) {
		_notify_referenced();
	}
}

void Reference::_notify_referenced() {
	ScriptInstance *si = get_script_instance();
	if (si && si->wants_refcount_hooks()) {
		si->refcount_incremented();
	}
	if (_instance_binding_count > 0 && !ScriptServer::are_languages_finished()) {
		for (int i = 0; i < MAX_SCRIPT_INSTANCE_BINDINGS; i++) {
			if (_script_instance_bindings[i]) {
				ScriptServer::get_language(i)->refcount_incremented_instance_binding(this);
			}
		}
	}
}

bool Reference::unreference() {
	uint32_t rc_val = refcount.unrefval();
	bool die = rc_val == 0;
	if (rc_val <= 1) {
		ScriptInstance *si = get_script_instance();
		if (si && si->wants_refcount_hooks()) {
			bool script_ret = si->refcount_decremented();
			die = die && script_ret;
		}
		if (_instance_binding_count > 0 && !ScriptServer::are_languages_finished()) {
			for (int i = 0; i < MAX_SCRIPT_INSTANCE_BINDINGS; i++) {
				if (_script_instance_bindings[i]) {
					bool language_ret = ScriptServer::get_language(i)->refcount_decremented_instance_binding(this);
					die = die && language_ret;
				}
			}
		}
	}
	return die;
}

int Reference::reference_get_count() const {
	return int(refcount.get());
}

Reference::Reference() {
	_is_reference = true;
	refcount.init();
	refcount_init.init();
}

Reference::~Reference() {
}

void WeakRef::_bind_methods() {
	ClassDB::bind_method(D_METHOD("get_ref"), &WeakRef::get_ref);
}

Variant WeakRef::get_ref() const {
	if (ref == 0) {
		return Variant();
	}
	Object *obj = ObjectDB::get_instance(ref);
	if (!obj) {
		return Variant();
	}
	Reference *r = cast_to<Reference>(obj);
	if (r) {
		return REF(r); // null (an empty object value) when r is already dying
	}
	return obj;
}

void WeakRef::set_obj(Object *p_object) {
	ref = p_object ? p_object->get_instance_id() : 0;
}

void WeakRef::set_ref(const REF &p_ref) {
	ref = p_ref.is_valid() ? p_ref->get_instance_id() : 0;
}
