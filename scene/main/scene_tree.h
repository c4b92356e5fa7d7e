// SceneTree: the default main loop. It owns the root viewport and through it
// every node, keeps the registry of node groups, and turns the four process
// groups into per-frame work walked in priority and tree order, with the pause
// rules applied. Deletions, unique group calls and one-shot timers wait for the
// end of a frame, outside every walk.
//
// A group walk goes over a copy of the member vector (sharing its buffer until
// something changes it), and a node that leaves the tree meanwhile joins the
// call-skip set, so a walk never touches a node that was removed or freed.
#pragma once

#include "core/math/vector2.h"
#include "core/os/main_loop.h"
#include "core/os/mutex.h"
#include "core/resource.h"
#include "core/self_list.h"
#include "core/set.h"

class MultiplayerAPI;
class NetworkedMultiplayerPeer;
class Node;
class PackedScene;
class Viewport;

// One group: its members, and whether their order must be sorted again.
struct SceneTreeGroup {
	Vector<Node *> nodes;
	bool changed = false;
};

// A one-shot countdown made by create_timer; the tree drops it once it fired.
class SceneTreeTimer : public Reference {
	ZCLASS(SceneTreeTimer, Reference);

	float time_left = 0.0f;
	bool process_pause = true;

protected:
	static void _bind_methods();

public:
	void set_time_left(float p_time) { time_left = p_time; }
	float get_time_left() const { return time_left; }
	void set_pause_mode_process(bool p_process) { process_pause = p_process; }
	bool is_pause_mode_process() const { return process_pause; }
};

class SceneTree : public MainLoop {
	ZCLASS(SceneTree, MainLoop);

public:
	typedef void (*IdleCallback)();

	enum StretchMode : int {
		STRETCH_MODE_DISABLED,
		STRETCH_MODE_2D,
		STRETCH_MODE_VIEWPORT,
	};

	enum StretchAspect : int {
		STRETCH_ASPECT_IGNORE,
		STRETCH_ASPECT_KEEP,
		STRETCH_ASPECT_KEEP_WIDTH,
		STRETCH_ASPECT_KEEP_HEIGHT,
		STRETCH_ASPECT_EXPAND,
	};

	enum GroupCallFlags : int {
		GROUP_CALL_DEFAULT = 0,
		GROUP_CALL_REVERSE = 1,
		GROUP_CALL_REALTIME = 2,
		GROUP_CALL_UNIQUE = 4,
		GROUP_CALL_MULTILEVEL = 8, // every script level; not bound
	};

	enum {
		// Sent to nodes queued with queue_transform_notification at the next flush.
		NOTIFICATION_TRANSFORM_CHANGED = 2000,
		MAX_IDLE_CALLBACKS = 256,
	};

private:
	struct UniqueGroupCall {
		StringName group;
		StringName method;
		Vector<Variant> args;
	};

	static SceneTree *singleton;
	static IdleCallback idle_callbacks[MAX_IDLE_CALLBACKS];
	static int idle_callback_count;

	Viewport *root = nullptr;
	Node *current_scene = nullptr;
	Node *edited_scene_root = nullptr;

	HashMap<StringName, SceneTreeGroup *> group_map;
	// Queued unique calls, in the order they were first made.
	Vector<UniqueGroupCall> unique_group_calls;
	bool ugc_locked = false;

	int call_lock = 0;
	Set<Node *> call_skip;
	int root_lock = 0;

	Mutex delete_queue_mutex;
	List<ObjectID> delete_queue;

	List<Ref<SceneTreeTimer>> timers;
	SelfList<Node>::List xform_change_list;
	Ref<MultiplayerAPI> multiplayer;

	bool _quit = false;
	bool accept_quit = false;
	bool quit_on_go_back = false;
	bool pause = false;
	bool initialized = false;
	bool input_handled = false;
	bool multiplayer_poll = true;
	bool use_font_oversampling = false;
	bool debug_collisions_hint = false;
	bool debug_navigation_hint = false;
	uint64_t current_frame = 0;
	int node_count = 0;
	int64_t current_event = 0;
	int64_t tree_version = 1;
	float physics_process_time = 1.0f;
	float idle_process_time = 1.0f;

	Size2 last_screen_size;
	StretchMode stretch_mode = STRETCH_MODE_DISABLED;
	StretchAspect stretch_aspect = STRETCH_ASPECT_IGNORE;
	Size2 stretch_min;
	real_t stretch_shrink = 1.0f;

	void _update_group_order(SceneTreeGroup &p_group, bool p_use_priority = false);
	void _notify_group_pause(const StringName &p_group, int p_notification);
	void _flush_ugc();
	void _flush_delete_queue();
	void _update_root_rect();
	void _call_idle_callbacks();
	void _change_scene(Node *p_to);

	Variant _call_group_flags(const Variant **p_args, int p_argcount, Variant::CallError &r_error);
	Variant _call_group(const Variant **p_args, int p_argcount, Variant::CallError &r_error);
	Array _get_nodes_in_group(const StringName &p_group);
	void _root_freed(Node *p_root);

	// The multiplayer API's signals, sent on from the tree.
	void _network_peer_connected(int p_id);
	void _network_peer_disconnected(int p_id);
	void _connected_to_server();
	void _connection_failed();
	void _server_disconnected();
	PoolVector<int> _get_network_connected_peers() const;

	friend class Node;
	friend class Viewport;

	// Called by nodes.
	SceneTreeGroup *add_to_group(const StringName &p_group, Node *p_node);
	void remove_from_group(const StringName &p_group, Node *p_node);
	void node_added(Node *p_node);
	void node_removed(Node *p_node);
	void node_count_changed(int p_delta) { node_count += p_delta; }

protected:
	void _notification(int p_notification);
	static void _bind_methods();

public:
	static SceneTree *get_singleton() { return singleton; }

	// --- the frame ---
	void init() override;
	bool iteration(float p_time) override;
	bool idle(float p_time) override;
	void finish() override;
	void input_text(const String &p_text) override;

	// At most MAX_IDLE_CALLBACKS, run after every iteration and idle step.
	static void add_idle_callback(IdleCallback p_callback);

	// --- quitting ---
	// A code of 0 or more becomes the process's exit status.
	void quit(int p_exit_code = -1);
	bool is_quit_requested() const { return _quit; }
	void set_auto_accept_quit(bool p_enable) { accept_quit = p_enable; }
	bool is_auto_accept_quit() const { return accept_quit; }
	void set_quit_on_go_back(bool p_enable) { quit_on_go_back = p_enable; }
	bool is_quit_on_go_back() const { return quit_on_go_back; }

	// --- the tree ---
	Viewport *get_root() const { return root; }
	int get_node_count() const { return node_count; }
	uint64_t get_frame() const { return current_frame; }
	int64_t get_event_count() const { return current_event; }
	int64_t get_tree_version() const { return tree_version; }
	void tree_changed();
	void make_group_changed(const StringName &p_group);
	bool has_group(const StringName &p_identifier) const;
	void get_nodes_in_group(const StringName &p_group, List<Node *> *p_list);
	Node *get_first_node_in_group(const StringName &p_group);

	// --- group calls ---
	void call_group_flags(uint32_t p_call_flags, const StringName &p_group, const StringName &p_function, const Variant &p_arg1 = Variant(),
			const Variant &p_arg2 = Variant(), const Variant &p_arg3 = Variant(), const Variant &p_arg4 = Variant(), const Variant &p_arg5 = Variant());
	void notify_group_flags(uint32_t p_call_flags, const StringName &p_group, int p_notification);
	void set_group_flags(uint32_t p_call_flags, const StringName &p_group, const String &p_name, const Variant &p_value);
	void call_group(const StringName &p_group, const StringName &p_function, const Variant &p_arg1 = Variant(), const Variant &p_arg2 = Variant(),
			const Variant &p_arg3 = Variant(), const Variant &p_arg4 = Variant(), const Variant &p_arg5 = Variant());
	void notify_group(const StringName &p_group, int p_notification);
	void set_group(const StringName &p_group, const String &p_name, const Variant &p_value);

	// --- deletion and transforms ---
	void queue_delete(Object *p_object);
	int get_delete_queue_size();
	void queue_transform_notification(SelfList<Node> *p_entry) { xform_change_list.add_last(p_entry); }
	void flush_transform_notifications();

	// --- pause ---
	void set_pause(bool p_enabled);
	bool is_paused() const { return pause; }

	// --- steps of the current frame ---
	float get_physics_process_time() const { return physics_process_time; }
	float get_idle_process_time() const { return idle_process_time; }

	// --- input ---
	void set_input_as_handled() { input_handled = true; }
	bool is_input_handled() const { return input_handled; }
	// Viewports dispatch to their nodes through this, last member first, until handled.
	void _call_input_pause(const StringName &p_group, const StringName &p_method, const Variant &p_event);

	// --- timers ---
	Ref<SceneTreeTimer> create_timer(float p_delay_sec, bool p_process_pause = true);
	int get_timer_count() const { return timers.size(); }

	// --- scenes ---
	void set_current_scene(Node *p_scene);
	Node *get_current_scene() const { return current_scene; }
	void add_current_scene(Node *p_current);
	// Loads the scene and changes to it at the end of the frame; ERR_CANT_OPEN when it does not load.
	Error change_scene(const String &p_path);
	// Instanced now and made current at the next deferred flush; null changes to no scene.
	Error change_scene_to(const Ref<PackedScene> &p_scene);
	Error reload_current_scene();
	// The second half of a scene change: the current scene is replaced by this
	// node (or by none) at the next flush of the deferred call queue.
	Error _queue_scene_change(Node *p_new_scene);
	void set_edited_scene_root(Node *p_node) { edited_scene_root = p_node; }
	Node *get_edited_scene_root() const { return edited_scene_root; }

	// --- debug and display ---
	void set_debug_collisions_hint(bool p_enabled) { debug_collisions_hint = p_enabled; }
	bool is_debugging_collisions_hint() const { return debug_collisions_hint; }
	void set_debug_navigation_hint(bool p_enabled) { debug_navigation_hint = p_enabled; }
	bool is_debugging_navigation_hint() const { return debug_navigation_hint; }
	void set_screen_stretch(StretchMode p_mode, StretchAspect p_aspect, const Size2 &p_minsize, real_t p_shrink = 1);
	StretchMode get_stretch_mode() const { return stretch_mode; }
	StretchAspect get_stretch_aspect() const { return stretch_aspect; }
	Size2 get_stretch_min() const { return stretch_min; }
	real_t get_stretch_shrink() const { return stretch_shrink; }
	void set_use_font_oversampling(bool p_oversampling) { use_font_oversampling = p_oversampling; }
	bool is_using_font_oversampling() const { return use_font_oversampling; }

	// --- multiplayer ---
	void set_multiplayer_poll_enabled(bool p_enabled) { multiplayer_poll = p_enabled; }
	bool is_multiplayer_poll_enabled() const { return multiplayer_poll; }
	// The API every node in the tree uses unless it has its own; its root is the tree's.
	void set_multiplayer(Ref<MultiplayerAPI> p_multiplayer);
	Ref<MultiplayerAPI> get_multiplayer() const;
	void set_network_peer(const Ref<NetworkedMultiplayerPeer> &p_network_peer);
	Ref<NetworkedMultiplayerPeer> get_network_peer() const;
	bool is_network_server() const;
	bool has_network_peer() const;
	int get_network_unique_id() const;
	Vector<int> get_network_connected_peers() const;
	int get_rpc_sender_id() const;
	void set_refuse_new_network_connections(bool p_refuse);
	bool is_refusing_new_network_connections() const;

	SceneTree();
	~SceneTree() override;
};
