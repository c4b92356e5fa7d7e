// Object lifetime and the live-object registry.
#include "core/object.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>

namespace {
struct Registry {
	std::shared_mutex lock;
	std::unordered_map<ObjectID, Object *> instances;
	std::unordered_set<const Object *> live;
	ObjectID counter = 1; // the first object gets id 2
};

Registry &registry() {
	static Registry *r = new Registry; // outlives every static object that may unregister late
	return *r;
}
} // namespace

void Object::_postinitialize() {
	// Class-chain registration and notifications attach here.
}

bool Object::_predelete() {
	_predelete_ok = true;
	return _predelete_ok;
}

// Until the class registry exists objects have no properties or methods of their own.
void Object::set(const StringName &p_name, const Variant &p_value, bool *r_valid) {
	if (r_valid) {
		*r_valid = false;
	}
}

Variant Object::get(const StringName &p_name, bool *r_valid) const {
	if (r_valid) {
		*r_valid = false;
	}
	return Variant();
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
}

bool Object::has_method(const StringName &p_method) const {
	return false;
}

Variant Object::call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	r_error.error = Variant::CallError::CALL_INVALID_METHOD;
	return Variant();
}

Variant Object::call(const StringName &p_method, const Variant &p_arg1, const Variant &p_arg2, const Variant &p_arg3,
		const Variant &p_arg4, const Variant &p_arg5) {
	const Variant *argptr[5] = { &p_arg1, &p_arg2, &p_arg3, &p_arg4, &p_arg5 };
	int argc = 0;
	for (int i = 0; i < 5; i++) {
		if (argptr[i]->get_type() == Variant::NIL) {
			break;
		}
		argc++;
	}
	Variant::CallError error;
	return call(p_method, argptr, argc, error);
}

Object::Object() {
	_instance_id = ObjectDB::add_instance(this);
}

Object::~Object() {
	ObjectDB::remove_instance(this);
	_instance_id = 0;
}

void postinitialize_handler(Object *p_object) {
	p_object->_postinitialize();
}

bool predelete_handler(Object *p_object) {
	return p_object->_predelete();
}

ObjectID ObjectDB::add_instance(Object *p_object) {
	ERR_FAIL_COND_V(p_object->get_instance_id() != 0, 0);
	Registry &r = registry();
	std::unique_lock<std::shared_mutex> guard(r.lock);
	ObjectID id = ++r.counter;
	r.instances[id] = p_object;
	r.live.insert(p_object);
	return id;
}

void ObjectDB::remove_instance(Object *p_object) {
	Registry &r = registry();
	std::unique_lock<std::shared_mutex> guard(r.lock);
	r.instances.erase(p_object->get_instance_id());
	r.live.erase(p_object);
}

Object *ObjectDB::get_instance(ObjectID p_instance_id) {
	if (p_instance_id == 0) {
		return nullptr;
	}
	Registry &r = registry();
	std::shared_lock<std::shared_mutex> guard(r.lock);
	auto it = r.instances.find(p_instance_id);
	return it == r.instances.end() ? nullptr : it->second;
}

bool ObjectDB::instance_validate(Object *p_ptr) {
	Registry &r = registry();
	std::shared_lock<std::shared_mutex> guard(r.lock);
	return r.live.count(p_ptr) != 0;
}

int ObjectDB::get_object_count() {
	Registry &r = registry();
	std::shared_lock<std::shared_mutex> guard(r.lock);
	return int(r.instances.size());
}

void ObjectDB::setup() {
	registry();
}

void ObjectDB::cleanup() {
	Registry &r = registry();
	std::unique_lock<std::shared_mutex> guard(r.lock);
	if (!r.instances.empty()) {
		WARN_PRINT("ObjectDB Instances still exist!");
	}
}
