// Object: root of every engine class, and ObjectDB, the registry of live
// objects by instance id. Ids are never reused, so a stale id is detected
// instead of dereferenced.
#pragma once

#include "core/variant.h"

#include <atomic>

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
