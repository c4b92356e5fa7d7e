// SceneState: a node tree as index tables (names, values, node paths, one record
// per node and one per signal connection), and PackedScene, the resource that
// holds one. Packing keeps only what differs from class defaults and from the
// scenes the tree instances; instancing builds a new tree from the records.
//
// A state may come from a file, so nothing in it is trusted: instancing checks
// every index against its table, and a record may name as parent or owner only
// an earlier record, before the first node is made. A bad state is refused
// whole with the failed check, never followed.
#pragma once

#include "core/hash_map.h"
#include "core/node_path.h"
#include "core/resource.h"

class Node;
class PackedScene;

class SceneState : public Reference {
	ZCLASS(SceneState, Reference);

public:
	enum {
		// A parent, owner or connection end whose low bits index the node-path table.
		FLAG_PATH_ID = 1 << 30,
		// An instance whose low bits index a path string: a scene instanced on demand.
		FLAG_PLACEHOLDER = 1 << 30,
		FLAG_MASK = (1 << 24) - 1,
		// The type of a record that finds its node in an instanced sub-scene.
		TYPE_INSTANCE_ONLY = 0x7FFFFFFF,
		// Passed to the children of a node that packing did not store.
		PARENT_NOT_SAVED = 0x7FFFFFFF,
	};

	enum GenEditState : int {
		GEN_EDIT_STATE_DISABLED,
		GEN_EDIT_STATE_INSTANCE,
		GEN_EDIT_STATE_MAIN,
	};

	// Version of the stored Dictionary form.
	static constexpr int PACK_VERSION = 2;
	// Scenes instanced inside scenes deeper than this are refused: a scene that
	// (through its value table) instances itself would recurse without end.
	static constexpr int MAX_INSTANCE_DEPTH = 64;

	struct NodeData {
		int parent = -1;
		int owner = -1;
		int type = -1;
		int name = -1;
		int instance = -1;
		int index = -1;
		struct Property {
			int name = -1;
			int value = -1;
		};
		Vector<Property> properties;
		Vector<int> groups;
	};

	struct ConnectionData {
		int from = -1;
		int to = -1;
		int signal = -1;
		int method = -1;
		int flags = 0;
		Vector<int> binds;
	};

private:
	Vector<StringName> names;
	Vector<Variant> variants;
	Vector<NodePath> node_paths;
	Vector<NodePath> editable_instances;
	Vector<NodeData> nodes;
	Vector<ConnectionData> connections;
	int base_scene_idx = -1;
	String path;
	// Filled by instancing for editing: the path from the root to each record's node.
	mutable HashMap<NodePath, int> node_path_cache;
	// Record keys of this state (or keys past its records) mapped to records of the base scene.
	mutable HashMap<int, int> base_scene_node_remap;

	static bool disable_placeholders;

	struct PackContext;
	struct PackState {
		Ref<SceneState> state;
		int node = -1;
	};

	Error _parse_node(PackContext &p_ctx, Node *p_owner, Node *p_node, int p_parent_idx);
	Error _parse_connections(PackContext &p_ctx, Node *p_owner, Node *p_node);
	// The first failed check of the tables, reported; true when the state can be instanced.
	bool _check_tables() const;
	struct InstanceContext;
	Node *_instance(GenEditState p_edit_state) const;
	static Node *_instance_sub_scene(const Variant &p_scene, GenEditState p_edit_state);
	Node *_make_record_node(InstanceContext &p_ctx, int p_idx, Node *p_parent, bool &r_failed) const;
	void _set_record_properties(InstanceContext &p_ctx, const NodeData &p_record, Node *p_node, Node *p_base) const;
	void _place_record_node(InstanceContext &p_ctx, int p_idx, Node *p_node, Node *p_parent) const;
	int _find_base_scene_node_remap_key(int p_idx) const;
	Ref<SceneState> _get_base_scene_state() const;
	// A node or connection end resolved from the root (for a node-path index) or the record list.
	static Node *_node_from_id(int p_id, const Vector<Node *> &p_ret_nodes, const Vector<NodePath> &p_node_paths);

	PoolVector<String> _get_node_groups(int p_idx) const;

protected:
	static void _bind_methods();

public:
	static void set_disable_placeholders(bool p_disable);

	int find_node_by_path(const NodePath &p_node) const;
	Variant get_property_value(int p_node, const StringName &p_property, bool &r_found) const;
	bool is_node_in_group(int p_node, const StringName &p_group) const;
	bool is_connection(int p_node, const StringName &p_signal, int p_to_node, const StringName &p_to_method) const;
	bool has_connection(const NodePath &p_node_from, const StringName &p_signal, const NodePath &p_node_to, const StringName &p_method) const;

	void set_bundled_scene(const Dictionary &p_dictionary);
	Dictionary get_bundled_scene() const;

	Error pack(Node *p_scene);
	void set_path(const String &p_path) { path = p_path; }
	String get_path() const { return path; }
	void clear();
	bool can_instance() const { return nodes.size() > 0; }
	// The caller owns the tree returned; null (after a report) when the state cannot be instanced.
	Node *instance(GenEditState p_edit_state) const;

	// --- reading ---
	int get_node_count() const { return nodes.size(); }
	StringName get_node_type(int p_idx) const;
	StringName get_node_name(int p_idx) const;
	NodePath get_node_path(int p_idx, bool p_for_parent = false) const;
	NodePath get_node_owner_path(int p_idx) const;
	Ref<PackedScene> get_node_instance(int p_idx) const;
	String get_node_instance_placeholder(int p_idx) const;
	bool is_node_instance_placeholder(int p_idx) const;
	Vector<StringName> get_node_groups(int p_idx) const;
	int get_node_index(int p_idx) const;
	int get_node_property_count(int p_idx) const;
	StringName get_node_property_name(int p_idx, int p_prop) const;
	Variant get_node_property_value(int p_idx, int p_prop) const;

	int get_connection_count() const { return connections.size(); }
	NodePath get_connection_source(int p_idx) const;
	StringName get_connection_signal(int p_idx) const;
	NodePath get_connection_target(int p_idx) const;
	StringName get_connection_method(int p_idx) const;
	int get_connection_flags(int p_idx) const;
	Array get_connection_binds(int p_idx) const;

	Vector<NodePath> get_editable_instances() const { return editable_instances; }

	// --- building entry by entry (the text format); each appends and returns the new index ---
	int add_name(const StringName &p_name);
	int add_value(const Variant &p_value);
	// The node-path index combined with FLAG_PATH_ID.
	int add_node_path(const NodePath &p_path);
	int add_node(int p_parent, int p_owner, int p_type, int p_name, int p_instance, int p_index);
	void add_node_property(int p_node, int p_name, int p_value);
	void add_node_group(int p_node, int p_group);
	void add_connection(int p_from, int p_to, int p_signal, int p_method, int p_flags, const Vector<int> &p_binds);
	void add_editable_instance(const NodePath &p_path);
	void set_base_scene(int p_idx);

	SceneState() = default;
};

class PackedScene : public Resource {
	ZCLASS(PackedScene, Resource);

	friend class SceneState;

	Ref<SceneState> state;

	void _set_bundled_scene(const Dictionary &p_scene);
	Dictionary _get_bundled_scene() const;
	// instance() without the refusal of edit states, for scenes inside scenes.
	Node *_instance(SceneState::GenEditState p_edit_state) const;

protected:
	static void _bind_methods();

public:
	enum GenEditState : int {
		GEN_EDIT_STATE_DISABLED,
		GEN_EDIT_STATE_INSTANCE,
		GEN_EDIT_STATE_MAIN,
	};

	String get_base_extension() const override { return "scn"; }
	bool editor_can_reload_from_file() override { return false; }

	Error pack(Node *p_scene);
	void clear();
	bool can_instance() const;
	// The new tree, owned by the caller, with this scene's path as its file name.
	// Edit states belong to editors: any but GEN_EDIT_STATE_DISABLED is refused.
	Node *instance(GenEditState p_edit_state = GEN_EDIT_STATE_DISABLED) const;
	void recreate_state();
	void replace_state(Ref<SceneState> p_by);
	Ref<SceneState> get_state() const { return state; }

	void set_path(const String &p_path, bool p_take_over = false) override;

	PackedScene();
};
