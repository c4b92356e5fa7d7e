// Node: a named object with one parent and ordered children, the unit of every
// scene. A tree becomes live when its root joins a SceneTree, which then sends
// enter/ready/exit in a fixed order and walks the process groups every frame.
//
// Layout: what the frame touches for every processing node (tree, pause owner,
// the switches, the stack lock) sits first in `data`; what only scenes, owners
// and remote calls need lives in `data.extra`, allocated on first use, so an
// empty node stays small.
//
// A walk over the children blocks the list: structural changes from callbacks
// are refused, except that a node freed meanwhile leaves a hole (a null slot)
// that walks skip and that is squeezed out when the last walk ends. A node whose
// own code is on the stack (a propagation, a process notification) is torn down
// at once when freed but destroyed only when that code returns.
#pragma once

#include "core/hash_map.h"
#include "core/io/rpc_mode.h"
#include "core/list.h"
#include "core/node_path.h"
#include "core/object.h"
#include "core/reference.h"
#include "core/resource.h"

#include <initializer_list>

class MultiplayerAPI;
class SceneState;
class SceneTree;
class Viewport;
struct SceneTreeGroup;

class Node : public Object {
	ZCLASS(Node, Object);

public:
	enum PauseMode : int {
		PAUSE_MODE_INHERIT,
		PAUSE_MODE_STOP,
		PAUSE_MODE_PROCESS,
	};

	enum DuplicateFlags : int {
		DUPLICATE_SIGNALS = 1,
		DUPLICATE_GROUPS = 2,
		DUPLICATE_SCRIPTS = 4,
		DUPLICATE_USE_INSTANCING = 8,
	};

	// X(name, value); the numbers are bound constants scripts and files use.
#define ZAVEL_NODE_NOTIFICATIONS(X)               \
	X(NOTIFICATION_ENTER_TREE, 10)                \
	X(NOTIFICATION_EXIT_TREE, 11)                 \
	X(NOTIFICATION_MOVED_IN_PARENT, 12)           \
	X(NOTIFICATION_READY, 13)                     \
	X(NOTIFICATION_PAUSED, 14)                    \
	X(NOTIFICATION_UNPAUSED, 15)                  \
	X(NOTIFICATION_PHYSICS_PROCESS, 16)           \
	X(NOTIFICATION_PROCESS, 17)                   \
	X(NOTIFICATION_PARENTED, 18)                  \
	X(NOTIFICATION_UNPARENTED, 19)                \
	X(NOTIFICATION_INSTANCED, 20)                 \
	X(NOTIFICATION_DRAG_BEGIN, 21)                \
	X(NOTIFICATION_DRAG_END, 22)                  \
	X(NOTIFICATION_PATH_CHANGED, 23)              \
	X(NOTIFICATION_TRANSLATION_CHANGED, 24)       \
	X(NOTIFICATION_INTERNAL_PROCESS, 25)          \
	X(NOTIFICATION_INTERNAL_PHYSICS_PROCESS, 26)

	enum {
#define ZAVEL_NODE_NOTIFICATION_ENUM(m_name, m_value) m_name = m_value,
		ZAVEL_NODE_NOTIFICATIONS(ZAVEL_NODE_NOTIFICATION_ENUM)
#undef ZAVEL_NODE_NOTIFICATION_ENUM
		// Sent after the children are ready and before READY; not bound.
		NOTIFICATION_POST_ENTER_TREE = 27,
	};

	struct GroupData {
		bool persistent = false;
		SceneTreeGroup *group = nullptr; // the tree's record while inside a tree
	};

	// The groups a node joined, in joining order. A node is in a handful at most,
	// so a plain array beats a hash table, and it costs one pointer when empty.
	class GroupList {
	public:
		struct Entry {
			StringName name;
			GroupData data;
			const StringName &key() const { return name; }
			GroupData &value() { return data; }
			const GroupData &value() const { return data; }
		};

	private:
		Vector<Entry> entries;

		int _find(const StringName &p_name) const {
			for (int i = 0; i < entries.size(); i++) {
				if (entries[i].name == p_name) {
					return i;
				}
			}
			return -1;
		}

	public:
		bool has(const StringName &p_name) const { return _find(p_name) >= 0; }
		GroupData *getptr(const StringName &p_name) {
			int i = _find(p_name);
			return i < 0 ? nullptr : &entries.write(i).data;
		}
		void insert(const StringName &p_name, const GroupData &p_data) { entries.push_back(Entry{ p_name, p_data }); }
		void erase(const StringName &p_name) {
			int i = _find(p_name);
			if (i >= 0) {
				entries.remove(i);
			}
		}
		int size() const { return entries.size(); }
		Entry *begin() { return entries.ptrw(); }
		Entry *end() { return entries.ptrw() + entries.size(); }
		const Entry *begin() const { return entries.ptr(); }
		const Entry *end() const { return entries.ptr() + entries.size(); }
	};

private:
	// Rarely used state, made on first use.
	struct Extra {
		List<Node *> owned; // nodes whose owner this node is
		String filename;
		NodePath import_path;
		NodePath path_cache; // absolute path while inside a tree, built on demand
		HashMap<StringName, RPCMode> rpc_methods;
		HashMap<StringName, RPCMode> rpc_properties;
		Ref<MultiplayerAPI> multiplayer; // custom, in place of the tree's
		int network_master = 1;
		bool display_folded = false;
		bool use_placeholder = false;
		// Instanced sub-scenes whose contents may be edited, as paths from this node.
		Vector<NodePath> editable_instances;
		// The state this node was instanced from, and the one its scene inherits from.
		Ref<SceneState> instance_state;
		Ref<SceneState> inherited_state;
	};

	struct Data {
		// --- touched by the frame ---
		SceneTree *tree = nullptr;
		Node *pause_owner = nullptr;
		int32_t process_priority = 0;
		// Depth of this node's own code on the stack; a free meanwhile waits for 0.
		uint16_t stack_lock = 0;
		int8_t pause_mode = PAUSE_MODE_INHERIT;
		bool inside_tree : 1;
		bool physics_process : 1;
		bool idle_process : 1;
		bool physics_process_internal : 1;
		bool idle_process_internal : 1;
		bool input : 1;
		bool unhandled_input : 1;
		bool unhandled_key_input : 1;
		bool ready_notified : 1;
		bool ready_first : 1;
		bool parent_owned : 1;
		bool in_constructor : 1;
		bool delete_postponed : 1;
		bool exiting : 1;

		// --- structure ---
		Node *parent = nullptr;
		Node *owner = nullptr;
		List<Node *>::Element *owner_entry = nullptr; // this node in the owner's owned list
		Viewport *viewport = nullptr;
		Vector<Node *> children;
		StringName name;
		int32_t pos = -1;
		int32_t depth = -1;
		int32_t blocked = 0;
		int32_t holes = 0; // null slots left in children by nodes freed during a walk
		GroupList grouped;
		Extra *extra = nullptr;

		Data();
	} data;

	static bool human_readable_collision_renaming;

	Extra &_extra();
	void _destroy_postponed();
	void _block() { data.blocked++; }
	// Ends one walk; the last one squeezes out the holes of nodes freed meanwhile.
	void _unblock();
	void _compact_children();

	void _propagate_enter_tree();
	void _propagate_ready();
	void _propagate_exit_tree();
	void _propagate_after_exit_tree();
	void _propagate_pause_owner(Node *p_owner);
	void _propagate_validate_owner();
	void _propagate_replace_owner(Node *p_owner, Node *p_by_owner);
	void _print_tree(const Node *p_node);
	void _print_tree_pretty(const String &p_prefix, bool p_last);

	void _add_child_nocheck(Node *p_child, const StringName &p_name);
	void _remove_hole(Node *p_child);
	void _validate_child_name(Node *p_child, bool p_force_human_readable = false);
	String _generate_serial_child_name(const Node *p_child) const;
	Node *_get_child_by_name(const StringName &p_name) const;
	void _set_tree(SceneTree *p_tree);
	void _set_owner_nocheck(Node *p_owner);
	void _set_name_nocheck(const StringName &p_name);
	void _tear_down();

	void _join_input_groups();
	void _leave_input_groups();
	void _update_input_group(bool p_on, const char *p_prefix);

	void _duplicate_signals(const Node *p_original, Node *p_copy) const;
	Node *_duplicate(int p_flags) const;

	Array _get_children() const;
	void _print_stray_nodes() { print_stray_nodes(); }
	Array _get_groups() const;
	Array _get_node_and_resource(const NodePath &p_path);

	Variant _rpc_bind(const Variant **p_args, int p_argcount, Variant::CallError &r_error);
	Variant _rpc_unreliable_bind(const Variant **p_args, int p_argcount, Variant::CallError &r_error);
	Variant _rpc_id_bind(const Variant **p_args, int p_argcount, Variant::CallError &r_error);
	Variant _rpc_unreliable_id_bind(const Variant **p_args, int p_argcount, Variant::CallError &r_error);
	void _rpc_values(int p_peer_id, bool p_unreliable, const StringName &p_method, std::initializer_list<Variant> p_args);

	friend class SceneTree;
	// Instancing adds children, names and owners without validation: a packed
	// scene's names are unique and its owners ancestors by construction.
	friend class SceneState;

	void _notification_other(int p_notification);
	void _script_step(int p_notification);
	void _script_notification(int p_notification);

protected:
	// A process step is the one notification every frame brings to every
	// processing node: handled inline, everything else out of line.
	_FORCE_INLINE_ void _notification(int p_notification) {
		if (p_notification == NOTIFICATION_PROCESS || p_notification == NOTIFICATION_PHYSICS_PROCESS) {
			if (unlikely(get_script_instance() != nullptr)) {
				_script_step(p_notification);
			}
			return;
		}
		_notification_other(p_notification);
	}
	static void _bind_methods();

	// Hooks for subclasses, each given the child concerned.
	virtual void add_child_notify(Node *p_child) {}
	virtual void remove_child_notify(Node *p_child) {}
	virtual void move_child_notify(Node *p_child) {}

	// Subclasses that add children in their constructor mark them parent owned.
	void _set_in_constructor_done() { data.in_constructor = false; }

	void _set_import_path(const NodePath &p_import_path);
	NodePath _get_import_path() const;

	// Children last to first, then this node, each in reverse class order.
	void _propagate_reverse_notification(int p_notification);
	// Through the deferred call queue: this node before its children, or after them when reversed.
	void _propagate_deferred_notification(int p_notification, bool p_reverse);

public:
	// Keeps a node's memory alive while its own code runs (see the file comment).
	class StackGuard {
		Node *node;

	public:
		explicit StackGuard(Node *p_node) :
				node(p_node) { node->data.stack_lock++; }
		~StackGuard() {
			if (--node->data.stack_lock == 0 && unlikely(node->data.delete_postponed)) {
				node->_destroy_postponed();
			}
		}
		StackGuard(const StackGuard &) = delete;
		StackGuard &operator=(const StackGuard &) = delete;
	};

	// --- names ---
	StringName get_name() const { return data.name; }
	void set_name(const String &p_name);
	static String validate_node_name(const String &p_name);
	static void set_human_readable_collision_renaming(bool p_enabled);
	static void init_node_hrcr();

	// --- children ---
	void add_child(Node *p_child, bool p_legible_unique_name = false);
	void add_child_below_node(Node *p_node, Node *p_child, bool p_legible_unique_name = false);
	void remove_child(Node *p_child);
	int get_child_count() const { return data.children.size() - data.holes; }
	Node *get_child(int p_index) const;
	bool has_node(const NodePath &p_path) const;
	Node *get_node(const NodePath &p_path) const;
	Node *get_node_or_null(const NodePath &p_path) const;
	Node *find_node(const String &p_mask, bool p_recursive = true, bool p_owned = true) const;
	Node *find_parent(const String &p_mask) const;
	bool has_node_and_resource(const NodePath &p_path) const;
	// The node of the path, then its sub-names followed while they name resources
	// (r_res the last one found, null when none); the rest goes to r_leftover_subpath.
	Node *get_node_and_resource(const NodePath &p_path, RES &r_res, Vector<StringName> &r_leftover_subpath, bool p_last_is_property = true) const;
	Node *get_parent() const { return data.parent; }
	void move_child(Node *p_child, int p_pos);
	void raise();
	void remove_and_skip();
	int get_index() const { return data.pos; }
	int get_position_in_parent() const { return data.pos; }

	// --- the tree ---
	_FORCE_INLINE_ SceneTree *get_tree() const { return data.tree; }
	_FORCE_INLINE_ bool is_inside_tree() const { return data.inside_tree; }
	// True while the children are walked: adding, removing and moving them is refused.
	bool is_blocked() const { return data.blocked > 0; }
	bool is_a_parent_of(const Node *p_node) const;
	bool is_greater_than(const Node *p_node) const;
	NodePath get_path() const;
	NodePath get_path_to(const Node *p_node) const;
	Node *find_common_parent_with(const Node *p_node) const;
	Viewport *get_viewport() const { return data.viewport; }
	int get_depth() const { return data.depth; }

	// --- groups ---
	void add_to_group(const StringName &p_identifier, bool p_persistent = false);
	void remove_from_group(const StringName &p_identifier);
	bool is_in_group(const StringName &p_identifier) const;
	// Group names in the order they were joined.
	void get_groups(List<GroupData> *p_groups, List<StringName> *p_names) const;
	bool has_persistent_groups() const;

	// --- owner ---
	void set_owner(Node *p_owner);
	Node *get_owner() const { return data.owner; }
	void get_owned_by(Node *p_by, List<Node *> *p_owned);

	// --- filename and scene-format state ---
	void set_filename(const String &p_filename);
	String get_filename() const;
	void set_display_folded(bool p_folded);
	bool is_displayed_folded() const;
	void set_scene_instance_load_placeholder(bool p_enable);
	bool get_scene_instance_load_placeholder() const;
	// p_node must be a descendant; the flag is kept as the path from this node.
	void set_editable_instance(Node *p_node, bool p_editable);
	// False for null and for a node that is not a descendant.
	bool is_editable_instance(const Node *p_node) const;
	Vector<NodePath> get_editable_instances() const;
	void set_scene_instance_state(const Ref<SceneState> &p_state);
	Ref<SceneState> get_scene_instance_state() const;
	void set_scene_inherited_state(const Ref<SceneState> &p_state);
	Ref<SceneState> get_scene_inherited_state() const;

	// --- notifications and calls to subtrees ---
	void propagate_notification(int p_notification);
	void propagate_call(const StringName &p_method, const Array &p_args = Array(), bool p_parent_first = false);

	// --- processing ---
	void set_physics_process(bool p_process);
	bool is_physics_processing() const { return data.physics_process; }
	void set_process(bool p_process);
	bool is_processing() const { return data.idle_process; }
	void set_physics_process_internal(bool p_process);
	bool is_physics_processing_internal() const { return data.physics_process_internal; }
	void set_process_internal(bool p_process);
	bool is_processing_internal() const { return data.idle_process_internal; }
	void set_process_priority(int p_priority);
	int get_process_priority() const { return data.process_priority; }
	void set_process_input(bool p_enable);
	bool is_processing_input() const { return data.input; }
	void set_process_unhandled_input(bool p_enable);
	bool is_processing_unhandled_input() const { return data.unhandled_input; }
	void set_process_unhandled_key_input(bool p_enable);
	bool is_processing_unhandled_key_input() const { return data.unhandled_key_input; }
	float get_physics_process_delta_time() const;
	float get_process_delta_time() const;

	// notification(), inline, for the tree's per-frame walks.
	_FORCE_INLINE_ void process_notification(int p_notification) {
		_notificationv(p_notification, false);
		if (unlikely(get_script_instance() != nullptr)) {
			_script_notification(p_notification);
		}
	}

	// The switch that lets the tree deliver a process notification; true for any other.
	_FORCE_INLINE_ bool can_process_notification(int p_what) const {
		switch (p_what) {
			case NOTIFICATION_PHYSICS_PROCESS:
				return data.physics_process;
			case NOTIFICATION_PROCESS:
				return data.idle_process;
			case NOTIFICATION_INTERNAL_PROCESS:
				return data.idle_process_internal;
			case NOTIFICATION_INTERNAL_PHYSICS_PROCESS:
				return data.physics_process_internal;
			default:
				return true;
		}
	}

	// --- pausing ---
	void set_pause_mode(PauseMode p_mode);
	PauseMode get_pause_mode() const { return PauseMode(data.pause_mode); }
	bool can_process() const;
	// can_process() for a node known to be inside a paused tree.
	bool can_process_while_paused() const;

	// --- copies and replacement ---
	Node *duplicate(int p_flags = DUPLICATE_GROUPS | DUPLICATE_SIGNALS | DUPLICATE_SCRIPTS | DUPLICATE_USE_INSTANCING) const;
	void replace_by(Node *p_node, bool p_keep_data = false);

	// --- deletion and readiness ---
	void queue_delete();
	void request_ready();

	// --- printing ---
	void print_tree();
	void print_tree_pretty();
	static void print_stray_nodes();

	// --- network ---
	void set_network_master(int p_peer_id, bool p_recursive = true);
	int get_network_master() const;
	void rpc_config(const StringName &p_method, RPCMode p_mode);
	void rset_config(const StringName &p_property, RPCMode p_mode);
	// RPC_MODE_DISABLED for a name never configured.
	RPCMode get_rpc_mode(const StringName &p_method) const;
	RPCMode get_rset_mode(const StringName &p_property) const;
	const HashMap<StringName, RPCMode> *get_rpc_modes() const;
	const HashMap<StringName, RPCMode> *get_rset_modes() const;
	bool is_network_master() const;
	// The custom API when one is set, else the tree's; null outside a tree.
	Ref<MultiplayerAPI> get_multiplayer() const;
	Ref<MultiplayerAPI> get_custom_multiplayer() const;
	void set_custom_multiplayer(Ref<MultiplayerAPI> p_multiplayer);

	// Remote calls and sets through get_multiplayer(): peer 0 is every peer, -n every peer but n.
	void rpcp(int p_peer_id, bool p_unreliable, const StringName &p_method, const Variant **p_arg, int p_argcount);
	void rsetp(int p_peer_id, bool p_unreliable, const StringName &p_property, const Variant &p_value);
	template <class... A>
	void rpc(const StringName &p_method, const A &...p_args) { _rpc_values(0, false, p_method, { Variant(p_args)... }); }
	template <class... A>
	void rpc_id(int p_peer_id, const StringName &p_method, const A &...p_args) { _rpc_values(p_peer_id, false, p_method, { Variant(p_args)... }); }
	template <class... A>
	void rpc_unreliable(const StringName &p_method, const A &...p_args) { _rpc_values(0, true, p_method, { Variant(p_args)... }); }
	template <class... A>
	void rpc_unreliable_id(int p_peer_id, const StringName &p_method, const A &...p_args) { _rpc_values(p_peer_id, true, p_method, { Variant(p_args)... }); }
	void rset(const StringName &p_property, const Variant &p_value) { rsetp(0, false, p_property, p_value); }
	void rset_id(int p_peer_id, const StringName &p_property, const Variant &p_value) { rsetp(p_peer_id, false, p_property, p_value); }
	void rset_unreliable(const StringName &p_property, const Variant &p_value) { rsetp(0, true, p_property, p_value); }
	void rset_unreliable_id(int p_peer_id, const StringName &p_property, const Variant &p_value) { rsetp(p_peer_id, true, p_property, p_value); }

	virtual String get_configuration_warning() const;

	Node();
	~Node() override;
};
