// Object: root of every engine class, and ObjectDB, the registry of live
// objects by instance id. Ids are never reused, so a stale id is detected
// instead of dereferenced.
#pragma once

#include "core/list.h"
#include "core/variant.h"

#include <atomic>

class ScriptInstance;

// X(name, value)
#define ZAVEL_PROPERTY_HINTS(X)            \
	X(PROPERTY_HINT_NONE, 0)               \
	X(PROPERTY_HINT_RANGE, 1)              \
	X(PROPERTY_HINT_EXP_RANGE, 2)          \
	X(PROPERTY_HINT_ENUM, 3)               \
	X(PROPERTY_HINT_EXP_EASING, 4)         \
	X(PROPERTY_HINT_LENGTH, 5)             \
	X(PROPERTY_HINT_KEY_ACCEL, 7)          \
	X(PROPERTY_HINT_FLAGS, 8)              \
	X(PROPERTY_HINT_LAYERS_2D_RENDER, 9)   \
	X(PROPERTY_HINT_LAYERS_2D_PHYSICS, 10) \
	X(PROPERTY_HINT_LAYERS_3D_RENDER, 11)  \
	X(PROPERTY_HINT_LAYERS_3D_PHYSICS, 12) \
	X(PROPERTY_HINT_FILE, 13)              \
	X(PROPERTY_HINT_DIR, 14)               \
	X(PROPERTY_HINT_GLOBAL_FILE, 15)       \
	X(PROPERTY_HINT_GLOBAL_DIR, 16)        \
	X(PROPERTY_HINT_RESOURCE_TYPE, 17)     \
	X(PROPERTY_HINT_MULTILINE_TEXT, 18)    \
	X(PROPERTY_HINT_PLACEHOLDER_TEXT, 19)  \
	X(PROPERTY_HINT_COLOR_NO_ALPHA, 20)    \
	X(PROPERTY_HINT_IMAGE_COMPRESS_LOSSY, 21) \
	X(PROPERTY_HINT_IMAGE_COMPRESS_LOSSLESS, 22)

enum PropertyHint {
#define ZAVEL_HINT_ENUM(m_name, m_value) m_name = m_value,
	ZAVEL_PROPERTY_HINTS(ZAVEL_HINT_ENUM)
#undef ZAVEL_HINT_ENUM
};

enum PropertyUsageFlags {
	PROPERTY_USAGE_STORAGE = 1,
	PROPERTY_USAGE_EDITOR = 2,
	PROPERTY_USAGE_NETWORK = 4,
	PROPERTY_USAGE_EDITOR_HELPER = 8,
	PROPERTY_USAGE_CHECKABLE = 16,
	PROPERTY_USAGE_CHECKED = 32,
	PROPERTY_USAGE_INTERNATIONALIZED = 64,
	PROPERTY_USAGE_GROUP = 128,
	PROPERTY_USAGE_CATEGORY = 256,
	PROPERTY_USAGE_NO_INSTANCE_STATE = 2048,
	PROPERTY_USAGE_RESTART_IF_CHANGED = 4096,
	PROPERTY_USAGE_SCRIPT_VARIABLE = 8192,
	PROPERTY_USAGE_INTERNAL = 1 << 20,
	PROPERTY_USAGE_DEFAULT = PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_EDITOR | PROPERTY_USAGE_NETWORK,
	PROPERTY_USAGE_DEFAULT_INTL = PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_INTERNATIONALIZED,
	PROPERTY_USAGE_NOEDITOR = PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_NETWORK,
};

enum MethodFlags {
	METHOD_FLAG_NORMAL = 1,
	METHOD_FLAG_EDITOR = 2,
	METHOD_FLAG_NOSCRIPT = 4,
	METHOD_FLAG_CONST = 8,
	METHOD_FLAG_REVERSE = 16,
	METHOD_FLAG_VIRTUAL = 32,
	METHOD_FLAG_FROM_SCRIPT = 64,
	METHOD_FLAGS_DEFAULT = METHOD_FLAG_NORMAL,
};

struct PropertyInfo {
	Variant::Type type = Variant::NIL;
	String name;
	StringName class_name;
	PropertyHint hint = PROPERTY_HINT_NONE;
	String hint_string;
	uint32_t usage = PROPERTY_USAGE_DEFAULT;

	PropertyInfo() = default;
	PropertyInfo(Variant::Type p_type, const String &p_name, PropertyHint p_hint = PROPERTY_HINT_NONE,
			const String &p_hint_string = "", uint32_t p_usage = PROPERTY_USAGE_DEFAULT, const StringName &p_class_name = StringName()) :
			type(p_type), name(p_name), class_name(p_class_name), hint(p_hint), hint_string(p_hint_string), usage(p_usage) {}

	bool operator==(const PropertyInfo &p_info) const {
		return type == p_info.type && name == p_info.name && class_name == p_info.class_name && hint == p_info.hint &&
				hint_string == p_info.hint_string && usage == p_info.usage;
	}
	bool operator<(const PropertyInfo &p_info) const { return name < p_info.name; }
};

struct MethodInfo {
	String name;
	PropertyInfo return_val;
	uint32_t flags = METHOD_FLAGS_DEFAULT;
	int id = 0;
	List<PropertyInfo> arguments;
	Vector<Variant> default_arguments;

	bool operator==(const MethodInfo &p_method) const { return id == p_method.id; }
	bool operator<(const MethodInfo &p_method) const { return id == p_method.id ? (name < p_method.name) : (id < p_method.id); }

	MethodInfo() = default;
	explicit MethodInfo(const String &p_name) :
			name(p_name) {}
};

class Object {
	ObjectID _instance_id = 0;
	bool _predelete_ok = false;

	friend class ObjectDB;
	friend bool predelete_handler(Object *);
	friend void postinitialize_handler(Object *);

protected:
	void _postinitialize();
	bool _predelete();

public:
	static String get_class_static() { return "Object"; }
	virtual String get_class() const { return "Object"; }
	virtual bool is_class(const String &p_class) const { return p_class == "Object"; }

	_FORCE_INLINE_ ObjectID get_instance_id() const { return _instance_id; }

	// Property access by name; r_valid tells whether the property exists and took the value.
	void set(const StringName &p_name, const Variant &p_value, bool *r_valid = nullptr);
	Variant get(const StringName &p_name, bool *r_valid = nullptr) const;
	// Keyed access with any key type (strings go to set/get).
	void setvar(const Variant &p_key, const Variant &p_value, bool *r_valid = nullptr);
	Variant getvar(const Variant &p_key, bool *r_valid = nullptr) const;
	void get_property_list(List<PropertyInfo> *p_list, bool p_reversed = false) const;
	bool has_method(const StringName &p_method) const;
	ScriptInstance *get_script_instance() const { return nullptr; }

	// Dynamic call by name; reports through r_error.
	virtual Variant call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error);
	Variant call(const StringName &p_method, const Variant &p_arg1 = Variant(), const Variant &p_arg2 = Variant(),
			const Variant &p_arg3 = Variant(), const Variant &p_arg4 = Variant(), const Variant &p_arg5 = Variant());

	Object();
	virtual ~Object();
	Object(const Object &) = delete;
	Object &operator=(const Object &) = delete;
};

class ObjectDB {
	friend class Object;
	static ObjectID add_instance(Object *p_object);
	static void remove_instance(Object *p_object);

public:
	// Null when no live object has this id.
	static Object *get_instance(ObjectID p_instance_id);
	// True when the address belongs to a live object.
	static bool instance_validate(Object *p_ptr);
	static int get_object_count();
	static void setup();
	static void cleanup();
};
