// Object behaviour: dynamic calls and properties with their script and class
// fall-backs, notifications, metadata, script attachment, signals, and the
// registry of live objects. An object asked to die while one of its own
// emissions is running is deleted when the outermost emission ends, so neither
// the emitter nor the snapshot it iterates ever dangles.
#include "core/object.h"

#include "core/class_db.h"
#include "core/message_queue.h"
#include "core/os/os.h"
#include "core/os/mutex.h"
#include "core/print_string.h"
#include "core/script_language.h"
#include "core/translation_server.h"

#include <atomic>
#include <thread>

namespace {
// Argument pointer arrays for calls with appended values: on the stack unless
// there are many.
class ArgPointers {
	// Up to 16 arguments need no heap allocation; 17 or more get a heap array of the exact size.
	static constexpr int INLINE_COUNT = 16;
	const Variant *inline_ptrs[INLINE_COUNT];
	Vector<const Variant *> heap_ptrs;
	const Variant **ptrs = inline_ptrs;

public:
	const Variant **get() { return ptrs; }
	// The entries are for the caller to fill. ptrs may point into the object itself, so a copy
	// would refer to the original's array; keep it a local.
	explicit ArgPointers(int p_count) {
		if (p_count > INLINE_COUNT) {
			heap_ptrs.resize(p_count);
			ptrs = heap_ptrs.ptrw();
		}
	}
};
} // namespace

// --- descriptions as values ------------------------------------------------------

PropertyInfo::operator Dictionary() const {
	Dictionary d;
	d["name"] = name;
	d["class_name"] = class_name;
	d["type"] = type;
	d["hint"] = hint;
	d["hint_string"] = hint_string;
	d["usage"] = usage;
	return d;
}

// Missing keys leave the field at its default, so a partial dictionary is accepted. The type is
// range-checked because it becomes an enum: -1 or VARIANT_MAX turns into NIL.
PropertyInfo PropertyInfo::from_dict(const Dictionary &p_dict) {
	PropertyInfo pi;
	if (p_dict.has("type")) {
		int t = p_dict["type"];
		pi.type = (t >= 0 && t < Variant::VARIANT_MAX) ? Variant::Type(t) : Variant::NIL;
	}
	if (p_dict.has("name")) {
		pi.name = p_dict["name"];
	}
	if (p_dict.has("class_name")) {
		pi.class_name = p_dict["class_name"];
	}
	if (p_dict.has("hint")) {
		pi.hint = PropertyHint(int(p_dict["hint"]));
	}
	if (p_dict.has("hint_string")) {
		pi.hint_string = p_dict["hint_string"];
	}
	if (p_dict.has("usage")) {
		pi.usage = p_dict["usage"];
	}
	return pi;
}

MethodInfo::operator Dictionary() const {
	Dictionary d;
	d["name"] = name;
	Array args;
	for (const PropertyInfo &arg : arguments) {
		args.push_back(Dictionary(arg));
	}
	d["args"] = args;
	Array da;
	for (int i = 0; i < default_arguments.size(); i++) {
		da.push_back(default_arguments[i]);
	}
	d["default_args"] = da;
	d["flags"] = flags;
	d["id"] = id;
	d["return"] = Dictionary(return_val);
	return d;
}

MethodInfo MethodInfo::from_dict(const Dictionary &p_dict) {
	MethodInfo mi;
	if (p_dict.has("name")) {
		mi.name = p_dict["name"];
	}
	Array args = p_dict.has("args") ? Array(p_dict["args"]) : Array();
	for (int i = 0; i < args.size(); i++) {
		mi.arguments.push_back(PropertyInfo::from_dict(args[i]));
	}
	Array defargs = p_dict.has("default_args") ? Array(p_dict["default_args"]) : Array();
	for (int i = 0; i < defargs.size(); i++) {
		mi.default_arguments.push_back(defargs[i]);
	}
	if (p_dict.has("return")) {
		mi.return_val = PropertyInfo::from_dict(p_dict["return"]);
	}
	if (p_dict.has("flags")) {
		mi.flags = p_dict["flags"];
	}
	return mi;
}

// Orders by source, then signal, then target, then method, a later field deciding when the earlier
// ones are equal. Binds and flags play no part, so connections that differ just there are
// equivalent in this order.
bool Object::Connection::operator<(const Connection &p_conn) const {
	if (source == p_conn.source) {
		if (signal == p_conn.signal) {
			if (target == p_conn.target) {
				return method < p_conn.method;
			}
			return target < p_conn.target;
		}
		return signal < p_conn.signal;
	}
	return source < p_conn.source;
}

Object::Connection::operator Variant() const {
	Dictionary d;
	d["source"] = source;
	d["signal"] = signal;
	d["target"] = target;
	d["method"] = method;
	d["binds"] = binds;
	d["flags"] = flags;
	return d;
}

Object::Connection::Connection(const Variant &p_variant) {
	Dictionary d = p_variant;
	// Objects go through the Variant's validation, so a dead one reads as null.
	if (d.has("source")) {
		source = d["source"];
	}
	if (d.has("signal")) {
		signal = d["signal"];
	}
	if (d.has("target")) {
		target = d["target"];
	}
	if (d.has("method")) {
		method = d["method"];
	}
	if (d.has("binds")) {
		binds = d["binds"];
	}
	if (d.has("flags")) {
		flags = d["flags"];
	}
}

// --- class chain -------------------------------------------------------------------

const StringName &Object::get_class_static_name() {
	static const StringName name(StaticCString::create("Object"));
	return name;
}

const StringName &Object::get_parent_class_static_name() {
	static const StringName empty;
	return empty;
}

// The static initialiser runs its comma expression once, on the first call, and C++ makes
// concurrent first callers wait. The class is added before _bind_methods(), which registers its
// members under it.
void Object::initialize_class() {
	static const bool initialized = (ClassDB::_add_class2(get_class_static_name(), StringName()), _bind_methods(), true);
	(void)initialized;
}

void Object::_add_class_to_db(const StringName &p_class, const StringName &p_inherits) {
	ClassDB::_add_class2(p_class, p_inherits);
}

void Object::_get_class_property_list(const StringName &p_class, List<PropertyInfo> *p_list, const Object *p_validator) {
	ClassDB::get_property_list(p_class, p_list, true, p_validator);
}

void Object::_get_property_listv(List<PropertyInfo> *p_list, bool p_reversed) const {
	p_list->push_back(PropertyInfo(Variant::NIL, "Object", PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_CATEGORY));
	_get_class_property_list(get_class_static_name(), p_list, this);
}

// Kept apart from the constructor, where virtual calls would stop at the class built so far. The
// class name and the registration are in place before the notification reaches handlers that may
// depend on them.
void Object::_postinitialize() {
	_class_name_ptr = _get_class_namev();
	_initialize_classv();
	notification(NOTIFICATION_POSTINITIALIZE);
}

// Decides whether a deletion may go ahead; false leaves the object alive for now. It is refused
// during an emission, when a pre-delete handler frees the object again, and when something run by
// the notification clears _predelete_ok.
bool Object::_predelete() {
	if (_emitting > 0) {
		_delete_postponed = true; // emit_signal deletes us when it unwinds
		return false;
	}
	if (_predeleting) {
		return false; // freed again from its own pre-delete handler: the deletion already under way finishes it
	}
	_predeleting = true;
	_predelete_ok = true;
	notification(NOTIFICATION_PREDELETE, true);
	// After a veto _predeleting drops back to false, so a later attempt can send the notification
	// again. After consent it stays true until the object is gone.
	_predeleting = _predelete_ok;
	if (_predelete_ok) {
		_class_name_ptr = nullptr; // destructors run as their own class
		_class_record.store(nullptr, std::memory_order_relaxed);
	}
	return _predelete_ok;
}

void postinitialize_handler(Object *p_object) {
	p_object->_postinitialize();
}

bool predelete_handler(Object *p_object) {
	return p_object->_predelete();
}

// --- properties --------------------------------------------------------------------

void Object::_set_impl(const StringName &p_name, const Variant &p_value, bool *r_valid, bool p_allow_script) {
	// Tries the possible owners of a name in turn and stops at the first that accepts it: script
	// instance, class property, the built-in "script" and "__meta__", _setv(), an overridden
	// setvar(), and last the script's fallback. With p_allow_script false the name "script" is
	// refused up front, before a script instance could see it. r_valid may be null, hence the test
	// before each write.
	if (!p_allow_script && p_name == SNAME("script")) {
		if (r_valid) {
			*r_valid = false;
		}
		return;
	}

	if (script_instance && script_instance->set(p_name, p_value)) {
		if (r_valid) {
			*r_valid = true;
		}
		return;
	}

	{
		bool valid = false;
		// A true result ends the search even when valid comes back false, so a property that the
		// class claims is not offered to the later steps.
		if (ClassDB::set_property(this, p_name, p_value, &valid)) {
			if (r_valid) {
				*r_valid = valid;
			}
			return;
		}
	}

	if (p_name == SNAME("script")) {
		set_script(p_value);
		if (r_valid) {
			*r_valid = true;
		}
		return;
	}

	if (p_name == SNAME("__meta__")) {
		_ensure_metadata() = p_value;
		if (r_valid) {
			*r_valid = true;
		}
		return;
	}

	if (_setv(p_name, p_value)) {
		if (r_valid) {
			*r_valid = true;
		}
		return;
	}

	// Object::setvar() passes string keys back to set(), so calling it from here would loop
	// without end. The flag limits the call to classes that bring a setvar() of their own.
	if (_var_overrides() & VAR_OVERRIDES_SET) {
		bool valid = false;
		setvar(p_name, p_value, &valid);
		if (valid) {
			if (r_valid) {
				*r_valid = true;
			}
			return;
		}
	}

	// Last: a script that cannot run here may still keep the value for later.
	if (script_instance) {
		bool valid = false;
		script_instance->property_set_fallback(p_name, p_value, &valid);
		if (valid) {
			if (r_valid) {
				*r_valid = true;
			}
			return;
		}
	}

	if (r_valid) {
		*r_valid = false;
	}
}

void Object::set(const StringName &p_name, const Variant &p_value, bool *r_valid) {
	_set_impl(p_name, p_value, r_valid, true);
}

void Object::set_skip_script(const StringName &p_name, const Variant &p_value, bool *r_valid) {
	_set_impl(p_name, p_value, r_valid, false);
}

Variant Object::get(const StringName &p_name, bool *r_valid) const {
	Variant ret;

	// Asks the same places in the same order as _set_impl(), so a script that takes over a name
	// can do so for reading and writing alike. Keep the two orders in step.
	if (script_instance && script_instance->get(p_name, ret)) {
		if (r_valid) {
			*r_valid = true;
		}
		return ret;
	}

	{
		const ClassDB::PropertySetGet *property = nullptr;
		int constant = 0;
		// The lookup yields either a property or, with property null, an integer constant of the
		// class, which then reads like a property.
		if (ClassDB::find_object_member(this, p_name, property, constant)) {
			if (r_valid) {
				*r_valid = true;
			}
			// The getter's value is returned as it is made. Getters are called
			// like any method, which takes a non-const object.
			return property ? property->get(const_cast<Object *>(this)) : Variant(constant);
		}
	}

	if (p_name == SNAME("script")) {
		if (r_valid) {
			*r_valid = true;
		}
		return script;
	}

	if (p_name == SNAME("__meta__")) {
		if (r_valid) {
			*r_valid = true;
		}
		// The same dictionary each time, so writes through it land in the object.
		return const_cast<Object *>(this)->_ensure_metadata();
	}

	if (_getv(p_name, ret)) {
		if (r_valid) {
			*r_valid = true;
		}
		return ret;
	}

	// Object::getvar() would come straight back to get(), as with setvar() in _set_impl().
	if (_var_overrides() & VAR_OVERRIDES_GET) {
		bool valid = false;
		ret = getvar(p_name, &valid);
		if (valid) {
			if (r_valid) {
				*r_valid = true;
			}
			return ret;
		}
	}

	if (script_instance) {
		bool valid = false;
		ret = script_instance->property_get_fallback(p_name, &valid);
		if (valid) {
			if (r_valid) {
				*r_valid = true;
			}
			return ret;
		}
	}

	if (r_valid) {
		*r_valid = false;
	}
	return Variant();
}

// Sets a nested value by reading inwards and writing back outwards. For names a, b, c and value v
// the stack is [a, a.b, v]; then c is set in a.b, b in a, and finally a on the object through
// _set_impl(). A step that fails ends the work before that last set.
void Object::_set_indexed_impl(const Vector<StringName> &p_names, const Variant &p_value, bool *r_valid, bool p_allow_script) {
	if (p_names.empty()) {
		if (r_valid) {
			*r_valid = false;
		}
		return;
	}
	if (p_names.size() == 1) {
		_set_impl(p_names[0], p_value, r_valid, p_allow_script);
		return;
	}
	if (!p_allow_script && p_names[0] == SNAME("script")) {
		if (r_valid) {
			*r_valid = false;
		}
		return;
	}

	bool valid = false;
	// The steps have to be checked even if the caller does not care, so r_valid gets a local to
	// point at.
	if (!r_valid) {
		r_valid = &valid;
	}

	// The chain of intermediate values, outermost first.
	Vector<Variant> value_stack;
	value_stack.push_back(get(p_names[0], r_valid));
	if (!*r_valid) {
		return;
	}
	// Stops before the last name: that one is the member to be written, and its old value is not
	// needed.
	for (int i = 1; i < p_names.size() - 1; i++) {
		value_stack.push_back(value_stack[i - 1].get_named(p_names[i], r_valid));
		if (!*r_valid) {
			return;
		}
	}

	// Written back from the innermost: value types only change in their copies.
	value_stack.push_back(p_value);
	for (int i = p_names.size() - 1; i > 0; i--) {
		value_stack.write(i - 1).set_named(p_names[i], value_stack[i], r_valid);
		if (!*r_valid) {
			return;
		}
	}
	_set_impl(p_names[0], value_stack[0], r_valid, p_allow_script);
}

void Object::set_indexed(const Vector<StringName> &p_names, const Variant &p_value, bool *r_valid) {
	_set_indexed_impl(p_names, p_value, r_valid, true);
}

void Object::set_indexed_skip_script(const Vector<StringName> &p_names, const Variant &p_value, bool *r_valid) {
	_set_indexed_impl(p_names, p_value, r_valid, false);
}

Variant Object::get_indexed(const Vector<StringName> &p_names, bool *r_valid) const {
	bool valid = false;
	if (p_names.empty()) {
		if (r_valid) {
			*r_valid = false;
		}
		return Variant();
	}
	Variant current_value = get(p_names[0], &valid);
	// The valid test in the loop head stops at the first name that fails, and the half-way value
	// is then replaced by a null Variant.
	for (int i = 1; valid && i < p_names.size(); i++) {
		current_value = current_value.get_named(p_names[i], &valid);
	}
	if (r_valid) {
		*r_valid = valid;
	}
	return valid ? current_value : Variant();
}

void Object::setvar(const Variant &p_key, const Variant &p_value, bool *r_valid) {
	if (p_key.get_type() == Variant::STRING) {
		set(p_key, p_value, r_valid);
	} else if (r_valid) {
		*r_valid = false;
	}
}

Variant Object::getvar(const Variant &p_key, bool *r_valid) const {
	if (p_key.get_type() == Variant::STRING) {
		return get(p_key, r_valid);
	}
	if (r_valid) {
		*r_valid = false;
	}
	return Variant();
}

void Object::get_property_list(List<PropertyInfo> *p_list, bool p_reversed) const {
	// Reversed order puts the script's variables ahead of the class chain. The block at the end
	// does the same job for the normal order, so they are listed once either way.
	if (script_instance && p_reversed) {
		p_list->push_back(PropertyInfo(Variant::NIL, "Script Variables", PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_CATEGORY));
		script_instance->get_property_list(p_list);
	}

	_get_property_listv(p_list, p_reversed);

	if (!cast_to<Script>(this)) {
		p_list->push_back(PropertyInfo(Variant::OBJECT, "script", PROPERTY_HINT_RESOURCE_TYPE, "Script", PROPERTY_USAGE_DEFAULT));
	}
	// Empty metadata is not listed, so having read "__meta__" once, which creates the dictionary,
	// does not add an entry.
	if (_metadata && !_metadata->empty()) {
		p_list->push_back(PropertyInfo(Variant::DICTIONARY, "__meta__", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NOEDITOR | PROPERTY_USAGE_INTERNAL));
	}

	if (script_instance && !p_reversed) {
		p_list->push_back(PropertyInfo(Variant::NIL, "Script Variables", PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_CATEGORY));
		script_instance->get_property_list(p_list);
	}
}

void Object::get_translatable_strings(List<String> *p_strings) const {
	List<PropertyInfo> plist;
	get_property_list(&plist);
	for (const PropertyInfo &pi : plist) {
		if (!(pi.usage & PROPERTY_USAGE_INTERNATIONALIZED)) {
			continue;
		}
		String text = get(pi.name);
		if (!text.empty()) {
			p_strings->push_back(text);
		}
	}
}

// --- methods -----------------------------------------------------------------------

bool Object::has_method(const StringName &p_method) const {
	// "free" has no binding to find, since call() handles it by name.
	if (p_method == SNAME("free")) {
		return true;
	}
	if (script_instance && script_instance->has_method(p_method)) {
		return true;
	}
	return ClassDB::get_object_method(this, p_method) != nullptr;
}

void Object::get_method_list(List<MethodInfo> *p_list) const {
	ClassDB::get_method_list(get_class_name(), p_list);
	if (script_instance) {
		script_instance->get_method_list(p_list);
	}
}

// "free" deletes at once, except for what must not die that way: a counted
// object belongs to its references.
static bool _free_refused(Object *p_object) {
	if (Object::cast_to<Reference>(p_object)) {
		ERR_PRINT("Can't 'free' a reference.");
		return true;
	}
	return false;
}

// The script instance's answer to a call, kept out of line: most objects carry
// no script. False when the native method is to be tried instead.
static __attribute__((noinline)) bool _script_answers(ScriptInstance *p_instance, const StringName &p_method, const Variant **p_args,
		int p_argcount, Variant::CallError &r_error, Variant &r_ret) {
	if (p_instance->is_placeholder()) {
		return false;
	}
	r_ret = p_instance->call(p_method, p_args, p_argcount, r_error);
	// Wrong arguments count as an answer: the script does have the method, and falling through to
	// a native one of the same name would hide the mistake. A missing method or instance lets the
	// native lookup go on.
	switch (r_error.error) {
		case Variant::CallError::CALL_OK:
		case Variant::CallError::CALL_INVALID_ARGUMENT:
		case Variant::CallError::CALL_TOO_MANY_ARGUMENTS:
		case Variant::CallError::CALL_TOO_FEW_ARGUMENTS:
			return true;
		case Variant::CallError::CALL_INVALID_METHOD:
		case Variant::CallError::CALL_INSTANCE_IS_NULL:
			break;
	}
	return false;
}

static __attribute__((noinline)) void _free_by_call(Object *p_object) {
	if (!_free_refused(p_object)) {
		memdelete(p_object);
	}
}

// The name "free" comes first, then the script instance, then the class's bound method. After
// "free" this object may no longer exist, so that branch returns without touching a member.
Variant Object::call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	r_error.error = Variant::CallError::CALL_OK;

	if (unlikely(p_method == SNAME("free"))) {
		_free_by_call(this);
		return Variant();
	}

	if (unlikely(script_instance)) {
		Variant ret;
		if (_script_answers(script_instance, p_method, p_args, p_argcount, r_error, ret)) {
			return ret;
		}
	}

	return ClassDB::call_object_method(this, p_method, p_args, p_argcount, r_error);
}

// The leading values up to the first NIL one.
static int _count_leading_args(const Variant **p_args, int p_max) {
	// With the values 1, null, 3 the count is 1: a null ends the list even if values follow. To
	// pass null itself, use the form that takes an array and a count.
	int argc = 0;
	while (argc < p_max && p_args[argc]->get_type() != Variant::NIL) {
		argc++;
	}
	return argc;
}

Variant Object::call(const StringName &p_method, const Variant &p_arg1, const Variant &p_arg2, const Variant &p_arg3,
		const Variant &p_arg4, const Variant &p_arg5) {
	const Variant *argptr[5] = { &p_arg1, &p_arg2, &p_arg3, &p_arg4, &p_arg5 };
	Variant::CallError error;
	return call(p_method, argptr, _count_leading_args(argptr, 5), error);
}

// Runs the script's version and the native one, where call() stops at the first answer. The native
// call's result and error are dropped, and a missing native method is skipped in silence.
void Object::call_multilevel(const StringName &p_method, const Variant **p_args, int p_argcount) {
	if (p_method == SNAME("free")) {
		if (!_free_refused(this)) {
			memdelete(this);
		}
		return;
	}
	if (script_instance) {
		script_instance->call_multilevel(p_method, p_args, p_argcount);
	}
	const MethodBind *method = ClassDB::get_object_method(this, p_method);
	if (method) {
		Variant::CallError error;
		method->call(this, p_args, p_argcount, error);
	}
}

void Object::call_multilevel(const StringName &p_method, const Variant &p_arg1, const Variant &p_arg2, const Variant &p_arg3,
		const Variant &p_arg4, const Variant &p_arg5) {
	const Variant *argptr[5] = { &p_arg1, &p_arg2, &p_arg3, &p_arg4, &p_arg5 };
	call_multilevel(p_method, argptr, _count_leading_args(argptr, 5));
}

void Object::call_multilevel_reversed(const StringName &p_method, const Variant **p_args, int p_argcount) {
	// Native method first, then the script's: the mirror image of call_multilevel(). "free" has no
	// special meaning here.
	const MethodBind *method = ClassDB::get_object_method(this, p_method);
	if (method) {
		Variant::CallError error;
		method->call(this, p_args, p_argcount, error);
	}
	if (script_instance) {
		script_instance->call_multilevel_reversed(p_method, p_args, p_argcount);
	}
}

Variant Object::callv(const StringName &p_method, const Array &p_args) {
	// Copied: the callee may change the array its arguments came from.
	int argc = p_args.size();
	Vector<Variant> args;
	args.resize(argc);
	ArgPointers argptrs(argc);
	for (int i = 0; i < argc; i++) {
		args.write(i) = p_args[i];
	}
	// Addresses are taken in a second pass, once the vector is no longer written to, so none can
	// be left pointing at storage that a write replaced.
	for (int i = 0; i < argc; i++) {
		argptrs.get()[i] = &args[i];
	}
	Variant::CallError ce;
	return call(p_method, argc ? argptrs.get() : nullptr, argc, ce);
}

// --- notifications -----------------------------------------------------------------

void Object::notification(int p_notification, bool p_reversed) {
	// Native handlers run before the script's, whatever p_reversed says; that flag is just passed
	// on to _notificationv(). The script instance is tested after the call because a native
	// handler may have attached or removed one.
	_notificationv(p_notification, p_reversed);
	if (script_instance && !script_instance->is_placeholder()) {
		script_instance->notification(p_notification);
	}
}

// --- scripts -----------------------------------------------------------------------

void Object::set_script(const RefPtr &p_script) {
	if (script == p_script) {
		return;
	}
	if (script_instance) {
		// Detached before it is deleted, so that code run by its destructor finds no script
		// instance instead of a half-destroyed one.
		ScriptInstance *old = script_instance;
		script_instance = nullptr;
		memdelete(old);
	}
	script = p_script;
	Ref<Script> s(script);
	// A script that cannot be instanced stays assigned without an instance; has_signal() and
	// connect() still ask it for its signals.
	if (s.is_valid() && s->can_instance()) {
		// The script's initializer runs in there, and may free this object.
		const ObjectID id = get_instance_id();
		ScriptInstance *instance = s->instance_create(this);
		// Looked up by id, because a new object could have been placed at the same address. If
		// this one is gone, no member may be touched, so script_instance is stored after the test.
		if (ObjectDB::get_instance(id) != this) {
			return;
		}
		script_instance = instance;
	}
	emit_signal(SNAME("script_changed"));
}

RefPtr Object::get_script() const {
	return script;
}

void Object::set_script_instance(ScriptInstance *p_instance) {
	if (script_instance == p_instance) {
		return;
	}
	if (script_instance) {
		ScriptInstance *old = script_instance;
		script_instance = nullptr;
		memdelete(old);
	}
	script_instance = p_instance;
	if (p_instance) {
		// script follows the instance, so get_script() reports the script that is really attached,
		// and a null instance clears it. Unlike set_script(), this emits no signal.
		script = p_instance->get_script().get_ref_ptr();
	} else {
		script = RefPtr();
	}
}

void *Object::get_script_instance_binding(int p_script_language_index) {
	ERR_FAIL_INDEX_V(p_script_language_index, MAX_SCRIPT_INSTANCE_BINDINGS, nullptr);
	// The array is made on first request. A null slot stands for a language that has not been
	// asked or gave nothing, so the slots are cleared before the first test.
	if (!_script_instance_bindings) {
		_script_instance_bindings = memnew_arr(void *, MAX_SCRIPT_INSTANCE_BINDINGS);
		for (int i = 0; i < MAX_SCRIPT_INSTANCE_BINDINGS; i++) {
			_script_instance_bindings[i] = nullptr;
		}
	}
	if (!_script_instance_bindings[p_script_language_index]) {
		ScriptLanguage *language = ScriptServer::get_language(p_script_language_index);
		void *binding = language ? language->alloc_instance_binding_data(this) : nullptr;
		// A null answer is not stored, so the language is asked again next time, and the count
		// covers filled slots alone.
		if (binding) {
			_script_instance_bindings[p_script_language_index] = binding;
			_instance_binding_count++;
		}
	}
	return _script_instance_bindings[p_script_language_index];
}

// --- metadata ----------------------------------------------------------------------

Dictionary &Object::_ensure_metadata() {
	if (!_metadata) {
		_metadata = memnew(Dictionary);
	}
	return *_metadata;
}

void Object::set_meta(const String &p_name, const Variant &p_value) {
	// Storing null means removing the entry, and a dictionary is not created just for that.
	if (p_value.get_type() == Variant::NIL) {
		if (_metadata) {
			_metadata->erase(p_name);
		}
		return;
	}
	_ensure_metadata()[p_name] = p_value;
}

Variant Object::get_meta(const String &p_name) const {
	static const Dictionary no_metadata;
	const Dictionary &metadata = _metadata ? *_metadata : no_metadata;
	// Reading a missing name is an error here; ask has_meta() first.
	ERR_FAIL_COND_V(!metadata.has(p_name), Variant());
	return metadata[p_name];
}

bool Object::has_meta(const String &p_name) const {
	return _metadata && _metadata->has(p_name);
}

void Object::get_meta_list(List<String> *p_list) const {
	if (!_metadata) {
		return;
	}
	List<Variant> keys;
	_metadata->get_key_list(&keys);
	for (const Variant &key : keys) {
		p_list->push_back(key);
	}
}

// --- signals -----------------------------------------------------------------------

void Object::add_user_signal(const MethodInfo &p_signal) {
	// The name must not be empty, since an empty user name marks entries made by connect(). A name
	// that the class or signal_map already has is refused too, so the fresh Signal cannot
	// overwrite existing connections.
	ERR_FAIL_COND(p_signal.name == "");
	ERR_FAIL_COND(ClassDB::has_signal(get_class_name(), p_signal.name));
	ERR_FAIL_COND(signal_map.has(p_signal.name));
	Signal s;
	s.user = p_signal;
	signal_map[p_signal.name] = s;
}

bool Object::_has_user_signal(const StringName &p_name) const {
	const Signal *s = signal_map.getptr(p_name);
	// connect() also creates entries, for class and script signals, but leaves their user.name
	// empty.
	return s && !s->user.name.empty();
}

bool Object::has_signal(const StringName &p_signal) const {
	if (signal_map.has(p_signal) || ClassDB::has_signal(get_class_name(), p_signal)) {
		return true;
	}
	Ref<Script> s(script);
	return s.is_valid() && s->has_script_signal(p_signal);
}

// A connection cycle through native methods (a signal connected to its own
// emit_signal, say) would recurse until the stack runs out; no sane handler
// chain nests this deep.
static constexpr int MAX_EMISSION_DEPTH = 256;
// Counted per thread and across objects, so a cycle that goes through several emitters is caught
// as well.
static thread_local int emission_depth = 0;

// Walks a snapshot of the connections, calls or queues the targets, then drops the one-shot
// connections. A failed call is reported and turns the result into an error, but does not stop the
// rest. Handlers may free targets or change connections while this runs, so targets are resolved
// by id just before use.
Error Object::emit_signal(const StringName &p_name, const Variant **p_args, int p_argcount) {
	if (_block_signals) {
		return ERR_CANT_ACQUIRE_RESOURCE;
	}
	const Signal *s = signal_map.getptr(p_name);
	if (!s) {
		return ERR_UNAVAILABLE; // nothing ever connected: not an error
	}
	if (emission_depth >= MAX_EMISSION_DEPTH) {
		ERR_EXPLAIN("Signal emissions nested too deeply (a connection cycle?) at '" + String(p_name) + "'");
		ERR_FAIL_V(ERR_CYCLIC_LINK);
	}
	// From here to the matching decrement there must be no return, or the thread's depth and
	// _emitting would stay raised and the object could no longer be deleted.
	emission_depth++;

	// Shares the slot array: connections made or removed by the handlers copy it
	// instead of changing what this emission walks.
	VMap<Signal::Target, Signal::Slot> slot_map = s->slot_map;
	int ssize = slot_map.size();

	Vector<Signal::Target> oneshots;
	Error err = OK;
	// While this is above 0, _predelete() refuses and sets _delete_postponed. Nested emissions add
	// up: a handler that emits from the same object makes it 2.
	_emitting++;

	for (int i = 0; i < ssize; i++) {
		const Connection &c = slot_map.getv(i).conn;
		// Resolved now: an earlier handler may have freed it.
		Object *target = ObjectDB::get_instance(slot_map.getk(i)._id);
		if (!target) {
			continue;
		}

		const Variant **args = p_args;
		int argc = p_argcount;
		// Bound values follow the emitted ones: 2 arguments and 3 binds give 5 pointers, with the
		// binds at index 2 to 4. Without binds the caller's own array is passed through. The bind
		// pointers refer to the snapshot, so they stay good if a handler disconnects this slot.
		ArgPointers bound(c.binds.size() ? p_argcount + c.binds.size() : 0);
		if (c.binds.size()) {
			args = bound.get();
			for (int j = 0; j < p_argcount; j++) {
				args[j] = p_args[j];
			}
			for (int j = 0; j < c.binds.size(); j++) {
				args[p_argcount + j] = &c.binds[j];
			}
			argc = p_argcount + c.binds.size();
		}

		if (c.flags & CONNECT_DEFERRED) {
			MessageQueue *queue = MessageQueue::get_singleton();
			if (queue) {
				queue->push_call(target->get_instance_id(), c.method, args, argc, true);
			} else {
				ERR_PRINTS("Error calling method from signal '" + String(p_name) + "': no deferred call queue exists.");
				err = ERR_METHOD_NOT_FOUND;
			}
		} else {
			Variant::CallError ce;
			target->call(c.method, args, argc, ce);
			if (ce.error != Variant::CallError::CALL_OK) {
				// An object whose class is not registered yet is still being built: quiet.
				Object *still = ObjectDB::get_instance(slot_map.getk(i)._id);
				// The target is looked up again because the call may have freed it. If it is gone,
				// still is null and the error is reported as usual.
				bool unregistered = still && ce.error == Variant::CallError::CALL_INVALID_METHOD && !ClassDB::class_exists(still->get_class_name());
				if (!unregistered) {
					ERR_PRINTS("Error calling method from signal '" + String(p_name) + "': " +
							Variant::get_call_error_text(still, c.method, args, argc, ce));
					err = ERR_METHOD_NOT_FOUND;
				}
			}
		}

		if (c.flags & CONNECT_ONESHOT) {
			// Collected for the loop below, which removes them after the walk. A deferred call
			// counts as delivered once it is queued.
			oneshots.push_back(slot_map.getk(i));
		}
	}

	for (int i = 0; i < oneshots.size(); i++) {
		Object *target = ObjectDB::get_instance(oneshots[i]._id);
		// Fetched again instead of reusing s, since handlers may have added entries to signal_map
		// meanwhile.
		const Signal *current = signal_map.getptr(p_name);
		// Gone or disconnected by a handler: its connection is already removed.
		if (target && current && current->slot_map.has(oneshots[i])) {
			_disconnect(p_name, target, oneshots[i].method);
		}
	}

	emission_depth--;
	_emitting--;
	// The outermost emission of this object brings the count to 0, without which _predelete()
	// would postpone again. The flag is cleared first, so an object that vetoes its deletion is
	// not left marked. err is a local, so returning it reads nothing from the deleted object.
	if (_emitting == 0 && _delete_postponed) {
		_delete_postponed = false;
		memdelete(this);
	}
	return err;
}

Error Object::emit_signal(const StringName &p_name, const Variant &p_arg1, const Variant &p_arg2, const Variant &p_arg3,
		const Variant &p_arg4, const Variant &p_arg5) {
	const Variant *argptr[5] = { &p_arg1, &p_arg2, &p_arg3, &p_arg4, &p_arg5 };
	return emit_signal(p_name, argptr, _count_leading_args(argptr, 5));
}

void Object::get_signal_list(List<MethodInfo> *p_signals) const {
	ClassDB::get_signal_list(get_class_name(), p_signals);
	for (const auto &E : signal_map) {
		// Entries without a user name were made by connect(); the class signals among them are
		// already listed by the call above.
		if (!E.value().user.name.empty()) {
			p_signals->push_back(E.value().user);
		}
	}
}

void Object::get_signal_connection_list(const StringName &p_signal, List<Connection> *p_connections) const {
	const Signal *s = signal_map.getptr(p_signal);
	if (!s) {
		return;
	}
	for (int i = 0; i < s->slot_map.size(); i++) {
		p_connections->push_back(s->slot_map.getv(i).conn);
	}
}

void Object::get_all_signal_connections(List<Connection> *p_connections) const {
	for (const auto &E : signal_map) {
		const Signal &s = E.value();
		for (int i = 0; i < s.slot_map.size(); i++) {
			p_connections->push_back(s.slot_map.getv(i).conn);
		}
	}
}

int Object::get_persistent_signal_connection_count() const {
	int count = 0;
	for (const auto &E : signal_map) {
		const Signal &s = E.value();
		for (int i = 0; i < s.slot_map.size(); i++) {
			if (s.slot_map.getv(i).conn.flags & CONNECT_PERSIST) {
				count++;
			}
		}
	}
	return count;
}

void Object::get_signals_connected_to_this(List<Connection> *p_connections) const {
	for (const Connection &c : connections) {
		p_connections->push_back(c);
	}
}

// Records a connection on both sides: a slot in the source's signal_map and a copy in the target's
// connections. The slot keeps the list element in cE, which lets _disconnect() and the destructor
// erase the copy without a search. The two records must be made and removed together.
Error Object::connect(const StringName &p_signal, Object *p_to_object, const StringName &p_to_method, const Vector<Variant> &p_binds, uint32_t p_flags) {
	ERR_FAIL_NULL_V(p_to_object, ERR_INVALID_PARAMETER);

	Signal *s = signal_map.getptr(p_signal);
	if (!s) {
		// Without an entry, the name must be a signal of the class or its script before an empty
		// entry is made for it. A user signal already has one from add_user_signal().
		bool signal_is_valid = ClassDB::has_signal(get_class_name(), p_signal);
		if (!signal_is_valid) {
			Ref<Script> scr(script);
			signal_is_valid = scr.is_valid() && scr->has_script_signal(p_signal);
		}
		ERR_FAIL_COND_V(!signal_is_valid, ERR_INVALID_PARAMETER);
		s = &signal_map.insert(p_signal, Signal());
	}

	// The key is target id plus method, so different binds or flags do not make a second
	// connection. A repeat is an error unless the new call asks for reference counting, which just
	// raises the count and keeps the first binds and flags.
	Signal::Target target(p_to_object->get_instance_id(), p_to_method);
	if (s->slot_map.has(target)) {
		if (p_flags & CONNECT_REFERENCE_COUNTED) {
			s->slot_map[target].reference_count++;
			return OK;
		}
		ERR_FAIL_COND_V(s->slot_map.has(target), ERR_INVALID_PARAMETER);
	}

	Signal::Slot slot;
	Connection conn;
	conn.source = this;
	conn.target = p_to_object;
	conn.method = p_to_method;
	conn.signal = p_signal;
	conn.flags = p_flags;
	conn.binds = p_binds;
	slot.conn = conn;
	slot.cE = p_to_object->connections.push_back(conn);
	slot.reference_count = (p_flags & CONNECT_REFERENCE_COUNTED) ? 1 : 0;
	s->slot_map.insert(target, slot);
	return OK;
}

bool Object::is_connected(const StringName &p_signal, Object *p_to_object, const StringName &p_to_method) const {
	ERR_FAIL_NULL_V(p_to_object, false);
	const Signal *s = signal_map.getptr(p_signal);
	if (!s) {
		// A signal that exists but has no entry is simply not connected; an unknown name is an
		// error as well as false.
		if (has_signal(p_signal)) {
			return false;
		}
		ERR_FAIL_V(false);
	}
	return s->slot_map.has(Signal::Target(p_to_object->get_instance_id(), p_to_method));
}

void Object::disconnect(const StringName &p_signal, Object *p_to_object, const StringName &p_to_method) {
	_disconnect(p_signal, p_to_object, p_to_method);
}

// Undoes both records made by connect(). p_force skips the count; the target's destructor sets it
// because the connection has to go whatever its count is.
void Object::_disconnect(const StringName &p_signal, Object *p_to_object, const StringName &p_to_method, bool p_force) {
	ERR_FAIL_NULL(p_to_object);
	Signal *s = signal_map.getptr(p_signal);
	ERR_FAIL_COND(!s);

	Signal::Target target(p_to_object->get_instance_id(), p_to_method);
	int index = s->slot_map.find(target);
	if (index < 0) {
		ERR_FAIL();
	}
	if (!p_force) {
		// A plain connection (count 0) goes now; one counted n times survives n disconnects.
		Signal::Slot &slot = s->slot_map.getv_w(index);
		slot.reference_count--;
		if (slot.reference_count >= 0) {
			return;
		}
	}
	// The list element goes first, because cE is read from the slot that the next line erases.
	p_to_object->connections.erase(s->slot_map.getv(index).cE);
	s->slot_map.erase(target);
}

// --- script-facing forms -------------------------------------------------------------

void Object::_set_bind(const String &p_name, const Variant &p_value) {
	set(p_name, p_value);
}

Variant Object::_get_bind(const String &p_name) const {
	return get(p_name);
}

// Turns "position:x" into the names "position" and "x" that set_indexed() expects. ":position:x"
// has no node part and yields the same names.
void Object::_set_indexed_bind(const NodePath &p_name, const Variant &p_value) {
	set_indexed(p_name.get_as_property_path().get_subnames(), p_value);
}

Variant Object::_get_indexed_bind(const NodePath &p_name) const {
	return get_indexed(p_name.get_as_property_path().get_subnames());
}

Array Object::_get_property_list_bind() const {
	List<PropertyInfo> lpi;
	get_property_list(&lpi);
	Array ret;
	for (const PropertyInfo &pi : lpi) {
		ret.push_back(Dictionary(pi));
	}
	return ret;
}

Array Object::_get_method_list_bind() const {
	List<MethodInfo> ml;
	get_method_list(&ml);
	Array ret;
	for (const MethodInfo &mi : ml) {
		Dictionary d = mi;
		ret.push_back(d);
	}
	return ret;
}

void Object::_add_user_signal(const String &p_name, const Array &p_args) {
	// Each argument: a dictionary with "name" and "type"; anything else is skipped.
	MethodInfo mi;
	mi.name = p_name;
	for (int i = 0; i < p_args.size(); i++) {
		Dictionary d = p_args[i];
		PropertyInfo param;
		if (d.has("name")) {
			param.name = d["name"];
		}
		if (d.has("type")) {
			int t = d["type"];
			param.type = (t >= 0 && t < Variant::VARIANT_MAX) ? Variant::Type(t) : Variant::NIL;
		}
		mi.arguments.push_back(param);
	}
	add_user_signal(mi);
}

Array Object::_get_signal_list() const {
	List<MethodInfo> signal_list;
	get_signal_list(&signal_list);
	Array ret;
	for (const MethodInfo &mi : signal_list) {
		ret.push_back(Dictionary(mi));
	}
	return ret;
}

Array Object::_get_signal_connection_list(const String &p_signal) const {
	List<Connection> conns;
	get_signal_connection_list(p_signal, &conns);
	Array ret;
	for (const Connection &c : conns) {
		ret.push_back(c);
	}
	return ret;
}

Array Object::_get_incoming_connections() const {
	Array ret;
	for (const Connection &c : connections) {
		ret.push_back(c);
	}
	return ret;
}

// The script forms of emit_signal, call and call_deferred take the name first.
static bool _check_name_argument(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	// On failure r_error points at argument 0 and the callers return at once, so their conversion
	// of the first argument to a name sees a string.
	if (p_argcount < 1) {
		r_error.error = Variant::CallError::CALL_TOO_FEW_ARGUMENTS;
		r_error.argument = 0;
		return false;
	}
	if (p_args[0]->get_type() != Variant::STRING) {
		r_error.error = Variant::CallError::CALL_INVALID_ARGUMENT;
		r_error.argument = 0;
		r_error.expected = Variant::STRING;
		return false;
	}
	r_error.error = Variant::CallError::CALL_OK;
	return true;
}

Variant Object::_emit_signal(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	if (!_check_name_argument(p_args, p_argcount, r_error)) {
		return Variant();
	}
	StringName signal = *p_args[0];
	// The name is dropped from the front: 3 arguments mean a signal with 2 values. With the name
	// alone the pointer is null and the count 0.
	emit_signal(signal, p_argcount > 1 ? &p_args[1] : nullptr, p_argcount - 1);
	return Variant();
}

Variant Object::_call_bind(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	if (!_check_name_argument(p_args, p_argcount, r_error)) {
		return Variant();
	}
	StringName method = *p_args[0];
	return call(method, p_argcount > 1 ? &p_args[1] : nullptr, p_argcount - 1, r_error);
}

Variant Object::_call_deferred_bind(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	if (!_check_name_argument(p_args, p_argcount, r_error)) {
		return Variant();
	}
	StringName method = *p_args[0];
	MessageQueue *queue = MessageQueue::get_singleton();
	ERR_FAIL_NULL_V(queue, Variant());
	// Queued by id rather than by pointer, since the object may be gone when the call is due.
	queue->push_call(get_instance_id(), method, p_argcount > 1 ? &p_args[1] : nullptr, p_argcount - 1);
	return Variant();
}

void Object::_set_deferred(const StringName &p_property, const Variant &p_value) {
	MessageQueue *queue = MessageQueue::get_singleton();
	ERR_FAIL_NULL(queue);
	queue->push_set(get_instance_id(), p_property, p_value);
}

PoolStringArray Object::_get_meta_list_bind() const {
	PoolStringArray ret;
	List<String> keys;
	get_meta_list(&keys);
	for (const String &key : keys) {
		ret.push_back(key);
	}
	return ret;
}

String Object::tr(const StringName &p_message) const {
	// With translation switched off for this object, or without a translation server, the message
	// is returned as it is.
	if (!_can_translate || !TranslationServer::get_singleton()) {
		return p_message;
	}
	return TranslationServer::get_singleton()->translate(p_message);
}

// Registers what scripts can reach. Methods that work with lists or name vectors are bound through
// the forms above, which convert to Array, NodePath and similar types. Scripts look members up by
// the strings given here, so renaming one breaks them.
void Object::_bind_methods() {
	ClassDB::bind_method(D_METHOD("get_class"), &Object::get_class);
	ClassDB::bind_method(D_METHOD("is_class", "class"), &Object::is_class);
	ClassDB::bind_method(D_METHOD("set", "property", "value"), &Object::_set_bind);
	ClassDB::bind_method(D_METHOD("get", "property"), &Object::_get_bind);
	ClassDB::bind_method(D_METHOD("set_indexed", "property", "value"), &Object::_set_indexed_bind);
	ClassDB::bind_method(D_METHOD("get_indexed", "property"), &Object::_get_indexed_bind);
	ClassDB::bind_method(D_METHOD("get_property_list"), &Object::_get_property_list_bind);
	ClassDB::bind_method(D_METHOD("get_method_list"), &Object::_get_method_list_bind);
	ClassDB::bind_method(D_METHOD("notification", "what", "reversed"), &Object::notification, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("get_instance_id"), &Object::get_instance_id);

	ClassDB::bind_method(D_METHOD("set_script", "script"), &Object::set_script);
	ClassDB::bind_method(D_METHOD("get_script"), &Object::get_script);

	ClassDB::bind_method(D_METHOD("set_meta", "name", "value"), &Object::set_meta);
	ClassDB::bind_method(D_METHOD("get_meta", "name"), &Object::get_meta);
	ClassDB::bind_method(D_METHOD("has_meta", "name"), &Object::has_meta);
	ClassDB::bind_method(D_METHOD("get_meta_list"), &Object::_get_meta_list_bind);

	ClassDB::bind_method(D_METHOD("add_user_signal", "signal", "arguments"), &Object::_add_user_signal, DEFVAL(Array()));
	ClassDB::bind_method(D_METHOD("has_user_signal", "signal"), &Object::_has_user_signal);

	{
		// A variable argument list has no fixed signature to derive, so the description spells out
		// the one required argument.
		MethodInfo mi("emit_signal", PropertyInfo(Variant::STRING, "signal"));
		ClassDB::bind_vararg_method(METHOD_FLAGS_DEFAULT, "emit_signal", &Object::_emit_signal, mi);
	}
	{
		MethodInfo mi("call", PropertyInfo(Variant::STRING, "method"));
		ClassDB::bind_vararg_method(METHOD_FLAGS_DEFAULT, "call", &Object::_call_bind, mi);
	}
	{
		MethodInfo mi("call_deferred", PropertyInfo(Variant::STRING, "method"));
		ClassDB::bind_vararg_method(METHOD_FLAGS_DEFAULT, "call_deferred", &Object::_call_deferred_bind, mi);
	}

	ClassDB::bind_method(D_METHOD("set_deferred", "property", "value"), &Object::_set_deferred);
	ClassDB::bind_method(D_METHOD("callv", "method", "arguments"), &Object::callv);
	ClassDB::bind_method(D_METHOD("has_method", "method"), &Object::has_method);
	ClassDB::bind_method(D_METHOD("get_signal_list"), &Object::_get_signal_list);
	ClassDB::bind_method(D_METHOD("get_signal_connection_list", "signal"), &Object::_get_signal_connection_list);
	ClassDB::bind_method(D_METHOD("get_incoming_connections"), &Object::_get_incoming_connections);

	ClassDB::bind_method(D_METHOD("connect", "signal", "target", "method", "binds", "flags"), &Object::connect, DEFVAL(Array()), DEFVAL(0));
	ClassDB::bind_method(D_METHOD("disconnect", "signal", "target", "method"), &Object::disconnect);
	ClassDB::bind_method(D_METHOD("is_connected", "signal", "target", "method"), &Object::is_connected);

	ClassDB::bind_method(D_METHOD("set_block_signals", "enable"), &Object::set_block_signals);
	ClassDB::bind_method(D_METHOD("is_blocking_signals"), &Object::is_blocking_signals);
	ClassDB::bind_method(D_METHOD("property_list_changed_notify"), &Object::property_list_changed_notify);

	ClassDB::bind_method(D_METHOD("set_message_translation", "enable"), &Object::set_message_translation);
	ClassDB::bind_method(D_METHOD("can_translate_messages"), &Object::can_translate_messages);
	ClassDB::bind_method(D_METHOD("tr", "message"), &Object::tr);

	ClassDB::bind_method(D_METHOD("is_queued_for_deletion"), &Object::is_queued_for_deletion);

	// Described here without a binding, because call() carries it out itself.
	ClassDB::add_virtual_method(get_class_static_name(), MethodInfo("free"), false);

	ADD_SIGNAL(MethodInfo("script_changed"));

	BIND_CONSTANT(NOTIFICATION_POSTINITIALIZE);
	BIND_CONSTANT(NOTIFICATION_PREDELETE);

	BIND_ENUM_CONSTANT(CONNECT_DEFERRED);
	BIND_ENUM_CONSTANT(CONNECT_PERSIST);
	BIND_ENUM_CONSTANT(CONNECT_ONESHOT);
	BIND_ENUM_CONSTANT(CONNECT_REFERENCE_COUNTED);
}

// --- construction and destruction ----------------------------------------------------

Object::Object() {
	// The object can be found by id from here on, before the constructors of derived classes have
	// run.
	_instance_id = ObjectDB::add_instance(this);
}

// The order matters: the script instance goes first, while connections and the id still work, then
// the connections on both sides, then the registry entry, and last the bindings and metadata.
Object::~Object() {
	if (script_instance) {
		ScriptInstance *old = script_instance;
		script_instance = nullptr;
		memdelete(old);
	}

	// Our connections: drop each copy from its target. Every target is alive,
	// since a dying target removes its incoming connections first.
	while (!signal_map.empty()) {
		// Copied, because erase() destroys the key it came from.
		const StringName name = *signal_map.next(nullptr);
		Signal *s = signal_map.getptr(name);
		for (int i = 0; i < s->slot_map.size(); i++) {
			const Signal::Slot &slot = s->slot_map.getv(i);
			slot.conn.target->connections.erase(slot.cE);
		}
		signal_map.erase(name);
	}

	// Connections into us: their sources remove them.
	while (!connections.empty()) {
		// Copied, because _disconnect() erases the list element it came from.
		Connection c = connections.front()->get();
		// If _disconnect() finds no such connection, the list keeps its size and the loop would
		// not end, so the entry is then taken off by hand.
		int before = connections.size();
		c.source->_disconnect(c.signal, c.target, c.method, true);
		if (connections.size() == before) {
			connections.pop_front(); // the source had lost track of it (already reported)
		}
	}

	// Done after the loops above, because _disconnect() builds its key from this object's id. The
	// id is cleared afterwards, since remove_instance() compares it with the registered one.
	ObjectDB::remove_instance(this);
	_instance_id = 0;

	if (_script_instance_bindings) {
		// Once the languages are finished they are not called any more, and just the array is
		// freed.
		if (!ScriptServer::are_languages_finished()) {
			for (int i = 0; i < MAX_SCRIPT_INSTANCE_BINDINGS; i++) {
				if (_script_instance_bindings[i]) {
					ScriptLanguage *language = ScriptServer::get_language(i);
					if (language) {
						language->free_instance_binding_data(_script_instance_bindings[i]);
					}
				}
			}
		}
		memdelete_arr(_script_instance_bindings);
	}
	if (_metadata) {
		memdelete(_metadata);
	}
}

// --- ObjectDB ------------------------------------------------------------------------
//
// Two open-addressed tables of atomic slots, one from instance id to object and
// one from object address to id, read without any lock. A slot carries the full
// 64-bit id as its tag: ids are never reused, so a slot that now serves another
// object never answers for a stale id.
//
//   slot: | key (id or address; 0 = empty) | value (object or id) |   16 bytes
//
// Writers (object creation and deletion) serialise on one mutex. Inserting only
// fills an empty slot, which no reader can misread. Removing shifts later slots
// of the probe run back (so no tombstones pile up on a long-running server) and
// runs inside a sequence count: a reader that missed during a shift sees the
// count move and probes again, while a hit needs no count at all, because a key
// read twice around its value proves the value was that key's at that moment.
// A table that fills to half grows into a new one; the old one stays allocated
// for readers still inside it (all of them together are smaller than the
// current table).

namespace {
// Keys must not be 0, which marks an empty slot, and a key must not be inserted while it is
// present, because _place() does not look for an existing entry. insert() and remove() change
// count and the slots without locking themselves.
class LiveTable {
	struct Slot {
		std::atomic<uint64_t> key{ 0 };
		std::atomic<uint64_t> value{ 0 };
	};
	struct Table {
		// A table of 2^b slots has mask 2^b - 1 and shift 64 - b; with b = 10 that is 1023 and 54.
		uint64_t mask;
		int shift;
		Slot *slots;
	};

	std::atomic<const Table *> current{ nullptr };
	std::atomic<uint32_t> sequence{ 0 }; // odd while a removal is moving slots
	uint32_t count = 0;
	// Each table doubles the last, so 64 of them outgrow any address space.
	const Table *retired[64] = {};
	int retired_count = 0;

	static uint64_t _home(const Table *p_table, uint64_t p_key) {
		// The top bits of the product become the index: a shift of 54 leaves 10 bits, so 0 to
		// 1023.
		return (p_key * 0x9E3779B97F4A7C15ull) >> p_table->shift; // Fibonacci hashing spreads consecutive ids
	}

	static Table *_make(int p_bits) {
		Table *t = new Table;
		t->mask = (uint64_t(1) << p_bits) - 1;
		t->shift = 64 - p_bits;
		t->slots = new Slot[size_t(1) << p_bits];
		return t;
	}

	static void _place(const Table *p_table, uint64_t p_key, uint64_t p_value) {
		uint64_t i = _home(p_table, p_key);
		// Ends because insert() keeps at least half of the slots empty. Relaxed reads suffice, as
		// the caller is the sole writer.
		while (p_table->slots[i].key.load(std::memory_order_relaxed) != 0) {
			i = (i + 1) & p_table->mask;
		}
		// Value before key: a reader that sees the new key through an acquire load then also sees
		// its value.
		p_table->slots[i].value.store(p_value, std::memory_order_relaxed);
		p_table->slots[i].key.store(p_key, std::memory_order_release);
	}

	void _grow() {
		const Table *old = current.load(std::memory_order_relaxed);
		// An old shift of 54 means 10 bits, so 64 - 54 + 1 gives 11 bits and 2048 slots. The first
		// table has 1024.
		Table *t = _make(old ? 64 - old->shift + 1 : 10);
		if (old) {
			for (uint64_t i = 0; i <= old->mask; i++) {
				uint64_t key = old->slots[i].key.load(std::memory_order_relaxed);
				if (key) {
					_place(t, key, old->slots[i].value.load(std::memory_order_relaxed));
				}
			}
			retired[retired_count++] = old;
		}
		// Published once it is filled, so a reader that picks up the new table finds the old
		// entries in it.
		current.store(t, std::memory_order_release);
	}

public:
	// Writers hold the registry mutex for insert and remove.
	void insert(uint64_t p_key, uint64_t p_value) {
		const Table *t = current.load(std::memory_order_relaxed);
		// Grows before the table would be more than half full: with 1024 slots, entry 512 still
		// fits (1024 is not above 1024) and entry 513 triggers it (1026). The empty half keeps
		// probe runs short and makes sure that they end.
		if (!t || (count + 1) * 2 > t->mask + 1) {
			_grow();
			t = current.load(std::memory_order_relaxed);
		}
		_place(t, p_key, p_value);
		count++;
	}

	void remove(uint64_t p_key) {
		const Table *t = current.load(std::memory_order_relaxed);
		if (!t) {
			return;
		}
		uint64_t i = _home(t, p_key);
		for (;;) {
			uint64_t key = t->slots[i].key.load(std::memory_order_relaxed);
			// Reaching an empty slot before the key proves that it is absent, because removals
			// leave no gap inside a run.
			if (key == 0) {
				return; // not there
			}
			if (key == p_key) {
				break;
			}
			i = (i + 1) & t->mask;
		}
		uint32_t seq = sequence.load(std::memory_order_relaxed);
		// Odd from here on. The release fence keeps the slot changes below from becoming visible
		// ahead of this store, so a reader that sees one of them also sees that the count moved.
		sequence.store(seq + 1, std::memory_order_relaxed);
		std::atomic_thread_fence(std::memory_order_release);
		// Backward shift: a later slot of the run moves into the hole when its
		// home does not lie cyclically between the hole and itself.
		uint64_t hole = i;
		uint64_t j = i;
		for (;;) {
			j = (j + 1) & t->mask;
			uint64_t key = t->slots[j].key.load(std::memory_order_relaxed);
			if (key == 0) {
				break;
			}
			uint64_t home = _home(t, key);
			// With hole 5 and j 6, a key with home 6 stays and one with home 5 moves back. Across
			// the end of the table, with hole 1022 and j 1, homes 1023, 0 and 1 stay while home
			// 1020 moves; hence the second form of the test.
			bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
			if (stays) {
				continue;
			}
			t->slots[hole].value.store(t->slots[j].value.load(std::memory_order_relaxed), std::memory_order_relaxed);
			t->slots[hole].key.store(key, std::memory_order_release);
			hole = j;
		}
		t->slots[hole].key.store(0, std::memory_order_release);
		// Even again and two higher than before, so a reader that began earlier notices even if
		// the whole removal fell within its search.
		sequence.store(seq + 2, std::memory_order_release);
		count--;
	}

	// Any thread, no lock. False when the key is absent.
	bool find(uint64_t p_key, uint64_t &r_value) const {
		for (;;) {
			// Read before the table and the slots, so that a removal starting later shows up in
			// the check at the end.
			uint32_t seq = sequence.load(std::memory_order_acquire);
			const Table *t = current.load(std::memory_order_acquire);
			if (!t) {
				return false;
			}
			uint64_t i = _home(t, p_key);
			for (uint64_t probes = 0; probes <= t->mask; probes++) {
				const Slot &slot = t->slots[i];
				uint64_t key = slot.key.load(std::memory_order_acquire);
				if (key == p_key) {
					uint64_t value = slot.value.load(std::memory_order_acquire);
					if (slot.key.load(std::memory_order_acquire) == p_key) {
						r_value = value;
						return true;
					}
					break; // moved or removed meanwhile: decide by the sequence
				}
				if (key == 0) {
					break;
				}
				i = (i + 1) & t->mask;
			}
			// A miss counts if no removal was under way at the start and none has begun since.
			// Starting at 4 and ending at 5 or 6 means that slots may have moved and the key may
			// have been passed over, so the search is repeated.
			if (!(seq & 1) && sequence.load(std::memory_order_acquire) == seq) {
				return false;
			}
			std::this_thread::yield();
		}
	}

	uint32_t size() const { return count; }

	template <class F>
	void for_each(F p_func) const {
		// Reads without the sequence check, so a removal running alongside could make it skip or
		// repeat entries. _live_objects() relies on its caller's lock for that.
		const Table *t = current.load(std::memory_order_relaxed);
		for (uint64_t i = 0; t && i <= t->mask; i++) {
			uint64_t key = t->slots[i].key.load(std::memory_order_relaxed);
			if (key) {
				p_func(key, t->slots[i].value.load(std::memory_order_relaxed));
			}
		}
	}
};

// The tables are constant-initialised and never destroyed, so lookups need no
// set-up check and work before the first object and after the last static dies.
constinit LiveTable live_instances; // id -> object address
constinit LiveTable live_addresses; // object address -> id, for validating raw pointers

struct Registry {
	Mutex lock; // writers only
	LiveTable &instances = live_instances;
	LiveTable &addresses = live_addresses;
	std::atomic<int> object_count{ 0 };
	ObjectID counter = 1; // the first object gets id 2
};

Registry &registry() {
	static Registry *r = new Registry; // outlives every static object that may unregister late
	return *r;
}

uint64_t _address_key(const Object *p_object) {
	return uint64_t(uintptr_t(p_object));
}
} // namespace

// Under one lock the object gets the next id and an entry in both tables, so id and address
// lookups agree once the lock is released. An object that already has an id is refused and 0 is
// returned.
ObjectID ObjectDB::add_instance(Object *p_object) {
	ERR_FAIL_COND_V(p_object->get_instance_id() != 0, 0);
	Registry &r = registry();
	MutexLock guard(r.lock);
	ObjectID id = ++r.counter;
	r.instances.insert(uint64_t(id), _address_key(p_object));
	r.addresses.insert(_address_key(p_object), uint64_t(id));
	r.object_count.fetch_add(1, std::memory_order_relaxed);
	return id;
}

void ObjectDB::remove_instance(Object *p_object) {
	Registry &r = registry();
	MutexLock guard(r.lock);
	uint64_t id = 0;
	// Checks that the address is registered under this very id. An object that was not registered,
	// or was removed before, leaves the tables and the count alone.
	if (!r.addresses.find(_address_key(p_object), id) || id != uint64_t(p_object->get_instance_id())) {
		return;
	}
	r.instances.remove(id);
	r.addresses.remove(_address_key(p_object));
	r.object_count.fetch_sub(1, std::memory_order_relaxed);
}

Object *ObjectDB::get_instance(ObjectID p_instance_id) {
	// 0 belongs to no object and is also the key of empty slots, so it must not reach find().
	if (p_instance_id == 0) {
		return nullptr;
	}
	uint64_t address = 0;
	return live_instances.find(uint64_t(p_instance_id), address) ? reinterpret_cast<Object *>(uintptr_t(address)) : nullptr;
}

// Compares the address without reading through the pointer, so a dangling one may be passed. True
// means that some live object is at that address, not that it is the one the pointer was made for.
bool ObjectDB::instance_validate(Object *p_ptr) {
	uint64_t id = 0;
	return p_ptr && live_addresses.find(_address_key(p_ptr), id);
}

int ObjectDB::get_object_count() {
	return registry().object_count.load(std::memory_order_relaxed);
}

// The live objects, oldest first. The caller holds the registry mutex.
static Vector<Object *> _live_objects(Registry &p_registry) {
	Vector<ObjectID> ids;
	p_registry.instances.for_each([&ids](uint64_t p_id, uint64_t) { ids.push_back(ObjectID(p_id)); });
	// Ids are handed out in rising order, so sorting them gives creation order, which the slot
	// order does not.
	ids.sort();
	Vector<Object *> objects;
	for (int i = 0; i < ids.size(); i++) {
		uint64_t address = 0;
		p_registry.instances.find(uint64_t(ids[i]), address);
		objects.push_back(reinterpret_cast<Object *>(uintptr_t(address)));
	}
	return objects;
}

void ObjectDB::debug_objects(DebugFunc p_func) {
	Registry &r = registry();
	// Held through the callbacks, so other threads cannot register or remove objects meanwhile.
	// The pointers were gathered beforehand, so p_func must not delete objects still ahead in the
	// list.
	MutexLock guard(r.lock);
	Vector<Object *> objects = _live_objects(r);
	for (int i = 0; i < objects.size(); i++) {
		p_func(objects[i]);
	}
}

void ObjectDB::setup() {
	// Creates the registry up front; a later first use would do so as well.
	registry();
}

void ObjectDB::cleanup() {
	Registry &r = registry();
	Vector<Object *> leaked;
	{
		// Held just for collecting. The calls further down run object and script code, which may
		// itself create objects and need the lock.
		MutexLock guard(r.lock);
		leaked = _live_objects(r);
	}
	if (leaked.empty()) {
		return;
	}
	// Given whether or not output is verbose; the list of leaked objects follows in verbose mode
	// alone.
	WARN_PRINT("ObjectDB Instances still exist!");
	if (!OS::get_singleton() || !OS::get_singleton()->is_stdout_verbose()) {
		return;
	}
	for (int i = 0; i < leaked.size(); i++) {
		Object *obj = leaked[i];
		String extra;
		// Tested by class name and asked through call(), so this code does not need the Node and
		// Resource types themselves.
		if (obj->is_class("Node")) {
			extra = " - Node name: " + String(obj->call("get_name"));
		}
		if (obj->is_class("Resource")) {
			extra = " - Resource name: " + String(obj->call("get_name")) + " Path: " + String(obj->call("get_path"));
		}
		print_line("Leaked instance: " + obj->get_class() + ":" + itos(obj->get_instance_id()) + extra);
	}
}
