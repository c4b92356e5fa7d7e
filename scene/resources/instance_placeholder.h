// InstancePlaceholder: the node a packed scene puts where a sub-scene is to be
// instanced later, on demand. It keeps the sub-scene's path and every property
// the scene set on it, and hands both to the real instance when asked.
#pragma once

#include "scene/main/node.h"

class PackedScene;

class InstancePlaceholder : public Node {
	ZCLASS(InstancePlaceholder, Node);

	String path;
	struct PropSet {
		StringName name;
		Variant value;
	};
	// In the order they were set, so they are applied to the instance in that order.
	Vector<PropSet> stored_values;

protected:
	// Every property no class above knows is kept for the instance.
	bool _set(const StringName &p_name, const Variant &p_value);
	bool _get(const StringName &p_name, Variant &r_ret) const;
	void _get_property_list(List<PropertyInfo> *p_list) const;
	static void _bind_methods();

public:
	void set_instance_path(const String &p_path) { path = p_path; }
	String get_instance_path() const { return path; }
	// With p_with_order, the names in setting order under ".order".
	Dictionary get_stored_values(bool p_with_order = false);

	// The scene (the custom one or the one at the path), instanced, named as this
	// node, given the stored values and added to the parent at this node's place;
	// with p_replace this node is removed and freed at the end of the frame.
	Node *create_instance(bool p_replace = false, const Ref<PackedScene> &p_custom_scene = Ref<PackedScene>());
	void replace_by_instance(const Ref<PackedScene> &p_custom_scene = Ref<PackedScene>());
};
