// SceneState and PackedScene: packing a live tree into the tables, instancing
// the tables into a new tree, and the stored Dictionary form "_bundled".
#include "scene/resources/packed_scene.h"

#include "core/class_db.h"
#include "core/io/resource_loader.h"
#include "core/math/math_funcs.h"
#include "core/print_string.h"
#include "core/script_language.h"
#include "scene/main/node.h"
#include "scene/resources/instance_placeholder.h"

namespace {

// Turns a live node tree into flat tables of names, values, node records and connections, and
// builds trees back from them. pack() walks the tree twice, for nodes and then for connections,
// numbering what it meets through PackContext; instance() checks the tables, makes the nodes in
// record order and then connects them. Records refer to each other by index or, where a node has
// no record, by a flagged index into node_paths. Sub-scenes recurse through
// PackedScene::_instance(), bounded by a depth count per thread. Scenes that inherit or instance
// others store their differences, found by asking the other states.
struct NodePathHasher {
	static uint32_t hash(const NodePath &p_path) { return p_path.hash(); }
};

struct NodePathComparator {
	static bool compare(const NodePath &p_a, const NodePath &p_b) { return p_a == p_b; }
};

// In the stored form a node's name index takes the low 18 bits and the sibling
// index + 1 the 14 above it; 0 there means the index was not saved.
constexpr int NAME_INDEX_BITS = 18;
// 18 one bits, 262143: the highest name index the stored form can hold.
constexpr uint32_t NAME_INDEX_MASK = (1u << NAME_INDEX_BITS) - 1;
// Index + 1 has to fit 14 bits. 16382 gives 16383 and fits; 16383 would give 16384, which needs a
// fifteenth bit.
constexpr int MAX_STORED_SIBLING_INDEX = (1 << (32 - NAME_INDEX_BITS)) - 1; // 16383, not stored

// Depth of the scenes being instanced inside each other on this thread.
thread_local int instance_depth = 0;

// Counts one level for as long as it is in scope, so the early returns of its users cannot leave
// the count raised. Copying is deleted because a copy would lower the count without having raised
// it.
struct InstanceDepthGuard {
	InstanceDepthGuard() { instance_depth++; }
	~InstanceDepthGuard() { instance_depth--; }
	InstanceDepthGuard(const InstanceDepthGuard &) = delete;
	InstanceDepthGuard &operator=(const InstanceDepthGuard &) = delete;
};

bool is_path_id(int p_id) {
	// The sign is tested first: -1, used for "none", has all bits set and would otherwise look
	// flagged.
	return p_id >= 0 && (p_id & SceneState::FLAG_PATH_ID);
}

// Only the index bits and the one flag bit may be set.
bool has_stray_bits(int p_id) {
	return (uint32_t(p_id) & ~uint32_t(SceneState::FLAG_MASK | SceneState::FLAG_PATH_ID)) != 0;
}

} // namespace

// While false, a placeholder record makes an InstancePlaceholder; when true, _make_record_node()
// loads and instances the scene at once. It is shared by all states.
bool SceneState::disable_placeholders = false;

// Numbers names, values and node paths in the order they are first met, so equal ones share a
// table entry: "a", "b", "a" give 0, 1, 0. node_map holds the record index of the nodes that were
// stored. pack() turns the other three maps into tables at the end, so an index handed out here
// stays valid in the finished state.
struct SceneState::PackContext {
	HashMap<StringName, int> name_map;
	HashMap<Variant, int, VariantHasher, VariantComparator> variant_map;
	HashMap<Node *, int> node_map;
	HashMap<Node *, int> nodepath_map;

	int name(const StringName &p_name) {
		int *idx = name_map.getptr(p_name);
		if (idx) {
			return *idx;
		}
		// The size is read before the entry is inserted; taken afterwards it would count the new
		// entry and leave index 0 unused.
		int n = name_map.size();
		name_map[p_name] = n;
		return n;
	}

	int value(const Variant &p_value) {
		int *idx = variant_map.getptr(p_value);
		if (idx) {
			return *idx;
		}
		int n = variant_map.size();
		variant_map[p_value] = n;
		return n;
	}

	int path_of(Node *p_node) {
		int *idx = nodepath_map.getptr(p_node);
		if (idx) {
			return *idx;
		}
		int n = nodepath_map.size();
		nodepath_map[p_node] = n;
		return n;
	}

	// A connection end: its record when it was stored, else a node-path index.
	int end_of(Node *p_node) {
		int *idx = node_map.getptr(p_node);
		return idx ? *idx : (FLAG_PATH_ID | path_of(p_node));
	}
};

void SceneState::set_disable_placeholders(bool p_disable) {
	disable_placeholders = p_disable;
}

// --- packing ----------------------------------------------------------------------

static bool _is_default_value(Node *p_node, const StringName &p_type, const StringName &p_name, const Variant &p_value) {
	bool has_default = false;
	Variant default_value = ClassDB::class_get_default_property_value(p_type, p_name, &has_default);
	// A value that differs from the class default is not settled yet: the script may give the same
	// property another default, and a match with that one counts as well.
	if (has_default && bool(Variant::evaluate(Variant::OP_EQUAL, p_value, default_value))) {
		return true;
	}
	Ref<Script> script = p_node->get_script();
	if (script.is_valid() && script->get_property_default_value(p_name, default_value)) {
		return bool(Variant::evaluate(Variant::OP_EQUAL, p_value, default_value));
	}
	return false;
}

// Text formats round real numbers, so a value that came back slightly different counts as unchanged.
static bool _same_as_instanced(const Variant &p_value, const Variant &p_original) {
	if (p_value.get_type() == Variant::REAL && p_original.get_type() == Variant::REAL) {
		// With a stored 0.3, a value of 0.300001 counts as unchanged and 0.3001 as changed. The
		// tolerance needs both sides to be real; an integer against a real goes to the plain
		// comparison.
		return Math::abs(double(p_value) - double(p_original)) < 0.00001;
	}
	return p_value == p_original;
}

// Adds the record of p_node, if it needs one, and then those of its children. p_parent_idx is the
// parent's record index, -1 for the root, or PARENT_NOT_SAVED when the parent got no record. An
// error from any depth ends the walk, and pack() then empties the tables.
Error SceneState::_parse_node(PackContext &p_ctx, Node *p_owner, Node *p_node, int p_parent_idx) {
	// Nodes of other scenes stay out, unless their scene is an editable instance.
	if (p_node != p_owner && p_node->get_owner() != p_owner && !p_owner->is_editable_instance(p_node->get_owner())) {
		// Its children are not visited either, so a whole branch stays out when its top node does.
		return OK;
	}

	if (p_node != p_owner && p_node->get_filename() != String() && p_owner->is_editable_instance(p_node)) {
		editable_instances.push_back(p_owner->get_path_to(p_node));
	}

	NodeData nd;
	nd.name = p_ctx.name(p_node->get_name());
	nd.instance = -1;

	Node *parent = p_node->get_parent();
	// The sibling index is kept where the order of the records cannot restore it: in inheriting
	// scenes, and for a node that this scene does not own or that hangs under one it does not own.
	// For the rest, -1 means that adding them one after another gives the right order.
	bool placed_by_scene = p_node == p_owner || (p_node->get_owner() == p_owner && (parent == p_owner || parent->get_owner() == p_owner));
	nd.index = (p_owner->get_scene_inherited_state().is_valid() || !placed_by_scene) ? p_node->get_index() : -1;

	// The states of the scenes this node comes from, outermost last: what they
	// already set need not be stored again.
	List<PackState> pack_state_stack;
	bool instanced_by_owner = true;
	// Climbs from the node through its owners up to the packed root, collecting the states that
	// know this node. At the root the state it inherits from is asked, at other scene roots the
	// state they were instanced from.
	for (Node *n = p_node; n;) {
		if (n == p_owner) {
			Ref<SceneState> state = n->get_scene_inherited_state();
			if (state.is_valid()) {
				int node = state->find_node_by_path(n->get_path_to(p_node));
				if (node >= 0) {
					pack_state_stack.push_back(PackState{ state, node });
					// The base scene already makes this node, so it must not be stored as a new
					// instance of its scene file.
					instanced_by_owner = false;
				}
			}
			if (p_node->get_filename() != String() && p_node->get_owner() == p_owner && instanced_by_owner) {
				// A placeholder is stored as the scene's file name plus a flag, so the scene need
				// not be loaded. An ordinary instance stores the loaded PackedScene itself as a
				// value, and packing fails as a whole if it cannot be loaded.
				if (p_node->get_scene_instance_load_placeholder()) {
					nd.instance = p_ctx.value(p_node->get_filename()) | FLAG_PLACEHOLDER;
				} else {
					Ref<PackedScene> instance = ResourceLoader::load(p_node->get_filename());
					if (instance.is_null()) {
						return ERR_CANT_OPEN;
					}
					nd.instance = p_ctx.value(instance);
				}
			}
			break;
		}
		if (n->get_filename() != String()) {
			Ref<SceneState> state = n->get_scene_instance_state();
			if (state.is_valid()) {
				int node = state->find_node_by_path(n->get_path_to(p_node));
				if (node >= 0) {
					pack_state_stack.push_front(PackState{ state, node });
				}
			}
		}
		n = n->get_owner();
	}

	List<PropertyInfo> plist;
	p_node->get_property_list(&plist);
	StringName type = p_node->get_class_name();
	static const StringName meta_name("__meta__");
	for (const PropertyInfo &pi : plist) {
		// Properties without the storage flag are skipped, which is how Timer's "time_left" stays
		// out of the tables.
		if (!(pi.usage & PROPERTY_USAGE_STORAGE)) {
			continue;
		}
		StringName name = pi.name;
		Variant value = p_node->get(name);
		bool is_default = _is_default_value(p_node, type, name, value);

		if (!pack_state_stack.empty()) {
			if ((pi.usage & PROPERTY_USAGE_NO_INSTANCE_STATE) || name == meta_name) {
				continue;
			}
			bool exists = false;
			Variant original;
			// Starts at the back, where the state inherited by the packed scene was put, and ends
			// at the first state that stores the property.
			for (List<PackState>::Element *F = pack_state_stack.back(); F; F = F->prev()) {
				original = F->get().state->get_property_value(F->get().node, name, exists);
				if (exists) {
					break;
				}
			}
			// Once another state has set the property, its value is the yardstick, not the
			// default. If the sub-scene stores 5 and the default is 0, a 0 here must be stored, or
			// instancing would bring back the 5; a 5 here is left out.
			if (exists ? _same_as_instanced(value, original) : is_default) {
				continue;
			}
		} else if (is_default) {
			continue;
		}
		nd.properties.push_back(NodeData::Property{ p_ctx.name(name), p_ctx.value(value) });
	}

	List<Node::GroupData> group_data;
	List<StringName> group_names;
	p_node->get_groups(&group_data, &group_names);
	// group_data and group_names are parallel lists, so G has to advance for each entry, also for
	// those skipped below.
	List<StringName>::Element *G = group_names.front();
	for (const Node::GroupData &gd : group_data) {
		StringName group = G->get();
		G = G->next();
		if (!gd.persistent) {
			continue;
		}
		bool from_instance = false;
		// A group that one of the other states already adds is left out; instancing that scene
		// puts the node in it again.
		for (const PackState &ps : pack_state_stack) {
			if (ps.state->is_node_in_group(ps.node, group)) {
				from_instance = true;
				break;
			}
		}
		if (!from_instance) {
			nd.groups.push_back(p_ctx.name(group));
		}
	}

	// -1 for the root and for nodes of instanced scenes, 0 for nodes of this scene.
	nd.owner = (p_node != p_owner && p_node->get_owner() == p_owner) ? 0 : -1;
	// A node known to another state needs no class here: instancing takes it from the scene in
	// nd.instance, from the base scene, or by its name under the parent.
	nd.type = pack_state_stack.empty() ? p_ctx.name(type) : int(TYPE_INSTANCE_ONLY);

	// A node of an instanced scene is stored only when this scene changed it.
	bool save_node = nd.properties.size() || nd.groups.size() || p_node == p_owner ||
			(p_node->get_owner() == p_owner && instanced_by_owner);

	// Children of a node without a record cannot point to it by index. If an unchanged node of an
	// instanced scene has a changed child, the child's record refers to its parent by a path from
	// the root.
	int parent_for_children = PARENT_NOT_SAVED;
	if (save_node) {
		int idx = nodes.size();
		p_ctx.node_map[p_node] = idx;
		nd.parent = p_parent_idx == PARENT_NOT_SAVED ? (FLAG_PATH_ID | p_ctx.path_of(parent)) : p_parent_idx;
		nodes.push_back(nd);
		parent_for_children = idx;
	}

	// Children follow their parent, so a parent's index is lower than theirs. _check_tables()
	// insists on that order and _instance() relies on it.
	for (int i = 0; i < p_node->get_child_count(); i++) {
		Error err = _parse_node(p_ctx, p_owner, p_node->get_child(i), parent_for_children);
		if (err) {
			return err;
		}
	}
	return OK;
}

// Stores the persistent connections going out from p_node and then from its children, leaving out
// those that an instanced or inherited scene will make by itself. Two searches decide that: one by
// path through the scenes around both ends, one by record index, which also follows the remaps to
// base scenes.
Error SceneState::_parse_connections(PackContext &p_ctx, Node *p_owner, Node *p_node) {
	if (p_node != p_owner && p_node->get_owner() && p_node->get_owner() != p_owner && !p_owner->is_editable_instance(p_node->get_owner())) {
		return OK;
	}

	List<MethodInfo> signal_list;
	p_node->get_signal_list(&signal_list);
	// Signals, and the connections of each below, are sorted so that their stored order does not
	// depend on the order in which they were made.
	signal_list.sort();
	for (const MethodInfo &mi : signal_list) {
		List<Object::Connection> conns;
		p_node->get_signal_connection_list(mi.name, &conns);
		conns.sort();
		for (const Object::Connection &c : conns) {
			if (!(c.flags & CONNECT_PERSIST)) {
				continue;
			}
			Node *target = Object::cast_to<Node>(c.target);
			if (!target) {
				continue;
			}

			// Made by a scene this one instances or inherits: that scene makes it again.
			Node *common_parent = target->find_common_parent_with(p_node);
			ERR_CONTINUE(!common_parent);
			// The common parent may be an ordinary node inside a scene. Its owner is the scene
			// root, and that is where a state can be asked.
			if (common_parent != p_owner && common_parent->get_filename() == String()) {
				common_parent = common_parent->get_owner();
			}
			bool exists = false;
			// Goes outwards from scene root to scene root and stops after the packed root, which
			// is asked for its inherited state because its own state is the one being built.
			while (common_parent) {
				Ref<SceneState> ps = common_parent == p_owner ? common_parent->get_scene_inherited_state() : common_parent->get_scene_instance_state();
				if (ps.is_valid() && ps->has_connection(common_parent->get_path_to(p_node), c.signal, common_parent->get_path_to(target), c.method)) {
					exists = true;
					break;
				}
				if (common_parent == p_owner) {
					break;
				}
				common_parent = common_parent->get_owner();
			}
			if (exists) {
				continue;
			}

			// A new search along the owners of the source node. Both ends must be known to the
			// same state before their indices can be compared.
			for (Node *nl = p_node; nl && !exists;) {
				Ref<SceneState> state;
				if (nl == p_owner) {
					state = nl->get_scene_inherited_state();
				} else if (nl->get_filename() != String()) {
					state = nl->get_scene_instance_state();
				}
				if (state.is_valid()) {
					int from_node = state->find_node_by_path(nl->get_path_to(p_node));
					int to_node = state->find_node_by_path(nl->get_path_to(target));
					exists = from_node >= 0 && to_node >= 0 && state->is_connection(from_node, c.signal, to_node, c.method);
				}
				nl = nl == p_owner ? nullptr : nl->get_owner();
			}
			if (exists) {
				continue;
			}

			ConnectionData cd;
			// An end without a record, such as an unchanged node in an instanced scene, is stored
			// as a path from the root.
			cd.from = p_ctx.end_of(p_node);
			cd.to = p_ctx.end_of(target);
			cd.method = p_ctx.name(c.method);
			cd.signal = p_ctx.name(c.signal);
			cd.flags = c.flags;
			for (int i = 0; i < c.binds.size(); i++) {
				cd.binds.push_back(p_ctx.value(c.binds[i]));
			}
			connections.push_back(cd);
		}
	}

	for (int i = 0; i < p_node->get_child_count(); i++) {
		Error err = _parse_connections(p_ctx, p_owner, p_node->get_child(i));
		if (err) {
			return err;
		}
	}
	return OK;
}

// Fills this state from the tree under p_scene, dropping what it held. A null scene is refused
// before anything is cleared. A later error leaves the state empty rather than half filled.
Error SceneState::pack(Node *p_scene) {
	ERR_FAIL_NULL_V(p_scene, ERR_INVALID_PARAMETER);
	clear();

	PackContext ctx;
	Ref<SceneState> inherited = p_scene->get_scene_inherited_state();
	if (inherited.is_valid()) {
		Ref<PackedScene> base = ResourceLoader::load(inherited->get_path());
		if (base.is_valid()) {
			// The first value entered into a fresh context, so a base scene gets value index 0.
			base_scene_idx = ctx.value(base);
		}
	}

	Error err = _parse_node(ctx, p_scene, p_scene, -1);
	if (err) {
		clear();
		ERR_FAIL_V(err);
	}
	// Needs the finished node pass: end_of() looks ends up in node_map, and a target further down
	// the tree would otherwise be stored as a path although it has a record.
	err = _parse_connections(ctx, p_scene, p_scene);
	if (err) {
		clear();
		ERR_FAIL_V(err);
	}

	// The maps run from key to index, the tables from index to key. Indices were given out without
	// gaps from 0, so each slot is written once.
	names.resize(ctx.name_map.size());
	for (const auto &E : ctx.name_map) {
		names.write(E.value()) = E.key();
	}
	variants.resize(ctx.variant_map.size());
	for (const auto &E : ctx.variant_map) {
		variants.write(E.value()) = E.key();
	}
	node_paths.resize(ctx.nodepath_map.size());
	for (const auto &E : ctx.nodepath_map) {
		// Paths are worked out here relative to the root, the node from which _node_from_id()
		// later resolves them.
		node_paths.write(E.value()) = p_scene->get_path_to(E.key());
	}
	return OK;
}

// --- instancing -------------------------------------------------------------------

// Every index of the tables within its table, parents and owners earlier
// records, counts as the records say: checked once, before any node is made.
bool SceneState::_check_tables() const {
	int nc = nodes.size();
	int sname_count = names.size();
	int prop_count = variants.size();
	int node_path_count = node_paths.size();
	const NodeData *nd = nodes.ptr();
	for (int i = 0; i < nc; i++) {
		const NodeData &n = nd[i];
		ERR_FAIL_INDEX_V(n.name, sname_count, false);
		// TYPE_INSTANCE_ONLY is a marker and no index into names, so it is exempt from the range
		// check.
		if (n.type != TYPE_INSTANCE_ONLY) {
			ERR_FAIL_INDEX_V(n.type, sname_count, false);
		}
		if (n.parent != -1) {
			ERR_FAIL_COND_V(has_stray_bits(n.parent), false);
			if (is_path_id(n.parent)) {
				ERR_FAIL_INDEX_V(n.parent &FLAG_MASK, node_path_count, false);
			} else {
				ERR_FAIL_INDEX_V(n.parent &FLAG_MASK, nc, false);
				// Record 3 may name 0, 1 or 2. Itself or a later one is refused, because that node
				// would not exist yet when record 3 is made, and a walk up the parents could go in
				// circles.
				ERR_FAIL_COND_V(n.parent >= i, false); // a parent is an earlier record
			}
		}
		if (n.owner != -1) {
			ERR_FAIL_COND_V(has_stray_bits(n.owner), false);
			if (is_path_id(n.owner)) {
				ERR_FAIL_INDEX_V(n.owner &FLAG_MASK, node_path_count, false);
			} else {
				ERR_FAIL_INDEX_V(n.owner &FLAG_MASK, nc, false);
				ERR_FAIL_COND_V(n.owner >= i, false); // an owner is an earlier record
			}
		}
		if (n.instance != -1) {
			ERR_FAIL_COND_V(has_stray_bits(n.instance), false);
			ERR_FAIL_INDEX_V(n.instance &FLAG_MASK, prop_count, false);
		}
		const NodeData::Property *nprops = n.properties.ptr();
		for (int j = 0; j < n.properties.size(); j++) {
			ERR_FAIL_INDEX_V(nprops[j].name, sname_count, false);
			ERR_FAIL_INDEX_V(nprops[j].value, prop_count, false);
		}
		for (int j = 0; j < n.groups.size(); j++) {
			ERR_FAIL_INDEX_V(n.groups[j], sname_count, false);
		}
	}
	for (int i = 0; i < connections.size(); i++) {
		const ConnectionData &c = connections[i];
		// Connection ends have no order rule, since connecting starts after the last record is
		// made.
		ERR_FAIL_COND_V(has_stray_bits(c.from) || has_stray_bits(c.to), false);
		if (is_path_id(c.from)) {
			ERR_FAIL_INDEX_V(c.from &FLAG_MASK, node_path_count, false);
		} else {
			ERR_FAIL_INDEX_V(c.from &FLAG_MASK, nc, false);
		}
		if (is_path_id(c.to)) {
			ERR_FAIL_INDEX_V(c.to &FLAG_MASK, node_path_count, false);
		} else {
			ERR_FAIL_INDEX_V(c.to &FLAG_MASK, nc, false);
		}
		ERR_FAIL_INDEX_V(c.signal, sname_count, false);
		ERR_FAIL_INDEX_V(c.method, sname_count, false);
		for (int j = 0; j < c.binds.size(); j++) {
			ERR_FAIL_INDEX_V(c.binds[j], prop_count, false);
		}
	}
	if (base_scene_idx != -1) {
		ERR_FAIL_INDEX_V(base_scene_idx, prop_count, false);
	}
	return true;
}

// Resolves a parent, owner or connection end. Callers sort out -1 beforehand. A flagged id is a
// path looked up from the root, so record 0 must exist by then; a plain id may give null when that
// record found no node.
Node *SceneState::_node_from_id(int p_id, const Vector<Node *> &p_ret_nodes, const Vector<NodePath> &p_node_paths) {
	if (is_path_id(p_id)) {
		return p_ret_nodes[0] ? p_ret_nodes[0]->get_node_or_null(p_node_paths[p_id & FLAG_MASK]) : nullptr;
	}
	return p_ret_nodes[p_id & FLAG_MASK];
}

// A node of a class this state names: a class that is no node is never built;
// a node of the parent record's kind stands in for it.
static Node *_create_node(const StringName &p_type, int p_type_idx, Node *p_parent_node) {
	if (!ClassDB::can_instance(p_type)) {
		print_line("Class is disabled for: " + itos(p_type_idx));
		print_line("name: " + String(p_type));
		return nullptr;
	}
	// The ancestry is tested by name before anything is created, so a table naming some other kind
	// of object does not get it built.
	if (ClassDB::is_parent_class(p_type, "Node")) {
		Node *node = Object::cast_to<Node>(ClassDB::instance(p_type));
		if (node) {
			return node;
		}
	}
	WARN_PRINT("Warning node of type " + String(p_type) + " does not exist.");
	static const char *kinds[] = { "Spatial", "Control", "Node2D" };
	if (p_parent_node) {
		for (const char *kind : kinds) {
			if (p_parent_node->is_class(kind) && ClassDB::can_instance(kind)) {
				Node *node = Object::cast_to<Node>(ClassDB::instance(kind));
				if (node) {
					return node;
				}
			}
		}
	}
	return memnew(Node);
}

// What one instancing carries from record to record.
struct SceneState::InstanceContext {
	GenEditState edit_state;
	// The state sub-scenes are instanced with: only the main scene is edited as main.
	GenEditState sub_edit_state;
	// One entry for each record, null where no node was made or found.
	Vector<Node *> ret_nodes;
	// Nodes that found no parent (a sub-scene changed since): freed at the end.
	List<Node *> stray_instances;
	// Maps a resource of the tables to the one used in this instance, so two nodes that share a
	// resource in the scene share the same copy here.
	Map<Ref<Resource>, Ref<Resource>> resources_local_to_scene;

	// Frees what an instancing that stopped half way had made.
	void free_partial() {
		// Strays hang under no parent, so freeing the root would miss them.
		for (Node *stray : stray_instances) {
			memdelete(stray);
		}
		stray_instances.clear();
		if (ret_nodes.size() && ret_nodes[0]) {
			memdelete(ret_nodes[0]);
			ret_nodes.write(0) = nullptr;
		}
	}
};

// An instanced sub-scene for a record, or null after a report.
Node *SceneState::_instance_sub_scene(const Variant &p_scene, GenEditState p_edit_state) {
	// A value that is no PackedScene ends up as a null reference here and is reported like a scene
	// that could not be loaded.
	Ref<PackedScene> sdata = p_scene;
	if (sdata.is_null()) {
		ERR_PRINT("Condition ' !sdata.is_valid() ' is true. returned: __null");
		return nullptr;
	}
	Node *node = sdata->_instance(p_edit_state);
	if (!node) {
		ERR_PRINT("Condition ' !node ' is true. returned: __null");
	}
	return node;
}

// The node of record p_idx: made from its class or its scene, or found in an
// instanced sub-scene. r_failed is set (after a report) when instancing must stop.
Node *SceneState::_make_record_node(InstanceContext &p_ctx, int p_idx, Node *p_parent, bool &r_failed) const {
	// The cases are tried in a fixed order: base scene for the root, then sub-scene or
	// placeholder, then a node that already exists, then a class. A scene that cannot be instanced
	// sets r_failed. A node that is not found, or a class that cannot be created, returns null
	// without it, and the other records go on.
	const NodeData &n = nodes[p_idx];
	const Variant *props = variants.ptr();
	r_failed = false;

	if (p_idx == 0 && base_scene_idx >= 0) {
		// The root of an inheriting scene is the base scene's root.
		Node *node = _instance_sub_scene(props[base_scene_idx], p_ctx.sub_edit_state);
		r_failed = !node;
		// The inherited state is noted for the edit states; find_node_by_path() and pack() use it
		// to tell what the base scene already holds.
		if (node && p_ctx.edit_state != GEN_EDIT_STATE_DISABLED) {
			Ref<PackedScene> sdata = props[base_scene_idx];
			node->set_scene_inherited_state(sdata->get_state());
		}
		return node;
	}

	if (n.instance >= 0) {
		Node *node = nullptr;
		if (n.instance & FLAG_PLACEHOLDER) {
			String placeholder_path = props[n.instance & FLAG_MASK];
			if (disable_placeholders) {
				node = _instance_sub_scene(ResourceLoader::load(placeholder_path, "PackedScene"), p_ctx.sub_edit_state);
			} else {
				InstancePlaceholder *ip = memnew(InstancePlaceholder);
				ip->set_instance_path(placeholder_path);
				// Its scene as its file name, so packing it again keeps it a placeholder.
				ip->set_filename(placeholder_path);
				node = ip;
			}
			if (node) {
				node->set_scene_instance_load_placeholder(true);
			}
		} else {
			node = _instance_sub_scene(props[n.instance & FLAG_MASK], p_ctx.sub_edit_state);
		}
		r_failed = !node;
		return node;
	}

	if (n.type == TYPE_INSTANCE_ONLY) {
		// A node an instanced sub-scene made; this record only changes it.
		return p_parent ? p_parent->_get_child_by_name(names[n.name]) : nullptr;
	}

	Node *parent_record_node = (p_idx > 0 && n.parent >= 0 && !is_path_id(n.parent)) ? p_ctx.ret_nodes[n.parent] : nullptr;
	return _create_node(names[n.type], n.type, parent_record_node);
}

// The record's properties in record order; "script" keeps the values the old
// script held, resources local to the scene are made its own.
void SceneState::_set_record_properties(InstanceContext &p_ctx, const NodeData &p_record, Node *p_node, Node *p_base) const {
	static const StringName script_name("script");
	for (int j = 0; j < p_record.properties.size(); j++) {
		const NodeData::Property &prop = p_record.properties[j];
		const StringName &pname = names[prop.name];
		if (pname == script_name) {
			// A new script would drop what the old one held: keep it and set it again.
			List<std::pair<StringName, Variant>> old_state;
			// Collected before the new script is set, while the old script instance still exists,
			// and set again afterwards through the new one.
			if (p_node->get_script_instance()) {
				p_node->get_script_instance()->get_property_state(old_state);
			}
			p_node->set(pname, variants[prop.value]);
			for (const std::pair<StringName, Variant> &E : old_state) {
				p_node->set(E.first, E.second);
			}
			continue;
		}
		Variant value = variants[prop.value];
		if (value.get_type() == Variant::OBJECT) {
			Ref<Resource> res = value;
			if (res.is_valid() && res->is_local_to_scene()) {
				// A resource met before gives the copy made then. Otherwise the main edited scene
				// uses the resource itself, so edits reach the original, while the other modes get
				// a duplicate of their own.
				Map<Ref<Resource>, Ref<Resource>>::Element *E = p_ctx.resources_local_to_scene.find(res);
				if (E) {
					value = E->get();
				} else if (p_ctx.edit_state == GEN_EDIT_STATE_MAIN) {
					res->configure_for_local_scene(p_base, p_ctx.resources_local_to_scene);
					p_ctx.resources_local_to_scene[res] = res;
				} else {
					Ref<Resource> local_dupe = res->duplicate_for_local_scene(p_base, p_ctx.resources_local_to_scene);
					p_ctx.resources_local_to_scene[res] = local_dupe;
					value = local_dupe;
				}
			}
		} else if (p_ctx.edit_state == GEN_EDIT_STATE_INSTANCE) {
			// Arrays and dictionaries are copied deeply, so that changing them on the instance
			// leaves the table's value as it was.
			value = value.duplicate(true);
		}
		p_node->set(pname, value);
	}
}

// A node this record made goes under its parent (at its index) or, without
// one, to the stray list; the root takes its name.
void SceneState::_place_record_node(InstanceContext &p_ctx, int p_idx, Node *p_node, Node *p_parent) const {
	const NodeData &n = nodes[p_idx];
	const StringName &name = names[n.name];
	if (p_idx == 0) {
		p_node->_set_name_nocheck(name);
		return;
	}
	// Already placed, so adding it again is not needed.
	if (p_node->get_parent()) {
		return;
	}
	if (!p_parent) {
		p_ctx.stray_instances.push_back(p_node);
		return;
	}
	// The name is looked up first because _add_child_nocheck() leaves that check to its caller.
	if (p_parent->_get_child_by_name(name)) {
		// Two siblings of one name (a hand-written file, a changed sub-scene):
		// the second is renamed as add_child would, names stay unique.
		p_node->_set_name_nocheck(name);
		p_parent->add_child(p_node);
	} else {
		p_parent->_add_child_nocheck(p_node, name);
	}
	// The node has just been added as the last child. With 4 children an index of 3 is already
	// right, 1 moves it, and -1 or a number beyond the end leaves it last.
	if (n.index >= 0 && n.index < p_parent->get_child_count() - 1) {
		p_parent->move_child(p_node, n.index);
	}
}

// The way in for each scene, nested ones included. The tables are checked before the first node is
// made, so the code behind can index them directly. A scene that contains itself, directly or
// through others, ends at the depth limit instead of recursing without end.
Node *SceneState::instance(GenEditState p_edit_state) const {
	int nc = nodes.size();
	ERR_FAIL_COND_V(nc == 0, NULL);
	if (!_check_tables()) {
		return nullptr;
	}
	ERR_FAIL_COND_V(instance_depth >= MAX_INSTANCE_DEPTH, NULL);
	InstanceDepthGuard depth_guard;
	return _instance(p_edit_state);
}

// Makes the nodes in one pass over the records, then sets up local resources, connects signals,
// frees strays and marks editable instances. That order matters, as the later steps look up nodes
// through ret. The caller receives the root and owns the tree.
Node *SceneState::_instance(GenEditState p_edit_state) const {
	int nc = nodes.size();
	InstanceContext ctx;
	ctx.edit_state = p_edit_state;
	ctx.sub_edit_state = p_edit_state == GEN_EDIT_STATE_DISABLED ? GEN_EDIT_STATE_DISABLED : GEN_EDIT_STATE_INSTANCE;
	ctx.ret_nodes.resize(nc);
	Node **ret = ctx.ret_nodes.ptrw();
	for (int i = 0; i < nc; i++) {
		ret[i] = nullptr;
	}
	// The path cache serves the comparisons made while packing, so it is built for the edit states
	// alone, and once: a filled cache is kept until the tables change.
	bool gen_node_path_cache = p_edit_state != GEN_EDIT_STATE_DISABLED && node_path_cache.empty();

	for (int i = 0; i < nc; i++) {
		const NodeData &n = nodes[i];
		Node *parent = (i > 0 && n.parent != -1) ? _node_from_id(n.parent, ctx.ret_nodes, node_paths) : nullptr;
		bool failed = false;
		Node *node = _make_record_node(ctx, i, parent, failed);
		if (failed) {
			ctx.free_partial();
			return nullptr;
		}
		if (i == 0 && !node) {
			ERR_PRINT("Can't create the root node of the scene '" + path + "'.");
			// Nothing has been made yet at this point, so there is nothing to free.
			return nullptr;
		}
		if (node) {
			// Properties and groups come before the placing, so a node made here joins its parent
			// already set up. For the root, the node itself is the base for local resources, as
			// ret[0] is not filled yet.
			_set_record_properties(ctx, n, node, i == 0 ? node : ret[0]);
			for (int j = 0; j < n.groups.size(); j++) {
				// Added as persistent, so that the group is stored when the tree is packed again.
				node->add_to_group(names[n.groups[j]], true);
			}
			// Leaves out records that merely change a node of a sub-scene; such a node already has
			// its place.
			if (n.instance >= 0 || n.type != TYPE_INSTANCE_ONLY || i == 0) {
				_place_record_node(ctx, i, node, parent);
			}
			if (n.owner >= 0) {
				Node *owner = _node_from_id(n.owner, ctx.ret_nodes, node_paths);
				// Only an ancestor can own a node.
				if (owner && owner != node && owner->is_a_parent_of(node)) {
					node->_set_owner_nocheck(owner);
				}
			}
		}
		// Stored even when null: records that name this one as parent then get no parent, and the
		// nodes they make become strays.
		ret[i] = node;
		if (node && gen_node_path_cache) {
			node_path_cache[ret[0]->get_path_to(node)] = i;
		}
	}

	// Runs after the last record, when the scene's nodes exist, and before any signal is
	// connected.
	for (Map<Ref<Resource>, Ref<Resource>>::Element *E = ctx.resources_local_to_scene.front(); E; E = E->next()) {
		E->get()->setup_local_to_scene();
	}

	for (int i = 0; i < connections.size(); i++) {
		const ConnectionData &c = connections[i];
		Node *cfrom = _node_from_id(c.from, ctx.ret_nodes, node_paths);
		Node *cto = _node_from_id(c.to, ctx.ret_nodes, node_paths);
		// An end can be missing when a sub-scene has changed since this scene was saved; that one
		// connection is dropped and the rest are made.
		if (!cfrom || !cto) {
			continue;
		}
		Vector<Variant> binds;
		binds.resize(c.binds.size());
		for (int j = 0; j < c.binds.size(); j++) {
			binds.write(j) = variants[c.binds[j]];
		}
		// The persist flag is added whatever the table holds, as _parse_connections() stores
		// nothing without it.
		cfrom->connect(names[c.signal], cto, names[c.method], binds, CONNECT_PERSIST | c.flags);
	}

	// Freed after the connections, because ret still points to strays and a connection may name
	// one. Nodes placed under a stray go with it.
	while (!ctx.stray_instances.empty()) {
		memdelete(ctx.stray_instances.front()->get());
		ctx.stray_instances.pop_front();
	}

	for (int i = 0; i < editable_instances.size(); i++) {
		Node *ei = ret[0]->get_node_or_null(editable_instances[i]);
		// The path must lead to a node below the root; the root itself is not an instance within
		// its own scene.
		if (ei && ei != ret[0] && ret[0]->is_a_parent_of(ei)) {
			ret[0]->set_editable_instance(ei, true);
		}
	}
	return ret[0];
}

// --- queries used while packing ---------------------------------------------------

Ref<SceneState> SceneState::_get_base_scene_state() const {
	if (base_scene_idx >= 0 && base_scene_idx < variants.size()) {
		Ref<PackedScene> ps = variants[base_scene_idx];
		// A state that names itself as its base is treated as having none, or the lookups below
		// would ask the same state again and again.
		if (ps.is_valid() && ps->get_state().ptr() != this) {
			return ps->get_state();
		}
	}
	return Ref<SceneState>();
}

// The map runs from ids of this state to record indices of the base, so the reverse lookup walks
// through it.
int SceneState::_find_base_scene_node_remap_key(int p_idx) const {
	for (const auto &E : base_scene_node_remap) {
		if (E.value() == p_idx) {
			return E.key();
		}
	}
	return -1;
}

// Returns an id for the node at this path, or -1. An id below nodes.size() is a record here; a
// higher one stands for a node that only the base scene has and is valid for the queries below
// through base_scene_node_remap. The direct lookup depends on node_path_cache, which _instance()
// fills in the edit states.
int SceneState::find_node_by_path(const NodePath &p_node) const {
	Ref<SceneState> base = _get_base_scene_state();
	const int *cached = node_path_cache.getptr(p_node);
	if (!cached) {
		if (base.is_valid() && instance_depth < MAX_INSTANCE_DEPTH) {
			InstanceDepthGuard depth_guard;
			int idx = base->find_node_by_path(p_node);
			if (idx >= 0) {
				int rkey = _find_base_scene_node_remap_key(idx);
				if (rkey == -1) {
					// With 5 records and an empty remap the first such node gets 5 and the next 6.
					// The remap grows until the tables are replaced, so an id is not handed out
					// twice, and asking again returns the same one.
					rkey = nodes.size() + base_scene_node_remap.size();
					base_scene_node_remap[rkey] = idx;
				}
				return rkey;
			}
		}
		return -1;
	}
	int nid = *cached;
	// A node of this scene may still take properties from the base scene's record.
	if (base.is_valid() && !base_scene_node_remap.has(nid) && instance_depth < MAX_INSTANCE_DEPTH) {
		InstanceDepthGuard depth_guard;
		int idx = base->find_node_by_path(p_node);
		if (idx != -1) {
			base_scene_node_remap[nid] = idx;
		}
	}
	return nid;
}

// This scene's record is asked first, so its value hides the base scene's. r_found tells a stored
// null from a property nobody stored, as both return an empty Variant.
Variant SceneState::get_property_value(int p_node, const StringName &p_property, bool &r_found) const {
	r_found = false;
	ERR_FAIL_COND_V(p_node < 0, Variant());
	if (p_node < nodes.size()) {
		const NodeData &n = nodes[p_node];
		for (int i = 0; i < n.properties.size(); i++) {
			const NodeData::Property &p = n.properties[i];
			if (p.name >= 0 && p.name < names.size() && names[p.name] == p_property && p.value >= 0 && p.value < variants.size()) {
				r_found = true;
				return variants[p.value];
			}
		}
	}
	const int *remap = base_scene_node_remap.getptr(p_node);
	Ref<SceneState> base = _get_base_scene_state();
	if (remap && base.is_valid() && instance_depth < MAX_INSTANCE_DEPTH) {
		InstanceDepthGuard depth_guard;
		return base->get_property_value(*remap, p_property, r_found);
	}
	return Variant();
}

// Groups add up: being in the group here or in the base scene is enough.
bool SceneState::is_node_in_group(int p_node, const StringName &p_group) const {
	ERR_FAIL_COND_V(p_node < 0, false);
	if (p_node < nodes.size()) {
		const NodeData &n = nodes[p_node];
		for (int i = 0; i < n.groups.size(); i++) {
			if (n.groups[i] >= 0 && n.groups[i] < names.size() && names[n.groups[i]] == p_group) {
				return true;
			}
		}
	}
	const int *remap = base_scene_node_remap.getptr(p_node);
	Ref<SceneState> base = _get_base_scene_state();
	if (remap && base.is_valid() && instance_depth < MAX_INSTANCE_DEPTH) {
		InstanceDepthGuard depth_guard;
		return base->is_node_in_group(*remap, p_group);
	}
	return false;
}

bool SceneState::is_connection(int p_node, const StringName &p_signal, int p_to_node, const StringName &p_to_method) const {
	ERR_FAIL_COND_V(p_node < 0, false);
	ERR_FAIL_COND_V(p_to_node < 0, false);
	if (p_node < nodes.size() && p_to_node < nodes.size()) {
		// Names are compared, not indices: a table filled entry by entry may hold a name twice.
		for (int i = 0; i < connections.size(); i++) {
			const ConnectionData &c = connections[i];
			if (c.from == p_node && c.to == p_to_node && c.signal >= 0 && c.signal < names.size() && c.method >= 0 &&
					c.method < names.size() && names[c.signal] == p_signal && names[c.method] == p_to_method) {
				return true;
			}
		}
	}
	const int *from_remap = base_scene_node_remap.getptr(p_node);
	const int *to_remap = base_scene_node_remap.getptr(p_to_node);
	Ref<SceneState> base = _get_base_scene_state();
	// Both ends need a counterpart in the base scene; a connection that involves a node added by
	// this scene cannot come from there.
	if (from_remap && to_remap && base.is_valid() && instance_depth < MAX_INSTANCE_DEPTH) {
		InstanceDepthGuard depth_guard;
		return base->is_connection(*from_remap, p_signal, *to_remap, p_to_method);
	}
	return false;
}

// Works on paths, so it needs no ids and no path cache. It looks through this state and then its
// chain of base scenes, with the loop count as the limit for a chain that leads back to itself.
// Both sides are simplified first, so "./A" and "A" can match.
bool SceneState::has_connection(const NodePath &p_node_from, const StringName &p_signal, const NodePath &p_node_to, const StringName &p_method) const {
	NodePath from = p_node_from.simplified();
	NodePath to = p_node_to.simplified();
	Ref<SceneState> ss = Ref<SceneState>(const_cast<SceneState *>(this));
	for (int depth = 0; ss.is_valid() && depth < MAX_INSTANCE_DEPTH; depth++) {
		for (int i = 0; i < ss->connections.size(); i++) {
			if (ss->get_connection_signal(i) != p_signal || ss->get_connection_method(i) != p_method) {
				continue;
			}
			if (ss->get_connection_source(i).simplified() == from && ss->get_connection_target(i).simplified() == to) {
				return true;
			}
		}
		ss = ss->_get_base_scene_state();
	}
	return false;
}

// --- the stored Dictionary form ---------------------------------------------------

// Reads the next integer of a record; false once the array is used up.
static bool _next_int(const PoolVector<int>::Read &p_r, int p_size, int &r_idx, int &r_value) {
	if (r_idx >= p_size) {
		return false;
	}
	r_value = p_r[r_idx++];
	return true;
}

void SceneState::set_bundled_scene(const Dictionary &p_dictionary) {
	ERR_FAIL_COND(!p_dictionary.has("names"));
	ERR_FAIL_COND(!p_dictionary.has("variants"));
	ERR_FAIL_COND(!p_dictionary.has("node_count"));
	ERR_FAIL_COND(!p_dictionary.has("nodes"));
	ERR_FAIL_COND(!p_dictionary.has("conn_count"));
	ERR_FAIL_COND(!p_dictionary.has("conns"));

	int version = 1;
	if (p_dictionary.has("version")) {
		version = p_dictionary["version"];
	}
	// A form newer than this code is refused; one without a version entry counts as version 1.
	if (version > PACK_VERSION) {
		ERR_FAIL();
	}

	// Records are read into fresh tables: a count that the arrays do not hold
	// leaves the state as it was.
	Vector<NodeData> new_nodes;
	Vector<ConnectionData> new_connections;

	int64_t node_count = p_dictionary["node_count"];
	PoolVector<int> snodes = p_dictionary["nodes"];
	// A record takes at least 7 integers.
	ERR_FAIL_COND(node_count < 0 || node_count > snodes.size() / 7);
	{
		PoolVector<int>::Read r = snodes.read();
		int size = snodes.size();
		int idx = 0;
		new_nodes.resize(int(node_count));
		for (int i = 0; i < node_count; i++) {
			NodeData &nd = new_nodes.write(i);
			int packed_name = 0;
			int count = 0;
			// The reads run from left to right and stop at the first that fails, so this line is
			// the field order of the stored record. get_bundled_scene() has to write the same
			// order.
			bool ok = _next_int(r, size, idx, nd.parent) && _next_int(r, size, idx, nd.owner) && _next_int(r, size, idx, nd.type) &&
					_next_int(r, size, idx, packed_name) && _next_int(r, size, idx, nd.instance) && _next_int(r, size, idx, count);
			ERR_FAIL_COND(!ok);
			// A property takes two integers, so with 10 left at most 5 can follow. Checking before
			// the resize keeps a huge count from allocating memory and lets the loop below read
			// without further tests.
			ERR_FAIL_COND(count < 0 || count > (size - idx) / 2);
			// A stored 524293 is 2 * 262144 + 5: name index 5 and sibling index 2 - 1 = 1.
			nd.name = int(uint32_t(packed_name) & NAME_INDEX_MASK);
			// Unsigned: an index of 8191 and more sets the sign bit of the stored word.
			nd.index = int(uint32_t(packed_name) >> NAME_INDEX_BITS) - 1;
			nd.properties.resize(count);
			for (int j = 0; j < count; j++) {
				nd.properties.write(j).name = r[idx++];
				nd.properties.write(j).value = r[idx++];
			}
			ERR_FAIL_COND(!_next_int(r, size, idx, count));
			ERR_FAIL_COND(count < 0 || count > size - idx);
			nd.groups.resize(count);
			for (int j = 0; j < count; j++) {
				nd.groups.write(j) = r[idx++];
			}
		}
	}

	int64_t conn_count = p_dictionary["conn_count"];
	PoolVector<int> sconns = p_dictionary["conns"];
	// A connection takes at least 6 integers.
	ERR_FAIL_COND(conn_count < 0 || conn_count > sconns.size() / 6);
	{
		PoolVector<int>::Read r = sconns.read();
		int size = sconns.size();
		int idx = 0;
		new_connections.resize(int(conn_count));
		for (int i = 0; i < conn_count; i++) {
			ConnectionData &cd = new_connections.write(i);
			int count = 0;
			// The same scheme as for nodes: source, target, signal, method, flags, then the number
			// of bound values.
			bool ok = _next_int(r, size, idx, cd.from) && _next_int(r, size, idx, cd.to) && _next_int(r, size, idx, cd.signal) &&
					_next_int(r, size, idx, cd.method) && _next_int(r, size, idx, cd.flags) && _next_int(r, size, idx, count);
			ERR_FAIL_COND(!ok);
			ERR_FAIL_COND(count < 0 || count > size - idx);
			cd.binds.resize(count);
			for (int j = 0; j < count; j++) {
				cd.binds.write(j) = r[idx++];
			}
		}
	}

	// From here on no check can fail, so the tables are replaced together with the records read
	// above. Indices inside the records are not tested here; _check_tables() does that before
	// instancing.
	PoolVector<String> snames = p_dictionary["names"];
	if (snames.size()) {
		PoolVector<String>::Read r = snames.read();
		names.resize(snames.size());
		for (int i = 0; i < names.size(); i++) {
			names.write(i) = r[i];
		}
	}

	Array svariants = p_dictionary["variants"];
	variants.resize(svariants.size());
	for (int i = 0; i < svariants.size(); i++) {
		variants.write(i) = svariants[i];
	}

	nodes = new_nodes;
	connections = new_connections;

	// Paths and editable instances may be missing from the Dictionary; their tables are then
	// emptied.
	Array np;
	if (p_dictionary.has("node_paths")) {
		np = p_dictionary["node_paths"];
	}
	node_paths.resize(np.size());
	for (int i = 0; i < np.size(); i++) {
		node_paths.write(i) = np[i];
	}

	Array ei;
	if (p_dictionary.has("editable_instances")) {
		ei = p_dictionary["editable_instances"];
	}
	editable_instances.resize(ei.size());
	for (int i = 0; i < ei.size(); i++) {
		editable_instances.write(i) = ei[i];
	}

	if (p_dictionary.has("base_scene")) {
		base_scene_idx = p_dictionary["base_scene"];
	}
	// Both describe the old tables: the cache maps paths to old record indices, the remap to old
	// records of the base.
	node_path_cache.clear();
	base_scene_node_remap.clear();
}

Dictionary SceneState::get_bundled_scene() const {
	PoolVector<String> rnames;
	rnames.resize(names.size());
	{
		PoolVector<String>::Write w = rnames.write();
		for (int i = 0; i < names.size(); i++) {
			w[i] = names[i];
		}
	}

	Dictionary d;
	d["names"] = rnames;
	Array rvariants;
	rvariants.resize(variants.size());
	for (int i = 0; i < variants.size(); i++) {
		rvariants[i] = variants[i];
	}
	d["variants"] = rvariants;

	PoolVector<int> rnodes;
	d["node_count"] = nodes.size();
	for (int i = 0; i < nodes.size(); i++) {
		const NodeData &nd = nodes[i];
		// This is reported and the writing goes on; just the low 18 bits of the index are kept
		// below.
		if (uint32_t(nd.name) > NAME_INDEX_MASK) {
			ERR_PRINT("Node name index " + itos(nd.name) + " does not fit the stored form (more than 262143 names).");
		}
		rnodes.push_back(nd.parent);
		rnodes.push_back(nd.owner);
		rnodes.push_back(nd.type);
		uint32_t packed_name = uint32_t(nd.name) & NAME_INDEX_MASK;
		// Name index 7 with sibling index 3 becomes 4 * 262144 + 7 = 1048583. An index of -1 adds
		// 0, which the reader turns back into -1; one too large for the field is read back as -1
		// as well.
		if (nd.index < MAX_STORED_SIBLING_INDEX) {
			packed_name |= uint32_t(nd.index + 1) << NAME_INDEX_BITS; // 0 there means no index
		}
		rnodes.push_back(int(packed_name));
		rnodes.push_back(nd.instance);
		rnodes.push_back(nd.properties.size());
		for (int j = 0; j < nd.properties.size(); j++) {
			rnodes.push_back(nd.properties[j].name);
			rnodes.push_back(nd.properties[j].value);
		}
		rnodes.push_back(nd.groups.size());
		for (int j = 0; j < nd.groups.size(); j++) {
			rnodes.push_back(nd.groups[j]);
		}
	}
	d["nodes"] = rnodes;

	PoolVector<int> rconns;
	d["conn_count"] = connections.size();
	for (int i = 0; i < connections.size(); i++) {
		const ConnectionData &cd = connections[i];
		rconns.push_back(cd.from);
		rconns.push_back(cd.to);
		rconns.push_back(cd.signal);
		rconns.push_back(cd.method);
		rconns.push_back(cd.flags);
		rconns.push_back(cd.binds.size());
		for (int j = 0; j < cd.binds.size(); j++) {
			rconns.push_back(cd.binds[j]);
		}
	}
	d["conns"] = rconns;

	Array rnode_paths;
	rnode_paths.resize(node_paths.size());
	for (int i = 0; i < node_paths.size(); i++) {
		rnode_paths[i] = node_paths[i];
	}
	d["node_paths"] = rnode_paths;

	Array reditable_instances;
	reditable_instances.resize(editable_instances.size());
	for (int i = 0; i < editable_instances.size(); i++) {
		reditable_instances[i] = editable_instances[i];
	}
	d["editable_instances"] = reditable_instances;

	// Left out without a base scene, so the entry's presence says that the scene inherits.
	if (base_scene_idx >= 0) {
		d["base_scene"] = base_scene_idx;
	}
	d["version"] = PACK_VERSION;
	return d;
}

void SceneState::clear() {
	names.clear();
	variants.clear();
	nodes.clear();
	connections.clear();
	node_path_cache.clear();
	node_paths.clear();
	editable_instances.clear();
	base_scene_node_remap.clear();
	base_scene_idx = -1;
}

// --- reading ----------------------------------------------------------------------

StringName SceneState::get_node_type(int p_idx) const {
	ERR_FAIL_INDEX_V(p_idx, nodes.size(), StringName());
	int type = nodes[p_idx].type;
	// A node made by another scene has no class here; the empty name tells the caller to ask that
	// scene's state.
	if (type == TYPE_INSTANCE_ONLY || type < 0 || type >= names.size()) {
		return StringName();
	}
	return names[type];
}

StringName SceneState::get_node_name(int p_idx) const {
	ERR_FAIL_INDEX_V(p_idx, nodes.size(), StringName());
	int name = nodes[p_idx].name;
	return name >= 0 && name < names.size() ? names[name] : StringName();
}

// Builds the path by walking up the parent records. With a root, "A" under it and "B" under "A",
// the record of "B" gives "./A/B", and "./A" with p_for_parent. The root itself gives ".", or an
// empty path with p_for_parent.
NodePath SceneState::get_node_path(int p_idx, bool p_for_parent) const {
	ERR_FAIL_INDEX_V(p_idx, nodes.size(), NodePath());
	if (nodes[p_idx].parent < 0 || nodes[p_idx].parent == PARENT_NOT_SAVED) {
		return p_for_parent ? NodePath() : NodePath(".");
	}

	Vector<StringName> sub_path;
	NodePath base_path;
	int nidx = p_idx;
	// Each step goes to an earlier record, so the walk ends; a table that
	// breaks that rule ends it too.
	for (int steps = 0; steps <= nodes.size(); steps++) {
		const NodeData &n = nodes[nidx];
		if (n.parent < 0 || n.parent == PARENT_NOT_SAVED) {
			sub_path.insert(0, ".");
			break;
		}
		// Leaves out the starting record's own name when the parent's path is wanted.
		if (!p_for_parent || p_idx != nidx) {
			sub_path.insert(0, n.name >= 0 && n.name < names.size() ? names[n.name] : StringName());
		}
		// The parent has no record, so its stored path from the root completes the result and the
		// walk ends.
		if (n.parent & FLAG_PATH_ID) {
			int np = n.parent & FLAG_MASK;
			if (np < node_paths.size()) {
				base_path = node_paths[np];
			}
			break;
		}
		int next = n.parent & FLAG_MASK;
		if (next >= nidx) {
			break;
		}
		nidx = next;
	}
	// Inserted at the front from last to first, which keeps the order of the base path.
	for (int i = base_path.get_name_count() - 1; i >= 0; i--) {
		sub_path.insert(0, base_path.get_name(i));
	}
	if (sub_path.empty()) {
		return NodePath(".");
	}
	return NodePath(sub_path, false);
}

// An empty path means that no owner was stored, as for the root and for nodes that belong to an
// instanced scene.
NodePath SceneState::get_node_owner_path(int p_idx) const {
	ERR_FAIL_INDEX_V(p_idx, nodes.size(), NodePath());
	int owner = nodes[p_idx].owner;
	if (owner < 0) {
		return NodePath();
	}
	if (owner & FLAG_PATH_ID) {
		int np = owner & FLAG_MASK;
		return np < node_paths.size() ? node_paths[np] : NodePath();
	}
	return owner < nodes.size() && owner != p_idx ? get_node_path(owner) : NodePath();
}

Ref<PackedScene> SceneState::get_node_instance(int p_idx) const {
	ERR_FAIL_INDEX_V(p_idx, nodes.size(), Ref<PackedScene>());
	const NodeData &n = nodes[p_idx];
	if (n.instance >= 0) {
		// A placeholder holds a file name and no scene, so the result is null here;
		// get_node_instance_placeholder() returns the name.
		if (n.instance & FLAG_PLACEHOLDER) {
			return Ref<PackedScene>();
		}
		int v = n.instance & FLAG_MASK;
		return v < variants.size() ? Ref<PackedScene>(variants[v]) : Ref<PackedScene>();
	}
	// A root without an instance of its own stands for the base scene when this scene inherits
	// one.
	if ((n.parent < 0 || n.parent == PARENT_NOT_SAVED) && base_scene_idx >= 0 && base_scene_idx < variants.size()) {
		return variants[base_scene_idx];
	}
	return Ref<PackedScene>();
}

String SceneState::get_node_instance_placeholder(int p_idx) const {
	ERR_FAIL_INDEX_V(p_idx, nodes.size(), String());
	int instance = nodes[p_idx].instance;
	if (instance >= 0 && (instance & FLAG_PLACEHOLDER) && (instance & FLAG_MASK) < variants.size()) {
		return variants[instance & FLAG_MASK];
	}
	return String();
}

bool SceneState::is_node_instance_placeholder(int p_idx) const {
	ERR_FAIL_INDEX_V(p_idx, nodes.size(), false);
	return nodes[p_idx].instance >= 0 && (nodes[p_idx].instance & FLAG_PLACEHOLDER);
}

// Indices outside the name table are left out, so the result can be shorter than the record's
// list.
Vector<StringName> SceneState::get_node_groups(int p_idx) const {
	ERR_FAIL_INDEX_V(p_idx, nodes.size(), Vector<StringName>());
	Vector<StringName> groups;
	const NodeData &n = nodes[p_idx];
	for (int i = 0; i < n.groups.size(); i++) {
		if (n.groups[i] >= 0 && n.groups[i] < names.size()) {
			groups.push_back(names[n.groups[i]]);
		}
	}
	return groups;
}

PoolVector<String> SceneState::_get_node_groups(int p_idx) const {
	Vector<StringName> groups = get_node_groups(p_idx);
	PoolVector<String> ret;
	for (int i = 0; i < groups.size(); i++) {
		ret.push_back(groups[i]);
	}
	return ret;
}

int SceneState::get_node_index(int p_idx) const {
	ERR_FAIL_INDEX_V(p_idx, nodes.size(), -1);
	return nodes[p_idx].index;
}

int SceneState::get_node_property_count(int p_idx) const {
	ERR_FAIL_INDEX_V(p_idx, nodes.size(), -1);
	return nodes[p_idx].properties.size();
}

StringName SceneState::get_node_property_name(int p_idx, int p_prop) const {
	ERR_FAIL_INDEX_V(p_idx, nodes.size(), StringName());
	ERR_FAIL_INDEX_V(p_prop, nodes[p_idx].properties.size(), StringName());
	int name = nodes[p_idx].properties[p_prop].name;
	return name >= 0 && name < names.size() ? names[name] : StringName();
}

Variant SceneState::get_node_property_value(int p_idx, int p_prop) const {
	ERR_FAIL_INDEX_V(p_idx, nodes.size(), Variant());
	ERR_FAIL_INDEX_V(p_prop, nodes[p_idx].properties.size(), Variant());
	int value = nodes[p_idx].properties[p_prop].value;
	return value >= 0 && value < variants.size() ? variants[value] : Variant();
}

// A connection end as a path from the root.
static NodePath _connection_end_path(const SceneState *p_state, int p_end, const Vector<NodePath> &p_node_paths) {
	if (p_end < 0) {
		return NodePath();
	}
	// The end has no record of its own, and its stored path is returned as it is.
	if (p_end & SceneState::FLAG_PATH_ID) {
		int np = p_end & SceneState::FLAG_MASK;
		return np < p_node_paths.size() ? p_node_paths[np] : NodePath();
	}
	return p_end < p_state->get_node_count() ? p_state->get_node_path(p_end) : NodePath();
}

NodePath SceneState::get_connection_source(int p_idx) const {
	ERR_FAIL_INDEX_V(p_idx, connections.size(), NodePath());
	return _connection_end_path(this, connections[p_idx].from, node_paths);
}

NodePath SceneState::get_connection_target(int p_idx) const {
	ERR_FAIL_INDEX_V(p_idx, connections.size(), NodePath());
	return _connection_end_path(this, connections[p_idx].to, node_paths);
}

StringName SceneState::get_connection_signal(int p_idx) const {
	ERR_FAIL_INDEX_V(p_idx, connections.size(), StringName());
	int signal = connections[p_idx].signal;
	return signal >= 0 && signal < names.size() ? names[signal] : StringName();
}

StringName SceneState::get_connection_method(int p_idx) const {
	ERR_FAIL_INDEX_V(p_idx, connections.size(), StringName());
	int method = connections[p_idx].method;
	return method >= 0 && method < names.size() ? names[method] : StringName();
}

int SceneState::get_connection_flags(int p_idx) const {
	ERR_FAIL_INDEX_V(p_idx, connections.size(), -1);
	return connections[p_idx].flags;
}

Array SceneState::get_connection_binds(int p_idx) const {
	ERR_FAIL_INDEX_V(p_idx, connections.size(), Array());
	Array binds;
	const Vector<int> &b = connections[p_idx].binds;
	for (int i = 0; i < b.size(); i++) {
		// A bad index becomes an empty Variant instead of being dropped, so the arguments after it
		// keep their positions.
		binds.push_back(b[i] >= 0 && b[i] < variants.size() ? variants[b[i]] : Variant());
	}
	return binds;
}

// --- building entry by entry ------------------------------------------------------

int SceneState::add_name(const StringName &p_name) {
	// Appended without looking for an equal entry, unlike in PackContext, so the returned index
	// belongs to this very call. That is why is_connection() compares names and not indices.
	names.push_back(p_name);
	return names.size() - 1;
}

int SceneState::add_value(const Variant &p_value) {
	variants.push_back(p_value);
	return variants.size() - 1;
}

// The flag is already in the returned id, so it can be passed directly as a parent, an owner or a
// connection end.
int SceneState::add_node_path(const NodePath &p_path) {
	node_paths.push_back(p_path);
	return (node_paths.size() - 1) | FLAG_PATH_ID;
}

// Takes the values unchecked; instance() refuses the tables later if one is out of range. Records
// must be added parents first, since a parent or owner index has to be lower than the record's
// own.
int SceneState::add_node(int p_parent, int p_owner, int p_type, int p_name, int p_instance, int p_index) {
	NodeData nd;
	nd.parent = p_parent;
	nd.owner = p_owner;
	nd.type = p_type;
	nd.name = p_name;
	nd.instance = p_instance;
	nd.index = p_index;
	nodes.push_back(nd);
	return nodes.size() - 1;
}

// The name and the value must be in their tables already, so add_name() and add_value() come
// first. A bad index is reported and nothing is added.
void SceneState::add_node_property(int p_node, int p_name, int p_value) {
	ERR_FAIL_INDEX(p_node, nodes.size());
	ERR_FAIL_INDEX(p_name, names.size());
	ERR_FAIL_INDEX(p_value, variants.size());
	nodes.write(p_node).properties.push_back(NodeData::Property{ p_name, p_value });
}

void SceneState::add_node_group(int p_node, int p_group) {
	ERR_FAIL_INDEX(p_node, nodes.size());
	ERR_FAIL_INDEX(p_group, names.size());
	nodes.write(p_node).groups.push_back(p_group);
}

// Signal, method and bound values are checked here. The two ends are left to _check_tables(), so a
// connection may be added before the nodes it names.
void SceneState::add_connection(int p_from, int p_to, int p_signal, int p_method, int p_flags, const Vector<int> &p_binds) {
	ERR_FAIL_INDEX(p_signal, names.size());
	ERR_FAIL_INDEX(p_method, names.size());
	for (int i = 0; i < p_binds.size(); i++) {
		ERR_FAIL_INDEX(p_binds[i], variants.size());
	}
	ConnectionData c;
	c.from = p_from;
	c.to = p_to;
	c.signal = p_signal;
	c.method = p_method;
	c.flags = p_flags;
	c.binds = p_binds;
	connections.push_back(c);
}

void SceneState::add_editable_instance(const NodePath &p_path) {
	editable_instances.push_back(p_path);
}

// The index is that of a value added before, which has to be a PackedScene for the base scene to
// be found.
void SceneState::set_base_scene(int p_idx) {
	ERR_FAIL_INDEX(p_idx, variants.size());
	base_scene_idx = p_idx;
}

void SceneState::_bind_methods() {
	ClassDB::bind_method(D_METHOD("get_node_count"), &SceneState::get_node_count);
	ClassDB::bind_method(D_METHOD("get_node_type", "idx"), &SceneState::get_node_type);
	ClassDB::bind_method(D_METHOD("get_node_name", "idx"), &SceneState::get_node_name);
	ClassDB::bind_method(D_METHOD("get_node_path", "idx", "for_parent"), &SceneState::get_node_path, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("get_node_owner_path", "idx"), &SceneState::get_node_owner_path);
	ClassDB::bind_method(D_METHOD("is_node_instance_placeholder", "idx"), &SceneState::is_node_instance_placeholder);
	ClassDB::bind_method(D_METHOD("get_node_instance_placeholder", "idx"), &SceneState::get_node_instance_placeholder);
	ClassDB::bind_method(D_METHOD("get_node_instance", "idx"), &SceneState::get_node_instance);
	ClassDB::bind_method(D_METHOD("get_node_groups", "idx"), &SceneState::_get_node_groups);
	ClassDB::bind_method(D_METHOD("get_node_index", "idx"), &SceneState::get_node_index);
	ClassDB::bind_method(D_METHOD("get_node_property_count", "idx"), &SceneState::get_node_property_count);
	ClassDB::bind_method(D_METHOD("get_node_property_name", "idx", "prop_idx"), &SceneState::get_node_property_name);
	ClassDB::bind_method(D_METHOD("get_node_property_value", "idx", "prop_idx"), &SceneState::get_node_property_value);
	ClassDB::bind_method(D_METHOD("get_connection_count"), &SceneState::get_connection_count);
	ClassDB::bind_method(D_METHOD("get_connection_source", "idx"), &SceneState::get_connection_source);
	ClassDB::bind_method(D_METHOD("get_connection_signal", "idx"), &SceneState::get_connection_signal);
	ClassDB::bind_method(D_METHOD("get_connection_target", "idx"), &SceneState::get_connection_target);
	ClassDB::bind_method(D_METHOD("get_connection_method", "idx"), &SceneState::get_connection_method);
	ClassDB::bind_method(D_METHOD("get_connection_flags", "idx"), &SceneState::get_connection_flags);
	ClassDB::bind_method(D_METHOD("get_connection_binds", "idx"), &SceneState::get_connection_binds);

	BIND_ENUM_CONSTANT(GEN_EDIT_STATE_DISABLED);
	BIND_ENUM_CONSTANT(GEN_EDIT_STATE_INSTANCE);
	BIND_ENUM_CONSTANT(GEN_EDIT_STATE_MAIN);
}

// --- PackedScene ------------------------------------------------------------------

void PackedScene::_set_bundled_scene(const Dictionary &p_scene) {
	state->set_bundled_scene(p_scene);
}

Dictionary PackedScene::_get_bundled_scene() const {
	return state->get_bundled_scene();
}

Error PackedScene::pack(Node *p_scene) {
	return state->pack(p_scene);
}

void PackedScene::clear() {
	state->clear();
}

bool PackedScene::can_instance() const {
	return state->can_instance();
}

// Instances the state and marks the root as coming from this scene. Nested scenes come through
// here too, which is how their roots get the file name and state that _parse_node() later looks
// for.
Node *PackedScene::_instance(SceneState::GenEditState p_edit_state) const {
	Node *s = state->instance(p_edit_state);
	if (!s) {
		return nullptr;
	}
	if (p_edit_state != SceneState::GEN_EDIT_STATE_DISABLED) {
		s->set_scene_instance_state(state);
	}
	// A path with "::" names a resource inside another file. Such a scene cannot be loaded by a
	// file name of its own, so the root gets none.
	if (get_path() != "" && get_path().find("::") == -1) {
		s->set_filename(get_path());
	}
	// Sent last, when the tree is built, its signals are connected and the root knows its file
	// name.
	s->notification(Node::NOTIFICATION_INSTANCED);
	return s;
}

// Accepts the disabled edit state alone and reports the others; nested scenes use _instance(),
// which takes any of them.
Node *PackedScene::instance(GenEditState p_edit_state) const {
	ERR_FAIL_COND_V(p_edit_state != GEN_EDIT_STATE_DISABLED, NULL);
	return _instance(SceneState::GEN_EDIT_STATE_DISABLED);
}

// p_by must not be null, since its path is set right away. The state is shared from then on: later
// changes made through this scene show up for other holders of it.
void PackedScene::replace_state(Ref<SceneState> p_by) {
	state = p_by;
	state->set_path(get_path());
}

// Gives this scene an empty state of its own. Whoever holds the old one keeps it unchanged,
// whereas clear() would empty it for them too.
void PackedScene::recreate_state() {
	state = Ref<SceneState>(memnew(SceneState));
	state->set_path(get_path());
}

// The state carries the same path as the scene, because pack() loads the base of an inheriting
// scene by the path of its state.
void PackedScene::set_path(const String &p_path, bool p_take_over) {
	state->set_path(p_path);
	Resource::set_path(p_path, p_take_over);
}

void PackedScene::_bind_methods() {
	ClassDB::bind_method(D_METHOD("pack", "root"), &PackedScene::pack);
	ClassDB::bind_method(D_METHOD("instance", "edit_state"), &PackedScene::instance, DEFVAL(GEN_EDIT_STATE_DISABLED));
	ClassDB::bind_method(D_METHOD("can_instance"), &PackedScene::can_instance);
	ClassDB::bind_method(D_METHOD("_set_bundled_scene", "scene"), &PackedScene::_set_bundled_scene);
	ClassDB::bind_method(D_METHOD("_get_bundled_scene"), &PackedScene::_get_bundled_scene);
	ClassDB::bind_method(D_METHOD("get_state"), &PackedScene::get_state);

	// The whole state is saved and loaded through this one property.
	ADD_PROPERTY(PropertyInfo(Variant::DICTIONARY, "_bundled"), "_set_bundled_scene", "_get_bundled_scene");

	BIND_ENUM_CONSTANT(GEN_EDIT_STATE_DISABLED);
	BIND_ENUM_CONSTANT(GEN_EDIT_STATE_INSTANCE);
	BIND_ENUM_CONSTANT(GEN_EDIT_STATE_MAIN);
}

// The state exists from the start; the methods above use it without a null test.
PackedScene::PackedScene() {
	state = Ref<SceneState>(memnew(SceneState));
}
