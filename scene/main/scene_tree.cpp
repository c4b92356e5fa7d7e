// SceneTree: the frame steps, group registry and group calls, the deletion
// queue, pausing, scene changes and timers.
#include "scene/main/scene_tree.h"

#include "core/class_db.h"
#include "core/engine.h"
#include "core/io/multiplayer_api.h"
#include "core/io/resource_loader.h"
#include "core/message_queue.h"
#include "core/os/os.h"
#include "core/project_settings.h"
#include "core/sort_array.h"
#include "scene/main/node.h"
#include "scene/main/viewport.h"
#include "scene/resources/packed_scene.h"
#include "scene/resources/world.h"
#include "servers/physics_2d_server.h"
#include "servers/physics_server.h"

// Runs a live tree of nodes: the physics step (iteration) and the idle step (idle) each notify the
// process groups, run queued calls and transform updates, refresh the viewports, and only then
// destroy what was queued for deletion. Nodes register under group names. A group is sorted lazily
// when next read, and each walk runs over a snapshot of it, with call_lock and call_skip keeping
// out nodes that left meanwhile. Scene changes and default group calls go through the message
// queue, so they run after the code that asked for them. The root viewport is made in the
// constructor but joins the tree in init(), and it is torn down by finish(), or by the destructor
// if finish() did not do it.
SceneTree *SceneTree::singleton = nullptr;
// Static, so the callbacks are shared by all trees in the process rather than belonging to one.
// Both iteration() and idle() run them as their last step.
SceneTree::IdleCallback SceneTree::idle_callbacks[SceneTree::MAX_IDLE_CALLBACKS];
int SceneTree::idle_callback_count = 0;

// --- SceneTreeTimer ----------------------------------------------------------------

void SceneTreeTimer::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_time_left", "time"), &SceneTreeTimer::set_time_left);
	ClassDB::bind_method(D_METHOD("get_time_left"), &SceneTreeTimer::get_time_left);
	ADD_PROPERTY(PropertyInfo(Variant::REAL, "time_left"), "set_time_left", "get_time_left");
	ADD_SIGNAL(MethodInfo("timeout"));
}

// --- groups ------------------------------------------------------------------------

SceneTreeGroup *SceneTree::add_to_group(const StringName &p_group, Node *p_node) {
	// The map holds pointers to separately allocated records, so the pointer returned here stays
	// valid when the map grows. It dies when remove_from_group() takes out the last member, so a
	// node may keep it only while it is in the group.
	SceneTreeGroup **E = group_map.getptr(p_group);
	SceneTreeGroup *g;
	if (E) {
		g = *E;
	} else {
		g = memnew(SceneTreeGroup);
		group_map[p_group] = g;
	}
#ifdef DEBUG_ENABLED
	// Nodes never join twice; the scan is a check on that, too slow for big groups in release.
	if (g->nodes.find(p_node) != -1) {
		_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Method/Function Failed, returning: &E->get()");
		return g;
	}
#endif
	g->nodes.push_back(p_node);
	// Appending ignores tree order and priority. The sort waits until the group is next read, so
	// adding a thousand nodes costs one sort, not a thousand.
	g->changed = true;
	return g;
}

// Takes one entry out and keeps the others in their order, so the group need not be marked
// changed. A name with no record is reported as an error, while a node missing from an existing
// group is passed over silently.
void SceneTree::remove_from_group(const StringName &p_group, Node *p_node) {
	SceneTreeGroup **E = group_map.getptr(p_group);
	ERR_FAIL_COND(!E);
	SceneTreeGroup *g = *E;
	// Nodes leave in reverse tree order, so the search starts at the end.
	for (int i = g->nodes.size() - 1; i >= 0; i--) {
		if (g->nodes[i] == p_node) {
			g->nodes.remove(i);
			break;
		}
	}
	// An empty group has no record, which is what makes has_group() false for it. A walk may be
	// under way over this very group when the record goes; it survives because it reads its own
	// snapshot and does not touch the record after its loop starts.
	if (g->nodes.empty()) {
		group_map.erase(p_group);
		memdelete(g);
	}
}

// Marks the order stale when something other than joining has altered it. Nothing is sorted here,
// and a name without a record is ignored.
void SceneTree::make_group_changed(const StringName &p_group) {
	SceneTreeGroup **E = group_map.getptr(p_group);
	if (E) {
		(*E)->changed = true;
	}
}

bool SceneTree::has_group(const StringName &p_identifier) const {
	return group_map.has(p_identifier);
}

namespace {
// True when p_a comes before p_b in the tree, expressed as p_b being the greater one, hence the
// swapped operands.
struct TreeOrder {
	bool operator()(const Node *p_a, const Node *p_b) const { return p_b->is_greater_than(p_a); }
};
// Lower priority numbers run first, and equal ones fall back to tree order. Nodes A, B and C, in
// tree order with priorities 0, -1 and 0, run as B, A, C. The fallback gives ties a definite order
// that does not depend on how the sort treats equal elements.
struct PriorityOrder {
	bool operator()(const Node *p_a, const Node *p_b) const {
		if (p_a->get_process_priority() != p_b->get_process_priority()) {
			return p_a->get_process_priority() < p_b->get_process_priority();
		}
		return p_b->is_greater_than(p_a);
	}
};
} // namespace

// Sorts the members in place if the group was marked changed, by process priority for the process
// walks and by tree order for everything else. Callers must do this before they take their
// snapshot, or they would walk the old order.
void SceneTree::_update_group_order(SceneTreeGroup &p_group, bool p_use_priority) {
	if (!p_group.changed) {
		return;
	}
	if (p_group.nodes.size() > 1) {
		// Asking for write access gives the group its own buffer if an outer walk still shares it.
		// That walk then carries on in its old order, undisturbed by this sort.
		Node **nodes = p_group.nodes.ptrw();
		if (p_use_priority) {
			SortArray<Node *, PriorityOrder> sorter;
			sorter.sort(nodes, p_group.nodes.size());
		} else {
			SortArray<Node *, TreeOrder> sorter;
			sorter.sort(nodes, p_group.nodes.size());
		}
	}
	p_group.changed = false;
}

// Appends the members in tree order to p_list without clearing it first, so results from several
// groups can be gathered in one list. An unknown group adds nothing.
void SceneTree::get_nodes_in_group(const StringName &p_group, List<Node *> *p_list) {
	SceneTreeGroup **E = group_map.getptr(p_group);
	if (!E) {
		return;
	}
	_update_group_order(**E);
	const Vector<Node *> &nodes = (*E)->nodes;
	for (int i = 0; i < nodes.size(); i++) {
		p_list->push_back(nodes[i]);
	}
}

Array SceneTree::_get_nodes_in_group(const StringName &p_group) {
	Array ret;
	List<Node *> nodes;
	get_nodes_in_group(p_group, &nodes);
	for (Node *n : nodes) {
		ret.push_back(n);
	}
	return ret;
}

// Sorts the whole group if it is stale, then takes the first in tree order; null when the group
// does not exist.
Node *SceneTree::get_first_node_in_group(const StringName &p_group) {
	SceneTreeGroup **E = group_map.getptr(p_group);
	if (!E || (*E)->nodes.empty()) {
		return nullptr;
	}
	_update_group_order(**E);
	return (*E)->nodes[0];
}

// The process walk: once per group per step, so it touches only what it must.
static constexpr int PREFETCH_DISTANCE = 8;

// Delivers one process notification to a group, in priority order for the four process steps. A
// node gets it only if it has not left the tree during the walk, may run in the current pause
// state, and still has the matching switch on. The switch is read at delivery, so a node turned
// off by an earlier member in the same walk is not called.
void SceneTree::_notify_group_pause(const StringName &p_group, int p_notification) {
	SceneTreeGroup **E = group_map.getptr(p_group);
	if (!E) {
		return;
	}
	SceneTreeGroup &g = **E;
	if (g.nodes.empty()) {
		return;
	}
	bool process = p_notification == Node::NOTIFICATION_PROCESS || p_notification == Node::NOTIFICATION_PHYSICS_PROCESS ||
			p_notification == Node::NOTIFICATION_INTERNAL_PROCESS || p_notification == Node::NOTIFICATION_INTERNAL_PHYSICS_PROCESS;
	_update_group_order(g, process);

	// Shares the buffer; members joining or leaving meanwhile copy it instead.
	const Vector<Node *> nodes_copy = g.nodes;
	const int count = nodes_copy.size();
	Node *const *nodes = nodes_copy.ptr();

	// While this is above zero, node_removed() records leaving nodes in call_skip. It is a counter
	// because a handler may start another group walk. Only the outermost walk clears the set,
	// since the outer snapshots may still hold those pointers.
	call_lock++;
	for (int i = 0; i < count; i++) {
		Node *n = nodes[i];
		// Nodes are far apart in memory: ask for the next ones' header and hot data early.
		if (i + PREFETCH_DISTANCE < count) {
			// The node ahead may already have been freed. Here its address is only computed, not
			// read, and a prefetch of an invalid address does not fault.
			const Node *ahead = nodes[i + PREFETCH_DISTANCE];
			__builtin_prefetch(ahead);
			__builtin_prefetch(&ahead->data);
		}
		// This test must come before any use of n: a node that left the tree may have been freed,
		// and the lookup only compares the pointer. The empty() check spares the lookup in the
		// usual case.
		if (unlikely(!call_skip.empty()) && call_skip.has(n)) {
			continue;
		}
		if (unlikely(pause) && !n->can_process_while_paused()) {
			continue;
		}
		if (!n->can_process_notification(p_notification)) {
			continue;
		}
		// A handler may free its own node. The guard delays the destruction until the end of this
		// loop pass, so the rest of process_notification() still has a live object.
		Node::StackGuard guard(n);
		n->process_notification(p_notification);
	}
	call_lock--;
	if (call_lock == 0) {
		call_skip.clear();
	}
}

// Offers an input event to a group through the method named, from the last node in tree order to
// the first, so later siblings and children get it ahead of those before them. The walk stops as
// soon as a handler marks the input as handled.
void SceneTree::_call_input_pause(const StringName &p_group, const StringName &p_method, const Variant &p_event) {
	SceneTreeGroup **E = group_map.getptr(p_group);
	if (!E) {
		return;
	}
	SceneTreeGroup &g = **E;
	if (g.nodes.empty()) {
		return;
	}
	_update_group_order(g);
	const Vector<Node *> nodes_copy = g.nodes;
	const int count = nodes_copy.size();
	Node *const *nodes = nodes_copy.ptr();
	const Variant *args[1] = { &p_event };

	call_lock++;
	for (int i = count - 1; i >= 0; i--) {
		// Checked before each node, not just once, because the handler that ran in the previous
		// pass may have set it. If it is already set on entry, no node is called.
		if (input_handled) {
			break;
		}
		Node *n = nodes[i];
		if (call_skip.has(n)) {
			continue;
		}
		if (!n->can_process()) {
			continue;
		}
		Node::StackGuard guard(n);
		n->call_multilevel(p_method, args, 1);
	}
	call_lock--;
	if (call_lock == 0) {
		call_skip.clear();
	}
}

// --- group calls -------------------------------------------------------------------

static int _leading_args(const Variant **p_args, int p_max) {
	int argc = 0;
	while (argc < p_max && p_args[argc]->get_type() != Variant::NIL) {
		argc++;
	}
	return argc;
}

// Calls a method on each member of a group, in one of three ways: at once with
// GROUP_CALL_REALTIME, once per flush with GROUP_CALL_UNIQUE, or through the message queue
// otherwise. GROUP_CALL_REALTIME wins when both flags are given. A group that is missing or empty
// at the time of the call is ignored, even for a unique call.
void SceneTree::call_group_flags(uint32_t p_call_flags, const StringName &p_group, const StringName &p_function, const Variant &p_arg1,
		const Variant &p_arg2, const Variant &p_arg3, const Variant &p_arg4, const Variant &p_arg5) {
	SceneTreeGroup **E = group_map.getptr(p_group);
	if (!E) {
		return;
	}
	SceneTreeGroup &g = **E;
	if (g.nodes.empty()) {
		return;
	}
	const Variant *args[5] = { &p_arg1, &p_arg2, &p_arg3, &p_arg4, &p_arg5 };
	int argc = _leading_args(args, 5);

	if ((p_call_flags & GROUP_CALL_UNIQUE) && !(p_call_flags & GROUP_CALL_REALTIME)) {
		// Unique calls are refused with an error while _flush_ugc() runs. A method that queued
		// itself again would otherwise keep that loop from ending.
		ERR_FAIL_COND(ugc_locked);
		// Only group and method are compared. A second request with other arguments is dropped and
		// the first one's arguments are used: after f(1) and then f(2), the flush calls f(1).
		for (int i = 0; i < unique_group_calls.size(); i++) {
			if (unique_group_calls[i].group == p_group && unique_group_calls[i].method == p_function) {
				return;
			}
		}
		UniqueGroupCall ugc;
		ugc.group = p_group;
		ugc.method = p_function;
		for (int i = 0; i < argc; i++) {
			ugc.args.push_back(*args[i]);
		}
		unique_group_calls.push_back(ugc);
		return;
	}

	_update_group_order(g);
	const Vector<Node *> nodes_copy = g.nodes;
	const int count = nodes_copy.size();
	Node *const *nodes = nodes_copy.ptr();

	call_lock++;
	for (int k = 0; k < count; k++) {
		// In reverse the index is mirrored: with 3 members, k = 0, 1, 2 visits 2, 1, 0.
		Node *n = nodes[(p_call_flags & GROUP_CALL_REVERSE) ? count - 1 - k : k];
		if (call_lock && call_skip.has(n)) {
			continue;
		}
		if (p_call_flags & GROUP_CALL_REALTIME) {
			Node::StackGuard guard(n);
			if (p_call_flags & GROUP_CALL_MULTILEVEL) {
				n->call_multilevel(p_function, args, argc);
			} else {
				Variant::CallError ce;
				n->call(p_function, args, argc, ce);
			}
		} else if (MessageQueue::get_singleton()) {
			// The call is queued by instance id, not by pointer, because the node may be gone by
			// the time the queue is flushed. Without a message queue the call is dropped.
			MessageQueue::get_singleton()->push_call(n->get_instance_id(), p_function, args, argc);
		}
	}
	call_lock--;
	if (call_lock == 0) {
		call_skip.clear();
	}
}

// Sends a notification to the members with the same snapshot and skip rules as call_group_flags().
// GROUP_CALL_UNIQUE has no effect here: without GROUP_CALL_REALTIME each request is queued
// separately.
void SceneTree::notify_group_flags(uint32_t p_call_flags, const StringName &p_group, int p_notification) {
	SceneTreeGroup **E = group_map.getptr(p_group);
	if (!E) {
		return;
	}
	SceneTreeGroup &g = **E;
	if (g.nodes.empty()) {
		return;
	}
	_update_group_order(g);
	const Vector<Node *> nodes_copy = g.nodes;
	const int count = nodes_copy.size();
	Node *const *nodes = nodes_copy.ptr();

	call_lock++;
	for (int k = 0; k < count; k++) {
		Node *n = nodes[(p_call_flags & GROUP_CALL_REVERSE) ? count - 1 - k : k];
		if (call_skip.has(n)) {
			continue;
		}
		if (p_call_flags & GROUP_CALL_REALTIME) {
			Node::StackGuard guard(n);
			n->notification(p_notification);
		} else if (MessageQueue::get_singleton()) {
			MessageQueue::get_singleton()->push_notification(n->get_instance_id(), p_notification);
		}
	}
	call_lock--;
	if (call_lock == 0) {
		call_skip.clear();
	}
}

// Sets one property on each member, at once or through the message queue, following the same walk
// rules as notify_group_flags().
void SceneTree::set_group_flags(uint32_t p_call_flags, const StringName &p_group, const String &p_name, const Variant &p_value) {
	SceneTreeGroup **E = group_map.getptr(p_group);
	if (!E) {
		return;
	}
	SceneTreeGroup &g = **E;
	if (g.nodes.empty()) {
		return;
	}
	_update_group_order(g);
	const Vector<Node *> nodes_copy = g.nodes;
	const int count = nodes_copy.size();
	Node *const *nodes = nodes_copy.ptr();
	// Converted once ahead of the loop, so the string is not turned into a StringName again for
	// each node.
	StringName name = p_name;

	call_lock++;
	for (int k = 0; k < count; k++) {
		Node *n = nodes[(p_call_flags & GROUP_CALL_REVERSE) ? count - 1 - k : k];
		if (call_skip.has(n)) {
			continue;
		}
		if (p_call_flags & GROUP_CALL_REALTIME) {
			Node::StackGuard guard(n);
			n->set(name, p_value);
		} else if (MessageQueue::get_singleton()) {
			MessageQueue::get_singleton()->push_set(n->get_instance_id(), name, p_value);
		}
	}
	call_lock--;
	if (call_lock == 0) {
		call_skip.clear();
	}
}

// Passing no flags means tree order and delivery through the message queue, so the methods have
// not yet run when this returns. Use call_group_flags() with GROUP_CALL_REALTIME when the effect
// is needed at once.
void SceneTree::call_group(const StringName &p_group, const StringName &p_function, const Variant &p_arg1, const Variant &p_arg2,
		const Variant &p_arg3, const Variant &p_arg4, const Variant &p_arg5) {
	call_group_flags(0, p_group, p_function, p_arg1, p_arg2, p_arg3, p_arg4, p_arg5);
}

void SceneTree::notify_group(const StringName &p_group, int p_notification) {
	notify_group_flags(0, p_group, p_notification);
}

void SceneTree::set_group(const StringName &p_group, const String &p_name, const Variant &p_value) {
	set_group_flags(0, p_group, p_name, p_value);
}

// Runs the unique calls gathered since the last flush, oldest first. It is called near the end of
// both frame steps and in finish().
void SceneTree::_flush_ugc() {
	ugc_locked = true;
	while (unique_group_calls.size()) {
		// The entry is copied and removed before it runs, so the list holds only calls still to be
		// made.
		UniqueGroupCall ugc = unique_group_calls[0];
		unique_group_calls.remove(0);
		Variant v[5];
		for (int i = 0; i < ugc.args.size() && i < 5; i++) {
			v[i] = ugc.args[i];
		}
		// Unused slots stay null and _leading_args() cuts them off again, so the method gets as
		// many arguments as were stored. The realtime flag makes the call run now instead of being
		// queued once more.
		call_group_flags(GROUP_CALL_REALTIME, ugc.group, ugc.method, v[0], v[1], v[2], v[3], v[4]);
	}
	ugc_locked = false;
}

// Script forms: (flags, group, method, arguments...) and (group, method, arguments...).
Variant SceneTree::_call_group_flags(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	r_error.error = Variant::CallError::CALL_OK;
	// For a wrong count, r_error.argument carries the allowed minimum or maximum; for a wrong type
	// it carries the index of the offending argument. The maximum of 8 is the three leading values
	// plus the five that call_group_flags() takes.
	if (p_argcount < 3) {
		r_error.error = Variant::CallError::CALL_TOO_FEW_ARGUMENTS;
		r_error.argument = 3;
		return Variant();
	}
	if (p_argcount > 8) {
		r_error.error = Variant::CallError::CALL_TOO_MANY_ARGUMENTS;
		r_error.argument = 8;
		return Variant();
	}
	static const Variant::Type types[3] = { Variant::INT, Variant::STRING, Variant::STRING };
	for (int i = 0; i < 3; i++) {
		if (p_args[i]->get_type() != types[i]) {
			r_error.error = Variant::CallError::CALL_INVALID_ARGUMENT;
			r_error.argument = i;
			r_error.expected = types[i];
			return Variant();
		}
	}
	Variant v[5];
	for (int i = 0; i < p_argcount - 3; i++) {
		v[i] = *p_args[i + 3];
	}
	// Arguments that were not given are null here, so a script calling with 4 values passes one
	// argument to the method: v[0] is set and counting stops at v[1].
	call_group_flags(uint32_t(int64_t(*p_args[0])), *p_args[1], *p_args[2], v[0], v[1], v[2], v[3], v[4]);
	return Variant();
}

Variant SceneTree::_call_group(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	r_error.error = Variant::CallError::CALL_OK;
	if (p_argcount < 2) {
		r_error.error = Variant::CallError::CALL_TOO_FEW_ARGUMENTS;
		r_error.argument = 2;
		return Variant();
	}
	if (p_argcount > 7) {
		r_error.error = Variant::CallError::CALL_TOO_MANY_ARGUMENTS;
		r_error.argument = 7;
		return Variant();
	}
	for (int i = 0; i < 2; i++) {
		Variant::Type t = p_args[i]->get_type();
		if (t != Variant::STRING) {
			r_error.error = Variant::CallError::CALL_INVALID_ARGUMENT;
			r_error.argument = i;
			r_error.expected = Variant::STRING;
			return Variant();
		}
	}
	Variant v[5];
	for (int i = 0; i < p_argcount - 2; i++) {
		v[i] = *p_args[i + 2];
	}
	call_group_flags(0, *p_args[0], *p_args[1], v[0], v[1], v[2], v[3], v[4]);
	return Variant();
}

// --- node bookkeeping --------------------------------------------------------------

void SceneTree::node_added(Node *p_node) {
	emit_signal(SNAME("node_added"), p_node);
}

// Drops the tree's own pointers to a node that leaves, so current_scene and edited_scene_root
// cannot outlive it. This holds for a node that is merely removed too: adding it back does not
// make it the current scene again.
void SceneTree::node_removed(Node *p_node) {
	if (current_scene == p_node) {
		current_scene = nullptr;
	}
	if (edited_scene_root == p_node) {
		edited_scene_root = nullptr;
	}
	// Needed only while a group walk is running, as that walk's snapshot may still list this node.
	// A node that leaves and comes back during the walk stays skipped until the outermost walk
	// ends.
	if (call_lock > 0) {
		call_skip.insert(p_node);
	}
	emit_signal(SNAME("node_removed"), p_node);
}

// The version is raised before the signal goes out, so handlers already see the new number.
void SceneTree::tree_changed() {
	tree_version++;
	emit_signal(SNAME("tree_changed"));
}

// The root was freed by someone else (a script, say): the tree goes on without it.
void SceneTree::_root_freed(Node *p_root) {
	if (p_root == root) {
		root = nullptr;
	}
}

// --- deletion ----------------------------------------------------------------------

void SceneTree::queue_delete(Object *p_object) {
	ERR_FAIL_NULL(p_object);
	if (Object::cast_to<Reference>(p_object)) {
		ERR_PRINT("Can't queue a reference for deletion: it is freed when its last reference goes.");
		return;
	}
	MutexLock lock(delete_queue_mutex);
	p_object->set_queued_for_deletion(true);
	delete_queue.push_back(p_object->get_instance_id());
}

int SceneTree::get_delete_queue_size() {
	MutexLock lock(delete_queue_mutex);
	return delete_queue.size();
}

// Objects are destroyed with the lock released: a destructor may queue more.
void SceneTree::_flush_delete_queue() {
	while (true) {
		ObjectID id;
		{
			MutexLock lock(delete_queue_mutex);
			if (delete_queue.empty()) {
				return;
			}
			id = delete_queue.front()->get();
			delete_queue.pop_front();
		}
		// Looking the id up again makes stale entries harmless. If an object was queued twice, the
		// first entry destroys it and the second finds null; the same goes for one freed directly
		// after it was queued.
		Object *obj = ObjectDB::get_instance(id);
		// The tree belongs to whoever made it, not to its own queue.
		if (obj && obj != this) {
			memdelete(obj);
		}
	}
}

void SceneTree::flush_transform_notifications() {
	SelfList<Node> *n = xform_change_list.first();
	while (n) {
		Node *node = n->self();
		SelfList<Node> *nx = n->next();
		// The node is unlinked before it is notified, so its handler can put it on the list again
		// for a further change.
		xform_change_list.remove(n);
		n = nx;
		node->notification(NOTIFICATION_TRANSFORM_CHANGED);
	}
}

// --- idle callbacks ----------------------------------------------------------------

void SceneTree::add_idle_callback(IdleCallback p_callback) {
	ERR_FAIL_COND(idle_callback_count >= MAX_IDLE_CALLBACKS);
	idle_callbacks[idle_callback_count++] = p_callback;
}

void SceneTree::_call_idle_callbacks() {
	for (int i = 0; i < idle_callback_count; i++) {
		idle_callbacks[i]();
	}
}

// --- the frame ---------------------------------------------------------------------

void SceneTree::init() {
	initialized = true;
	input_handled = false;
	pause = false;
	if (root) {
		root->_set_tree(this);
	}
	MainLoop::init();
}

// One physics step. Transforms changed since the last step are delivered before any handler runs,
// then come the signal, the internal processing and the nodes' own processing. Returns true once
// quit() has been asked for.
bool SceneTree::iteration(float p_time) {
	root_lock++;
	current_frame++;
	flush_transform_notifications();

	MainLoop::iteration(p_time);
	// Stored before any handler runs, so handlers that ask for the step's length get this step's
	// value.
	physics_process_time = p_time;

	emit_signal(SNAME("physics_frame"));

	// Internal processing goes first throughout the tree, so each node's ordinary process handler
	// sees work that all nodes' internal handlers have finished.
	_notify_group_pause(SNAME("physics_process_internal"), Node::NOTIFICATION_INTERNAL_PHYSICS_PROCESS);
	_notify_group_pause(SNAME("physics_process"), Node::NOTIFICATION_PHYSICS_PROCESS);
	// The order matters: unique calls may push deferred calls, and both may move nodes. Transforms
	// are therefore flushed after them, and the viewports update their worlds last, from settled
	// positions.
	_flush_ugc();
	if (MessageQueue::get_singleton()) {
		MessageQueue::get_singleton()->flush();
	}
	flush_transform_notifications();
	call_group_flags(GROUP_CALL_REALTIME, SNAME("_viewports"), SNAME("update_worlds"));
	root_lock--;

	// Deletion waits until the handlers, deferred calls and viewport updates of this step are
	// done, so a node queued during the step stays usable until here.
	_flush_delete_queue();
	_call_idle_callbacks();
	return _quit;
}

// One idle step: network poll, signal, deferred calls, processing, window size check, a second
// round of queued work, deletion, then timers. Returns true once quit() has been asked for.
bool SceneTree::idle(float p_time) {
	root_lock++;
	MainLoop::idle(p_time);
	idle_process_time = p_time;

	if (multiplayer_poll) {
		// A handler may install another API: this one lives until its poll returns.
		Ref<MultiplayerAPI> polled = multiplayer;
		polled->poll();
	}

	emit_signal(SNAME("idle_frame"));
	// Runs the deferred calls made by network and signal handlers, so nodes already see their
	// effects when processing starts below.
	if (MessageQueue::get_singleton()) {
		MessageQueue::get_singleton()->flush();
	}
	flush_transform_notifications();

	_notify_group_pause(SNAME("idle_process_internal"), Node::NOTIFICATION_INTERNAL_PROCESS);
	_notify_group_pause(SNAME("idle_process"), Node::NOTIFICATION_PROCESS);

	OS *os = OS::get_singleton();
	if (os) {
		OS::VideoMode vm = os->get_video_mode();
		Size2 win_size(vm.width, vm.height);
		// The window size is compared each idle step. The root viewport is resized before the
		// signal, so handlers of screen_resized read the new size.
		if (win_size != last_screen_size) {
			last_screen_size = win_size;
			_update_root_rect();
			emit_signal(SNAME("screen_resized"));
		}
	}

	_flush_ugc();
	if (MessageQueue::get_singleton()) {
		MessageQueue::get_singleton()->flush();
	}
	flush_transform_notifications();
	call_group_flags(GROUP_CALL_REALTIME, SNAME("_viewports"), SNAME("update_worlds"));
	root_lock--;

	_flush_delete_queue();

	// Timers made by a timeout handler start counting next frame.
	List<Ref<SceneTreeTimer>>::Element *L = timers.back();
	List<Ref<SceneTreeTimer>>::Element *E = timers.front();
	while (E) {
		// Taken before the timeout is sent, because a timer that fires is erased from the list and
		// can no longer lead to its successor.
		List<Ref<SceneTreeTimer>>::Element *N = E->next();
		bool last = E == L;
		// A timer that does not run in pause keeps its remaining time. If it is the last one from
		// the start of this pass the loop must still stop here, or it would run on into newly
		// added timers.
		if (pause && !E->get()->is_pause_mode_process()) {
			if (last) {
				break;
			}
			E = N;
			continue;
		}
		float time_left = E->get()->get_time_left() - p_time;
		E->get()->set_time_left(time_left);
		// A timer fires when it falls below zero, not at zero. With a delay of 0.5 and steps of
		// 0.25 it goes 0.25, 0, -0.25 and fires on the third step.
		if (time_left < 0) {
			// The list may hold the only reference, so this one keeps the timer alive through its
			// own signal. It leaves the list first, which makes every timer fire once.
			Ref<SceneTreeTimer> fired = E->get();
			timers.erase(E);
			fired->emit_signal(SNAME("timeout"));
		}
		if (last) {
			break;
		}
		E = N;
	}

	_call_idle_callbacks();
	return _quit;
}

// Ends the tree: queued work runs while the nodes still exist, then the root leaves the tree and
// is destroyed.
void SceneTree::finish() {
	_flush_delete_queue();
	_flush_ugc();
	// Must be cleared before the tree can be freed: while it is set, the predelete case in
	// _notification() cancels the deletion.
	initialized = false;
	MainLoop::finish();
	if (root) {
		Viewport *r = root;
		// Cleared before the teardown starts, so exit handlers that reach the tree find no root to
		// add to. _change_scene() relies on this and frees a scene that arrives too late.
		root = nullptr;
		r->_set_tree(nullptr);
		r->_propagate_after_exit_tree();
		memdelete(r);
	}
	// Exit handlers run by the teardown may have queued nodes of their own.
	_flush_delete_queue();
}

void SceneTree::input_text(const String &p_text) {
	root_lock++;
	call_group_flags(GROUP_CALL_REALTIME, SNAME("_viewports"), SNAME("_vp_input_text"), p_text);
	root_lock--;
}

// --- quitting and OS notifications ------------------------------------------------

void SceneTree::quit(int p_exit_code) {
	if (p_exit_code >= 0 && OS::get_singleton()) {
		OS::get_singleton()->set_exit_code(p_exit_code);
	}
	_quit = true;
}

void SceneTree::_notification(int p_notification) {
	switch (p_notification) {
		case NOTIFICATION_WM_QUIT_REQUEST:
			// The nodes are told first, whether or not the tree then quits. With automatic accept
			// off, a handler can save or ask the user and call quit() itself.
			if (root) {
				root->propagate_notification(p_notification);
			}
			if (accept_quit) {
				_quit = true;
			}
			break;
		case NOTIFICATION_WM_GO_BACK_REQUEST:
			if (root) {
				root->propagate_notification(p_notification);
			}
			if (quit_on_go_back) {
				_quit = true;
			}
			break;
		case NOTIFICATION_TRANSLATION_CHANGED:
			if (root) {
				root->propagate_notification(Node::NOTIFICATION_TRANSLATION_CHANGED);
			}
			break;
		case NOTIFICATION_WM_UNFOCUS_REQUEST:
			// Sent at once and only to nodes in the input group, not to the whole tree like the
			// notifications below.
			notify_group_flags(GROUP_CALL_REALTIME | GROUP_CALL_MULTILEVEL, SNAME("input"), NOTIFICATION_WM_UNFOCUS_REQUEST);
			break;
		case NOTIFICATION_WM_FOCUS_IN:
		case NOTIFICATION_WM_FOCUS_OUT:
		case NOTIFICATION_WM_MOUSE_ENTER:
		case NOTIFICATION_WM_MOUSE_EXIT:
		case NOTIFICATION_OS_MEMORY_WARNING:
		case NOTIFICATION_WM_ABOUT:
		case NOTIFICATION_CRASH:
		case NOTIFICATION_OS_IME_UPDATE:
			if (root) {
				root->propagate_notification(p_notification);
			}
			break;
		case NOTIFICATION_PREDELETE:
			// The frame driver holds a running tree; freeing it from a script would
			// pull the main loop from under it.
			if (initialized) {
				ERR_PRINT("Can't free the running scene tree; call quit() instead.");
				cancel_delete();
			}
			break;
		default:
			break;
	}
}

// --- pause -------------------------------------------------------------------------

void SceneTree::set_pause(bool p_enabled) {
	if (p_enabled == pause) {
		return;
	}
	// Changed before anyone is notified, so a handler that asks is_paused() or can_process() gets
	// the new state.
	pause = p_enabled;
	if (PhysicsServer::get_singleton()) {
		PhysicsServer::get_singleton()->set_active(!p_enabled);
	}
	if (Physics2DServer::get_singleton()) {
		Physics2DServer::get_singleton()->set_active(!p_enabled);
	}
	if (root) {
		root->propagate_notification(p_enabled ? Node::NOTIFICATION_PAUSED : Node::NOTIFICATION_UNPAUSED);
	}
}

// --- timers ------------------------------------------------------------------------

Ref<SceneTreeTimer> SceneTree::create_timer(float p_delay_sec, bool p_process_pause) {
	Ref<SceneTreeTimer> stt;
	stt.instance();
	stt->set_pause_mode_process(p_process_pause);
	stt->set_time_left(p_delay_sec);
	timers.push_back(stt);
	return stt;
}

// --- scenes ------------------------------------------------------------------------

void SceneTree::set_current_scene(Node *p_scene) {
	// A current scene must sit directly under the root; null is accepted and leaves no current
	// scene. Nothing is added, removed or freed here.
	ERR_FAIL_COND(p_scene && p_scene->get_parent() != root);
	current_scene = p_scene;
}

void SceneTree::add_current_scene(Node *p_current) {
	// Set before the node is added, so its enter and ready handlers already find it as the current
	// scene.
	current_scene = p_current;
	if (root) {
		root->add_child(p_current);
	}
}

// Frees the current scene and puts p_to in its place; with null the tree is left without a scene.
// All checks come before the old scene is destroyed, so a refused change leaves it running.
void SceneTree::_change_scene(Node *p_to) {
	// Reached through the deferred call queue, so also from scripts: a node that
	// already has a parent cannot become the scene.
	ERR_FAIL_COND(p_to && p_to->get_parent());
	// Called from a handler while the root walks its children, the old scene would go
	// and the new one could not be added.
	ERR_FAIL_COND(root && root->is_blocked());
	if (current_scene) {
		// Deleting the scene may already clear current_scene through node_removed(). The
		// assignment after it covers a scene that was not inside the tree.
		memdelete(current_scene);
		current_scene = nullptr;
	}
	if (p_to) {
		if (!root) {
			// Asked for while the tree was torn down: no scene will run any more.
			memdelete(p_to);
			return;
		}
		current_scene = p_to;
		root->add_child(p_to);
	}
}

// Loading happens at once and blocks the caller; only the swap is deferred. If no PackedScene
// comes back, the running scene is left alone.
Error SceneTree::change_scene(const String &p_path) {
	Ref<PackedScene> new_scene = ResourceLoader::load(p_path);
	if (new_scene.is_null()) {
		return ERR_CANT_OPEN;
	}
	return change_scene_to(new_scene);
}

// The new scene is instanced right away, so a failure is reported to the caller while the old
// scene still runs. A null p_scene is allowed and queues the removal of the current scene with no
// successor.
Error SceneTree::change_scene_to(const Ref<PackedScene> &p_scene) {
	Node *new_scene = nullptr;
	if (p_scene.is_valid()) {
		new_scene = p_scene->instance();
		ERR_FAIL_COND_V(!new_scene, ERR_CANT_CREATE);
	}
	return _queue_scene_change(new_scene);
}

Error SceneTree::reload_current_scene() {
	ERR_FAIL_COND_V(!current_scene, ERR_UNCONFIGURED);
	String fname = current_scene->get_filename();
	return change_scene(fname);
}

// The swap goes through the message queue because the caller is often a script of the scene about
// to be freed. The result says only whether the call was queued, not whether the swap will
// succeed.
Error SceneTree::_queue_scene_change(Node *p_new_scene) {
	MessageQueue *queue = MessageQueue::get_singleton();
	ERR_FAIL_NULL_V(queue, ERR_UNCONFIGURED);
	const Variant arg = p_new_scene;
	const Variant *args[1] = { &arg };
	return queue->push_call(get_instance_id(), SNAME("_change_scene"), args, 1);
}

// --- screen stretch ----------------------------------------------------------------

static void _fit_screen(SceneTree::StretchAspect p_aspect, const Size2 &p_desired, const Size2 &p_video, Size2 &r_viewport, Size2 &r_screen) {
	float viewport_aspect = p_desired.aspect();
	float video_aspect = p_video.aspect();
	if (p_aspect == SceneTree::STRETCH_ASPECT_IGNORE || Math::abs(viewport_aspect - video_aspect) < CMP_EPSILON) {
		r_viewport = p_desired;
		r_screen = p_video;
	} else if (viewport_aspect < video_aspect) {
		// The screen is wider than the base size.
		if (p_aspect == SceneTree::STRETCH_ASPECT_KEEP_HEIGHT || p_aspect == SceneTree::STRETCH_ASPECT_EXPAND) {
			// Widens the view at a fixed height. A base of 1000x500 in a 1200x400 window, aspect 2
			// against 3, gives a viewport of 1500x500 over the full window.
			r_viewport = Size2(p_desired.y * video_aspect, p_desired.y);
			r_screen = p_video;
		} else {
			r_viewport = p_desired;
			// Keeps the base size and leaves room at the sides. For 1000x500 in 1200x400 the
			// picture is 400 * 2 = 800 wide and 400 high.
			r_screen = Size2(p_video.y * viewport_aspect, p_video.y);
		}
	} else {
		// The screen is taller than the base size.
		if (p_aspect == SceneTree::STRETCH_ASPECT_KEEP_WIDTH || p_aspect == SceneTree::STRETCH_ASPECT_EXPAND) {
			// The mirrored case, growing the height: 1000x500 in an 800x800 window gives a
			// viewport of 1000x1000.
			r_viewport = Size2(p_desired.x, p_desired.x / video_aspect);
			r_screen = p_video;
		} else {
			r_viewport = p_desired;
			// Keeps the base size and leaves room above and below: 1000x500 in 800x800 becomes a
			// picture of 800x400.
			r_screen = Size2(p_video.x, p_video.x / viewport_aspect);
		}
	}
	r_screen = r_screen.floor();
	r_viewport = r_viewport.floor();
}

// Applies the stretch settings to the root viewport. Runs when the window size or the settings
// change, and does nothing once the root is gone.
void SceneTree::_update_root_rect() {
	if (!root) {
		return;
	}
	Size2 video = last_screen_size;
	// A base size with a zero side has no aspect: the window size stands in for it.
	bool no_base = stretch_min.x <= 0 || stretch_min.y <= 0 || video.x <= 0 || video.y <= 0;
	// A shrink of zero or less counts as 1, which also keeps the divisions below from dividing by
	// zero.
	real_t shrink = stretch_shrink > 0 ? stretch_shrink : real_t(1);
	if (stretch_mode == STRETCH_MODE_DISABLED || no_base) {
		root->set_size((video / shrink).floor());
		root->set_attach_to_screen_rect(Rect2(Point2(), video));
		root->set_size_override_stretch(false);
		root->set_size_override(false, Size2());
		return;
	}

	Size2 viewport_size;
	Size2 screen_size;
	_fit_screen(stretch_aspect, stretch_min, video, viewport_size, screen_size);
	Size2 margin;
	// Centres the picture. Each fitting case keeps at least one full window side, so at most one
	// margin is needed: an 800x400 picture in a 1200x400 window gets 200 on the left.
	if (stretch_aspect != STRETCH_ASPECT_EXPAND && screen_size.x < video.x) {
		margin.x = Math::round((video.x - screen_size.x) / 2.0);
	} else if (stretch_aspect != STRETCH_ASPECT_EXPAND && screen_size.y < video.y) {
		margin.y = Math::round((video.y - screen_size.y) / 2.0);
	}

	if (stretch_mode == STRETCH_MODE_2D) {
		// Renders at window resolution and lets the size override scale the content. With the
		// 1000x500 base, an 800x400 picture and shrink 2, the target is 400x200 and the logical
		// size 500x250.
		root->set_size((screen_size / shrink).floor());
		root->set_attach_to_screen_rect(Rect2(margin, screen_size));
		root->set_size_override_stretch(true);
		root->set_size_override(true, (viewport_size / shrink).floor(), margin);
	} else {
		// Renders at the logical size and stretches the finished image to the screen rectangle, so
		// the pixel count follows the base size, not the window.
		root->set_size((viewport_size / shrink).floor());
		root->set_attach_to_screen_rect(Rect2(margin, screen_size));
		root->set_size_override_stretch(false);
		root->set_size_override(false, Size2());
	}
}

void SceneTree::set_screen_stretch(StretchMode p_mode, StretchAspect p_aspect, const Size2 &p_minsize, real_t p_shrink) {
	stretch_mode = p_mode;
	stretch_aspect = p_aspect;
	stretch_min = p_minsize;
	stretch_shrink = p_shrink;
	_update_root_rect();
}

// --- registration ------------------------------------------------------------------

// --- multiplayer ---------------------------------------------------------------------

// The API's signal and the tree's relay of it.
static const char *const multiplayer_relays[][2] = {
	{ "network_peer_connected", "_network_peer_connected" },
	{ "network_peer_disconnected", "_network_peer_disconnected" },
	{ "connected_to_server", "_connected_to_server" },
	{ "connection_failed", "_connection_failed" },
	{ "server_disconnected", "_server_disconnected" },
};

// Replaces the tree's multiplayer API. Null is refused and the constructor installs a first one,
// which is why the forwarding methods below use it without a check.
void SceneTree::set_multiplayer(Ref<MultiplayerAPI> p_multiplayer) {
	ERR_FAIL_COND(!p_multiplayer.is_valid());
	if (multiplayer.is_valid()) {
		// The old API may live on in other hands, so its signals are cut off; otherwise the tree
		// would go on relaying its events beside the new one's.
		for (const auto &r : multiplayer_relays) {
			multiplayer->disconnect(r[0], this, r[1]);
		}
	}
	multiplayer = p_multiplayer;
	// The API gets the present root, so the constructor must create the root before it calls this.
	multiplayer->set_root_node(root);
	for (const auto &r : multiplayer_relays) {
		multiplayer->connect(r[0], this, r[1]);
	}
}

Ref<MultiplayerAPI> SceneTree::get_multiplayer() const {
	return multiplayer;
}

void SceneTree::set_network_peer(const Ref<NetworkedMultiplayerPeer> &p_network_peer) {
	multiplayer->set_network_peer(p_network_peer);
}

Ref<NetworkedMultiplayerPeer> SceneTree::get_network_peer() const {
	return multiplayer->get_network_peer();
}

bool SceneTree::is_network_server() const {
	return multiplayer->is_network_server();
}

bool SceneTree::has_network_peer() const {
	return multiplayer->has_network_peer();
}

int SceneTree::get_network_unique_id() const {
	return multiplayer->get_network_unique_id();
}

// Copies the peer ids into a plain Vector for C++ callers; scripts are bound to the PoolVector
// form that follows.
Vector<int> SceneTree::get_network_connected_peers() const {
	PoolVector<int> peers = multiplayer->get_network_connected_peers();
	Vector<int> ret;
	for (int i = 0; i < peers.size(); i++) {
		ret.push_back(peers[i]);
	}
	return ret;
}

PoolVector<int> SceneTree::_get_network_connected_peers() const {
	return multiplayer->get_network_connected_peers();
}

int SceneTree::get_rpc_sender_id() const {
	return multiplayer->get_rpc_sender_id();
}

void SceneTree::set_refuse_new_network_connections(bool p_refuse) {
	multiplayer->set_refuse_new_network_connections(p_refuse);
}

bool SceneTree::is_refusing_new_network_connections() const {
	return multiplayer->is_refusing_new_network_connections();
}

// This and the four methods after it pass the API's signals on as the tree's own. Listeners
// connected to the tree therefore keep working when set_multiplayer() swaps the API.
void SceneTree::_network_peer_connected(int p_id) {
	emit_signal(SNAME("network_peer_connected"), p_id);
}

void SceneTree::_network_peer_disconnected(int p_id) {
	emit_signal(SNAME("network_peer_disconnected"), p_id);
}

void SceneTree::_connected_to_server() {
	emit_signal(SNAME("connected_to_server"));
}

void SceneTree::_connection_failed() {
	emit_signal(SNAME("connection_failed"));
}

void SceneTree::_server_disconnected() {
	emit_signal(SNAME("server_disconnected"));
}

void SceneTree::_bind_methods() {
	ClassDB::bind_method(D_METHOD("get_root"), &SceneTree::get_root);
	ClassDB::bind_method(D_METHOD("has_group", "name"), &SceneTree::has_group);
	ClassDB::bind_method(D_METHOD("set_auto_accept_quit", "enabled"), &SceneTree::set_auto_accept_quit);
	ClassDB::bind_method(D_METHOD("set_quit_on_go_back", "enabled"), &SceneTree::set_quit_on_go_back);
	ClassDB::bind_method(D_METHOD("set_debug_collisions_hint", "enable"), &SceneTree::set_debug_collisions_hint);
	ClassDB::bind_method(D_METHOD("is_debugging_collisions_hint"), &SceneTree::is_debugging_collisions_hint);
	ClassDB::bind_method(D_METHOD("set_debug_navigation_hint", "enable"), &SceneTree::set_debug_navigation_hint);
	ClassDB::bind_method(D_METHOD("is_debugging_navigation_hint"), &SceneTree::is_debugging_navigation_hint);
	ClassDB::bind_method(D_METHOD("set_edited_scene_root", "scene"), &SceneTree::set_edited_scene_root);
	ClassDB::bind_method(D_METHOD("get_edited_scene_root"), &SceneTree::get_edited_scene_root);
	ClassDB::bind_method(D_METHOD("set_pause", "enable"), &SceneTree::set_pause);
	ClassDB::bind_method(D_METHOD("is_paused"), &SceneTree::is_paused);
	ClassDB::bind_method(D_METHOD("set_input_as_handled"), &SceneTree::set_input_as_handled);
	ClassDB::bind_method(D_METHOD("is_input_handled"), &SceneTree::is_input_handled);
	// By default a timer made from a script also runs while the tree is paused.
	ClassDB::bind_method(D_METHOD("create_timer", "time_sec", "pause_mode_process"), &SceneTree::create_timer, DEFVAL(true));
	ClassDB::bind_method(D_METHOD("get_node_count"), &SceneTree::get_node_count);
	ClassDB::bind_method(D_METHOD("get_frame"), &SceneTree::get_frame);
	ClassDB::bind_method(D_METHOD("quit", "exit_code"), &SceneTree::quit, DEFVAL(-1));
	ClassDB::bind_method(D_METHOD("set_screen_stretch", "mode", "aspect", "minsize", "shrink"), &SceneTree::set_screen_stretch, DEFVAL(1));
	ClassDB::bind_method(D_METHOD("queue_delete", "obj"), &SceneTree::queue_delete);

	{
		MethodInfo mi("call_group_flags", PropertyInfo(Variant::INT, "flags"), PropertyInfo(Variant::STRING, "group"), PropertyInfo(Variant::STRING, "method"));
		ClassDB::bind_vararg_method(METHOD_FLAGS_DEFAULT, "call_group_flags", &SceneTree::_call_group_flags, mi);
	}
	{
		MethodInfo mi("call_group", PropertyInfo(Variant::STRING, "group"), PropertyInfo(Variant::STRING, "method"));
		ClassDB::bind_vararg_method(METHOD_FLAGS_DEFAULT, "call_group", &SceneTree::_call_group, mi);
	}
	ClassDB::bind_method(D_METHOD("notify_group_flags", "call_flags", "group", "notification"), &SceneTree::notify_group_flags);
	ClassDB::bind_method(D_METHOD("set_group_flags", "call_flags", "group", "property", "value"), &SceneTree::set_group_flags);
	ClassDB::bind_method(D_METHOD("notify_group", "group", "notification"), &SceneTree::notify_group);
	ClassDB::bind_method(D_METHOD("set_group", "group", "property", "value"), &SceneTree::set_group);
	ClassDB::bind_method(D_METHOD("get_nodes_in_group", "group"), &SceneTree::_get_nodes_in_group);

	ClassDB::bind_method(D_METHOD("set_current_scene", "child_node"), &SceneTree::set_current_scene);
	ClassDB::bind_method(D_METHOD("get_current_scene"), &SceneTree::get_current_scene);
	ClassDB::bind_method(D_METHOD("change_scene", "path"), &SceneTree::change_scene);
	ClassDB::bind_method(D_METHOD("change_scene_to", "packed_scene"), &SceneTree::change_scene_to);
	ClassDB::bind_method(D_METHOD("reload_current_scene"), &SceneTree::reload_current_scene);
	// Bound because _queue_scene_change() reaches it by name through the message queue; without
	// the binding no scene change would happen.
	ClassDB::bind_method(D_METHOD("_change_scene", "node"), &SceneTree::_change_scene);

	ClassDB::bind_method(D_METHOD("set_multiplayer_poll_enabled", "enabled"), &SceneTree::set_multiplayer_poll_enabled);
	ClassDB::bind_method(D_METHOD("is_multiplayer_poll_enabled"), &SceneTree::is_multiplayer_poll_enabled);
	ClassDB::bind_method(D_METHOD("set_multiplayer", "multiplayer"), &SceneTree::set_multiplayer);
	ClassDB::bind_method(D_METHOD("get_multiplayer"), &SceneTree::get_multiplayer);
	ClassDB::bind_method(D_METHOD("set_network_peer", "peer"), &SceneTree::set_network_peer);
	ClassDB::bind_method(D_METHOD("get_network_peer"), &SceneTree::get_network_peer);
	ClassDB::bind_method(D_METHOD("is_network_server"), &SceneTree::is_network_server);
	ClassDB::bind_method(D_METHOD("has_network_peer"), &SceneTree::has_network_peer);
	ClassDB::bind_method(D_METHOD("get_network_connected_peers"), &SceneTree::_get_network_connected_peers);
	ClassDB::bind_method(D_METHOD("get_network_unique_id"), &SceneTree::get_network_unique_id);
	ClassDB::bind_method(D_METHOD("get_rpc_sender_id"), &SceneTree::get_rpc_sender_id);
	ClassDB::bind_method(D_METHOD("set_refuse_new_network_connections", "refuse"), &SceneTree::set_refuse_new_network_connections);
	ClassDB::bind_method(D_METHOD("is_refusing_new_network_connections"), &SceneTree::is_refusing_new_network_connections);
	// These five relays must stay bound under the names in multiplayer_relays, since
	// set_multiplayer() connects the signals to them by name.
	ClassDB::bind_method(D_METHOD("_network_peer_connected", "id"), &SceneTree::_network_peer_connected);
	ClassDB::bind_method(D_METHOD("_network_peer_disconnected", "id"), &SceneTree::_network_peer_disconnected);
	ClassDB::bind_method(D_METHOD("_connected_to_server"), &SceneTree::_connected_to_server);
	ClassDB::bind_method(D_METHOD("_connection_failed"), &SceneTree::_connection_failed);
	ClassDB::bind_method(D_METHOD("_server_disconnected"), &SceneTree::_server_disconnected);
	ClassDB::bind_method(D_METHOD("set_use_font_oversampling", "enable"), &SceneTree::set_use_font_oversampling);
	ClassDB::bind_method(D_METHOD("is_using_font_oversampling"), &SceneTree::is_using_font_oversampling);

	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "debug_collisions_hint"), "set_debug_collisions_hint", "is_debugging_collisions_hint");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "debug_navigation_hint"), "set_debug_navigation_hint", "is_debugging_navigation_hint");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "paused"), "set_pause", "is_paused");
	ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "edited_scene_root", PROPERTY_HINT_RESOURCE_TYPE, "Node", 0), "set_edited_scene_root", "get_edited_scene_root");
	ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "current_scene", PROPERTY_HINT_RESOURCE_TYPE, "Node", 0), "set_current_scene", "get_current_scene");
	// The empty setter name makes the root read-only for scripts.
	ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "root", PROPERTY_HINT_RESOURCE_TYPE, "Node", 0), "", "get_root");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "multiplayer_poll"), "set_multiplayer_poll_enabled", "is_multiplayer_poll_enabled");
	ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "multiplayer", PROPERTY_HINT_RESOURCE_TYPE, "MultiplayerAPI", 0), "set_multiplayer", "get_multiplayer");
	ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "network_peer", PROPERTY_HINT_RESOURCE_TYPE, "NetworkedMultiplayerPeer", 0), "set_network_peer",
			"get_network_peer");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "refuse_new_network_connections"), "set_refuse_new_network_connections",
			"is_refusing_new_network_connections");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "use_font_oversampling"), "set_use_font_oversampling", "is_using_font_oversampling");

	ADD_SIGNAL(MethodInfo("tree_changed"));
	ADD_SIGNAL(MethodInfo("node_added", PropertyInfo(Variant::OBJECT, "node", PROPERTY_HINT_RESOURCE_TYPE, "Node")));
	ADD_SIGNAL(MethodInfo("node_removed", PropertyInfo(Variant::OBJECT, "node", PROPERTY_HINT_RESOURCE_TYPE, "Node")));
	ADD_SIGNAL(MethodInfo("screen_resized"));
	ADD_SIGNAL(MethodInfo("node_configuration_warning_changed", PropertyInfo(Variant::OBJECT, "node", PROPERTY_HINT_RESOURCE_TYPE, "Node")));
	ADD_SIGNAL(MethodInfo("idle_frame"));
	ADD_SIGNAL(MethodInfo("physics_frame"));
	ADD_SIGNAL(MethodInfo("files_dropped", PropertyInfo(Variant::POOL_STRING_ARRAY, "files"), PropertyInfo(Variant::INT, "screen")));
	ADD_SIGNAL(MethodInfo("network_peer_connected", PropertyInfo(Variant::INT, "id")));
	ADD_SIGNAL(MethodInfo("network_peer_disconnected", PropertyInfo(Variant::INT, "id")));
	ADD_SIGNAL(MethodInfo("connected_to_server"));
	ADD_SIGNAL(MethodInfo("connection_failed"));
	ADD_SIGNAL(MethodInfo("server_disconnected"));

	BIND_ENUM_CONSTANT(GROUP_CALL_DEFAULT);
	BIND_ENUM_CONSTANT(GROUP_CALL_REVERSE);
	BIND_ENUM_CONSTANT(GROUP_CALL_REALTIME);
	BIND_ENUM_CONSTANT(GROUP_CALL_UNIQUE);

	BIND_ENUM_CONSTANT(STRETCH_MODE_DISABLED);
	BIND_ENUM_CONSTANT(STRETCH_MODE_2D);
	BIND_ENUM_CONSTANT(STRETCH_MODE_VIEWPORT);
	BIND_ENUM_CONSTANT(STRETCH_ASPECT_IGNORE);
	BIND_ENUM_CONSTANT(STRETCH_ASPECT_KEEP);
	BIND_ENUM_CONSTANT(STRETCH_ASPECT_KEEP_WIDTH);
	BIND_ENUM_CONSTANT(STRETCH_ASPECT_KEEP_HEIGHT);
	BIND_ENUM_CONSTANT(STRETCH_ASPECT_EXPAND);
}

// Defined here, where the tree first needs them, so a project's values persist.
static void _define_tree_settings(Viewport *p_root) {
	if (!ProjectSettings::get_singleton()) {
		return;
	}
	GLOBAL_DEF("debug/shapes/collision/shape_color", Color(0.0, 0.6, 0.7, 0.5));
	GLOBAL_DEF("debug/shapes/collision/contact_color", Color(1.0, 0.2, 0.1, 0.8));
	GLOBAL_DEF("debug/shapes/navigation/geometry_color", Color(0.1, 1.0, 0.7, 0.4));
	GLOBAL_DEF("debug/shapes/navigation/disabled_geometry_color", Color(1.0, 0.7, 0.1, 0.4));
	GLOBAL_DEF("debug/shapes/collision/max_contacts_displayed", 10000);
	ProjectSettings::get_singleton()->set_custom_property_info("debug/shapes/collision/max_contacts_displayed",
			PropertyInfo(Variant::INT, "debug/shapes/collision/max_contacts_displayed", PROPERTY_HINT_RANGE, "0,20000,1"));
	GLOBAL_DEF("rendering/quality/reflections/atlas_size", 2048);
	ProjectSettings::get_singleton()->set_custom_property_info("rendering/quality/reflections/atlas_size",
			PropertyInfo(Variant::INT, "rendering/quality/reflections/atlas_size", PROPERTY_HINT_RANGE, "0,8192,or_greater"));
	GLOBAL_DEF("rendering/quality/reflections/atlas_subdiv", 8);
	ProjectSettings::get_singleton()->set_custom_property_info("rendering/quality/reflections/atlas_subdiv",
			PropertyInfo(Variant::INT, "rendering/quality/reflections/atlas_subdiv", PROPERTY_HINT_RANGE, "0,32,or_greater"));

	int msaa = GLOBAL_DEF("rendering/quality/filters/msaa", 0);
	ProjectSettings::get_singleton()->set_custom_property_info("rendering/quality/filters/msaa",
			PropertyInfo(Variant::INT, "rendering/quality/filters/msaa", PROPERTY_HINT_ENUM, "Disabled,2x,4x,8x,16x"));
	// The stored number is an index into the five names of the hint, so it is held to 0 to 4
	// before the cast; a stored 9 becomes 4.
	p_root->set_msaa(Viewport::MSAA(CLAMP(msaa, 0, 4)));

	GLOBAL_DEF("rendering/quality/depth/hdr", true);
	GLOBAL_DEF("rendering/quality/depth/hdr.mobile", false);
	// Read back after both keys are defined, not taken from the first definition.
	p_root->set_hdr(GLOBAL_GET("rendering/quality/depth/hdr"));

	String env_path = String(GLOBAL_DEF("rendering/environment/default_environment", "")).strip_edges();
	ProjectSettings::get_singleton()->set_custom_property_info("rendering/environment/default_environment",
			PropertyInfo(Variant::STRING, "rendering/environment/default_environment", PROPERTY_HINT_FILE, "*.tres,*.res"));
	// An environment that cannot be loaded is reported, and startup goes on without a fallback.
	if (env_path != "") {
		RES env = ResourceLoader::load(env_path);
		if (env.is_valid()) {
			p_root->get_world()->set_fallback_environment(env);
		} else {
			ERR_PRINT("Default Environment as specified in Project Settings (Rendering -> Environment -> Default Environment) could not be loaded.");
		}
	}

	p_root->set_physics_object_picking(GLOBAL_DEF("physics/common/enable_object_picking", true));
}

SceneTree::SceneTree() {
	// The first tree made becomes the singleton; later ones leave it alone, and the destructor
	// clears it only for the tree that holds it.
	if (!singleton) {
		singleton = this;
	}
	root = memnew(Viewport);
	root->set_name("root");
	root->set_handle_input_locally(false);
	// The world must exist before the settings are applied, because _define_tree_settings() uses
	// it without a check.
	if (root->get_world().is_null()) {
		root->set_world(Ref<World>(memnew(World)));
	}
	_define_tree_settings(root);
	set_multiplayer(Ref<MultiplayerAPI>(memnew(MultiplayerAPI)));
}

SceneTree::~SceneTree() {
	// Covers a tree that was destroyed without finish(), for example one that never ran. The steps
	// match those in finish(): clear the pointer, leave the tree, run the after-exit pass, then
	// destroy.
	if (root) {
		Viewport *r = root;
		root = nullptr;
		r->_set_tree(nullptr);
		r->_propagate_after_exit_tree();
		memdelete(r);
	}
	// Deferred calls flushed after finish() may still have queued objects.
	_flush_delete_queue();
	// Records normally go with their last member, so this frees only those still left once the
	// root is gone. The map holds raw pointers and clearing it alone would leak them.
	for (auto E : group_map) {
		memdelete(E.value());
	}
	group_map.clear();
	if (singleton == this) {
		singleton = nullptr;
	}
}
