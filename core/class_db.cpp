// The class registry. Lookups take the read lock, registration the write lock;
// every lock is released before a setter, getter or creation function runs,
// since those may create objects whose first instance registers a class.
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
	// The accessors may live in an ancestor; resolved before the write lock is taken.
	MethodBind *mb_set = p_setter ? get_method(p_class, p_setter) : nullptr;
	MethodBind *mb_get = p_getter ? get_method(p_class, p_getter) : nullptr;

	OBJTYPE_WLOCK;
	ClassInfo *const *found = classes.getptr(p_class);
	ClassInfo *type = found ? *found : nullptr;
	ERR_FAIL_COND(!type);

	type->property_list.push_back(p_pinfo);
	type->property_map[p_pinfo.name] = p_pinfo;
	if (mb_set) {
		type->methods_in_properties[p_setter] = true;
	}
	if (mb_get) {
		type->methods_in_properties[p_getter] = true;
	}

	PropertySetGet psg;
	psg.setter = p_setter;
	psg.getter = p_getter;
	psg._setptr = mb_set;
	psg._getptr = mb_get;
	psg.index = p_index;
	psg.type = p_pinfo.type;
	type->property_setget[p_pinfo.name] = psg;
}

void ClassDB::add_signal(const StringName &p_class, const MethodInfo &p_signal) {
	OBJTYPE_WLOCK;
	ClassInfo *const *found = classes.getptr(p_class);
	ClassInfo *type = found ? *found : nullptr;
	ERR_FAIL_COND(!type);
	type->signal_map[p_signal.name] = p_signal;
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

MethodBind *ClassDB::get_method(const StringName &p_class, const StringName &p_name) {
	OBJTYPE_RLOCK;
	const ClassInfo *type = _find_class(p_class);
	while (type) {
		MethodBind *const *method = type->method_map.getptr(p_name);
		if (method && *method) {
			return *method;
		}
		type = type->inherits_ptr;
	}
	return nullptr;
}

bool ClassDB::has_method(const StringName &p_class, const StringName &p_method, bool p_no_inheritance) {
	OBJTYPE_RLOCK;
	const ClassInfo *type = _find_class(p_class);
	while (type) {
		if (type->method_map.has(p_method)) {
			return true;
		}
		if (p_no_inheritance) {
			return false;
		}
		type = type->inherits_ptr;
	}
	return false;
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
	OBJTYPE_RLOCK;
	const ClassInfo *check = _find_class(p_class);
	while (check) {
		if (check->property_setget.has(p_property)) {
			return true;
		}
		if (p_no_inheritance) {
			break;
		}
		check = check->inherits_ptr;
	}
	return false;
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

// The setter/getter record of the first class of the chain that has the property.
static const ClassDB::PropertySetGet *_find_setget(const ClassDB::ClassInfo *p_class, const StringName &p_property) {
	for (const ClassDB::ClassInfo *check = p_class; check; check = check->inherits_ptr) {
		const ClassDB::PropertySetGet *psg = check->property_setget.getptr(p_property);
		if (psg) {
			return psg;
		}
	}
	return nullptr;
}

Variant::Type ClassDB::get_property_type(const StringName &p_class, const StringName &p_property, bool *r_is_valid) {
	OBJTYPE_RLOCK;
	const PropertySetGet *psg = _find_setget(_find_class(p_class), p_property);
	if (r_is_valid) {
		*r_is_valid = psg != nullptr;
	}
	return psg ? psg->type : Variant::NIL;
}

StringName ClassDB::get_property_setter(const StringName &p_class, const StringName &p_property) {
	OBJTYPE_RLOCK;
	const PropertySetGet *psg = _find_setget(_find_class(p_class), p_property);
	return psg ? psg->setter : StringName();
}

StringName ClassDB::get_property_getter(const StringName &p_class, const StringName &p_property) {
	OBJTYPE_RLOCK;
	const PropertySetGet *psg = _find_setget(_find_class(p_class), p_property);
	return psg ? psg->getter : StringName();
}

int ClassDB::get_property_index(const StringName &p_class, const StringName &p_property, bool *r_is_valid) {
	OBJTYPE_RLOCK;
	const PropertySetGet *psg = _find_setget(_find_class(p_class), p_property);
	if (r_is_valid) {
		*r_is_valid = psg != nullptr;
	}
	return psg ? psg->index : -1;
}

bool ClassDB::set_property(Object *p_object, const StringName &p_property, const Variant &p_value, bool *r_valid) {
	PropertySetGet psg;
	{
		OBJTYPE_RLOCK;
		const PropertySetGet *found = _find_setget(_find_class(p_object->get_class_name()), p_property);
		if (!found) {
			return false;
		}
		psg = *found;
	}
	if (!psg.setter) {
		if (r_valid) {
			*r_valid = false; // read-only: the property exists, so nobody else may take the name
		}
		return true;
	}

	Variant::CallError ce;
	Variant index = psg.index;
	const Variant *args[2] = { &index, &p_value };
	const Variant **argptr = psg.index >= 0 ? args : args + 1;
	int argc = psg.index >= 0 ? 2 : 1;
	if (psg._setptr) {
		psg._setptr->call(p_object, argptr, argc, ce);
	} else {
		p_object->call(psg.setter, argptr, argc, ce);
	}
	if (r_valid) {
		*r_valid = ce.error == Variant::CallError::CALL_OK;
	}
	return true;
}

bool ClassDB::get_property(Object *p_object, const StringName &p_property, Variant &r_value) {
	PropertySetGet psg;
	{
		OBJTYPE_RLOCK;
		const ClassInfo *check = _find_class(p_object->get_class_name());
		const PropertySetGet *found = nullptr;
		for (; check; check = check->inherits_ptr) {
			found = check->property_setget.getptr(p_property);
			if (found) {
				break;
			}
			const int *c = check->constant_map.getptr(p_property);
			if (c) {
				r_value = *c;
				return true;
			}
		}
		if (!found) {
			return false;
		}
		psg = *found;
	}
	if (!psg.getter) {
		return true; // write-only: NIL
	}

	Variant::CallError ce;
	if (psg.index >= 0) {
		Variant index = psg.index;
		const Variant *arg[1] = { &index };
		r_value = psg._getptr ? psg._getptr->call(p_object, arg, 1, ce) : p_object->call(psg.getter, arg, 1, ce);
	} else {
		r_value = psg._getptr ? psg._getptr->call(p_object, nullptr, 0, ce) : p_object->call(psg.getter, nullptr, 0, ce);
	}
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
	OBJTYPE_RLOCK;
	for (const ClassInfo *check = _find_class(p_class); check; check = check->inherits_ptr) {
		if (check->signal_map.has(p_signal)) {
			return true;
		}
	}
	return false;
}

bool ClassDB::get_signal(const StringName &p_class, const StringName &p_signal, MethodInfo *r_signal) {
	OBJTYPE_RLOCK;
	for (const ClassInfo *check = _find_class(p_class); check; check = check->inherits_ptr) {
		const MethodInfo *mi = check->signal_map.getptr(p_signal);
		if (mi) {
			if (r_signal) {
				*r_signal = *mi;
			}
			return true;
		}
	}
	return false;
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
	OBJTYPE_RLOCK;
	for (const ClassInfo *type = _find_class(p_class); type; type = type->inherits_ptr) {
		const int *constant = type->constant_map.getptr(p_name);
		if (constant) {
			if (p_success) {
				*p_success = true;
			}
			return *constant;
		}
	}
	if (p_success) {
		*p_success = false;
	}
	return 0;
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
	for (const auto &E : classes) {
		ClassInfo *ti = E.value();
		for (const auto &M : ti->method_map) {
			memdelete(M.value());
		}
		memdelete(ti);
	}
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
