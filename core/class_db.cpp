// The class registry. Registration takes the write lock and listings the read
// lock; every lock is released before a setter, getter or creation function
// runs, since those may create objects whose first instance registers a class.
// Name lookups take no lock: a lock-free index finds the class record and its
// flat tables answer from there.
#include "core/class_db.h"

#include "core/os/rw_lock.h"

HashMap<StringName, ClassDB::ClassInfo *> ClassDB::classes;
HashMap<StringName, StringName> ClassDB::compat_classes;
HashMap<StringName, StringName> ClassDB::resource_base_extensions;
HashMap<StringName, HashMap<StringName, Variant>> ClassDB::default_values;
ClassDB::APIType ClassDB::current_api = ClassDB::API_CORE;

static RWLock &_lock() {
	static RWLock *lock = new RWLock; // objects may be made (and registered) before any set-up runs
	return *lock;
}

#define OBJTYPE_RLOCK RWLockRead _rw_lockr_(_lock())
#define OBJTYPE_WLOCK RWLockWrite _rw_lockw_(_lock())

namespace {
// An immutable open-addressed table keyed by interned name (entry identity,
// probed from the name's stored hash), filled once, then only read.
template <class T>
class NameTable {
	struct Entry {
		StringName key;
		T value{};
	};
	Entry *entries = nullptr;
	uint32_t mask = 0;

public:
	// p_names: each name once, p_values beside them.
	void build(const Vector<StringName> &p_names, const Vector<T> &p_values) {
		uint32_t capacity = 2;
		while (capacity < uint32_t(p_names.size()) * 2) {
			capacity <<= 1;
		}
		entries = new Entry[capacity];
		mask = capacity - 1;
		for (int i = 0; i < p_names.size(); i++) {
			uint32_t at = p_names[i].hash() & mask;
			while (entries[at].key) {
				at = (at + 1) & mask;
			}
			entries[at].key = p_names[i];
			entries[at].value = p_values[i];
		}
	}

	const T *get(const StringName &p_name) const {
		if (!p_name || !entries) {
			return nullptr;
		}
		for (uint32_t at = p_name.hash() & mask;; at = (at + 1) & mask) {
			const Entry &e = entries[at];
			if (e.key == p_name) {
				return &e.value;
			}
			if (!e.key) {
				return nullptr;
			}
		}
	}

	NameTable() = default;
	NameTable(const NameTable &) = delete;
	NameTable &operator=(const NameTable &) = delete;
	~NameTable() { delete[] entries; }
};

// Class name to record, readable without the lock. Registration only adds, and
// a full table is copied into a larger one; the old one stays for readers still
// inside it until cleanup.
class ClassIndex {
	struct Slot {
		std::atomic<const void *> key{ nullptr };
		std::atomic<ClassDB::ClassInfo *> info{ nullptr };
	};
	struct Table {
		uint32_t mask = 0;
		Slot *slots = nullptr;
	};
	std::atomic<Table *> current{ nullptr };
	Table *retired[32] = {}; // each table doubles the last
	int retired_count = 0;
	uint32_t count = 0;

	static void _place(Table *p_table, const StringName &p_name, ClassDB::ClassInfo *p_info) {
		uint32_t at = p_name.hash() & p_table->mask;
		while (p_table->slots[at].key.load(std::memory_order_relaxed)) {
			at = (at + 1) & p_table->mask;
		}
		p_table->slots[at].info.store(p_info, std::memory_order_relaxed);
		p_table->slots[at].key.store(p_name.data_unique_pointer(), std::memory_order_release);
	}

public:
	// Under the write lock. The record keeps its name, and so the key, alive.
	void insert(ClassDB::ClassInfo *p_info) {
		Table *t = current.load(std::memory_order_relaxed);
		if (!t || (count + 1) * 2 > t->mask + 1) {
			Table *bigger = new Table;
			uint32_t capacity = t ? (t->mask + 1) * 2 : 256;
			bigger->mask = capacity - 1;
			bigger->slots = new Slot[capacity];
			for (uint32_t i = 0; t && i <= t->mask; i++) {
				ClassDB::ClassInfo *info = t->slots[i].info.load(std::memory_order_relaxed);
				if (t->slots[i].key.load(std::memory_order_relaxed)) {
					_place(bigger, info->name, info);
				}
			}
			if (t) {
				retired[retired_count++] = t;
			}
			current.store(bigger, std::memory_order_release);
			t = bigger;
		}
		_place(t, p_info->name, p_info);
		count++;
	}

	ClassDB::ClassInfo *find(const StringName &p_name) const {
		const Table *t = current.load(std::memory_order_acquire);
		if (!t || !p_name) {
			return nullptr;
		}
		const void *key = p_name.data_unique_pointer();
		for (uint32_t at = p_name.hash() & t->mask;; at = (at + 1) & t->mask) {
			const void *k = t->slots[at].key.load(std::memory_order_acquire);
			if (k == key) {
				return t->slots[at].info.load(std::memory_order_relaxed);
			}
			if (!k) {
				return nullptr;
			}
		}
	}

	// Under the write lock, with no reader left (exit).
	void clear() {
		Table *t = current.exchange(nullptr);
		if (t) {
			retired[retired_count++] = t;
		}
		for (int i = 0; i < retired_count; i++) {
			delete[] retired[i]->slots;
			delete retired[i];
		}
		retired_count = 0;
		count = 0;
	}
};

// Constant-initialised and never destroyed: no set-up check on the lookup path.
constinit ClassIndex class_index;
} // namespace

// What one name means in a class's chain: the first class (the class itself
// first) that has it decides. A member is a property, an integer constant or
// both; reading by name takes the constant only when its class is nearer than
// the property's, writing by name never takes it.
struct ClassDB::FlatTables {
	struct Member {
		const PropertySetGet *property = nullptr;
		bool constant_shadows = false; // get() answers with the constant
		bool is_constant = false;
		int constant = 0;
	};
	NameTable<const MethodBind *> methods;
	NameTable<Member> members;
	NameTable<MethodInfo> signals;
};

// Flat tables dropped by registration after they were read; a reader may still
// be inside one, so they are freed only by cleanup.
static Vector<const ClassDB::FlatTables *> retired_flats;

const ClassDB::FlatTables *ClassDB::_build_flat(ClassInfo *p_class) {
	FlatTables *flat = memnew(FlatTables);
	Vector<StringName> method_names, member_names, signal_names;
	Vector<const MethodBind *> methods;
	Vector<MethodInfo> signals;
	// Names met nearer the class win; a member is completed as it is met again further up.
	HashMap<StringName, bool> seen_methods, seen_signals;
	HashMap<StringName, FlatTables::Member> members;
	for (ClassInfo *check = p_class; check; check = check->inherits_ptr) {
		check->flat_dependents++;
		for (const auto &E : check->method_map) {
			if (E.value() && !seen_methods.has(E.key())) {
				seen_methods[E.key()] = true;
				method_names.push_back(E.key());
				methods.push_back(E.value());
			}
		}
		// Within one class a property comes before a constant of the same name.
		for (const auto &E : check->property_setget) {
			FlatTables::Member *m = members.getptr(E.key());
			if (!m) {
				member_names.push_back(E.key());
				m = &members.insert(E.key(), FlatTables::Member());
			}
			if (!m->property) {
				m->property = E.value();
			}
		}
		for (const auto &E : check->constant_map) {
			FlatTables::Member *m = members.getptr(E.key());
			if (!m) {
				member_names.push_back(E.key());
				m = &members.insert(E.key(), FlatTables::Member());
			}
			if (!m->is_constant) {
				m->is_constant = true;
				m->constant = E.value();
				m->constant_shadows = !m->property;
			}
		}
		for (const auto &E : check->signal_map) {
			if (!seen_signals.has(E.key())) {
				seen_signals[E.key()] = true;
				signal_names.push_back(E.key());
				signals.push_back(E.value());
			}
		}
	}
	Vector<FlatTables::Member> member_values;
	for (int i = 0; i < member_names.size(); i++) {
		member_values.push_back(members[member_names[i]]);
	}
	flat->methods.build(method_names, methods);
	flat->members.build(member_names, member_values);
	flat->signals.build(signal_names, signals);
	return flat;
}

// Under the write lock, after p_changed gained a method, property, constant or
// signal: every flat table that includes p_changed is dropped.
void ClassDB::_invalidate_flat(ClassInfo *p_changed) {
	if (p_changed->flat_dependents == 0) {
		return; // the usual case: a class binding its members before anyone looked
	}
	for (const auto &E : classes) {
		ClassInfo *ti = E.value();
		const FlatTables *flat = ti->flat.load(std::memory_order_relaxed);
		if (!flat) {
			continue;
		}
		bool includes = false;
		for (const ClassInfo *check = ti; check && !includes; check = check->inherits_ptr) {
			includes = check == p_changed;
		}
		if (!includes) {
			continue;
		}
		ti->flat.store(nullptr, std::memory_order_release);
		for (ClassInfo *check = ti; check; check = check->inherits_ptr) {
			check->flat_dependents--;
		}
		retired_flats.push_back(flat);
	}
}

const ClassDB::FlatTables *ClassDB::_build_flat_locked(ClassInfo *p_class) {
	OBJTYPE_WLOCK;
	const FlatTables *flat = p_class->flat.load(std::memory_order_relaxed);
	if (!flat) {
		flat = _build_flat(p_class);
		p_class->flat.store(flat, std::memory_order_release);
	}
	return flat;
}

// The class's flat tables, built on first use; null for an unknown class.
_FORCE_INLINE_ const ClassDB::FlatTables *ClassDB::_flat(const StringName &p_class) {
	ClassInfo *ti = class_index.find(p_class);
	if (unlikely(!ti)) {
		return nullptr;
	}
	const FlatTables *flat = ti->flat.load(std::memory_order_acquire);
	return likely(flat) ? flat : _build_flat_locked(ti);
}

// Through the record the object keeps for its class; the first lookup finds it.
_FORCE_INLINE_ const ClassDB::FlatTables *ClassDB::_flat_of(const Object *p_object) {
	ClassInfo *ti = static_cast<ClassInfo *>(const_cast<void *>(p_object->_class_record.load(std::memory_order_relaxed)));
	if (unlikely(!ti)) {
		ti = class_index.find(p_object->get_class_name());
		if (unlikely(!ti)) {
			return nullptr;
		}
		p_object->_class_record.store(ti, std::memory_order_relaxed);
	}
	const FlatTables *flat = ti->flat.load(std::memory_order_acquire);
	return likely(flat) ? flat : _build_flat_locked(ti);
}

bool ClassDB::PropertySetGet::set(Object *p_object, const Variant &p_value) const {
	if (!setter) {
		return false;
	}
	Variant::CallError ce;
	Variant index_value = index;
	const Variant *args[2] = { &index_value, &p_value };
	const Variant **argptr = index >= 0 ? args : args + 1;
	int argc = index >= 0 ? 2 : 1;
	if (_setptr) {
		_setptr->call(p_object, argptr, argc, ce);
	} else {
		p_object->call(setter, argptr, argc, ce);
	}
	return ce.error == Variant::CallError::CALL_OK;
}

Variant ClassDB::PropertySetGet::get(Object *p_object) const {
	if (!getter) {
		return Variant();
	}
	Variant::CallError ce;
	if (index >= 0) {
		Variant index_value = index;
		const Variant *arg[1] = { &index_value };
		return _getptr ? _getptr->call(p_object, arg, 1, ce) : p_object->call(getter, arg, 1, ce);
	}
	return _getptr ? _getptr->call(p_object, nullptr, 0, ce) : p_object->call(getter, nullptr, 0, ce);
}

const ClassDB::ClassInfo *ClassDB::_find_class(const StringName &p_class) {
	ClassInfo *const *ti = classes.getptr(p_class);
	return ti ? *ti : nullptr;
}

// --- registration ----------------------------------------------------------------

void ClassDB::_add_class2(const StringName &p_class, const StringName &p_inherits) {
	OBJTYPE_WLOCK;
	const StringName &name = p_class;
	ERR_FAIL_COND(classes.has(name));

	ClassInfo *info = memnew(ClassInfo);
	classes[name] = info;
	ClassInfo &ti = *info;
	ti.name = name;
	class_index.insert(info);
	ti.inherits = p_inherits;
	ti.api = current_api;
	if (ti.inherits) {
		ERR_FAIL_COND(!classes.has(ti.inherits)); // the parent registers first; a gap is a broken chain
		ti.inherits_ptr = classes[ti.inherits];
	}
}

void ClassDB::_set_registered(const StringName &p_class, Object *(*p_creation_func)()) {
	OBJTYPE_WLOCK;
	ClassInfo **t = classes.getptr(p_class);
	ERR_FAIL_COND(!t);
	(*t)->creation_func = p_creation_func;
	(*t)->exposed = true;
}

MethodBind *ClassDB::bind_methodfi(uint32_t p_flags, MethodBind *p_bind, const MethodDefinition &method_name, const Variant *p_defs, int p_defcount) {
	StringName mdname = method_name.name;
	OBJTYPE_WLOCK;
	ERR_FAIL_COND_V(!p_bind, NULL);
	p_bind->set_name(mdname);

	String instance_type = p_bind->get_instance_class();
	ClassInfo **type = classes.getptr(p_bind->get_instance_class());
	if (!type) {
		ERR_PRINTS("Couldn't bind method '" + String(mdname) + "' for instance: " + instance_type);
		memdelete(p_bind);
		return nullptr;
	}
	if ((*type)->method_map.has(mdname)) {
		memdelete(p_bind); // no overloading by name
		ERR_FAIL_V(NULL);
	}

	p_bind->set_argument_names(method_name.args);
	(*type)->method_map[mdname] = p_bind;
	_invalidate_flat(*type);

	Vector<Variant> defvals;
	defvals.resize(p_defcount);
	for (int i = 0; i < p_defcount; i++) {
		defvals.write(i) = p_defs[p_defcount - i - 1];
	}
	p_bind->set_default_arguments(defvals);
	p_bind->set_hint_flags(p_flags);
	return p_bind;
}

MethodBind *ClassDB::_bind_vararg_method(uint32_t p_flags, MethodBind *p_bind, const StringName &p_name, const Vector<Variant> &p_default_args) {
	OBJTYPE_WLOCK;
	ERR_FAIL_COND_V(!p_bind, NULL);
	p_bind->set_name(p_name);
	p_bind->set_default_arguments(p_default_args);
	p_bind->set_hint_flags(p_flags);

	String instance_type = p_bind->get_instance_class();
	ClassInfo **type = classes.getptr(p_bind->get_instance_class());
	if (!type) {
		ERR_PRINTS("Couldn't bind method '" + String(p_name) + "' for instance: " + instance_type);
		memdelete(p_bind);
		return nullptr;
	}
	if ((*type)->method_map.has(p_name)) {
		memdelete(p_bind);
		ERR_FAIL_V(NULL);
	}
	(*type)->method_map[p_name] = p_bind;
	_invalidate_flat(*type);
	return p_bind;
}

void ClassDB::add_property_group(const StringName &p_class, const String &p_name, const String &p_prefix) {
	OBJTYPE_WLOCK;
	ClassInfo *const *found = classes.getptr(p_class);
	ClassInfo *type = found ? *found : nullptr;
	ERR_FAIL_COND(!type);
	type->property_list.push_back(PropertyInfo(Variant::NIL, p_name, PROPERTY_HINT_NONE, p_prefix, PROPERTY_USAGE_GROUP));
}

void ClassDB::add_property(const StringName &p_class, const PropertyInfo &p_pinfo, const StringName &p_setter, const StringName &p_getter, int p_index) {
	OBJTYPE_WLOCK;
	ClassInfo *const *found = classes.getptr(p_class);
	ClassInfo *type = found ? *found : nullptr;
	ERR_FAIL_COND(!type);

	// The accessors may live in an ancestor.
	auto bound = [type](const StringName &p_name) -> const MethodBind * {
		for (const ClassInfo *check = type; p_name && check; check = check->inherits_ptr) {
			MethodBind *const *method = check->method_map.getptr(p_name);
			if (method && *method) {
				return *method;
			}
		}
		return nullptr;
	};
	const MethodBind *mb_set = bound(p_setter);
	const MethodBind *mb_get = bound(p_getter);

	type->property_list.push_back(p_pinfo);
	type->property_map[p_pinfo.name] = p_pinfo;
	if (mb_set) {
		type->methods_in_properties[p_setter] = true;
	}
	if (mb_get) {
		type->methods_in_properties[p_getter] = true;
	}

	PropertySetGet *psg = memnew(PropertySetGet);
	psg->setter = p_setter;
	psg->getter = p_getter;
	psg->_setptr = mb_set;
	psg->_getptr = mb_get;
	psg->index = p_index;
	psg->type = p_pinfo.type;
	type->setget_records.push_back(psg);
	type->property_setget[p_pinfo.name] = psg;
	_invalidate_flat(type);
}

void ClassDB::add_signal(const StringName &p_class, const MethodInfo &p_signal) {
	OBJTYPE_WLOCK;
	ClassInfo *const *found = classes.getptr(p_class);
	ClassInfo *type = found ? *found : nullptr;
	ERR_FAIL_COND(!type);
	type->signal_map[p_signal.name] = p_signal;
	_invalidate_flat(type);
}

void ClassDB::bind_integer_constant(const StringName &p_class, const StringName &p_enum, const StringName &p_name, int p_constant) {
	OBJTYPE_WLOCK;
	ClassInfo *const *found = classes.getptr(p_class);
	ClassInfo *type = found ? *found : nullptr;
	ERR_FAIL_COND(!type);

	if (type->constant_map.has(p_name)) {
		ERR_FAIL();
	}
	type->constant_map[p_name] = p_constant;
	_invalidate_flat(type);

	if (p_enum) {
		String enum_name = p_enum;
		int dot = enum_name.find(".");
		if (dot != -1) {
			enum_name = enum_name.substr(dot + 1, enum_name.length() - dot - 1);
		}
		StringName key = enum_name;
		List<StringName> *constants = type->enum_map.getptr(key);
		if (constants) {
			constants->push_back(p_name);
		} else {
			List<StringName> new_list;
			new_list.push_back(p_name);
			type->enum_map[key] = new_list;
		}
	}
}

void ClassDB::add_virtual_method(const StringName &p_class, const MethodInfo &p_method, bool p_virtual) {
	OBJTYPE_WLOCK;
	ERR_FAIL_COND(!classes.has(p_class));
	MethodInfo mi = p_method;
	if (p_virtual) {
		mi.flags |= METHOD_FLAG_VIRTUAL;
	}
	classes[p_class]->virtual_methods.push_back(mi);
}

void ClassDB::set_method_flags(const StringName &p_class, const StringName &p_method, int p_flags) {
	OBJTYPE_WLOCK;
	ClassInfo *const *found = classes.getptr(p_class);
	ClassInfo *type = found ? *found : nullptr;
	ERR_FAIL_COND(!type);
	MethodBind **method = type->method_map.getptr(p_method);
	ERR_FAIL_COND(!method);
	(*method)->set_hint_flags(uint32_t(p_flags));
}

void ClassDB::add_compatibility_class(const StringName &p_class, const StringName &p_fallback) {
	OBJTYPE_WLOCK;
	compat_classes[p_class] = p_fallback;
}

void ClassDB::add_resource_base_extension(const StringName &p_extension, const StringName &p_class) {
	OBJTYPE_WLOCK;
	if (resource_base_extensions.has(p_extension)) {
		return;
	}
	resource_base_extensions[p_extension] = p_class;
}

void ClassDB::set_class_enabled(const StringName &p_class, bool p_enable) {
	OBJTYPE_WLOCK;
	ERR_FAIL_COND(!classes.has(p_class));
	classes[p_class]->disabled = !p_enable;
}

void ClassDB::set_current_api(APIType p_api) {
	OBJTYPE_WLOCK;
	current_api = p_api;
}

ClassDB::APIType ClassDB::get_current_api() {
	OBJTYPE_RLOCK;
	return current_api;
}

// --- queries ---------------------------------------------------------------------

bool ClassDB::class_exists(const StringName &p_class) {
	OBJTYPE_RLOCK;
	return classes.has(p_class);
}

StringName ClassDB::get_parent_class(const StringName &p_class) {
	OBJTYPE_RLOCK;
	const ClassInfo *ti = _find_class(p_class);
	ERR_FAIL_COND_V(!ti, StringName());
	return ti->inherits;
}

StringName ClassDB::get_parent_class_nocheck(const StringName &p_class) {
	OBJTYPE_RLOCK;
	const ClassInfo *ti = _find_class(p_class);
	return ti ? ti->inherits : StringName();
}

bool ClassDB::is_parent_class(const StringName &p_class, const StringName &p_inherits) {
	OBJTYPE_RLOCK;
	const ClassInfo *ti = _find_class(p_class);
	while (ti) {
		if (ti->name == p_inherits) {
			return true;
		}
		ti = ti->inherits_ptr;
	}
	return false;
}

void ClassDB::get_inheriters_from_class(const StringName &p_class, List<StringName> *p_classes) {
	OBJTYPE_RLOCK;
	for (const auto &E : classes) {
		if (E.key() == p_class) {
			continue;
		}
		for (const ClassInfo *ti = E.value()->inherits_ptr; ti; ti = ti->inherits_ptr) {
			if (ti->name == p_class) {
				p_classes->push_back(E.key());
				break;
			}
		}
	}
}

void ClassDB::get_class_list(List<StringName> *p_classes) {
	List<StringName> names;
	{
		OBJTYPE_RLOCK;
		for (const auto &E : classes) {
			names.push_back(E.key());
		}
	}
	names.sort_custom<StringName::AlphCompare>();
	p_classes->push_back(names);
}

bool ClassDB::can_instance(const StringName &p_class) {
	OBJTYPE_RLOCK;
	const ClassInfo *ti = _find_class(p_class);
	return ti && !ti->disabled && ti->creation_func != nullptr;
}

Object *ClassDB::instance(const StringName &p_class) {
	Object *(*creation_func)() = nullptr;
	{
		OBJTYPE_RLOCK;
		const ClassInfo *ti = _find_class(p_class);
		if (!ti || ti->disabled || !ti->creation_func) {
			const StringName *fallback = compat_classes.getptr(p_class);
			if (fallback) {
				ti = _find_class(*fallback);
			}
		}
		ERR_FAIL_COND_V(!ti, NULL);
		ERR_FAIL_COND_V(ti->disabled, NULL);
		ERR_FAIL_COND_V(!ti->creation_func, NULL);
		creation_func = ti->creation_func;
	}
	return creation_func();
}

ClassDB::APIType ClassDB::get_api_type(const StringName &p_class) {
	OBJTYPE_RLOCK;
	const ClassInfo *ti = _find_class(p_class);
	ERR_FAIL_COND_V(!ti, API_NONE);
	return ti->api;
}

uint64_t ClassDB::get_api_hash(APIType p_api) {
	return 0; // nothing in this runtime compares API hashes
}

StringName ClassDB::get_category(const StringName &p_class) {
	OBJTYPE_RLOCK;
	const ClassInfo *ti = _find_class(p_class);
	ERR_FAIL_COND_V(!ti, StringName());
	return ti->category;
}

bool ClassDB::is_class_exposed(const StringName &p_class) {
	OBJTYPE_RLOCK;
	const ClassInfo *ti = _find_class(p_class);
	ERR_FAIL_COND_V(!ti, false);
	return ti->exposed;
}

bool ClassDB::is_class_enabled(const StringName &p_class) {
	OBJTYPE_RLOCK;
	const ClassInfo *ti = _find_class(p_class);
	if (!ti || !ti->creation_func) {
		const StringName *fallback = compat_classes.getptr(p_class);
		if (fallback) {
			ti = _find_class(*fallback);
		}
	}
	ERR_FAIL_COND_V(!ti, false);
	return !ti->disabled;
}

const MethodBind *ClassDB::get_method(const StringName &p_class, const StringName &p_name) {
	const FlatTables *flat = _flat(p_class);
	if (unlikely(!flat)) {
		return nullptr;
	}
	const MethodBind *const *method = flat->methods.get(p_name);
	return method ? *method : nullptr;
}

const MethodBind *ClassDB::get_object_method(const Object *p_object, const StringName &p_name) {
	const FlatTables *flat = _flat_of(p_object);
	if (unlikely(!flat)) {
		return nullptr;
	}
	const MethodBind *const *method = flat->methods.get(p_name);
	return method ? *method : nullptr;
}

Variant ClassDB::call_object_method(Object *p_object, const StringName &p_name, const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	const FlatTables *flat = _flat_of(p_object);
	const MethodBind *const *method = likely(flat) ? flat->methods.get(p_name) : nullptr;
	if (unlikely(!method)) {
		r_error.error = Variant::CallError::CALL_INVALID_METHOD;
		return Variant();
	}
	return (*method)->call(p_object, p_args, p_argcount, r_error);
}

bool ClassDB::has_method(const StringName &p_class, const StringName &p_method, bool p_no_inheritance) {
	if (!p_no_inheritance) {
		return get_method(p_class, p_method) != nullptr;
	}
	OBJTYPE_RLOCK;
	const ClassInfo *type = _find_class(p_class);
	return type && type->method_map.has(p_method);
}

void ClassDB::get_method_list(const StringName &p_class, List<MethodInfo> *p_methods, bool p_no_inheritance, bool p_exclude_from_properties) {
	OBJTYPE_RLOCK;
	const ClassInfo *type = _find_class(p_class);
	while (type) {
		if (!type->disabled) {
			for (const MethodInfo &mi : type->virtual_methods) {
				p_methods->push_back(mi);
			}
			for (const auto &E : type->method_map) {
				if (p_exclude_from_properties && type->methods_in_properties.has(E.key())) {
					continue;
				}
				p_methods->push_back(E.value()->get_method_info());
			}
		}
		if (p_no_inheritance) {
			break;
		}
		type = type->inherits_ptr;
	}
}

bool ClassDB::has_property(const StringName &p_class, const StringName &p_property, bool p_no_inheritance) {
	if (!p_no_inheritance) {
		return get_property_setget(p_class, p_property) != nullptr;
	}
	OBJTYPE_RLOCK;
	const ClassInfo *check = _find_class(p_class);
	return check && check->property_setget.has(p_property);
}

void ClassDB::get_property_list(const StringName &p_class, List<PropertyInfo> *p_list, bool p_no_inheritance, const Object *p_validator) {
	OBJTYPE_RLOCK;
	const ClassInfo *check = _find_class(p_class);
	while (check) {
		for (const PropertyInfo &info : check->property_list) {
			if (p_validator) {
				PropertyInfo pi = info;
				p_validator->_validate_property(pi);
				p_list->push_back(pi);
			} else {
				p_list->push_back(info);
			}
		}
		if (p_no_inheritance) {
			return;
		}
		check = check->inherits_ptr;
	}
}

const ClassDB::PropertySetGet *ClassDB::get_property_setget(const StringName &p_class, const StringName &p_property) {
	const FlatTables *flat = _flat(p_class);
	if (unlikely(!flat)) {
		return nullptr;
	}
	const FlatTables::Member *member = flat->members.get(p_property);
	return member ? member->property : nullptr;
}

Variant::Type ClassDB::get_property_type(const StringName &p_class, const StringName &p_property, bool *r_is_valid) {
	const PropertySetGet *psg = get_property_setget(p_class, p_property);
	if (r_is_valid) {
		*r_is_valid = psg != nullptr;
	}
	return psg ? psg->type : Variant::NIL;
}

StringName ClassDB::get_property_setter(const StringName &p_class, const StringName &p_property) {
	const PropertySetGet *psg = get_property_setget(p_class, p_property);
	return psg ? psg->setter : StringName();
}

StringName ClassDB::get_property_getter(const StringName &p_class, const StringName &p_property) {
	const PropertySetGet *psg = get_property_setget(p_class, p_property);
	return psg ? psg->getter : StringName();
}

int ClassDB::get_property_index(const StringName &p_class, const StringName &p_property, bool *r_is_valid) {
	const PropertySetGet *psg = get_property_setget(p_class, p_property);
	if (r_is_valid) {
		*r_is_valid = psg != nullptr;
	}
	return psg ? psg->index : -1;
}

bool ClassDB::set_property(Object *p_object, const StringName &p_property, const Variant &p_value, bool *r_valid) {
	const FlatTables *flat = _flat_of(p_object);
	const FlatTables::Member *member = flat ? flat->members.get(p_property) : nullptr;
	const PropertySetGet *psg = member ? member->property : nullptr;
	if (!psg) {
		return false;
	}
	// A read-only property still exists, so nobody else may take the name.
	bool valid = psg->set(p_object, p_value);
	if (r_valid) {
		*r_valid = valid;
	}
	return true;
}

bool ClassDB::find_object_member(const Object *p_object, const StringName &p_name, const PropertySetGet *&r_property, int &r_constant) {
	const FlatTables *flat = _flat_of(p_object);
	const FlatTables::Member *member = flat ? flat->members.get(p_name) : nullptr;
	if (!member) {
		return false;
	}
	r_property = member->constant_shadows ? nullptr : member->property;
	r_constant = member->constant;
	return true;
}

bool ClassDB::get_property(Object *p_object, const StringName &p_property, Variant &r_value) {
	const PropertySetGet *property = nullptr;
	int constant = 0;
	if (!find_object_member(p_object, p_property, property, constant)) {
		return false;
	}
	r_value = property ? property->get(p_object) : Variant(constant); // write-only: NIL
	return true;
}

Variant ClassDB::class_get_default_property_value(const StringName &p_class, const StringName &p_property, bool *r_valid) {
	{
		OBJTYPE_RLOCK;
		const HashMap<StringName, Variant> *values = default_values.getptr(p_class);
		if (values) {
			const Variant *v = values->getptr(p_property);
			if (r_valid) {
				*r_valid = v != nullptr;
			}
			return v ? *v : Variant();
		}
	}

	// First request for this class: read every property of a fresh instance.
	HashMap<StringName, Variant> values;
	if (can_instance(p_class)) {
		Object *c = instance(p_class);
		if (c) {
			List<PropertyInfo> plist;
			c->get_property_list(&plist);
			for (const PropertyInfo &pi : plist) {
				if (pi.usage & (PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_EDITOR)) {
					bool valid = false;
					Variant v = c->get(pi.name, &valid);
					if (valid) {
						values[pi.name] = v;
					}
				}
			}
			Reference *r = Object::cast_to<Reference>(c);
			if (r) {
				REF hold(r); // the last handle frees it
			} else {
				memdelete(c);
			}
		}
	}

	OBJTYPE_WLOCK;
	if (!default_values.has(p_class)) {
		default_values[p_class] = values;
	}
	const Variant *v = default_values[p_class].getptr(p_property);
	if (r_valid) {
		*r_valid = v != nullptr;
	}
	return v ? *v : Variant();
}

bool ClassDB::has_signal(const StringName &p_class, const StringName &p_signal) {
	const FlatTables *flat = _flat(p_class);
	return flat && flat->signals.get(p_signal);
}

bool ClassDB::get_signal(const StringName &p_class, const StringName &p_signal, MethodInfo *r_signal) {
	const FlatTables *flat = _flat(p_class);
	const MethodInfo *mi = flat ? flat->signals.get(p_signal) : nullptr;
	if (mi && r_signal) {
		*r_signal = *mi;
	}
	return mi != nullptr;
}

void ClassDB::get_signal_list(const StringName &p_class, List<MethodInfo> *p_signals, bool p_no_inheritance) {
	OBJTYPE_RLOCK;
	const ClassInfo *type = _find_class(p_class);
	ERR_FAIL_COND(!type);
	for (const ClassInfo *check = type; check; check = check->inherits_ptr) {
		for (const auto &E : check->signal_map) {
			p_signals->push_back(E.value());
		}
		if (p_no_inheritance) {
			return;
		}
	}
}

int ClassDB::get_integer_constant(const StringName &p_class, const StringName &p_name, bool *p_success) {
	const FlatTables *flat = _flat(p_class);
	const FlatTables::Member *member = flat ? flat->members.get(p_name) : nullptr;
	const bool found = member && member->is_constant;
	if (p_success) {
		*p_success = found;
	}
	return found ? member->constant : 0;
}

void ClassDB::get_integer_constant_list(const StringName &p_class, List<String> *p_constants, bool p_no_inheritance) {
	OBJTYPE_RLOCK;
	for (const ClassInfo *type = _find_class(p_class); type; type = type->inherits_ptr) {
		for (const auto &E : type->constant_map) {
			p_constants->push_back(E.key());
		}
		if (p_no_inheritance) {
			break;
		}
	}
}

StringName ClassDB::get_integer_constant_enum(const StringName &p_class, const StringName &p_name, bool p_no_inheritance) {
	OBJTYPE_RLOCK;
	for (const ClassInfo *type = _find_class(p_class); type; type = type->inherits_ptr) {
		for (const auto &E : type->enum_map) {
			if (E.value().find(p_name)) {
				return E.key();
			}
		}
		if (p_no_inheritance) {
			break;
		}
	}
	return StringName();
}

void ClassDB::get_enum_list(const StringName &p_class, List<StringName> *p_enums, bool p_no_inheritance) {
	OBJTYPE_RLOCK;
	for (const ClassInfo *type = _find_class(p_class); type; type = type->inherits_ptr) {
		for (const auto &E : type->enum_map) {
			p_enums->push_back(E.key());
		}
		if (p_no_inheritance) {
			break;
		}
	}
}

void ClassDB::get_enum_constants(const StringName &p_class, const StringName &p_enum, List<StringName> *p_constants, bool p_no_inheritance) {
	OBJTYPE_RLOCK;
	for (const ClassInfo *type = _find_class(p_class); type; type = type->inherits_ptr) {
		const List<StringName> *constants = type->enum_map.getptr(p_enum);
		if (constants) {
			for (const StringName &name : *constants) {
				p_constants->push_back(name);
			}
		}
		if (p_no_inheritance) {
			break;
		}
	}
}

void ClassDB::get_virtual_methods(const StringName &p_class, List<MethodInfo> *p_methods, bool p_no_inheritance) {
	OBJTYPE_RLOCK;
	ERR_FAIL_COND(!classes.has(p_class));
	for (const ClassInfo *check = _find_class(p_class); check; check = check->inherits_ptr) {
		for (const MethodInfo &mi : check->virtual_methods) {
			p_methods->push_back(mi);
		}
		if (p_no_inheritance) {
			break;
		}
	}
}

void ClassDB::get_resource_base_extensions(List<String> *p_extensions) {
	OBJTYPE_RLOCK;
	for (const auto &E : resource_base_extensions) {
		p_extensions->push_back(E.key());
	}
}

void ClassDB::get_extensions_for_type(const StringName &p_class, List<String> *p_extensions) {
	List<StringName> extensions;
	List<StringName> types;
	{
		OBJTYPE_RLOCK;
		for (const auto &E : resource_base_extensions) {
			extensions.push_back(E.key());
			types.push_back(E.value());
		}
	}
	const List<StringName>::Element *T = types.front();
	for (const List<StringName>::Element *E = extensions.front(); E; E = E->next(), T = T->next()) {
		if (is_parent_class(p_class, T->get()) || is_parent_class(T->get(), p_class)) {
			p_extensions->push_back(E->get());
		}
	}
}

void ClassDB::cleanup() {
	OBJTYPE_WLOCK;
	class_index.clear();
	for (const auto &E : classes) {
		ClassInfo *ti = E.value();
		for (const auto &M : ti->method_map) {
			memdelete(M.value());
		}
		for (PropertySetGet *psg : ti->setget_records) {
			memdelete(psg);
		}
		const FlatTables *flat = ti->flat.load(std::memory_order_relaxed);
		if (flat) {
			memdelete(const_cast<FlatTables *>(flat));
		}
		memdelete(ti);
	}
	for (int i = 0; i < retired_flats.size(); i++) {
		memdelete(const_cast<FlatTables *>(retired_flats[i]));
	}
	retired_flats.clear();
	classes.clear();
	compat_classes.clear();
	resource_base_extensions.clear();
	default_values.clear();
}

StringName ClassDB::_enum_name_from_signature(std::string_view p_signature) {
	size_t start = p_signature.find("T = ");
	if (start == std::string_view::npos) {
		return StringName();
	}
	start += 4;
	size_t end = p_signature.find_first_of(";]", start);
	if (end == std::string_view::npos) {
		return StringName();
	}
	std::string_view type = p_signature.substr(start, end - start);
	// Only the enclosing class and the enum itself: namespaces are not part of the name.
	size_t last = type.rfind("::");
	if (last != std::string_view::npos && last > 0) {
		size_t before = type.rfind("::", last - 1);
		if (before != std::string_view::npos) {
			type = type.substr(before + 2);
		}
	}
	String name;
	for (size_t i = 0; i < type.size(); i++) {
		if (type[i] == ':' && i + 1 < type.size() && type[i + 1] == ':') {
			name += ".";
			i++;
		} else {
			name += CharType(type[i]);
		}
	}
	return name;
}
