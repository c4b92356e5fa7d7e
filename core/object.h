// Object: root of every engine class, and ObjectDB, the registry of live
// objects by instance id. Ids are never reused, so a stale id is detected
// instead of dereferenced. Reflection (methods, properties, signals) goes
// through ClassDB by the class name each object caches after construction.
#pragma once

#include "core/hash_map.h"
#include "core/list.h"
#include "core/ref_ptr.h"
#include "core/variant.h"
#include "core/vmap.h"

#include <type_traits>

class ScriptInstance;

// X(name, value)
#define ZAVEL_PROPERTY_HINTS(X)                  \
	X(PROPERTY_HINT_NONE, 0)                     \
	X(PROPERTY_HINT_RANGE, 1)                    \
	X(PROPERTY_HINT_EXP_RANGE, 2)                \
	X(PROPERTY_HINT_ENUM, 3)                     \
	X(PROPERTY_HINT_EXP_EASING, 4)               \
	X(PROPERTY_HINT_LENGTH, 5)                   \
	X(PROPERTY_HINT_KEY_ACCEL, 7)                \
	X(PROPERTY_HINT_FLAGS, 8)                    \
	X(PROPERTY_HINT_LAYERS_2D_RENDER, 9)         \
	X(PROPERTY_HINT_LAYERS_2D_PHYSICS, 10)       \
	X(PROPERTY_HINT_LAYERS_3D_RENDER, 11)        \
	X(PROPERTY_HINT_LAYERS_3D_PHYSICS, 12)       \
	X(PROPERTY_HINT_FILE, 13)                    \
	X(PROPERTY_HINT_DIR, 14)                     \
	X(PROPERTY_HINT_GLOBAL_FILE, 15)             \
	X(PROPERTY_HINT_GLOBAL_DIR, 16)              \
	X(PROPERTY_HINT_RESOURCE_TYPE, 17)           \
	X(PROPERTY_HINT_MULTILINE_TEXT, 18)          \
	X(PROPERTY_HINT_PLACEHOLDER_TEXT, 19)        \
	X(PROPERTY_HINT_COLOR_NO_ALPHA, 20)          \
	X(PROPERTY_HINT_IMAGE_COMPRESS_LOSSY, 21)    \
	X(PROPERTY_HINT_IMAGE_COMPRESS_LOSSLESS, 22)

enum PropertyHint : int {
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
	// A resource held here is copied, not shared, when its owner is duplicated.
	PROPERTY_USAGE_DO_NOT_SHARE_ON_DUPLICATE = 1 << 21,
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

	// Keys in this order: "name", "class_name", "type", "hint", "hint_string", "usage".
	operator Dictionary() const;
	static PropertyInfo from_dict(const Dictionary &p_dict);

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

	// Keys in this order: "name", "args", "default_args", "flags", "id", "return".
	operator Dictionary() const;
	static MethodInfo from_dict(const Dictionary &p_dict);

	bool operator==(const MethodInfo &p_method) const { return id == p_method.id; }
	bool operator<(const MethodInfo &p_method) const { return id == p_method.id ? (name < p_method.name) : (id < p_method.id); }

	MethodInfo() = default;
	explicit MethodInfo(const String &p_name) :
			name(p_name) {}
	// MethodInfo("moved", PropertyInfo(Variant::VECTOR2, "to"), ...): a signal or virtual method description.
	template <class... Args>
	MethodInfo(const String &p_name, const PropertyInfo &p_arg, const Args &...p_args) :
			name(p_name) {
		arguments.push_back(p_arg);
		(arguments.push_back(p_args), ...);
	}
	// A description with a return value: MethodInfo(Variant::INT, "count", ...).
	template <class... Args>
	MethodInfo(Variant::Type p_ret, const String &p_name, const Args &...p_args) :
			name(p_name) {
		return_val.type = p_ret;
		(arguments.push_back(p_args), ...);
	}
};

// Declares a class of the Object hierarchy: its static name and parent, the
// one-time registration in ClassDB, and the chain operations that run the
// class's own _set, _get, _get_property_list and _notification handlers after
// (or, reversed, before) its parent's. A class defines only the handlers it
// needs; they must be protected so that derived classes can see whether they
// are inherited.
#define ZCLASS(m_class, m_inherits)                                                                                     \
private:                                                                                                                \
	friend class ClassDB;                                                                                               \
                                                                                                                        \
public:                                                                                                                 \
	static String get_class_static() { return String(#m_class); }                                                       \
	static String get_parent_class_static() { return m_inherits::get_class_static(); }                                  \
	static const StringName &get_class_static_name() {                                                                  \
		static const StringName _name(StaticCString::create(#m_class));                                                 \
		return _name;                                                                                                   \
	}                                                                                                                   \
	static const StringName &get_parent_class_static_name() { return m_inherits::get_class_static_name(); }              \
	static void *get_class_ptr_static() {                                                                               \
		static int _class_ptr;                                                                                          \
		return &_class_ptr;                                                                                             \
	}                                                                                                                   \
	String get_class() const override { return String(#m_class); }                                                      \
	bool is_class(const String &p_class) const override { return p_class == #m_class || m_inherits::is_class(p_class); } \
	bool is_class_ptr(void *p_ptr) const override { return p_ptr == get_class_ptr_static() || m_inherits::is_class_ptr(p_ptr); } \
	static void initialize_class() {                                                                                    \
		static const bool _initialized = (_register_class_chain(), true);                                               \
		(void)_initialized;                                                                                             \
	}                                                                                                                   \
                                                                                                                        \
protected:                                                                                                              \
	const StringName *_get_class_namev() const override { return &get_class_static_name(); }                           \
	void _initialize_classv() override { initialize_class(); }                                                          \
	bool _setv(const StringName &p_name, const Variant &p_value) override {                                             \
		if (m_inherits::_setv(p_name, p_value)) {                                                                       \
			return true;                                                                                                \
		}                                                                                                               \
		if constexpr (std::is_same_v<decltype(&m_class::_set), bool (m_class::*)(const StringName &, const Variant &)>) { \
			return _set(p_name, p_value);                                                                               \
		}                                                                                                               \
		return false;                                                                                                   \
	}                                                                                                                   \
	bool _getv(const StringName &p_name, Variant &r_ret) const override {                                               \
		if (m_inherits::_getv(p_name, r_ret)) {                                                                         \
			return true;                                                                                                \
		}                                                                                                               \
		if constexpr (std::is_same_v<decltype(&m_class::_get), bool (m_class::*)(const StringName &, Variant &) const>) { \
			return _get(p_name, r_ret);                                                                                 \
		}                                                                                                               \
		return false;                                                                                                   \
	}                                                                                                                   \
	void _get_property_listv(List<PropertyInfo> *p_list, bool p_reversed) const override {                              \
		if (!p_reversed) {                                                                                              \
			m_inherits::_get_property_listv(p_list, p_reversed);                                                        \
		}                                                                                                               \
		p_list->push_back(PropertyInfo(Variant::NIL, get_class_static(), PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_CATEGORY)); \
		_get_class_property_list(get_class_static_name(), p_list, this);                                                \
		if constexpr (std::is_same_v<decltype(&m_class::_get_property_list), void (m_class::*)(List<PropertyInfo> *) const>) { \
			_get_property_list(p_list);                                                                                 \
		}                                                                                                               \
		if (p_reversed) {                                                                                               \
			m_inherits::_get_property_listv(p_list, p_reversed);                                                        \
		}                                                                                                               \
	}                                                                                                                   \
	void _notificationv(int p_notification, bool p_reversed) override {                                                 \
		if (!p_reversed) {                                                                                              \
			m_inherits::_notificationv(p_notification, p_reversed);                                                     \
		}                                                                                                               \
		if constexpr (std::is_same_v<decltype(&m_class::_notification), void (m_class::*)(int)>) {                      \
			_notification(p_notification);                                                                              \
		}                                                                                                               \
		if (p_reversed) {                                                                                               \
			m_inherits::_notificationv(p_notification, p_reversed);                                                     \
		}                                                                                                               \
	}                                                                                                                   \
	uint32_t _var_overrides() const override {                                                                          \
		uint32_t own = 0;                                                                                               \
		if constexpr (std::is_same_v<decltype(&m_class::setvar), void (m_class::*)(const Variant &, const Variant &, bool *)>) { \
			own |= VAR_OVERRIDES_SET;                                                                                   \
		}                                                                                                               \
		if constexpr (std::is_same_v<decltype(&m_class::getvar), Variant (m_class::*)(const Variant &, bool *) const>) { \
			own |= VAR_OVERRIDES_GET;                                                                                   \
		}                                                                                                               \
		return own | m_inherits::_var_overrides();                                                                      \
	}                                                                                                                   \
                                                                                                                        \
private:                                                                                                                \
	static void _register_class_chain() {                                                                               \
		m_inherits::initialize_class();                                                                                 \
		_add_class_to_db(get_class_static_name(), m_inherits::get_class_static_name());                                 \
		if (&m_class::_bind_methods != &m_inherits::_bind_methods) {                                                    \
			m_class::_bind_methods();                                                                                   \
		}                                                                                                               \
	}                                                                                                                   \
                                                                                                                        \
private:

class Object {
public:
	enum ConnectFlags {
		CONNECT_DEFERRED = 1,
		CONNECT_PERSIST = 2,
		CONNECT_ONESHOT = 4,
		CONNECT_REFERENCE_COUNTED = 8,
	};

	enum {
		NOTIFICATION_POSTINITIALIZE = 0,
		NOTIFICATION_PREDELETE = 1,
	};

	static constexpr int MAX_SCRIPT_INSTANCE_BINDINGS = 8;

	struct Connection {
		Object *source = nullptr;
		StringName signal;
		Object *target = nullptr;
		StringName method;
		uint32_t flags = 0;
		Vector<Variant> binds;

		bool operator<(const Connection &p_conn) const;
		// Keys: "source", "signal", "target", "method", "binds", "flags".
		operator Variant() const;
		Connection() = default;
		// From the dictionary form; objects that are no longer alive read as null.
		Connection(const Variant &p_variant);
	};

private:
	struct Signal {
		// Slots run ordered by target instance id, then by the method name's interned entry.
		struct Target {
			ObjectID _id = 0;
			StringName method;

			bool operator<(const Target &p_target) const { return (_id == p_target._id) ? (method < p_target.method) : (_id < p_target._id); }
			Target() = default;
			Target(ObjectID p_id, const StringName &p_method) :
					_id(p_id), method(p_method) {}
		};

		struct Slot {
			// 0 for a plain connection; n for a reference-counted one made n times.
			int reference_count = 0;
			Connection conn;
			List<Connection>::Element *cE = nullptr; // the copy in the target's incoming list
		};

		MethodInfo user; // empty name for class signals
		VMap<Target, Slot> slot_map;
	};

	ObjectID _instance_id = 0;
	ScriptInstance *script_instance = nullptr;
	RefPtr script;
	Dictionary *_metadata = nullptr; // made on first use: most objects never carry any
	HashMap<StringName, Signal> signal_map;
	List<Connection> connections;
	mutable const StringName *_class_name_ptr = nullptr;
	// ClassDB's record of that class, found on the first lookup through this
	// object and dropped with the name, so dynamic calls skip the class index.
	mutable std::atomic<const void *> _class_record{ nullptr };

	// Emissions of this object's signals in progress; while positive, a deletion
	// request is postponed to the end of the outermost emission (see _predelete).
	uint32_t _emitting = 0;
	bool _block_signals = false;
	bool _can_translate = true;
	bool _is_queued_for_deletion = false;
	bool _predelete_ok = false;
	bool _predeleting = false; // a deletion is under way: a second one from a pre-delete handler is dropped
	bool _delete_postponed = false;

	friend class ObjectDB;
	friend class ClassDB;
	friend bool predelete_handler(Object *);
	friend void postinitialize_handler(Object *);

	void _disconnect(const StringName &p_signal, Object *p_to_object, const StringName &p_to_method, bool p_force = false);
	void _set_impl(const StringName &p_name, const Variant &p_value, bool *r_valid, bool p_allow_script);
	void _set_indexed_impl(const Vector<StringName> &p_names, const Variant &p_value, bool *r_valid, bool p_allow_script);
	Dictionary &_ensure_metadata();

	// Script-facing forms.
	void _set_bind(const String &p_name, const Variant &p_value);
	Variant _get_bind(const String &p_name) const;
	void _set_indexed_bind(const NodePath &p_name, const Variant &p_value);
	Variant _get_indexed_bind(const NodePath &p_name) const;
	Array _get_property_list_bind() const;
	Array _get_method_list_bind() const;
	void _add_user_signal(const String &p_name, const Array &p_args);
	bool _has_user_signal(const StringName &p_name) const;
	Array _get_signal_list() const;
	Array _get_signal_connection_list(const String &p_signal) const;
	Array _get_incoming_connections() const;
	Variant _emit_signal(const Variant **p_args, int p_argcount, Variant::CallError &r_error);
	Variant _call_bind(const Variant **p_args, int p_argcount, Variant::CallError &r_error);
	Variant _call_deferred_bind(const Variant **p_args, int p_argcount, Variant::CallError &r_error);
	void _set_deferred(const StringName &p_property, const Variant &p_value);
	PoolStringArray _get_meta_list_bind() const;

protected:
	enum {
		VAR_OVERRIDES_SET = 1,
		VAR_OVERRIDES_GET = 2,
	};

	// Bindings kept by script languages, one slot per language index; made on first use.
	void **_script_instance_bindings = nullptr;
	uint32_t _instance_binding_count = 0;
	// Set by Reference's constructor: a value made from a plain pointer to one counts it.
	bool _is_reference = false;

	void _postinitialize();
	bool _predelete();

	static void _bind_methods();
	// Handlers a class may define for itself (see ZCLASS).
	bool _set(const StringName &p_name, const Variant &p_value) { return false; }
	bool _get(const StringName &p_name, Variant &r_ret) const { return false; }
	void _get_property_list(List<PropertyInfo> *p_list) const {}
	void _notification(int p_notification) {}

	// The chain operations; ZCLASS generates them per class.
	virtual void _initialize_classv() { initialize_class(); }
	virtual bool _setv(const StringName &p_name, const Variant &p_value) { return false; }
	virtual bool _getv(const StringName &p_name, Variant &r_ret) const { return false; }
	virtual void _get_property_listv(List<PropertyInfo> *p_list, bool p_reversed) const;
	virtual void _notificationv(int p_notification, bool p_reversed) {}
	virtual const StringName *_get_class_namev() const { return &get_class_static_name(); }
	virtual uint32_t _var_overrides() const { return 0; }

	// Reached from ZCLASS, which cannot name ClassDB from this header.
	static void _add_class_to_db(const StringName &p_class, const StringName &p_inherits);
	static void _get_class_property_list(const StringName &p_class, List<PropertyInfo> *p_list, const Object *p_validator);

public:
	static String get_class_static() { return "Object"; }
	static String get_parent_class_static() { return String(); }
	static const StringName &get_class_static_name();
	static const StringName &get_parent_class_static_name();
	static void *get_class_ptr_static() {
		static int _class_ptr;
		return &_class_ptr;
	}
	static void initialize_class();

	virtual String get_class() const { return "Object"; }
	// The class a saver writes for this object.
	virtual String get_save_class() const { return get_class(); }
	virtual bool is_class(const String &p_class) const { return p_class == "Object"; }
	virtual bool is_class_ptr(void *p_ptr) const { return get_class_ptr_static() == p_ptr; }
	// Adjusts a registered property's description for this instance (hints that depend on state).
	virtual void _validate_property(PropertyInfo &r_property) const {}

	// The object as T, or null when it is not one; one virtual call, no RTTI.
	template <class T>
	static T *cast_to(Object *p_object) {
		return (p_object && p_object->is_class_ptr(T::get_class_ptr_static())) ? static_cast<T *>(p_object) : nullptr;
	}
	template <class T>
	static const T *cast_to(const Object *p_object) {
		return (p_object && p_object->is_class_ptr(T::get_class_ptr_static())) ? static_cast<const T *>(p_object) : nullptr;
	}

	_FORCE_INLINE_ const StringName &get_class_name() const {
		if (!_class_name_ptr) {
			_class_name_ptr = _get_class_namev();
		}
		return *_class_name_ptr;
	}

	_FORCE_INLINE_ ObjectID get_instance_id() const { return _instance_id; }
	// True for a Reference (without a virtual call).
	_FORCE_INLINE_ bool is_reference() const { return _is_reference; }

	// --- properties -------------------------------------------------------------
	// Property access by name; r_valid tells whether the property exists and took the value.
	void set(const StringName &p_name, const Variant &p_value, bool *r_valid = nullptr);
	Variant get(const StringName &p_name, bool *r_valid = nullptr) const;
	// For decoders of outside data (text and binary values, resources, the network):
	// as set() and set_indexed(), but the property "script" is refused (r_valid false,
	// nothing reported), so no input can attach code to an object.
	void set_skip_script(const StringName &p_name, const Variant &p_value, bool *r_valid = nullptr);
	void set_indexed_skip_script(const Vector<StringName> &p_names, const Variant &p_value, bool *r_valid = nullptr);
	// A property path: the first name from this object, each further one by named access.
	void set_indexed(const Vector<StringName> &p_names, const Variant &p_value, bool *r_valid = nullptr);
	Variant get_indexed(const Vector<StringName> &p_names, bool *r_valid = nullptr) const;
	// Keyed access with any key type (strings go to set/get).
	virtual void setvar(const Variant &p_key, const Variant &p_value, bool *r_valid = nullptr);
	virtual Variant getvar(const Variant &p_key, bool *r_valid = nullptr) const;
	void get_property_list(List<PropertyInfo> *p_list, bool p_reversed = false) const;
	// Values of the properties marked PROPERTY_USAGE_INTERNATIONALIZED.
	virtual void get_translatable_strings(List<String> *p_strings) const;
	// Only the editor listens; a runtime without one has nothing to notify.
	void property_list_changed_notify() {}

	// --- methods ----------------------------------------------------------------
	bool has_method(const StringName &p_method) const;
	void get_method_list(List<MethodInfo> *p_list) const;
	// Dynamic call by name; reports through r_error.
	virtual Variant call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error);
	// The leading arguments up to the first NIL one.
	Variant call(const StringName &p_method, const Variant &p_arg1 = Variant(), const Variant &p_arg2 = Variant(),
			const Variant &p_arg3 = Variant(), const Variant &p_arg4 = Variant(), const Variant &p_arg5 = Variant());
	// Every script level that defines the method, then the native method; results dropped.
	virtual void call_multilevel(const StringName &p_method, const Variant **p_args, int p_argcount);
	void call_multilevel(const StringName &p_method, const Variant &p_arg1 = Variant(), const Variant &p_arg2 = Variant(),
			const Variant &p_arg3 = Variant(), const Variant &p_arg4 = Variant(), const Variant &p_arg5 = Variant());
	// The native method first, then the script levels from the root script down.
	virtual void call_multilevel_reversed(const StringName &p_method, const Variant **p_args, int p_argcount);
	Variant callv(const StringName &p_method, const Array &p_args);

	// --- notifications ----------------------------------------------------------
	// Each class's own handler once, base class first (most-derived first when
	// reversed), then the script instance.
	void notification(int p_notification, bool p_reversed = false);
	// From a NOTIFICATION_PREDELETE handler: keeps the object alive.
	void cancel_delete() { _predelete_ok = false; }

	// --- scripts ----------------------------------------------------------------
	void set_script(const RefPtr &p_script);
	RefPtr get_script() const;
	// Takes ownership; the object's script becomes the instance's script.
	void set_script_instance(ScriptInstance *p_instance);
	_FORCE_INLINE_ ScriptInstance *get_script_instance() const { return script_instance; }
	// The binding of the language at that index, made by the language on first request.
	void *get_script_instance_binding(int p_script_language_index);

	// --- metadata ---------------------------------------------------------------
	void set_meta(const String &p_name, const Variant &p_value);
	Variant get_meta(const String &p_name) const;
	bool has_meta(const String &p_name) const;
	void get_meta_list(List<String> *p_list) const;

	// --- signals ----------------------------------------------------------------
	void add_user_signal(const MethodInfo &p_signal);
	bool has_signal(const StringName &p_signal) const;
	Error emit_signal(const StringName &p_name, const Variant **p_args, int p_argcount);
	Error emit_signal(const StringName &p_name, const Variant &p_arg1 = Variant(), const Variant &p_arg2 = Variant(),
			const Variant &p_arg3 = Variant(), const Variant &p_arg4 = Variant(), const Variant &p_arg5 = Variant());
	void get_signal_list(List<MethodInfo> *p_signals) const;
	void get_signal_connection_list(const StringName &p_signal, List<Connection> *p_connections) const;
	void get_all_signal_connections(List<Connection> *p_connections) const;
	int get_persistent_signal_connection_count() const;
	void get_signals_connected_to_this(List<Connection> *p_connections) const;

	Error connect(const StringName &p_signal, Object *p_to_object, const StringName &p_to_method,
			const Vector<Variant> &p_binds = Vector<Variant>(), uint32_t p_flags = 0);
	void disconnect(const StringName &p_signal, Object *p_to_object, const StringName &p_to_method);
	bool is_connected(const StringName &p_signal, Object *p_to_object, const StringName &p_to_method) const;

	void set_block_signals(bool p_block) { _block_signals = p_block; }
	bool is_blocking_signals() const { return _block_signals; }

	// --- translation and deletion state -------------------------------------------
	void set_message_translation(bool p_enable) { _can_translate = p_enable; }
	bool can_translate_messages() const { return _can_translate; }
	// Through the translation server, unless translation is off for this object.
	String tr(const StringName &p_message) const;

	bool is_queued_for_deletion() const { return _is_queued_for_deletion; }
	void set_queued_for_deletion(bool p_queued) { _is_queued_for_deletion = p_queued; }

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
	typedef void (*DebugFunc)(Object *p_obj);

	// Null when no live object has this id. Takes no lock, from any thread.
	static Object *get_instance(ObjectID p_instance_id);
	// True when the address belongs to a live object. Takes no lock, from any thread.
	static bool instance_validate(Object *p_ptr);
	static int get_object_count();
	// Calls p_func on every live object, oldest first, while objects can be
	// neither made nor freed by other threads (p_func must not free any either).
	static void debug_objects(DebugFunc p_func);
	static void setup();
	// Reports the objects still alive; the registry itself stays usable.
	static void cleanup();
};
