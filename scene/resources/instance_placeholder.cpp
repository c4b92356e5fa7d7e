// InstancePlaceholder: the stored values and the late instancing.
#include "scene/resources/instance_placeholder.h"

#include "core/class_db.h"
#include "core/io/resource_loader.h"
#include "scene/resources/packed_scene.h"

// Collects property values under their names and later sets them on the real scene. _set() accepts
// any name, and setting a name again replaces its value but keeps its first place in the order.
// _get() and _get_property_list() show the same values, so packing sees them like ordinary
// properties. create_instance() reads the list and puts the scene next to this node or in its
// place.
bool InstancePlaceholder::_set(const StringName &p_name, const Variant &p_value) {
	for (int i = 0; i < stored_values.size(); i++) {
		if (stored_values[i].name == p_name) {
			stored_values.write(i).value = p_value;
			return true;
		}
	}
	stored_values.push_back({ p_name, p_value });
	return true;
}

bool InstancePlaceholder::_get(const StringName &p_name, Variant &r_ret) const {
	for (int i = 0; i < stored_values.size(); i++) {
		if (stored_values[i].name == p_name) {
			r_ret = stored_values[i].value;
			return true;
		}
	}
	return false;
}

void InstancePlaceholder::_get_property_list(List<PropertyInfo> *p_list) const {
	for (int i = 0; i < stored_values.size(); i++) {
		PropertyInfo pi;
		pi.name = stored_values[i].name;
		pi.type = stored_values[i].value.get_type();
		// The storage flag is what makes SceneState write the value out again when the placeholder
		// itself is packed.
		pi.usage = PROPERTY_USAGE_STORAGE;
		p_list->push_back(pi);
	}
}

Dictionary InstancePlaceholder::get_stored_values(bool p_with_order) {
	Dictionary ret;
	PoolStringArray order;
	for (int i = 0; i < stored_values.size(); i++) {
		ret[stored_values[i].name] = stored_values[i].value;
		if (p_with_order) {
			order.push_back(stored_values[i].name);
		}
	}
	if (p_with_order) {
		ret[".order"] = order;
	}
	return ret;
}

Node *InstancePlaceholder::create_instance(bool p_replace, const Ref<PackedScene> &p_custom_scene) {
	ERR_FAIL_COND_V(!is_inside_tree(), NULL);
	Node *base = get_parent();
	if (!base) {
		return nullptr;
	}
	// The scene could not be put in; the placeholder would be gone and the scene left unparented.
	ERR_FAIL_COND_V(base->is_blocked(), NULL);
	Ref<PackedScene> ps = p_custom_scene.is_valid() ? p_custom_scene : Ref<PackedScene>(ResourceLoader::load(path, "PackedScene"));
	if (ps.is_null()) {
		return nullptr;
	}
	Node *scene = ps->instance();
	if (!scene) {
		return nullptr;
	}
	scene->set_name(get_name());
	// Read before this node may leave the parent, when its place would be lost.
	int pos = get_position_in_parent();
	// The values are set before the instance joins the parent, so it enters the tree with them
	// already in place.
	for (int i = 0; i < stored_values.size(); i++) {
		scene->set(stored_values[i].name, stored_values[i].value);
	}
	// The placeholder leaves first, which frees the name the instance has just taken; with
	// p_replace false both stay under the parent.
	if (p_replace) {
		queue_delete();
		base->remove_child(this);
	}
	base->add_child(scene);
	// Moved only if the add really put it under this parent; otherwise the index would mean
	// nothing.
	if (scene->get_parent() == base) {
		base->move_child(scene, pos);
	}
	return scene;
}

void InstancePlaceholder::replace_by_instance(const Ref<PackedScene> &p_custom_scene) {
	create_instance(true, p_custom_scene);
}

void InstancePlaceholder::_bind_methods() {
	ClassDB::bind_method(D_METHOD("get_stored_values", "with_order"), &InstancePlaceholder::get_stored_values, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("create_instance", "replace", "custom_scene"), &InstancePlaceholder::create_instance, DEFVAL(false), DEFVAL(Variant()));
	ClassDB::bind_method(D_METHOD("replace_by_instance", "custom_scene"), &InstancePlaceholder::replace_by_instance, DEFVAL(Variant()));
	ClassDB::bind_method(D_METHOD("get_instance_path"), &InstancePlaceholder::get_instance_path);
}
