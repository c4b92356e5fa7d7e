// ClassDB: the registry of engine classes by name, with their parent, bound
// methods, properties, signals, integer constants and enums. Registration
// reads as a table inside each class's _bind_methods:
//
//   ClassDB::bind_method(D_METHOD("set_speed", "speed"), &Mover::set_speed, DEFVAL(1.0));
//   ADD_PROPERTY(PropertyInfo(Variant::REAL, "speed"), "set_speed", "get_speed");
//   ADD_SIGNAL(MethodInfo("moved", PropertyInfo(Variant::VECTOR2, "to")));
//   BIND_ENUM_CONSTANT(MODE_FAST);
//
// Entries are never removed before cleanup(), so a method handle or property
// record found once stays valid until then and a caller may keep it; no lock is
// held while native code runs. Name lookups take no lock either: each class gets
// flat tables of its whole chain's methods, properties, constants and signals
// on its first lookup, rebuilt when registration later changes the chain.
#pragma once

#include "core/method_bind.h"

#include <atomic>
#include <string_view>

class ClassDB {
public:
	enum APIType {
		API_CORE,
		API_EDITOR,
		API_NONE,
	};

	// How one property is read and written. The accessors are called by handle,
	// or by name when they were not bound when the property was added.
	struct PropertySetGet {
		int index = -1; // passed first to indexed accessors; -1 for plain ones
		StringName setter;
		StringName getter;
		const MethodBind *_setptr = nullptr;
		const MethodBind *_getptr = nullptr;
		Variant::Type type = Variant::NIL;

		// False for a read-only property or a failed setter call.
		bool set(Object *p_object, const Variant &p_value) const;
		// NIL for a write-only property.
		Variant get(Object *p_object) const;
	};

	struct FlatTables;

	struct ClassInfo {
		APIType api = API_NONE;
		ClassInfo *inherits_ptr = nullptr;
		HashMap<StringName, MethodBind *> method_map; // iterates in registration order
		HashMap<StringName, int> constant_map;
		HashMap<StringName, List<StringName>> enum_map;
		HashMap<StringName, MethodInfo> signal_map;
		List<PropertyInfo> property_list;
		HashMap<StringName, PropertyInfo> property_map;
		HashMap<StringName, const PropertySetGet *> property_setget; // records owned by setget_records
		List<PropertySetGet *> setget_records; // every record ever made, so kept pointers stay valid
		HashMap<StringName, bool> methods_in_properties; // setters and getters
		List<MethodInfo> virtual_methods;
		StringName inherits;
		StringName name;
		StringName category;
		bool disabled = false;
		bool exposed = false;
		Object *(*creation_func)() = nullptr;
		// The chain's names in one table each, made on the first lookup; null again
		// when registration changes this class or an ancestor.
		std::atomic<const FlatTables *> flat{ nullptr };
		int flat_dependents = 0; // flat tables that include this class's entries
	};

	template <class T>
	static Object *creator() {
		return memnew(T);
	}

private:
	static HashMap<StringName, ClassInfo *> classes;
	static HashMap<StringName, StringName> compat_classes;
	static HashMap<StringName, StringName> resource_base_extensions;
	static HashMap<StringName, HashMap<StringName, Variant>> default_values;
	static APIType current_api;

	static MethodBind *bind_methodfi(uint32_t p_flags, MethodBind *p_bind, const MethodDefinition &method_name, const Variant *p_defs, int p_defcount);
	static MethodBind *_bind_vararg_method(uint32_t p_flags, MethodBind *p_bind, const StringName &p_name, const Vector<Variant> &p_default_args);
	static void _set_registered(const StringName &p_class, Object *(*p_creation_func)());
	static const ClassInfo *_find_class(const StringName &p_class);
	static const FlatTables *_flat(const StringName &p_class);
	static const FlatTables *_flat_of(const Object *p_object);
	static const FlatTables *_build_flat(ClassInfo *p_class);
	static const FlatTables *_build_flat_locked(ClassInfo *p_class);
	static void _invalidate_flat(ClassInfo *p_changed);

public:
	// --- registration -----------------------------------------------------------
	static void _add_class2(const StringName &p_class, const StringName &p_inherits);

	template <class T>
	static void register_class() {
		T::initialize_class();
		_set_registered(T::get_class_static_name(), &creator<T>);
	}

	// Abstract: never created by name.
	template <class T>
	static void register_virtual_class() {
		T::initialize_class();
		_set_registered(T::get_class_static_name(), nullptr);
	}

	// The defaults are given in declaration order and apply to the last parameters.
	template <class M, class... D>
	static MethodBind *bind_method(const MethodDefinition &p_definition, M p_method, const D &...p_defaults) {
		const Variant defaults[] = { Variant(p_defaults)..., Variant() };
		return bind_methodfi(METHOD_FLAGS_DEFAULT, create_method_bind(p_method), p_definition, defaults, int(sizeof...(D)));
	}

	template <class M>
	static MethodBind *bind_vararg_method(uint32_t p_flags, const StringName &p_name, M p_method, const MethodInfo &p_info = MethodInfo(),
			const Vector<Variant> &p_default_args = Vector<Variant>()) {
		return _bind_vararg_method(p_flags, create_vararg_method_bind(p_method, p_info), p_name, p_default_args);
	}

	static void add_property_group(const StringName &p_class, const String &p_name, const String &p_prefix = "");
	static void add_property(const StringName &p_class, const PropertyInfo &p_pinfo, const StringName &p_setter, const StringName &p_getter, int p_index = -1);
	static void add_signal(const StringName &p_class, const MethodInfo &p_signal);
	// An enum name with a "." ("Object.ConnectFlags") is stored by the part after it.
	static void bind_integer_constant(const StringName &p_class, const StringName &p_enum, const StringName &p_name, int p_constant);
	static void add_virtual_method(const StringName &p_class, const MethodInfo &p_method, bool p_virtual = true);
	static void set_method_flags(const StringName &p_class, const StringName &p_method, int p_flags);
	// instance(p_old) makes a p_new when p_old itself cannot be made.
	static void add_compatibility_class(const StringName &p_class, const StringName &p_fallback);
	static void add_resource_base_extension(const StringName &p_extension, const StringName &p_class);
	static void set_class_enabled(const StringName &p_class, bool p_enable);
	static void set_current_api(APIType p_api);
	static APIType get_current_api();

	// --- queries ----------------------------------------------------------------
	static bool class_exists(const StringName &p_class);
	static StringName get_parent_class(const StringName &p_class);
	// As get_parent_class, without a report for an unknown class.
	static StringName get_parent_class_nocheck(const StringName &p_class);
	// A class counts as its own ancestor.
	static bool is_parent_class(const StringName &p_class, const StringName &p_inherits);
	static void get_inheriters_from_class(const StringName &p_class, List<StringName> *p_classes);
	// Sorted by name.
	static void get_class_list(List<StringName> *p_classes);
	static bool can_instance(const StringName &p_class);
	static Object *instance(const StringName &p_class);
	static APIType get_api_type(const StringName &p_class);
	static uint64_t get_api_hash(APIType p_api);
	static StringName get_category(const StringName &p_class);
	static bool is_class_exposed(const StringName &p_class);
	static bool is_class_enabled(const StringName &p_class);

	// Searches the class, then its ancestors. The handle stays valid until cleanup().
	static const MethodBind *get_method(const StringName &p_class, const StringName &p_name);
	// As get_method for the object's class, found through the object's cached record.
	static const MethodBind *get_object_method(const Object *p_object, const StringName &p_name);
	// The object's native method by name, called; CALL_INVALID_METHOD when it has none.
	static Variant call_object_method(Object *p_object, const StringName &p_name, const Variant **p_args, int p_argcount, Variant::CallError &r_error);
	static bool has_method(const StringName &p_class, const StringName &p_method, bool p_no_inheritance = false);
	// Virtual methods, then bound ones in registration order, the class first, then each ancestor.
	static void get_method_list(const StringName &p_class, List<MethodInfo> *p_methods, bool p_no_inheritance = false, bool p_exclude_from_properties = false);

	static bool has_property(const StringName &p_class, const StringName &p_property, bool p_no_inheritance = false);
	// Registration order, the class first, then each ancestor; p_validator adjusts each entry.
	static void get_property_list(const StringName &p_class, List<PropertyInfo> *p_list, bool p_no_inheritance = false, const Object *p_validator = nullptr);
	static Variant::Type get_property_type(const StringName &p_class, const StringName &p_property, bool *r_is_valid = nullptr);
	static StringName get_property_setter(const StringName &p_class, const StringName &p_property);
	static StringName get_property_getter(const StringName &p_class, const StringName &p_property);
	static int get_property_index(const StringName &p_class, const StringName &p_property, bool *r_is_valid = nullptr);
	// The record of the first class of the chain that has the property, or null;
	// it stays valid until cleanup(), so a caller may keep it.
	static const PropertySetGet *get_property_setget(const StringName &p_class, const StringName &p_property);
	// True when some class of the object's chain has the property (r_valid: whether the set took).
	static bool set_property(Object *p_object, const StringName &p_property, const Variant &p_value, bool *r_valid = nullptr);
	// True when some class of the object's chain has the property or an integer constant of that name.
	static bool get_property(Object *p_object, const StringName &p_property, Variant &r_value);
	// What get_property reads, without reading it: the property's record, or null
	// when an integer constant of a nearer class answers (r_constant).
	static bool find_object_member(const Object *p_object, const StringName &p_name, const PropertySetGet *&r_property, int &r_constant);
	// The value a fresh instance has, cached per class.
	static Variant class_get_default_property_value(const StringName &p_class, const StringName &p_property, bool *r_valid = nullptr);

	static bool has_signal(const StringName &p_class, const StringName &p_signal);
	static bool get_signal(const StringName &p_class, const StringName &p_signal, MethodInfo *r_signal);
	static void get_signal_list(const StringName &p_class, List<MethodInfo> *p_signals, bool p_no_inheritance = false);

	static int get_integer_constant(const StringName &p_class, const StringName &p_name, bool *p_success = nullptr);
	static void get_integer_constant_list(const StringName &p_class, List<String> *p_constants, bool p_no_inheritance = false);
	static StringName get_integer_constant_enum(const StringName &p_class, const StringName &p_name, bool p_no_inheritance = false);
	static void get_enum_list(const StringName &p_class, List<StringName> *p_enums, bool p_no_inheritance = false);
	static void get_enum_constants(const StringName &p_class, const StringName &p_enum, List<StringName> *p_constants, bool p_no_inheritance = false);
	static void get_virtual_methods(const StringName &p_class, List<MethodInfo> *p_methods, bool p_no_inheritance = false);

	static void get_resource_base_extensions(List<String> *p_extensions);
	// Extensions whose class is related to p_class either way.
	static void get_extensions_for_type(const StringName &p_class, List<String> *p_extensions);

	// Frees every class record and bind; runs at exit, after all objects are gone.
	static void cleanup();

	// "Object.ConnectFlags" from the compiler's description of an enum type.
	static StringName _enum_name_from_signature(std::string_view p_signature);
};

template <class T>
StringName _zavel_enum_name_of(T) {
	return ClassDB::_enum_name_from_signature(__PRETTY_FUNCTION__);
}

// Used inside a class's _bind_methods, where get_class_static_name() is that class.
#define ADD_PROPERTY(m_property, m_setter, m_getter) ClassDB::add_property(get_class_static_name(), m_property, m_setter, m_getter)
#define ADD_PROPERTYI(m_property, m_setter, m_getter, m_index) ClassDB::add_property(get_class_static_name(), m_property, m_setter, m_getter, m_index)
#define ADD_GROUP(m_name, m_prefix) ClassDB::add_property_group(get_class_static_name(), m_name, m_prefix)
#define ADD_SIGNAL(m_signal) ClassDB::add_signal(get_class_static_name(), m_signal)
#define BIND_CONSTANT(m_constant) ClassDB::bind_integer_constant(get_class_static_name(), StringName(), #m_constant, m_constant)
#define BIND_ENUM_CONSTANT(m_constant) ClassDB::bind_integer_constant(get_class_static_name(), _zavel_enum_name_of(m_constant), #m_constant, m_constant)
