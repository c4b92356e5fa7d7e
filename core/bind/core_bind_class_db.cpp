// _ClassDB: forwarding to ClassDB and the list conversions.
#include "core/bind/core_bind_class_db.h"

#include "core/class_db.h"

// Puts the static ClassDB registry within reach of scripts as a bound object. Queries go straight
// to ClassDB, and the code here mainly changes the shape of the answers: lists filled through a
// pointer become a PoolStringArray or an Array of Dictionaries, and success flags become a bool,
// an Error or an empty value. No class data is kept here. The one shared state is the singleton
// pointer, set by the constructor and cleared by the destructor, while _bind_methods fixes the
// names scripts call.
_ClassDB *_ClassDB::singleton = nullptr;

// Serves lists of both StringName and String, since String(e) accepts either. An empty list gives
// an empty array.
template <class T>
static PoolStringArray to_string_array(const List<T> &p_list) {
	PoolStringArray ret;
	ret.resize(p_list.size());
	// Taken after the resize, so that every index written below, 0 to size - 1, already exists.
	PoolStringArray::Write w = ret.write();
	int i = 0;
	for (const T &e : p_list) {
		w[i++] = String(e);
	}
	return ret;
}

PoolStringArray _ClassDB::get_class_list() const {
	List<StringName> classes;
	ClassDB::get_class_list(&classes);
	return to_string_array(classes);
}

PoolStringArray _ClassDB::get_inheriters_from_class(const StringName &p_class) const {
	List<StringName> classes;
	ClassDB::get_inheriters_from_class(p_class, &classes);
	return to_string_array(classes);
}

StringName _ClassDB::get_parent_class(const StringName &p_class) const {
	return ClassDB::get_parent_class(p_class);
}

bool _ClassDB::class_exists(const StringName &p_class) const {
	return ClassDB::class_exists(p_class);
}

bool _ClassDB::is_parent_class(const StringName &p_class, const StringName &p_inherits) const {
	return ClassDB::is_parent_class(p_class, p_inherits);
}

bool _ClassDB::can_instance(const StringName &p_class) const {
	return ClassDB::can_instance(p_class);
}

Variant _ClassDB::instance(const StringName &p_class) const {
	Object *obj = ClassDB::instance(p_class);
	if (!obj) {
		return Variant();
	}
	// A Reference is counted, so it leaves inside a REF and the returned Variant is built from a
	// counted handle, not from the bare pointer.
	Reference *r = Object::cast_to<Reference>(obj);
	if (r) {
		return REF(r);
	}
	// Not counted: no handle here owns the object, so freeing it falls to whoever receives it.
	return obj;
}

bool _ClassDB::has_signal(const StringName &p_class, const StringName &p_signal) const {
	return ClassDB::has_signal(p_class, p_signal);
}

Dictionary _ClassDB::get_signal(const StringName &p_class, const StringName &p_signal) const {
	MethodInfo signal;
	// An unknown signal is not reported as an error; the caller gets an empty Dictionary and can
	// test for that.
	if (ClassDB::get_signal(p_class, p_signal, &signal)) {
		return signal;
	}
	return Dictionary();
}

Array _ClassDB::get_signal_list(const StringName &p_class, bool p_no_inheritance) const {
	List<MethodInfo> signals;
	ClassDB::get_signal_list(p_class, &signals, p_no_inheritance);
	Array ret;
	for (const MethodInfo &mi : signals) {
		// An Array holds Variants, so each MethodInfo is first turned into a Dictionary that
		// scripts can read.
		ret.push_back(Dictionary(mi));
	}
	return ret;
}

Array _ClassDB::get_property_list(const StringName &p_class, bool p_no_inheritance) const {
	List<PropertyInfo> plist;
	ClassDB::get_property_list(p_class, &plist, p_no_inheritance);
	Array ret;
	for (const PropertyInfo &pi : plist) {
		ret.push_back(Dictionary(pi));
	}
	return ret;
}

Variant _ClassDB::get_property(Object *p_object, const StringName &p_property) const {
	ERR_FAIL_NULL_V(p_object, Variant());
	Variant ret;
	ClassDB::get_property(p_object, p_property, ret);
	return ret;
}

// Keeps two failures apart: ERR_UNAVAILABLE when ClassDB::set_property returns false, and
// ERR_INVALID_DATA when it returns true but leaves valid false. A null object gives
// ERR_INVALID_PARAMETER before ClassDB is asked.
Error _ClassDB::set_property(Object *p_object, const StringName &p_property, const Variant &p_value) const {
	ERR_FAIL_NULL_V(p_object, ERR_INVALID_PARAMETER);
	bool valid = false;
	if (!ClassDB::set_property(p_object, p_property, p_value, &valid)) {
		return ERR_UNAVAILABLE;
	}
	if (!valid) {
		return ERR_INVALID_DATA;
	}
	return OK;
}

bool _ClassDB::has_method(const StringName &p_class, const StringName &p_method, bool p_no_inheritance) const {
	return ClassDB::has_method(p_class, p_method, p_no_inheritance);
}

Array _ClassDB::get_method_list(const StringName &p_class, bool p_no_inheritance) const {
	List<MethodInfo> methods;
	ClassDB::get_method_list(p_class, &methods, p_no_inheritance);
	Array ret;
	for (const MethodInfo &mi : methods) {
		ret.push_back(Dictionary(mi));
	}
	return ret;
}

PoolStringArray _ClassDB::get_integer_constant_list(const StringName &p_class, bool p_no_inheritance) const {
	List<String> constants;
	ClassDB::get_integer_constant_list(p_class, &constants, p_no_inheritance);
	return to_string_array(constants);
}

// The value is dropped and only the flag counts, so a constant equal to 0 is still found.
bool _ClassDB::has_integer_constant(const StringName &p_class, const StringName &p_name) const {
	bool success = false;
	ClassDB::get_integer_constant(p_class, p_name, &success);
	return success;
}

int _ClassDB::get_integer_constant(const StringName &p_class, const StringName &p_name) const {
	bool found = false;
	int c = ClassDB::get_integer_constant(p_class, p_name, &found);
	// A missing constant prints an error and gives 0, which is also a possible value;
	// has_integer_constant tells the two apart without the error.
	ERR_FAIL_COND_V(!found, 0);
	return c;
}

StringName _ClassDB::get_category(const StringName &p_node) const {
	return ClassDB::get_category(p_node);
}

bool _ClassDB::is_class_enabled(const StringName &p_class) const {
	return ClassDB::is_class_enabled(p_class);
}

// The strings are the interface scripts see, and several differ from the C++ names: has_signal is
// called as class_has_signal. DEFVAL fills the last argument, so class_get_method_list with only a
// class passes no_inheritance as false.
void _ClassDB::_bind_methods() {
	ClassDB::bind_method(D_METHOD("get_class_list"), &_ClassDB::get_class_list);
	ClassDB::bind_method(D_METHOD("get_inheriters_from_class", "class"), &_ClassDB::get_inheriters_from_class);
	ClassDB::bind_method(D_METHOD("get_parent_class", "class"), &_ClassDB::get_parent_class);
	ClassDB::bind_method(D_METHOD("class_exists", "class"), &_ClassDB::class_exists);
	ClassDB::bind_method(D_METHOD("is_parent_class", "class", "inherits"), &_ClassDB::is_parent_class);
	ClassDB::bind_method(D_METHOD("can_instance", "class"), &_ClassDB::can_instance);
	ClassDB::bind_method(D_METHOD("instance", "class"), &_ClassDB::instance);

	ClassDB::bind_method(D_METHOD("class_has_signal", "class", "signal"), &_ClassDB::has_signal);
	ClassDB::bind_method(D_METHOD("class_get_signal", "class", "signal"), &_ClassDB::get_signal);
	ClassDB::bind_method(D_METHOD("class_get_signal_list", "class", "no_inheritance"), &_ClassDB::get_signal_list, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("class_get_property_list", "class", "no_inheritance"), &_ClassDB::get_property_list, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("class_get_property", "object", "property"), &_ClassDB::get_property);
	ClassDB::bind_method(D_METHOD("class_set_property", "object", "property", "value"), &_ClassDB::set_property);
	ClassDB::bind_method(D_METHOD("class_has_method", "class", "method", "no_inheritance"), &_ClassDB::has_method, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("class_get_method_list", "class", "no_inheritance"), &_ClassDB::get_method_list, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("class_get_integer_constant_list", "class", "no_inheritance"), &_ClassDB::get_integer_constant_list, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("class_has_integer_constant", "class", "name"), &_ClassDB::has_integer_constant);
	ClassDB::bind_method(D_METHOD("class_get_integer_constant", "class", "name"), &_ClassDB::get_integer_constant);
	ClassDB::bind_method(D_METHOD("class_get_category", "class"), &_ClassDB::get_category);
	ClassDB::bind_method(D_METHOD("is_class_enabled", "class"), &_ClassDB::is_class_enabled);
}

_ClassDB::_ClassDB() {
	singleton = this;
}

_ClassDB::~_ClassDB() {
	// A later instance takes over the pointer in its constructor, so destroying an earlier one
	// must leave it alone.
	if (singleton == this) {
		singleton = nullptr;
	}
}
