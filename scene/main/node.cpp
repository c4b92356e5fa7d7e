// Node: naming, children, the enter/ready/exit propagation, paths, groups,
// pausing, ownership, duplication and replacement. Every walk over the children
// blocks the list and skips holes (see node.h); every function that calls out to
// user code and then touches the node again holds a StackGuard on it.
#include "scene/main/node.h"

#include "core/class_db.h"
#include "core/io/multiplayer_api.h"
#include "core/io/resource_loader.h"
#include "core/message_queue.h"
#include "core/print_string.h"
#include "core/project_settings.h"
#include "core/script_language.h"
#include "scene/main/scene_tree.h"
#include "scene/main/viewport.h"
#include "scene/resources/instance_placeholder.h"
#include "scene/resources/packed_scene.h"

#include <atomic>

// The texts of the reports that return a null node.
#define ERR_FAIL_COND_NULL(m_cond)                                                                           \
	do {                                                                                                     \
		if (unlikely(m_cond)) {                                                                              \
			_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition ' " _STR(m_cond) " ' is true. returned: __null"); \
			return nullptr;                                                                                  \
		}                                                                                                    \
	} while (0)

// One flag shared by all nodes. While it is false, a name clash in _validate_child_name gets the
// quick "@name@number" form; while true, it gets a readable serial name instead.
bool Node::human_readable_collision_renaming = false;

// Suffix of the fast unique names; the first name made ends in @2.
static std::atomic<uint32_t> node_name_counter{ 1 };

// A new node counts as being in its constructor until NOTIFICATION_POSTINITIALIZE clears
// in_constructor, and children added in that time are marked parent_owned. ready_first starts true
// so the first pass of _propagate_ready sends NOTIFICATION_READY.
Node::Data::Data() :
		inside_tree(false),
		physics_process(false),
		idle_process(false),
		physics_process_internal(false),
		idle_process_internal(false),
		input(false),
		unhandled_input(false),
		unhandled_key_input(false),
		ready_notified(false),
		ready_first(true),
		parent_owned(false),
		in_constructor(true),
		delete_postponed(false),
		exiting(false) {
}

// Finishes a free that NOTIFICATION_PREDELETE put off because the node's own code was still on the
// stack. The flag is cleared first, and memdelete then goes through the whole deletion again, this
// time with no code of the node running.
void Node::_destroy_postponed() {
	data.delete_postponed = false;
	memdelete(this);
}

// Rarely used state lives in a separate block made on first use, so a plain node does not carry
// it. Readers test data.extra and fall back to a default; calling this from a getter would
// allocate the block just to read it. The node owns the block and its destructor frees it.
Node::Extra &Node::_extra() {
	if (!data.extra) {
		data.extra = memnew(Extra);
	}
	return *data.extra;
}

// --- blocking and holes ------------------------------------------------------------

void Node::_unblock() {
	data.blocked--;
	// Walks nest, for example when a handler starts a second walk over the same list, so only the
	// outermost one to end may squeeze out the holes. Doing it earlier would shift slots under a
	// walk that still counts by index.
	if (data.blocked == 0 && data.holes > 0) {
		_compact_children();
	}
}

// Closes the holes in one pass with a read index and a write index, keeping the order. With [A,
// hole, B, C], A stays at 0, B moves to 1 and C to 2, first_moved becomes 1 and the list shrinks
// to three. The children from first_moved on are then told that their position changed.
void Node::_compact_children() {
	StackGuard guard(this);
	Node **children = data.children.ptrw();
	int count = data.children.size();
	int first_moved = -1;
	int w = 0;
	for (int r = 0; r < count; r++) {
		Node *c = children[r];
		if (!c) {
			continue;
		}
		if (w != r) {
			children[w] = c;
			c->data.pos = w;
			if (first_moved < 0) {
				first_moved = w;
			}
		}
		w++;
	}
	data.children.resize(w);
	// Cleared before the notifications below, whose own block and unblock would otherwise come
	// straight back here. A child freed by one of those handlers leaves a new hole, which the
	// _unblock at the end squeezes out in turn.
	data.holes = 0;
	if (first_moved < 0) {
		return;
	}
	_block();
	// The size is read again on every turn and empty slots are skipped, because a handler may free
	// a sibling while this loop runs.
	for (int i = first_moved; i < data.children.size(); i++) {
		Node *c = data.children[i];
		if (c) {
			c->notification(NOTIFICATION_MOVED_IN_PARENT);
		}
	}
	_unblock();
}

// Removal of a child freed while this node's children are being walked: the slot
// becomes a hole so the walk's indices stay valid; _unblock squeezes it out.
void Node::_remove_hole(Node *p_child) {
	int idx = p_child->data.pos;
	// data.pos is a hint that is checked against the list before it is trusted; a linear search
	// takes over when it does not match.
	if (idx < 0 || idx >= data.children.size() || data.children[idx] != p_child) {
		idx = data.children.find(p_child);
	}
	ERR_FAIL_COND(idx == -1);
	StackGuard guard(this);
	// The child leaves the tree while it is still linked to its parent, so its exit handlers can
	// reach the parent. The slot is emptied only after the handlers ran, and idx is still right
	// then because a blocked list does not shift.
	p_child->_set_tree(nullptr);
	remove_child_notify(p_child);
	p_child->notification(NOTIFICATION_UNPARENTED);
	data.children.write(idx) = nullptr;
	data.holes++;
	p_child->data.parent = nullptr;
	p_child->data.pos = -1;
	// With the parent link gone, an owner further up is no longer an ancestor, so the child and
	// its descendants drop such owners here.
	p_child->_propagate_validate_owner();
	if (data.inside_tree) {
		p_child->_propagate_after_exit_tree();
	}
}

// --- names -------------------------------------------------------------------------

static const char32_t invalid_node_name_characters[] = { '.', ':', '@', '/', '"' };

// Drops the characters that have a meaning in node paths or generated names, rather than replacing
// them: "a/b:c" becomes "abc". A name made up solely of such characters becomes empty, which
// set_name refuses.
String Node::validate_node_name(const String &p_name) {
	String name;
	for (int i = 0; i < p_name.length(); i++) {
		CharType c = p_name[i];
		bool invalid = false;
		for (char32_t bad : invalid_node_name_characters) {
			if (c == CharType(bad)) {
				invalid = true;
				break;
			}
		}
		if (!invalid) {
			name += String::chr(c);
		}
	}
	return name;
}

void Node::set_name(const String &p_name) {
	String name = validate_node_name(p_name);
	ERR_FAIL_COND(name == "");
	// The handlers run below may free this node, and the lines after them still read its members.
	StackGuard guard(this);
	data.name = name;
	if (data.parent) {
		// The name is stored first and then checked against the siblings, so the name the node
		// ends up with can differ from the one asked for.
		data.parent->_validate_child_name(this);
	}
	// Sent to the whole subtree because cached paths of descendants contain this node's name; the
	// notification makes each of them drop its cache.
	propagate_notification(NOTIFICATION_PATH_CHANGED);
	if (is_inside_tree()) {
		emit_signal(SNAME("renamed"));
		// A handler of "renamed" may have taken the node out of the tree, so the test is repeated
		// before get_tree() is used.
		if (is_inside_tree()) {
			get_tree()->tree_changed();
		}
	}
}

// Stores the name as it is: no characters are removed, siblings are not compared and no
// notification is sent. The caller answers for a valid and unique name.
void Node::_set_name_nocheck(const StringName &p_name) {
	data.name = p_name;
}

void Node::set_human_readable_collision_renaming(bool p_enabled) {
	human_readable_collision_renaming = p_enabled;
}

// Restarts the numbering, so the next generated name ends in @2 again.
void Node::init_node_hrcr() {
	node_name_counter.store(1);
}

// A linear search in child order, past holes. If two children shared a name, the first would win.
Node *Node::_get_child_by_name(const StringName &p_name) const {
	for (int i = 0; i < data.children.size(); i++) {
		Node *c = data.children[i];
		if (c && c->data.name == p_name) {
			return c;
		}
	}
	return nullptr;
}

// Leaves p_child itself out of the comparison, since it may already be in the list, as when a
// child is renamed in place.
static bool _other_child_named(const Vector<Node *> &p_children, const Node *p_child, const StringName &p_name) {
	for (int i = 0; i < p_children.size(); i++) {
		const Node *c = p_children[i];
		if (c && c != p_child && c->get_name() == p_name) {
			return true;
		}
	}
	return false;
}

// A missing setting, or no ProjectSettings at all, reads as 0, which is also the default
// registered in _bind_methods.
static int _setting_int(const char *p_name) {
	ProjectSettings *ps = ProjectSettings::get_singleton();
	if (!ps || !ps->has_setting(p_name)) {
		return 0;
	}
	return int(ps->get_setting(p_name));
}

// "9" -> "10", "099" -> "100": the digit string plus one.
static String _increase_numeric_string(const String &p_digits) {
	// Works on text from the last digit, so the length of the number has no limit and leading
	// zeros survive. For "199" both nines turn to '0' and the 1 becomes 2, giving "200"; the line
	// after the loop is reached only when every digit was a 9.
	String s = p_digits;
	int i = s.length() - 1;
	while (i >= 0) {
		CharType c = s[i];
		if (c != '9') {
			s.write(i) = c + 1;
			return s;
		}
		s.write(i) = '0';
		i--;
	}
	return "1" + s;
}

// Finds a readable free name, starting from the child's own name or, if it has none, from its
// class name in the configured casing. With no separator, "Enemy" becomes "Enemy2" when taken, and
// if that is taken too, "Enemy3". The child itself is not changed; _validate_child_name stores the
// result.
String Node::_generate_serial_child_name(const Node *p_child) const {
	String name = p_child->data.name;
	if (name == "") {
		name = p_child->get_class();
		switch (_setting_int("node/name_casing")) {
			case 1:
				name = String::chr(name[0]).to_lower() + name.substr(1, name.length() - 1);
				break;
			case 2:
				name = name.camelcase_to_underscore(true);
				break;
			default:
				break;
		}
	}

	if (!_other_child_named(data.children, p_child, name)) {
		return name;
	}

	// Finds where the trailing digits begin: for "Enemy12" digits_start ends at 5. A name without
	// trailing digits leaves it at the full length.
	int digits_start = name.length();
	while (digits_start > 0 && name[digits_start - 1] >= '0' && name[digits_start - 1] <= '9') {
		digits_start--;
	}
	String separator;
	// The numbers follow the order of the enum hint in _bind_methods: 0 none, 1 space, 2
	// underscore, 3 dash. Values outside that range fall back to a space.
	switch (_setting_int("node/name_num_separator")) {
		case 0:
			break;
		case 2:
			separator = "_";
			break;
		case 3:
			separator = "-";
			break;
		default:
			separator = " ";
			break;
	}

	String base = name;
	String number;
	bool has_digits = digits_start < name.length();
	// The digits count as a serial number only if the configured separator stands right before
	// them. With an underscore, "Enemy_2" splits into "Enemy_" and "2" and goes on to "Enemy_3",
	// while "Enemy2" stays whole and becomes "Enemy2_2".
	if (has_digits && digits_start >= separator.length() && name.substr(digits_start - separator.length(), separator.length()) == separator) {
		base = name.substr(0, digits_start);
		number = name.substr(digits_start, name.length() - digits_start);
	}

	while (true) {
		String attempt = base + number;
		if (!_other_child_named(data.children, p_child, attempt)) {
			return attempt;
		}
		// The first attempt is the unchanged name, already known to be taken. A name without a
		// serial number then starts at 2, and the separator joins the base once, so later attempts
		// only count up.
		if (number == "") {
			number = "2";
			base += separator;
		} else {
			number = _increase_numeric_string(number);
		}
	}
}

// Makes the child's name unique among this node's children, leaving a name that is already free as
// it is. It writes data.name directly, so no notification goes out; set_name sends its own after
// the call.
void Node::_validate_child_name(Node *p_child, bool p_force_human_readable) {
	if (p_force_human_readable || human_readable_collision_renaming) {
		String name = _generate_serial_child_name(p_child);
		if (name != String(p_child->data.name)) {
			p_child->data.name = name;
		}
		return;
	}

	String name = p_child->data.name;
	// A leading '@' marks a generated name. It is never taken as unique here, since it came from
	// another parent or an earlier clash, and gets a new number.
	bool unique = name != "" && name[0] != '@' && !_other_child_named(data.children, p_child, p_child->data.name);
	if (!unique) {
		// The counter is atomic, so two threads naming nodes at once get different numbers. The
		// first clash on "Foo" fetches 1 and yields "@Foo@2".
		uint32_t num = node_name_counter.fetch_add(1) + 1;
		p_child->data.name = "@" + name + "@" + itos(num);
	}
}

// --- children ----------------------------------------------------------------------

void Node::add_child(Node *p_child, bool p_legible_unique_name) {
	ERR_FAIL_NULL(p_child);
	ERR_FAIL_COND(p_child == this);
	// A child must be removed from its present parent first; it is not moved over silently.
	ERR_FAIL_COND(p_child->data.parent);
	// Neither an ancestor (a cycle) nor the root of a live tree may become a child.
	ERR_FAIL_COND(p_child->is_a_parent_of(this));
	ERR_FAIL_COND(p_child->data.tree);
	// Appending during a walk would change the list the walk is indexing, so it is refused while
	// blocked.
	ERR_FAIL_COND(data.blocked > 0);

	_validate_child_name(p_child, p_legible_unique_name);
	_add_child_nocheck(p_child, p_child->data.name);
}

// Links the child in without checks: name, position, list and parent link are all set before the
// first handler runs, so that handler sees a consistent tree. The child then enters this node's
// tree, if there is one. Both nodes are guarded because these steps call user code that may free
// either.
void Node::_add_child_nocheck(Node *p_child, const StringName &p_name) {
	StackGuard guard(this);
	StackGuard child_guard(p_child);

	p_child->data.name = p_name;
	p_child->data.pos = data.children.size();
	data.children.push_back(p_child);
	p_child->data.parent = this;
	p_child->notification(NOTIFICATION_PARENTED);

	if (p_child->data.parent != this) {
		return; // freed or moved away by its own handler
	}
	if (data.tree) {
		p_child->_set_tree(data.tree);
	}
	// Entering the tree ran the child's handlers, so its parent is tested again before its data is
	// touched further.
	if (p_child->data.parent != this) {
		return;
	}
	// True if the child was added before this node's POSTINITIALIZE, that is, by its constructor.
	// _duplicate skips such children, because the constructor of the copy makes its own.
	p_child->data.parent_owned = data.in_constructor;
	add_child_notify(p_child);
}

void Node::add_child_below_node(Node *p_node, Node *p_child, bool p_legible_unique_name) {
	ERR_FAIL_NULL(p_node);
	ERR_FAIL_NULL(p_child);

	// The child is first appended like any other and then moved. If p_node is not below this node,
	// only a warning follows and the child stays last.
	add_child(p_child, p_legible_unique_name);
	if (p_child->data.parent != this) {
		return;
	}
	if (is_a_parent_of(p_node)) {
		move_child(p_child, p_node->get_position_in_parent() + 1);
	} else {
		WARN_PRINTS("Cannot move under node " + String(p_node->get_name()) + " as " + String(p_child->get_name()) + " does not share a parent.");
	}
}

void Node::remove_child(Node *p_child) {
	ERR_FAIL_NULL(p_child);
	ERR_FAIL_COND(data.blocked > 0);

	int child_count = data.children.size();
	int idx = -1;
	// data.pos gives the slot at once in the usual case; the list is searched only when the hint
	// does not match.
	if (p_child->data.pos >= 0 && p_child->data.pos < child_count && data.children[p_child->data.pos] == p_child) {
		idx = p_child->data.pos;
	} else {
		idx = data.children.find(p_child);
	}
	ERR_FAIL_COND(idx == -1);

	StackGuard guard(this);
	StackGuard child_guard(p_child);

	// Exit handlers, the notify hook and NOTIFICATION_UNPARENTED all run with the parent link and
	// the list entry still in place; the unlinking comes after them.
	p_child->_set_tree(nullptr);
	remove_child_notify(p_child);
	p_child->notification(NOTIFICATION_UNPARENTED);

	// The handlers above may have changed the list.
	idx = data.children.find(p_child);
	if (idx == -1) {
		return;
	}
	// The later children move down one slot, so they are renumbered at once, before a handler can
	// read a stale position. Removing index 1 of four children renumbers the two that followed it.
	data.children.remove(idx);
	for (int i = idx; i < data.children.size(); i++) {
		data.children[i]->data.pos = i;
	}
	// Blocking turns a sibling freed by its handler into a hole instead of shifting the slots this
	// loop is counting through.
	_block();
	for (int i = idx; i < data.children.size(); i++) {
		Node *c = data.children[i];
		if (c) {
			c->notification(NOTIFICATION_MOVED_IN_PARENT);
		}
	}
	_unblock();

	p_child->data.parent = nullptr;
	p_child->data.pos = -1;
	// Must follow the clearing of data.parent: the check walks up from the child, and would still
	// find the old ancestors otherwise.
	p_child->_propagate_validate_owner();
	// If this node is inside a tree, the child was too until a moment ago, so "tree_exited" is now
	// due for the child and its descendants.
	if (data.inside_tree) {
		p_child->_propagate_after_exit_tree();
	}
}

// The index counts live children, not slots. Without holes the two are the same and the lookup is
// direct.
Node *Node::get_child(int p_index) const {
	ERR_FAIL_INDEX_V(p_index, get_child_count(), nullptr);
	if (data.holes == 0) {
		return data.children[p_index];
	}
	for (int i = 0; i < data.children.size(); i++) {
		Node *c = data.children[i];
		// The index goes down only for a live child, because the test on c comes first. For index
		// 1 in [A, hole, B], A lowers it to 0, the hole is passed over and B is returned.
		if (c && p_index-- == 0) {
			return c;
		}
	}
	return nullptr;
}

Array Node::_get_children() const {
	Array arr;
	for (int i = 0; i < data.children.size(); i++) {
		if (data.children[i]) {
			arr.push_back(data.children[i]);
		}
	}
	return arr;
}

void Node::move_child(Node *p_child, int p_pos) {
	ERR_FAIL_NULL(p_child);
	ERR_FAIL_INDEX(p_pos, data.children.size() + 1);
	ERR_FAIL_COND(p_child->data.parent != this);
	ERR_FAIL_COND(data.blocked > 0);

	// Index one past the end means the last position.
	if (p_pos == data.children.size()) {
		p_pos--;
	}
	if (p_child->data.pos == p_pos) {
		return;
	}

	// Only slots between the old and the new place change. Moving a child from 1 to 3 shifts those
	// at 2 and 3 down by one, so 1 to 3 are renumbered and notified and the rest is left alone.
	StackGuard guard(this);
	int motion_from = MIN(p_pos, p_child->data.pos);
	int motion_to = MAX(p_pos, p_child->data.pos);

	data.children.remove(p_child->data.pos);
	// The insertion happens after the removal, so p_pos is the child's final index in the full
	// list.
	data.children.insert(p_pos, p_child);

	if (data.tree) {
		data.tree->tree_changed();
	}

	_block();
	// All positions are put right before the first handler runs; the list is blocked by then, so a
	// child freed by a handler leaves a hole and motion_to stays in range.
	for (int i = motion_from; i <= motion_to; i++) {
		data.children[i]->data.pos = i;
	}
	move_child_notify(p_child);
	for (int i = motion_from; i <= motion_to; i++) {
		Node *c = data.children[i];
		if (c) {
			c->notification(NOTIFICATION_MOVED_IN_PARENT);
		}
	}
	// The whole moved subtree changed its place in tree order, not only the child.
	if (p_child->data.parent == this) {
		struct Mark {
			static void groups(Node *p_node) {
				for (const auto &E : p_node->data.grouped) {
					// The group pointer is unset while a node is outside a tree, so there is
					// nothing to mark for it.
					if (E.value().group) {
						E.value().group->changed = true;
					}
				}
				for (int i = 0; i < p_node->data.children.size(); i++) {
					if (p_node->data.children[i]) {
						groups(p_node->data.children[i]);
					}
				}
			}
		};
		Mark::groups(p_child);
	}
	_unblock();
}

void Node::raise() {
	if (!data.parent) {
		return;
	}
	// The last slot is the position sought; move_child returns without notifying if the node is
	// there already, and refuses while the parent's children are being walked.
	data.parent->move_child(this, data.parent->data.children.size() - 1);
}

void Node::remove_and_skip() {
	ERR_FAIL_COND(!data.parent);
	// Either list being walked would refuse the moves half way: children taken
	// out could not be put back, and a refused removal would be retried forever.
	ERR_FAIL_COND(data.blocked > 0);
	ERR_FAIL_COND(data.parent->data.blocked > 0);

	// Takes this node out of its parent and hands the children that have an owner to the parent in
	// its place. Children without an owner stay attached and leave together with the node. The
	// node itself is detached, not freed.
	StackGuard guard(this);
	Node *new_owner = get_owner();
	List<Node *> children;

	// Takes out one child per round and scans again from the start, because the removal shifts the
	// list and its handlers may change it. The loop ends when a full scan finds no owned child, or
	// when a removal was refused.
	while (true) {
		bool clear = true;
		for (int i = 0; i < data.children.size(); i++) {
			Node *c_node = data.children[i];
			if (!c_node || !c_node->get_owner()) {
				continue;
			}
			remove_child(c_node);
			if (c_node->data.parent) {
				break; // refused by a handler's change: stop rather than retry
			}
			// Nodes in the moved branch that this node owned are left without an owner for now.
			// They get new_owner below, once they hang under the parent, since set_owner accepts
			// only an ancestor.
			c_node->_propagate_replace_owner(this, nullptr);
			children.push_back(c_node);
			clear = false;
			break;
		}
		if (clear) {
			break;
		}
	}

	Node *parent = data.parent;
	// Taking from the front keeps the children in their old order under the parent.
	while (!children.empty()) {
		Node *c_node = children.front()->get();
		children.pop_front();
		if (!parent) {
			continue;
		}
		parent->add_child(c_node);
		c_node->_propagate_replace_owner(nullptr, new_owner);
	}
	if (data.parent) {
		data.parent->remove_child(this);
	}
}

// --- the tree ----------------------------------------------------------------------

void Node::_set_tree(SceneTree *p_tree) {
	StackGuard guard(this);
	// Remembered here because _propagate_exit_tree clears data.tree, and the tree left behind must
	// still be told of the change.
	SceneTree *old_tree = nullptr;
	if (data.tree) {
		old_tree = data.tree;
		_propagate_exit_tree();
	}

	data.tree = p_tree;
	if (data.tree) {
		_propagate_enter_tree();
		// If the parent has not been through ready yet, its own _propagate_ready will reach this
		// node; starting here would run ready before the siblings have entered. A root, having no
		// parent, starts at once.
		if (data.inside_tree && (!data.parent || data.parent->data.ready_notified)) {
			_propagate_ready();
		}
	}

	if (old_tree) {
		old_tree->tree_changed();
	}
	if (p_tree) {
		p_tree->tree_changed();
	}
}

// Enters parent before children: links to tree and viewport and the groups are set first, then the
// notification, the script's _enter_tree and the signal run, and only then do the children follow.
// After each call out, inside_tree is tested, as a handler may have taken the node out again.
void Node::_propagate_enter_tree() {
	StackGuard guard(this);
	if (data.parent) {
		data.tree = data.parent->data.tree;
		// Depth counts from 1 at the root, so a child of the root has 2. is_greater_than relies on
		// it to bring two nodes to the same level.
		data.depth = data.parent->data.depth + 1;
	} else {
		data.depth = 1;
	}
	if (!data.tree) {
		return;
	}

	// A Viewport is its own viewport; other nodes take over the parent's, which is set already
	// because the parent enters first.
	data.viewport = Object::cast_to<Viewport>(this);
	if (!data.viewport && data.parent) {
		data.viewport = data.parent->data.viewport;
	}
	data.inside_tree = true;

	// Groups joined outside a tree exist only in this map until now. Entry registers them with the
	// tree and stores the group pointers.
	for (auto &E : data.grouped) {
		E.value().group = data.tree->add_to_group(E.key(), this);
	}

	notification(NOTIFICATION_ENTER_TREE);
	if (data.inside_tree && get_script_instance()) {
		get_script_instance()->call_multilevel_reversed(SNAME("_enter_tree"), nullptr, 0);
	}
	if (!data.inside_tree) {
		return; // freed by a handler
	}
	emit_signal(SNAME("tree_entered"));
	if (!data.inside_tree) {
		return;
	}
	data.tree->node_added(this);

	_block();
	for (int i = 0; i < data.children.size() && data.inside_tree; i++) {
		Node *c = data.children[i];
		// A child that a handler already brought into the tree is skipped, so it does not enter
		// twice.
		if (c && !c->is_inside_tree()) {
			c->_propagate_enter_tree();
		}
	}
	_unblock();
}

// Runs children first, so a node's ready code finds its whole subtree ready.
// NOTIFICATION_POST_ENTER_TREE comes with each entry, NOTIFICATION_READY only on the first one or
// after request_ready.
void Node::_propagate_ready() {
	StackGuard guard(this);
	// Set before the calls below, so that a child added by this node's own ready handler gets its
	// ready at once through _set_tree.
	data.ready_notified = true;
	_block();
	for (int i = 0; i < data.children.size() && data.inside_tree; i++) {
		Node *c = data.children[i];
		if (c && c->data.inside_tree) {
			c->_propagate_ready();
		}
	}
	_unblock();
	if (!data.inside_tree) {
		return;
	}

	notification(NOTIFICATION_POST_ENTER_TREE);
	if (data.ready_first && data.inside_tree) {
		// Cleared before the handler runs, so a request_ready made inside it is kept for the next
		// entry.
		data.ready_first = false;
		notification(NOTIFICATION_READY);
		if (data.inside_tree) {
			emit_signal(SNAME("ready"));
		}
	}
}

void Node::_propagate_exit_tree() {
	StackGuard guard(this);
	// A node freed by its own exit handlers is taken out of the tree again from
	// inside this walk; that nested exit leaves the work to this one.
	if (data.exiting) {
		return;
	}
	data.exiting = true;
	// The local copy keeps the tree reachable for the clean-up below even if a handler changes
	// data.tree.
	SceneTree *tree = data.tree;

	_block();
	// Children leave before their parent and in reverse order, the mirror image of entering, so
	// exit code still finds its ancestors in the tree.
	for (int i = data.children.size() - 1; i >= 0; i--) {
		Node *c = data.children[i];
		if (c && c->data.inside_tree) {
			c->_propagate_exit_tree();
		}
	}
	_unblock();

	if (get_script_instance()) {
		get_script_instance()->call_multilevel(SNAME("_exit_tree"), nullptr, 0);
	}
	emit_signal(SNAME("tree_exiting"));
	notification(NOTIFICATION_EXIT_TREE, true);

	if (tree) {
		tree->node_removed(this);
		for (auto &E : data.grouped) {
			if (E.value().group) {
				tree->remove_from_group(E.key(), this);
			}
			// The entry stays in the map with an empty pointer: the node remembers its groups and
			// joins them again when it next enters a tree.
			E.value().group = nullptr;
		}
	}
	// These fields are reset only after the notification, because leaving the input groups needs
	// inside_tree and the viewport, whose id is part of the group names.
	data.viewport = nullptr;
	if (tree) {
		tree->tree_changed();
	}
	data.inside_tree = false;
	data.ready_notified = false;
	data.tree = nullptr;
	data.depth = -1;
	data.exiting = false;
}

// Called once the branch is out of the tree and its tree fields are cleared, unlike
// "tree_exiting", which comes while they are still set. Descendants emit before the node itself.
void Node::_propagate_after_exit_tree() {
	StackGuard guard(this);
	_block();
	for (int i = 0; i < data.children.size(); i++) {
		Node *c = data.children[i];
		if (c) {
			c->_propagate_after_exit_tree();
		}
	}
	_unblock();
	emit_signal(SNAME("tree_exited"));
}

// True at any distance upwards, but not for the node itself: the climb starts at p_node's parent.
bool Node::is_a_parent_of(const Node *p_node) const {
	ERR_FAIL_NULL_V(p_node, false);
	Node *p = p_node->data.parent;
	while (p) {
		if (p == this) {
			return true;
		}
		p = p->data.parent;
	}
	return false;
}

bool Node::is_greater_than(const Node *p_node) const {
	ERR_FAIL_NULL_V(p_node, false);
	ERR_FAIL_COND_V(!data.inside_tree, false);
	ERR_FAIL_COND_V(!p_node->data.inside_tree, false);
	ERR_FAIL_COND_V(data.depth < 0, false);
	ERR_FAIL_COND_V(p_node->data.depth < 0, false);

	// Equivalent to comparing the two lists of positions from the root down,
	// a missing entry counting as -2, without building the lists.
	const Node *a = this;
	const Node *b = p_node;
	int da = a->data.depth;
	int db = b->data.depth;
	// Lifts the deeper node until both are level. Landing exactly on the other one means that it
	// is an ancestor, and an ancestor comes before its descendants in tree order.
	while (da > db) {
		a = a->data.parent;
		da--;
		if (a == b) {
			return true; // this node is below p_node
		}
	}
	while (db > da) {
		b = b->data.parent;
		db--;
		if (a == b) {
			return false; // p_node is below this node
		}
	}
	if (a == b) {
		return false;
	}
	// Both climb together until they are siblings, whose positions then decide. For positions
	// 0/2/1 against 0/1/5 the climb stops at 2 and 1, so this node is the greater one, whatever
	// lies below.
	while (a->data.parent != b->data.parent) {
		a = a->data.parent;
		b = b->data.parent;
		if (!a || !b) {
			return false;
		}
	}
	return a->data.pos > b->data.pos;
}

NodePath Node::get_path() const {
	ERR_FAIL_COND_V(!is_inside_tree(), NodePath());
	// The built path is kept until a rename in the chain above sends NOTIFICATION_PATH_CHANGED or
	// the node leaves the tree; both empty the cache.
	if (data.extra && !data.extra->path_cache.is_empty()) {
		return data.extra->path_cache;
	}
	Vector<StringName> path;
	const Node *n = this;
	while (n) {
		path.push_back(n->get_name());
		n = n->data.parent;
	}
	// The names were gathered from the node up to the root and are turned round to run from the
	// root down.
	path.invert();
	NodePath result(path, true);
	const_cast<Node *>(this)->_extra().path_cache = result;
	return result;
}

// Measures both chains, lifts the longer one to equal length and then climbs in step until the two
// meet. Nodes without a common root run off the top together and the result is null. It works
// outside a tree, as it counts parents instead of using data.depth.
Node *Node::find_common_parent_with(const Node *p_node) const {
	if (this == p_node) {
		return const_cast<Node *>(p_node);
	}
	int depth_a = 0;
	for (const Node *n = this; n; n = n->data.parent) {
		depth_a++;
	}
	int depth_b = 0;
	for (const Node *n = p_node; n; n = n->data.parent) {
		depth_b++;
	}
	const Node *a = this;
	const Node *b = p_node;
	while (depth_a > depth_b) {
		a = a->data.parent;
		depth_a--;
	}
	while (depth_b > depth_a) {
		b = b->data.parent;
		depth_b--;
	}
	while (a != b) {
		a = a->data.parent;
		b = b->data.parent;
	}
	return const_cast<Node *>(a);
}

NodePath Node::get_path_to(const Node *p_node) const {
	ERR_FAIL_NULL_V(p_node, NodePath());
	if (this == p_node) {
		return NodePath(".");
	}
	Node *common_parent = find_common_parent_with(p_node);
	ERR_FAIL_COND_V(!common_parent, NodePath());

	// Built back to front and then inverted: p_node's names up to the common parent first, then
	// one ".." per step from this node. From R/A/B to R/C/D the list is D, C, "..", "..", which
	// gives "../../C/D".
	Vector<StringName> path;
	for (const Node *n = p_node; n != common_parent; n = n->data.parent) {
		path.push_back(n->get_name());
	}
	static const StringName up("..");
	for (const Node *n = this; n != common_parent; n = n->data.parent) {
		path.push_back(up);
	}
	path.invert();
	return NodePath(path, false);
}

// Walks the path one name at a time and returns null at the first step that leads nowhere, without
// an error report. An error is printed only for an absolute path asked of a node outside a tree.
Node *Node::get_node_or_null(const NodePath &p_path) const {
	if (p_path.is_empty()) {
		return nullptr;
	}
	if (!data.inside_tree && p_path.is_absolute()) {
		_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Method/Function Failed, returning: __null");
		return nullptr;
	}

	// For an absolute path a null current stands for the place above the root. The first name must
	// therefore be the root's own, and ".." from there has nowhere to go.
	Node *current = nullptr;
	Node *root = nullptr;
	if (!p_path.is_absolute()) {
		current = const_cast<Node *>(this);
	} else {
		root = const_cast<Node *>(this);
		while (root->data.parent) {
			root = root->data.parent;
		}
	}

	static const StringName dot(".");
	static const StringName doubledot("..");
	for (int i = 0; i < p_path.get_name_count(); i++) {
		StringName name = p_path.get_name(i);
		Node *next = nullptr;
		if (name == dot) {
			next = current;
		} else if (name == doubledot) {
			if (!current || !current->data.parent) {
				return nullptr;
			}
			next = current->data.parent;
		} else if (!current) {
			// Above the root the only name is the root's own.
			if (name != root->get_name()) {
				return nullptr;
			}
			next = root;
		} else {
			next = current->_get_child_by_name(name);
			if (!next) {
				return nullptr;
			}
		}
		current = next;
	}
	return current;
}

Node *Node::get_node(const NodePath &p_path) const {
	Node *node = get_node_or_null(p_path);
	// The difference from get_node_or_null: a path that finds nothing is reported as an error
	// here.
	ERR_FAIL_COND_NULL(!node);
	return node;
}

bool Node::has_node(const NodePath &p_path) const {
	return get_node_or_null(p_path) != nullptr;
}

// Depth first, in child order: a child is tested before its own children, and its whole branch
// before its next sibling.
Node *Node::find_node(const String &p_mask, bool p_recursive, bool p_owned) const {
	for (int i = 0; i < data.children.size(); i++) {
		Node *c = data.children[i];
		if (!c) {
			continue;
		}
		if (p_owned && !c->data.owner) {
			// Skips the branch below as well, so an owned node under an unowned child is not found
			// while p_owned is set.
			continue;
		}
		if (String(c->data.name).match(p_mask)) {
			return c;
		}
		if (!p_recursive) {
			continue;
		}
		Node *ret = c->find_node(p_mask, true, p_owned);
		if (ret) {
			return ret;
		}
	}
	return nullptr;
}

Node *Node::find_parent(const String &p_mask) const {
	for (Node *p = data.parent; p; p = p->data.parent) {
		if (String(p->data.name).match(p_mask)) {
			return p;
		}
	}
	return nullptr;
}

bool Node::has_node_and_resource(const NodePath &p_path) const {
	Node *node = get_node_or_null(p_path);
	if (!node) {
		return false;
	}
	bool result = false;
	// Here result tells whether the property path after the node could be read; the value itself
	// is dropped.
	node->get_indexed(p_path.get_subnames(), &result);
	return result;
}

Node *Node::get_node_and_resource(const NodePath &p_path, RES &r_res, Vector<StringName> &r_leftover_subpath, bool p_last_is_property) const {
	Node *node = get_node(p_path);
	r_res = RES();
	r_leftover_subpath = Vector<StringName>();
	if (!node) {
		return nullptr;
	}
	int j = 0;
	// With p_last_is_property the last subname is kept out of the resource walk. For
	// "A:mesh:material:color", mesh and material are tried as resources and color goes to the
	// leftover path.
	int resource_names = p_path.get_subname_count() - (p_last_is_property ? 1 : 0);
	for (; j < resource_names; j++) {
		// The first subname is read from the node, later ones from the resource just found. A
		// value that is not a resource ends the walk, and its name starts the leftover part.
		RES next = j == 0 ? RES(node->get(p_path.get_subname(j))) : RES(r_res->get(p_path.get_subname(j)));
		if (next.is_null()) {
			break;
		}
		r_res = next;
	}
	for (; j < p_path.get_subname_count(); j++) {
		r_leftover_subpath.push_back(p_path.get_subname(j));
	}
	return node;
}

Array Node::_get_node_and_resource(const NodePath &p_path) {
	RES res;
	Vector<StringName> leftover;
	Node *node = get_node_and_resource(p_path, res, leftover);
	// Script callers get three entries whatever happens: the node or nil, the resource or nil, and
	// the leftover as a path made of subnames only.
	Array result;
	result.push_back(node ? Variant(node) : Variant());
	result.push_back(res.is_valid() ? Variant(res) : Variant());
	result.push_back(NodePath(Vector<StringName>(), leftover, false));
	return result;
}

// --- groups ------------------------------------------------------------------------

void Node::add_to_group(const StringName &p_identifier, bool p_persistent) {
	ERR_FAIL_COND(!p_identifier.operator String().length());
	// Joining again changes nothing, not even the persistent flag: to change that, leave the group
	// first.
	if (data.grouped.has(p_identifier)) {
		return;
	}
	GroupData gd;
	// Outside a tree only the map entry is made, and _propagate_enter_tree fills in the group
	// pointer later.
	if (data.tree && data.inside_tree) {
		gd.group = data.tree->add_to_group(p_identifier, this);
	}
	gd.persistent = p_persistent;
	data.grouped.insert(p_identifier, gd);
}

void Node::remove_from_group(const StringName &p_identifier) {
	// Leaving a group the node is not in is an error, so callers that cannot be sure test first,
	// as _update_input_group does.
	ERR_FAIL_COND(!data.grouped.has(p_identifier));
	GroupData *g = data.grouped.getptr(p_identifier);
	if (g->group && data.tree) {
		data.tree->remove_from_group(p_identifier, this);
	}
	data.grouped.erase(p_identifier);
}

bool Node::is_in_group(const StringName &p_identifier) const {
	return data.grouped.has(p_identifier);
}

void Node::get_groups(List<GroupData> *p_groups, List<StringName> *p_names) const {
	// Either list may be null; only the ones given are filled.
	for (const auto &E : data.grouped) {
		if (p_groups) {
			p_groups->push_back(E.value());
		}
		if (p_names) {
			p_names->push_back(E.key());
		}
	}
}

Array Node::_get_groups() const {
	Array groups;
	for (const auto &E : data.grouped) {
		groups.push_back(E.key());
	}
	return groups;
}

bool Node::has_persistent_groups() const {
	for (const auto &E : data.grouped) {
		if (E.value().persistent) {
			return true;
		}
	}
	return false;
}

// --- owner -------------------------------------------------------------------------

void Node::_set_owner_nocheck(Node *p_owner) {
	if (data.owner == p_owner) {
		return;
	}
	// An existing owner must be cleared first, since the entry in its owned list would be lost
	// when owner_entry is overwritten.
	ERR_FAIL_COND(data.owner);
	data.owner = p_owner;
	// The list element is kept so that _clear_owner can erase it directly, without searching the
	// owner's list.
	data.owner_entry = p_owner->_extra().owned.push_back(this);
}

// Undoes both sides of the link: the entry in the owner's list and the node's two fields, passed
// by reference. Without an owner it does nothing.
static void _clear_owner(Node *p_node, Node *&r_owner, List<Node *>::Element *&r_entry) {
	if (r_owner) {
		r_entry->erase();
		r_entry = nullptr;
		r_owner = nullptr;
	}
}

void Node::set_owner(Node *p_owner) {
	// The old owner is dropped before the new one is checked, so a refused call leaves the node
	// without an owner.
	_clear_owner(this, data.owner, data.owner_entry);
	ERR_FAIL_COND(p_owner == this);
	if (!p_owner) {
		return;
	}
	bool owner_valid = false;
	// Only an ancestor may be an owner. A node must therefore be parented before its owner is set,
	// an order that remove_and_skip and replace_by follow.
	for (Node *check = data.parent; check; check = check->data.parent) {
		if (check == p_owner) {
			owner_valid = true;
			break;
		}
	}
	ERR_FAIL_COND(!owner_valid);
	_set_owner_nocheck(p_owner);
}

// Clears owners that are no longer ancestors, for this node and everything below it. An owner
// inside the removed branch is still found and stays. No user code runs here, so the lists need no
// block.
void Node::_propagate_validate_owner() {
	if (data.owner) {
		bool found = false;
		for (Node *p = data.parent; p; p = p->data.parent) {
			if (p == data.owner) {
				found = true;
				break;
			}
		}
		if (!found) {
			_clear_owner(this, data.owner, data.owner_entry);
		}
	}
	for (int i = 0; i < data.children.size(); i++) {
		if (data.children[i]) {
			data.children[i]->_propagate_validate_owner();
		}
	}
}

void Node::_propagate_replace_owner(Node *p_owner, Node *p_by_owner) {
	// A null p_owner matches nodes without an owner, which is how remove_and_skip gives the moved
	// nodes their new one.
	if (get_owner() == p_owner) {
		set_owner(p_by_owner);
	}
	_block();
	for (int i = 0; i < data.children.size(); i++) {
		if (data.children[i]) {
			data.children[i]->_propagate_replace_owner(p_owner, p_by_owner);
		}
	}
	_unblock();
}

// Collects this node too if p_by owns it, then its descendants, parents before children.
void Node::get_owned_by(Node *p_by, List<Node *> *p_owned) {
	if (data.owner == p_by) {
		p_owned->push_back(this);
	}
	for (int i = 0; i < data.children.size(); i++) {
		if (data.children[i]) {
			data.children[i]->get_owned_by(p_by, p_owned);
		}
	}
}

// --- filename and scene-format state ---------------------------------------------

void Node::set_filename(const String &p_filename) {
	// Storing the default on a node without the extra block changes nothing, so the block is not
	// made for it. The setters below use the same test.
	if (p_filename.empty() && !data.extra) {
		return;
	}
	_extra().filename = p_filename;
}

String Node::get_filename() const {
	return data.extra ? data.extra->filename : String();
}

void Node::set_display_folded(bool p_folded) {
	if (!p_folded && !data.extra) {
		return;
	}
	_extra().display_folded = p_folded;
}

bool Node::is_displayed_folded() const {
	return data.extra && data.extra->display_folded;
}

void Node::set_scene_instance_load_placeholder(bool p_enable) {
	if (!p_enable && !data.extra) {
		return;
	}
	_extra().use_placeholder = p_enable;
}

bool Node::get_scene_instance_load_placeholder() const {
	return data.extra && data.extra->use_placeholder;
}

void Node::set_editable_instance(Node *p_node, bool p_editable) {
	ERR_FAIL_NULL(p_node);
	ERR_FAIL_COND(!is_a_parent_of(p_node));
	// Stored as a path relative to this node, not as a pointer, so the entry is compared by path
	// and does not follow a node that is renamed or moved.
	NodePath path = get_path_to(p_node);
	if (!p_editable) {
		if (data.extra) {
			data.extra->editable_instances.erase(path);
		}
		return;
	}
	Vector<NodePath> &list = _extra().editable_instances;
	if (list.find(path) < 0) {
		list.push_back(path);
	}
}

bool Node::is_editable_instance(const Node *p_node) const {
	// The cheap tests come first, so get_path_to runs only for a descendant of a node that has
	// such entries.
	if (!p_node || !data.extra || data.extra->editable_instances.empty() || !is_a_parent_of(p_node)) {
		return false;
	}
	return data.extra->editable_instances.find(get_path_to(p_node)) >= 0;
}

Vector<NodePath> Node::get_editable_instances() const {
	return data.extra ? data.extra->editable_instances : Vector<NodePath>();
}

void Node::set_scene_instance_state(const Ref<SceneState> &p_state) {
	if (p_state.is_null() && !data.extra) {
		return;
	}
	_extra().instance_state = p_state;
}

Ref<SceneState> Node::get_scene_instance_state() const {
	return data.extra ? data.extra->instance_state : Ref<SceneState>();
}

void Node::set_scene_inherited_state(const Ref<SceneState> &p_state) {
	if (p_state.is_null() && !data.extra) {
		return;
	}
	_extra().inherited_state = p_state;
}

Ref<SceneState> Node::get_scene_inherited_state() const {
	return data.extra ? data.extra->inherited_state : Ref<SceneState>();
}

void Node::_set_import_path(const NodePath &p_import_path) {
	if (p_import_path.is_empty() && !data.extra) {
		return;
	}
	_extra().import_path = p_import_path;
}

NodePath Node::_get_import_path() const {
	return data.extra ? data.extra->import_path : NodePath();
}

// --- propagation to subtrees -------------------------------------------------------

void Node::propagate_notification(int p_notification) {
	StackGuard guard(this);
	_block();
	// The node hears it before its children. The list is already blocked then, so its handler
	// cannot add or remove direct children.
	notification(p_notification);
	for (int i = 0; i < data.children.size(); i++) {
		Node *c = data.children[i];
		if (c) {
			c->propagate_notification(p_notification);
		}
	}
	_unblock();
}

void Node::_propagate_reverse_notification(int p_notification) {
	StackGuard guard(this);
	_block();
	// The opposite order of propagate_notification: last child first, and the node itself after
	// all its children.
	for (int i = data.children.size() - 1; i >= 0; i--) {
		Node *c = data.children[i];
		if (c) {
			c->_propagate_reverse_notification(p_notification);
		}
	}
	notification(p_notification, true);
	_unblock();
}

void Node::_propagate_deferred_notification(int p_notification, bool p_reverse) {
	ERR_FAIL_COND(!is_inside_tree());
	MessageQueue *queue = MessageQueue::get_singleton();
	if (!queue) {
		return;
	}
	// Only queues messages, and the queue order sets the delivery order: the node is pushed before
	// its children, or after them when p_reverse is set. The children run first to last in both
	// cases.
	_block();
	if (!p_reverse) {
		queue->push_notification(this, p_notification);
	}
	for (int i = 0; i < data.children.size(); i++) {
		Node *c = data.children[i];
		if (c) {
			c->_propagate_deferred_notification(p_notification, p_reverse);
		}
	}
	if (p_reverse) {
		queue->push_notification(this, p_notification);
	}
	_unblock();
}

void Node::propagate_call(const StringName &p_method, const Array &p_args, bool p_parent_first) {
	StackGuard guard(this);
	_block();
	// Nodes without the method are passed over quietly while their children are still visited.
	// p_parent_first decides on which side of the children's calls the node's own one falls.
	if (p_parent_first && has_method(p_method)) {
		callv(p_method, p_args);
	}
	for (int i = 0; i < data.children.size(); i++) {
		Node *c = data.children[i];
		if (c) {
			c->propagate_call(p_method, p_args, p_parent_first);
		}
	}
	if (!p_parent_first && has_method(p_method)) {
		callv(p_method, p_args);
	}
	_unblock();
}

// --- processing --------------------------------------------------------------------

static void _switch_group(Node *p_node, bool p_on, const StringName &p_group) {
	if (p_on) {
		p_node->add_to_group(p_group, false);
	} else {
		p_node->remove_from_group(p_group);
	}
}

void Node::set_physics_process(bool p_process) {
	// More than a shortcut: switching off twice would ask to leave a group the node is no longer
	// in, which is an error. The other process setters do the same.
	if (data.physics_process == p_process) {
		return;
	}
	data.physics_process = p_process;
	// Processing is expressed as membership of a named group, non-persistent, so it is not meant
	// to be kept as one of the node's own groups.
	_switch_group(this, p_process, SNAME("physics_process"));
}

void Node::set_process(bool p_process) {
	if (data.idle_process == p_process) {
		return;
	}
	data.idle_process = p_process;
	_switch_group(this, p_process, SNAME("idle_process"));
}

void Node::set_physics_process_internal(bool p_process) {
	if (data.physics_process_internal == p_process) {
		return;
	}
	data.physics_process_internal = p_process;
	_switch_group(this, p_process, SNAME("physics_process_internal"));
}

void Node::set_process_internal(bool p_process) {
	if (data.idle_process_internal == p_process) {
		return;
	}
	data.idle_process_internal = p_process;
	_switch_group(this, p_process, SNAME("idle_process_internal"));
}

void Node::set_process_priority(int p_priority) {
	data.process_priority = p_priority;
	// Outside a tree the number is only stored. Inside one, each process group the node is in is
	// marked as changed.
	if (!is_inside_tree()) {
		return;
	}
	if (data.idle_process) {
		data.tree->make_group_changed(SNAME("idle_process"));
	}
	if (data.idle_process_internal) {
		data.tree->make_group_changed(SNAME("idle_process_internal"));
	}
	if (data.physics_process) {
		data.tree->make_group_changed(SNAME("physics_process"));
	}
	if (data.physics_process_internal) {
		data.tree->make_group_changed(SNAME("physics_process_internal"));
	}
}

void Node::_update_input_group(bool p_on, const char *p_prefix) {
	// Without a viewport there is no group name to build. The caller's flag is stored all the
	// same, and _join_input_groups acts on it when the node enters a tree.
	if (!is_inside_tree() || !data.viewport) {
		return;
	}
	// The viewport's instance id makes the groups separate per viewport: an id of 1234 gives
	// "_vp_input1234".
	StringName group = String(p_prefix) + itos(int64_t(data.viewport->get_instance_id()));
	if (p_on) {
		add_to_group(group);
	} else if (data.grouped.has(group)) {
		remove_from_group(group);
	}
}

void Node::_join_input_groups() {
	if (data.input) {
		_update_input_group(true, "_vp_input");
	}
	if (data.unhandled_input) {
		_update_input_group(true, "_vp_unhandled_input");
	}
	if (data.unhandled_key_input) {
		_update_input_group(true, "_vp_unhandled_key_input");
	}
}

// Run during the exit notification, while the viewport is still set, so that the same group names
// can be built again. The flags stay, and the groups are joined anew on the next entry.
void Node::_leave_input_groups() {
	if (data.input) {
		_update_input_group(false, "_vp_input");
	}
	if (data.unhandled_input) {
		_update_input_group(false, "_vp_unhandled_input");
	}
	if (data.unhandled_key_input) {
		_update_input_group(false, "_vp_unhandled_key_input");
	}
}

void Node::set_process_input(bool p_enable) {
	if (data.input == p_enable) {
		return;
	}
	data.input = p_enable;
	_update_input_group(p_enable, "_vp_input");
}

void Node::set_process_unhandled_input(bool p_enable) {
	if (data.unhandled_input == p_enable) {
		return;
	}
	data.unhandled_input = p_enable;
	_update_input_group(p_enable, "_vp_unhandled_input");
}

void Node::set_process_unhandled_key_input(bool p_enable) {
	if (data.unhandled_key_input == p_enable) {
		return;
	}
	data.unhandled_key_input = p_enable;
	_update_input_group(p_enable, "_vp_unhandled_key_input");
}

float Node::get_physics_process_delta_time() const {
	return data.tree ? data.tree->get_physics_process_time() : 0.0f;
}

float Node::get_process_delta_time() const {
	return data.tree ? data.tree->get_idle_process_time() : 0.0f;
}

// --- pausing -----------------------------------------------------------------------

void Node::set_pause_mode(PauseMode p_mode) {
	if (data.pause_mode == p_mode) {
		return;
	}
	bool prev_inherits = data.pause_mode == PAUSE_MODE_INHERIT;
	data.pause_mode = p_mode;
	if (!is_inside_tree()) {
		return;
	}
	// Only a change to or from INHERIT moves ownership. Between STOP and PROCESS the owner stays
	// this node, and its descendants read the new mode through it.
	if ((data.pause_mode == PAUSE_MODE_INHERIT) == prev_inherits) {
		return;
	}
	Node *owner = nullptr;
	if (data.pause_mode == PAUSE_MODE_INHERIT) {
		if (data.parent) {
			owner = data.parent->data.pause_owner;
		}
	} else {
		owner = this;
	}
	_propagate_pause_owner(owner);
}

void Node::_propagate_pause_owner(Node *p_owner) {
	// A node with a mode of its own already leads its branch, so the walk stops there. The node
	// that starts the change passes the test because it is p_owner itself.
	if (this != p_owner && data.pause_mode != PAUSE_MODE_INHERIT) {
		return;
	}
	data.pause_owner = p_owner;
	for (int i = 0; i < data.children.size(); i++) {
		if (data.children[i]) {
			data.children[i]->_propagate_pause_owner(p_owner);
		}
	}
}

bool Node::can_process_while_paused() const {
	switch (data.pause_mode) {
		case PAUSE_MODE_STOP:
			return false;
		case PAUSE_MODE_PROCESS:
			return true;
		default:
			// An inheriting node follows the nearest ancestor with a mode of its own. If there is
			// none, it stops during a pause.
			return data.pause_owner && data.pause_owner->data.pause_mode == PAUSE_MODE_PROCESS;
	}
}

bool Node::can_process() const {
	ERR_FAIL_COND_V(!is_inside_tree(), false);
	if (get_tree()->is_paused()) {
		return can_process_while_paused();
	}
	return true;
}

// --- copies and replacement -----------------------------------------------------------

Node *Node::_duplicate(int p_flags) const {
	Node *node = nullptr;
	bool instanced = false;
	// A placeholder is copied as a placeholder for the same scene path, so copying does not load
	// the scene.
	if (const InstancePlaceholder *ip = Object::cast_to<InstancePlaceholder>(this)) {
		InstancePlaceholder *nip = memnew(InstancePlaceholder);
		nip->set_instance_path(ip->get_instance_path());
		node = nip;
	} else if ((p_flags & DUPLICATE_USE_INSTANCING) && get_filename() != "") {
		Ref<PackedScene> res = ResourceLoader::load(get_filename());
		ERR_FAIL_COND_NULL(res.is_null());
		node = res->instance();
		ERR_FAIL_COND_NULL(!node);
		instanced = true;
	} else {
		Object *obj = ClassDB::instance(get_class());
		ERR_FAIL_COND_NULL(!obj);
		node = Object::cast_to<Node>(obj);
		if (!node) {
			memdelete(obj);
		}
		ERR_FAIL_COND_NULL(!node);
	}

	if (get_filename() != "") {
		node->set_filename(get_filename());
	}

	// This node, and for an instanced copy every node of the scene it owns; nodes
	// added below those (not owned by it) are copied separately at the end.
	Vector<const Node *> node_tree;
	Vector<const Node *> hidden_roots;
	node_tree.push_back(this);
	if (instanced) {
		// The list grows while it is read, so this visits the scene's nodes level by level.
		for (int n = 0; n < node_tree.size(); n++) {
			const Node *N = node_tree[n];
			for (int i = 0; i < N->data.children.size(); i++) {
				const Node *descendant = N->data.children[i];
				if (!descendant) {
					continue;
				}
				if (descendant->data.owner != this) {
					// A node added below an inner node of the scene is not made by instancing. It
					// is noted here and copied at the end; direct children of this node are left
					// to the ordinary child loop.
					if (descendant->data.parent && descendant->data.parent != this && descendant->data.parent->data.owner == this) {
						hidden_roots.push_back(descendant);
					}
					continue;
				}
				node_tree.push_back(descendant);
			}
		}
	}

	static const StringName script_name("script");
	for (int n = 0; n < node_tree.size(); n++) {
		const Node *N = node_tree[n];
		Node *current_node = node->get_node_or_null(get_path_to(N));
		ERR_CONTINUE(!current_node);

		// The script is set before the other properties, because properties it defines can only be
		// set once it is in place. The loop below skips "script" for that reason.
		if (p_flags & DUPLICATE_SCRIPTS) {
			bool is_valid = false;
			Variant script_value = N->get(script_name, &is_valid);
			if (is_valid) {
				current_node->set(script_name, script_value);
			}
		}
		List<PropertyInfo> plist;
		N->get_property_list(&plist);
		for (const PropertyInfo &E : plist) {
			if (!(E.usage & PROPERTY_USAGE_STORAGE) || E.name == "script") {
				continue;
			}
			Variant value = N->get(E.name);
			// Arrays and dictionaries are copied deeply so that the copy and the original do not
			// share their contents.
			if (value.get_type() == Variant::DICTIONARY || value.get_type() == Variant::ARRAY) {
				value = value.duplicate(true);
			}
			current_node->set(E.name, value);
		}
	}

	if (data.name != StringName()) {
		// The name property has no storage flag, so the loop above does not carry it over.
		node->set_name(get_name());
	}

	if (p_flags & DUPLICATE_GROUPS) {
		for (const auto &E : data.grouped) {
			node->add_to_group(E.key(), E.value().persistent);
		}
	}

	for (int i = 0; i < data.children.size(); i++) {
		const Node *c = data.children[i];
		if (!c || c->data.parent_owned) {
			continue;
		}
		if (instanced && c->data.owner == this) {
			continue; // the instanced scene made it already
		}
		Node *dup = c->_duplicate(p_flags);
		if (!dup) {
			memdelete(node);
			return nullptr;
		}
		node->add_child(dup);
		// add_child appended the copy. Moving it to the original index keeps the order right among
		// children that the constructor or the scene had already made.
		int index = c->get_index();
		if (dup->get_parent() == node && index < node->get_child_count()) {
			node->move_child(dup, index);
		}
	}

	for (int i = 0; i < hidden_roots.size(); i++) {
		const Node *hidden = hidden_roots[i];
		Node *parent = node->get_node_or_null(get_path_to(hidden->data.parent));
		if (!parent) {
			memdelete(node);
			return nullptr;
		}
		Node *dup = hidden->_duplicate(p_flags);
		if (!dup) {
			memdelete(node);
			return nullptr;
		}
		parent->add_child(dup);
		int pos = hidden->get_index();
		// The copy is last at this point, at count - 1, so it is moved only if the original stood
		// further forward.
		if (dup->get_parent() == parent && pos < parent->get_child_count() - 1) {
			parent->move_child(dup, pos);
		}
	}
	return node;
}

// Repeats the persistent connections of the original branch on the copy, node by node, pairing
// nodes by their path from the root of the branch. Nodes that neither belong to the original nor
// share its owner end the walk of their branch.
void Node::_duplicate_signals(const Node *p_original, Node *p_copy) const {
	if (this != p_original && get_owner() != p_original && get_owner() != p_original->get_owner()) {
		return;
	}
	List<Connection> conns;
	const_cast<Node *>(this)->get_all_signal_connections(&conns);
	for (const Connection &c : conns) {
		if (!(c.flags & CONNECT_PERSIST)) {
			continue;
		}
		Node *copy = p_copy->get_node_or_null(p_original->get_path_to(this));
		if (!copy) {
			continue;
		}
		// A target inside the copied branch is replaced by its counterpart. A target outside it,
		// or one that is not a node, is kept, so original and copy then both signal the same
		// object.
		Object *copy_target = c.target;
		Node *target = Object::cast_to<Node>(c.target);
		if (target && p_original->find_common_parent_with(target)) {
			Node *mapped = p_copy->get_node_or_null(p_original->get_path_to(target));
			if (mapped && (target == p_original || p_original->is_a_parent_of(target))) {
				copy_target = mapped;
			}
		}
		// An instanced scene may have made this connection already, and connecting it twice is
		// avoided.
		if (!copy->is_connected(c.signal, copy_target, c.method)) {
			copy->connect(c.signal, copy_target, c.method, c.binds, c.flags);
		}
	}
	for (int i = 0; i < data.children.size(); i++) {
		if (data.children[i]) {
			data.children[i]->_duplicate_signals(p_original, p_copy);
		}
	}
}

Node *Node::duplicate(int p_flags) const {
	Node *dupe = _duplicate(p_flags);
	if (dupe && (p_flags & DUPLICATE_SIGNALS)) {
		// A second pass over the finished copy, because a connection may point to a node that is
		// made later than its source.
		_duplicate_signals(this, dupe);
	}
	return dupe;
}

void Node::replace_by(Node *p_node, bool p_keep_data) {
	ERR_FAIL_NULL(p_node);
	ERR_FAIL_COND(p_node->data.parent);
	// A list being walked would refuse the moves after the connections had moved.
	ERR_FAIL_COND(data.blocked > 0);
	ERR_FAIL_COND(data.parent && data.parent->data.blocked > 0);

	// Puts p_node in this node's place: groups and stored properties if asked for, then persistent
	// incoming connections, position, children and owners. What the moves would destroy is
	// collected first and put back at the end.
	StackGuard guard(this);
	List<Node *> owned;
	if (data.extra) {
		// A copy of the list, since detaching the nodes below clears their owner and empties the
		// original list.
		owned = data.extra->owned;
	}
	List<Node *> owned_by_owner;
	Node *owner = (data.owner == this) ? p_node : data.owner;

	// The values are read now, while this node is still intact, and set on the replacement as the
	// last step, when it has its place and children.
	List<std::pair<StringName, Variant>> props;
	if (p_keep_data) {
		List<PropertyInfo> plist;
		get_property_list(&plist);
		for (const PropertyInfo &E : plist) {
			if (E.usage & PROPERTY_USAGE_STORAGE) {
				props.push_back(std::make_pair(StringName(E.name), get(E.name)));
			}
		}
		for (const auto &E : data.grouped) {
			p_node->add_to_group(E.key(), E.value().persistent);
		}
	}

	// Persistent connections into this node move to the replacement.
	List<Connection> conns;
	get_signals_connected_to_this(&conns);
	for (const Connection &c : conns) {
		if (!(c.flags & CONNECT_PERSIST)) {
			continue;
		}
		c.source->disconnect(c.signal, this, c.method);
		Ref<Script> new_script = p_node->get_script();
		bool valid = p_node->has_method(c.method) || new_script.is_null() || new_script->has_method(c.method);
		ERR_CONTINUE(!valid);
		c.source->connect(c.signal, p_node, c.method, c.binds, c.flags);
	}

	// Nodes below this one that share its owner lose it when the branch is detached, so they are
	// remembered and given it back at the end.
	if (data.owner) {
		for (int i = 0; i < data.children.size(); i++) {
			if (data.children[i]) {
				data.children[i]->get_owned_by(data.owner, &owned_by_owner);
			}
		}
	}

	Node *parent = data.parent;
	// Read before the removal, which resets data.pos to -1. The replacement is appended first and
	// then moved to this index.
	int pos_in_parent = data.pos;
	if (parent) {
		parent->remove_child(this);
		parent->add_child(p_node);
		if (p_node->get_parent() == parent) {
			parent->move_child(p_node, pos_in_parent);
		}
	}

	// Taking the first child each time keeps the order under the replacement.
	while (get_child_count()) {
		Node *child = get_child(0);
		remove_child(child);
		if (child->get_parent()) {
			break; // refused: leave the rest in place
		}
		if (!child->data.parent_owned) {
			p_node->add_child(child);
		}
	}

	// Owners come after the moves because set_owner accepts only ancestors, and p_node has none
	// until it is parented.
	p_node->set_owner(owner);
	for (Node *E : owned) {
		E->set_owner(p_node);
	}
	for (Node *E : owned_by_owner) {
		E->set_owner(owner);
	}
	p_node->set_filename(get_filename());
	for (const auto &E : props) {
		p_node->set(E.first, E.second);
	}
}

// --- deletion and readiness ----------------------------------------------------------

void Node::queue_delete() {
	// A node outside a tree is handed to the global tree's queue instead, and if there is none the
	// request fails with an error.
	SceneTree *tree = is_inside_tree() ? get_tree() : SceneTree::get_singleton();
	ERR_FAIL_NULL(tree);
	tree->queue_delete(this);
}

void Node::request_ready() {
	// Only sets the flag; READY is sent when _propagate_ready next runs, normally on the next
	// entry into a tree.
	data.ready_first = true;
}

// Everything a free does to the node's surroundings: it loses its owner and the
// nodes it owns, leaves its parent (or the tree it is the root of), and destroys
// its children, last first.
void Node::_tear_down() {
	StackGuard guard(this);
	_clear_owner(this, data.owner, data.owner_entry);
	if (data.extra) {
		// Clearing a node's owner erases its entry from this list, so the front changes each round
		// and the loop ends with the list empty.
		while (!data.extra->owned.empty()) {
			Node *o = data.extra->owned.front()->get();
			_clear_owner(o, o->data.owner, o->data.owner_entry);
		}
	}

	if (data.parent) {
		// While the parent is walking its children remove_child would refuse, so the slot becomes
		// a hole and the walk can go on.
		if (data.parent->data.blocked > 0) {
			data.parent->_remove_hole(this);
		} else {
			data.parent->remove_child(this);
		}
	} else if (data.tree) {
		// Kept because _set_tree clears data.tree, and the tree must still learn that its root is
		// gone.
		SceneTree *tree = data.tree;
		_set_tree(nullptr);
		_propagate_after_exit_tree();
		tree->_root_freed(this);
	}

	while (get_child_count() > 0) {
		Node *child = nullptr;
		// Finds the last live child past trailing holes. The child is detached before it is
		// destroyed, so its own _tear_down has no parent left to leave.
		for (int i = data.children.size() - 1; i >= 0 && !child; i--) {
			child = data.children[i];
		}
		if (data.blocked > 0) {
			_remove_hole(child);
		} else {
			remove_child(child);
		}
		if (child->data.parent == this) {
			break; // refused; should not happen, but never loop forever
		}
		memdelete(child);
	}
}

// --- printing ----------------------------------------------------------------------

void Node::_print_tree(const Node *p_node) {
	// Paths are relative to the node the print began at, so that node itself prints as ".".
	print_line(String(p_node->get_path_to(this)));
	for (int i = 0; i < data.children.size(); i++) {
		if (data.children[i]) {
			data.children[i]->_print_tree(p_node);
		}
	}
}

void Node::print_tree() {
	_print_tree(this);
}

void Node::_print_tree_pretty(const String &p_prefix, bool p_last) {
	String connector = p_last ? String::utf8(" \xe2\x94\x96\xe2\x95\xb4") : String::utf8(" \xe2\x94\xa0\xe2\x95\xb4");
	print_line(p_prefix + connector + String(get_name()));
	String child_prefix = p_prefix + (p_last ? String("   ") : String::utf8(" \xe2\x94\x83 "));
	int count = get_child_count();
	int seen = 0;
	for (int i = 0; i < data.children.size(); i++) {
		if (data.children[i]) {
			// Counts live children instead of comparing slots, so that a trailing hole does not
			// rob the last child of its closing branch mark.
			seen++;
			data.children[i]->_print_tree_pretty(child_prefix, seen == count);
		}
	}
}

void Node::print_tree_pretty() {
	_print_tree_pretty("", true);
}

static void _print_stray(Object *p_object) {
	Node *node = Object::cast_to<Node>(p_object);
	// A stray node has no parent and is not in a tree; the tree's root also lacks a parent, which
	// is why both tests are needed.
	if (node && !node->get_parent() && !node->is_inside_tree()) {
		print_line(itos(int64_t(node->get_instance_id())) + " - Stray Node: " + String(node->get_name()) + " (Type: " + node->get_class() + ")");
	}
}

void Node::print_stray_nodes() {
	ObjectDB::debug_objects(_print_stray);
}

// --- network -----------------------------------------------------------------------

void Node::set_network_master(int p_peer_id, bool p_recursive) {
	// 1 is the value get_network_master reports without an extra block, so it is written only if
	// the block exists, where it may replace another number.
	if (p_peer_id != 1 || data.extra) {
		_extra().network_master = p_peer_id;
	}
	if (p_recursive) {
		for (int i = 0; i < data.children.size(); i++) {
			if (data.children[i]) {
				data.children[i]->set_network_master(p_peer_id, true);
			}
		}
	}
}

int Node::get_network_master() const {
	return data.extra ? data.extra->network_master : 1;
}

// Disabled is kept like any other mode: the node's configuration wins over its
// script's, so disabling here is how a node turns off a member its script exposes.
void Node::rpc_config(const StringName &p_method, RPCMode p_mode) {
	_extra().rpc_methods[p_method] = p_mode;
}

void Node::rset_config(const StringName &p_property, RPCMode p_mode) {
	_extra().rpc_properties[p_property] = p_mode;
}

RPCMode Node::get_rpc_mode(const StringName &p_method) const {
	// A method set to disabled and one that was not configured give the same answer here. To tell
	// them apart, look in the map from get_rpc_modes, as the multiplayer table below does.
	const RPCMode *mode = data.extra ? data.extra->rpc_methods.getptr(p_method) : nullptr;
	return mode ? *mode : RPC_MODE_DISABLED;
}

RPCMode Node::get_rset_mode(const StringName &p_property) const {
	const RPCMode *mode = data.extra ? data.extra->rpc_properties.getptr(p_property) : nullptr;
	return mode ? *mode : RPC_MODE_DISABLED;
}

const HashMap<StringName, RPCMode> *Node::get_rpc_modes() const {
	return data.extra ? &data.extra->rpc_methods : nullptr;
}

const HashMap<StringName, RPCMode> *Node::get_rset_modes() const {
	return data.extra ? &data.extra->rpc_properties : nullptr;
}

bool Node::is_network_master() const {
	ERR_FAIL_COND_V(!is_inside_tree(), false);
	return get_multiplayer()->get_network_unique_id() == get_network_master();
}

Ref<MultiplayerAPI> Node::get_multiplayer() const {
	// The node's own API wins over the tree's. Outside a tree, and without one of its own, the
	// node has none and the result is a null reference.
	if (data.extra && data.extra->multiplayer.is_valid()) {
		return data.extra->multiplayer;
	}
	if (!is_inside_tree()) {
		return Ref<MultiplayerAPI>();
	}
	return get_tree()->get_multiplayer();
}

Ref<MultiplayerAPI> Node::get_custom_multiplayer() const {
	return data.extra ? data.extra->multiplayer : Ref<MultiplayerAPI>();
}

void Node::set_custom_multiplayer(Ref<MultiplayerAPI> p_multiplayer) {
	if (p_multiplayer.is_valid() || data.extra) {
		_extra().multiplayer = p_multiplayer;
	}
}

void Node::rpcp(int p_peer_id, bool p_unreliable, const StringName &p_method, const Variant **p_arg, int p_argcount) {
	ERR_FAIL_COND(!is_inside_tree());
	get_multiplayer()->rpcp(this, p_peer_id, p_unreliable, p_method, p_arg, p_argcount);
}

void Node::rsetp(int p_peer_id, bool p_unreliable, const StringName &p_property, const Variant &p_value) {
	ERR_FAIL_COND(!is_inside_tree());
	get_multiplayer()->rsetp(this, p_peer_id, p_unreliable, p_property, p_value);
}

void Node::_rpc_values(int p_peer_id, bool p_unreliable, const StringName &p_method, std::initializer_list<Variant> p_args) {
	// Holds pointers to the caller's values, valid for the length of this call. One slot more than
	// the limit leaves room to pass on a count that is too large.
	const Variant *argp[MultiplayerAPI::MAX_RPC_ARGUMENTS + 1];
	int argc = 0;
	for (const Variant &v : p_args) {
		if (argc <= int(MultiplayerAPI::MAX_RPC_ARGUMENTS)) {
			argp[argc] = &v;
		}
		argc++;
	}
	// More than the wire can carry: the API refuses the count before anything is sent.
	rpcp(p_peer_id, p_unreliable, p_method, argp, MIN(argc, int(MultiplayerAPI::MAX_RPC_ARGUMENTS) + 1));
}

// rpc(method, ...) and rpc_id(id, method, ...) for scripts: the leading arguments
// name the call, the rest travel with it.
static bool _rpc_call_head(const Variant **p_args, int p_argcount, bool p_with_id, Variant::CallError &r_error) {
	// With an id the head is two arguments, the peer id and the method name; without one it is the
	// name alone. The name is thus at head - 1 in both forms.
	int head = p_with_id ? 2 : 1;
	if (p_argcount < head) {
		r_error.error = Variant::CallError::CALL_TOO_FEW_ARGUMENTS;
		r_error.argument = head;
		return false;
	}
	if (p_with_id && p_args[0]->get_type() != Variant::INT) {
		r_error.error = Variant::CallError::CALL_INVALID_ARGUMENT;
		r_error.argument = 0;
		r_error.expected = Variant::INT;
		return false;
	}
	if (p_args[head - 1]->get_type() != Variant::STRING) {
		r_error.error = Variant::CallError::CALL_INVALID_ARGUMENT;
		r_error.argument = head - 1;
		r_error.expected = Variant::STRING;
		return false;
	}
	r_error.error = Variant::CallError::CALL_OK;
	return true;
}

Variant Node::_rpc_bind(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	if (_rpc_call_head(p_args, p_argcount, false, r_error)) {
		// The forms without an id pass 0 as the peer. The argument pointer moves past the head, so
		// rpc("hit", 5) sends one argument, 5. When the head is wrong, nothing is sent and r_error
		// tells why.
		rpcp(0, false, StringName(String(*p_args[0])), &p_args[1], p_argcount - 1);
	}
	return Variant();
}

Variant Node::_rpc_unreliable_bind(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	if (_rpc_call_head(p_args, p_argcount, false, r_error)) {
		rpcp(0, true, StringName(String(*p_args[0])), &p_args[1], p_argcount - 1);
	}
	return Variant();
}

Variant Node::_rpc_id_bind(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	if (_rpc_call_head(p_args, p_argcount, true, r_error)) {
		// The id is converted here safely because _rpc_call_head has already checked that it is an
		// integer.
		rpcp(int(*p_args[0]), false, StringName(String(*p_args[1])), &p_args[2], p_argcount - 2);
	}
	return Variant();
}

Variant Node::_rpc_unreliable_id_bind(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	if (_rpc_call_head(p_args, p_argcount, true, r_error)) {
		rpcp(int(*p_args[0]), true, StringName(String(*p_args[1])), &p_args[2], p_argcount - 2);
	}
	return Variant();
}

// What the multiplayer API, which lives below the scene layer, may do with nodes.
static const MultiplayerNodeOps node_multiplayer_ops = {
	[](const Object *p_object) { return Object::cast_to<Node>(p_object) != nullptr; },
	[](const Object *p_node) { return static_cast<const Node *>(p_node)->is_inside_tree(); },
	[](const Object *p_from, const NodePath &p_path) -> Object * {
		const Node *from = static_cast<const Node *>(p_from);
		// An absolute path outside a tree has nothing to start from.
		if (p_path.is_absolute() && !from->is_inside_tree()) {
			return nullptr;
		}
		return from->get_node_or_null(p_path);
	},
	[](const Object *p_parent, const Object *p_node) { return static_cast<const Node *>(p_parent)->is_a_parent_of(static_cast<const Node *>(p_node)); },
	[](const Object *p_from, const Object *p_to) { return static_cast<const Node *>(p_from)->get_path_to(static_cast<const Node *>(p_to)); },
	[](const Object *p_node) { return static_cast<const Node *>(p_node)->get_network_master(); },
	[](const Object *p_node, const StringName &p_method, RPCMode &r_mode) {
		const HashMap<StringName, RPCMode> *modes = static_cast<const Node *>(p_node)->get_rpc_modes();
		const RPCMode *mode = modes ? modes->getptr(p_method) : nullptr;
		// r_mode is written only if the node has an entry, and the return value says so. An entry
		// that is disabled still counts as found.
		if (mode) {
			r_mode = *mode;
		}
		return mode != nullptr;
	},
	[](const Object *p_node, const StringName &p_property, RPCMode &r_mode) {
		const HashMap<StringName, RPCMode> *modes = static_cast<const Node *>(p_node)->get_rset_modes();
		const RPCMode *mode = modes ? modes->getptr(p_property) : nullptr;
		if (mode) {
			r_mode = *mode;
		}
		return mode != nullptr;
	},
};

String Node::get_configuration_warning() const {
	if (get_script_instance() && get_script_instance()->has_method(SNAME("_get_configuration_warning"))) {
		return const_cast<Node *>(this)->get_script_instance()->call(SNAME("_get_configuration_warning"));
	}
	return String();
}

// --- notifications -----------------------------------------------------------------

void Node::_script_step(int p_notification) {
	bool physics = p_notification == NOTIFICATION_PHYSICS_PROCESS;
	Variant step = physics ? get_physics_process_delta_time() : get_process_delta_time();
	// The script receives a pointer to the local step value, which is valid only while the call
	// lasts.
	const Variant *args[1] = { &step };
	get_script_instance()->call_multilevel(physics ? SNAME("_physics_process") : SNAME("_process"), args, 1);
}

void Node::_script_notification(int p_notification) {
	ScriptInstance *si = get_script_instance();
	// A placeholder instance has no running script behind it, so notifications are not passed to
	// it.
	if (si && !si->is_placeholder()) {
		si->notification(p_notification);
	}
}

void Node::_notification_other(int p_notification) {
	switch (p_notification) {
		case NOTIFICATION_ENTER_TREE: {
			// The parent entered first, so its pause_owner is already settled and can be taken
			// over by a node that inherits.
			if (data.pause_mode != PAUSE_MODE_INHERIT) {
				data.pause_owner = this;
			} else {
				data.pause_owner = data.parent ? data.parent->data.pause_owner : nullptr;
			}
			_join_input_groups();
			data.tree->node_count_changed(1);
		} break;
		case NOTIFICATION_EXIT_TREE: {
			// data.tree is still set at this point, since _propagate_exit_tree clears it after the
			// notification.
			if (data.tree) {
				data.tree->node_count_changed(-1);
			}
			_leave_input_groups();
			data.pause_owner = nullptr;
			if (data.extra) {
				data.extra->path_cache = NodePath();
			}
		} break;
		case NOTIFICATION_PATH_CHANGED:
			if (data.extra) {
				data.extra->path_cache = NodePath();
			}
			break;
		case NOTIFICATION_READY: {
			ScriptInstance *si = get_script_instance();
			if (si) {
				// Processing is turned on for the callbacks the script defines before its _ready
				// runs, so _ready can still turn it off.
				if (si->has_method(SNAME("_input"))) {
					set_process_input(true);
				}
				if (si->has_method(SNAME("_unhandled_input"))) {
					set_process_unhandled_input(true);
				}
				if (si->has_method(SNAME("_unhandled_key_input"))) {
					set_process_unhandled_key_input(true);
				}
				if (si->has_method(SNAME("_process"))) {
					set_process(true);
				}
				if (si->has_method(SNAME("_physics_process"))) {
					set_physics_process(true);
				}
				si->call_multilevel_reversed(SNAME("_ready"), nullptr, 0);
			}
		} break;
		case NOTIFICATION_POSTINITIALIZE:
			// From here on, children added are no longer marked as made by the constructor.
			data.in_constructor = false;
			break;
		case NOTIFICATION_PREDELETE:
			_tear_down();
			// The node has left its surroundings and its children are gone, but a StackGuard shows
			// that a method of it is still running. The deletion is cancelled and marked, to be
			// completed by _destroy_postponed.
			if (data.stack_lock > 0) {
				// Its own code is still running: destroyed when that returns.
				data.delete_postponed = true;
				cancel_delete();
			}
			break;
		default:
			break;
	}
}

// --- registration ------------------------------------------------------------------

void Node::_bind_methods() {
	// The defaults can be registered only if the settings object exists; _setting_int copes with
	// its absence by answering 0.
	if (ProjectSettings::get_singleton()) {
		GLOBAL_DEF("node/name_num_separator", 0);
		ProjectSettings::get_singleton()->set_custom_property_info("node/name_num_separator",
				PropertyInfo(Variant::INT, "node/name_num_separator", PROPERTY_HINT_ENUM, "None,Space,Underscore,Dash"));
		GLOBAL_DEF("node/name_casing", 0);
		ProjectSettings::get_singleton()->set_custom_property_info("node/name_casing",
				PropertyInfo(Variant::INT, "node/name_casing", PROPERTY_HINT_ENUM, "PascalCase,camelCase,snake_case"));
	}

	ClassDB::bind_method(D_METHOD("add_child_below_node", "node", "child_node", "legible_unique_name"), &Node::add_child_below_node, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("set_name", "name"), &Node::set_name);
	ClassDB::bind_method(D_METHOD("get_name"), &Node::get_name);
	ClassDB::bind_method(D_METHOD("add_child", "node", "legible_unique_name"), &Node::add_child, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("remove_child", "node"), &Node::remove_child);
	ClassDB::bind_method(D_METHOD("get_child_count"), &Node::get_child_count);
	ClassDB::bind_method(D_METHOD("get_children"), &Node::_get_children);
	ClassDB::bind_method(D_METHOD("get_child", "idx"), &Node::get_child);
	ClassDB::bind_method(D_METHOD("has_node", "path"), &Node::has_node);
	ClassDB::bind_method(D_METHOD("get_node", "path"), &Node::get_node);
	ClassDB::bind_method(D_METHOD("get_node_or_null", "path"), &Node::get_node_or_null);
	ClassDB::bind_method(D_METHOD("get_parent"), &Node::get_parent);
	ClassDB::bind_method(D_METHOD("find_node", "mask", "recursive", "owned"), &Node::find_node, DEFVAL(true), DEFVAL(true));
	ClassDB::bind_method(D_METHOD("find_parent", "mask"), &Node::find_parent);
	ClassDB::bind_method(D_METHOD("has_node_and_resource", "path"), &Node::has_node_and_resource);
	ClassDB::bind_method(D_METHOD("get_node_and_resource", "path"), &Node::_get_node_and_resource);

	ClassDB::bind_method(D_METHOD("is_inside_tree"), &Node::is_inside_tree);
	ClassDB::bind_method(D_METHOD("is_a_parent_of", "node"), &Node::is_a_parent_of);
	ClassDB::bind_method(D_METHOD("is_greater_than", "node"), &Node::is_greater_than);
	ClassDB::bind_method(D_METHOD("get_path"), &Node::get_path);
	ClassDB::bind_method(D_METHOD("get_path_to", "node"), &Node::get_path_to);
	ClassDB::bind_method(D_METHOD("add_to_group", "group", "persistent"), &Node::add_to_group, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("remove_from_group", "group"), &Node::remove_from_group);
	ClassDB::bind_method(D_METHOD("is_in_group", "group"), &Node::is_in_group);
	ClassDB::bind_method(D_METHOD("move_child", "child_node", "to_position"), &Node::move_child);
	ClassDB::bind_method(D_METHOD("get_groups"), &Node::_get_groups);
	ClassDB::bind_method(D_METHOD("raise"), &Node::raise);
	ClassDB::bind_method(D_METHOD("set_owner", "owner"), &Node::set_owner);
	ClassDB::bind_method(D_METHOD("get_owner"), &Node::get_owner);
	ClassDB::bind_method(D_METHOD("remove_and_skip"), &Node::remove_and_skip);
	ClassDB::bind_method(D_METHOD("get_index"), &Node::get_index);
	ClassDB::bind_method(D_METHOD("print_tree"), &Node::print_tree);
	ClassDB::bind_method(D_METHOD("print_tree_pretty"), &Node::print_tree_pretty);
	ClassDB::bind_method(D_METHOD("set_filename", "filename"), &Node::set_filename);
	ClassDB::bind_method(D_METHOD("get_filename"), &Node::get_filename);
	ClassDB::bind_method(D_METHOD("propagate_notification", "what"), &Node::propagate_notification);
	ClassDB::bind_method(D_METHOD("propagate_call", "method", "args", "parent_first"), &Node::propagate_call, DEFVAL(Array()), DEFVAL(false));

	ClassDB::bind_method(D_METHOD("set_physics_process", "enable"), &Node::set_physics_process);
	ClassDB::bind_method(D_METHOD("get_physics_process_delta_time"), &Node::get_physics_process_delta_time);
	ClassDB::bind_method(D_METHOD("is_physics_processing"), &Node::is_physics_processing);
	ClassDB::bind_method(D_METHOD("get_process_delta_time"), &Node::get_process_delta_time);
	ClassDB::bind_method(D_METHOD("set_process", "enable"), &Node::set_process);
	ClassDB::bind_method(D_METHOD("set_process_priority", "priority"), &Node::set_process_priority);
	ClassDB::bind_method(D_METHOD("is_processing"), &Node::is_processing);
	ClassDB::bind_method(D_METHOD("set_process_input", "enable"), &Node::set_process_input);
	ClassDB::bind_method(D_METHOD("is_processing_input"), &Node::is_processing_input);
	ClassDB::bind_method(D_METHOD("set_process_unhandled_input", "enable"), &Node::set_process_unhandled_input);
	ClassDB::bind_method(D_METHOD("is_processing_unhandled_input"), &Node::is_processing_unhandled_input);
	ClassDB::bind_method(D_METHOD("set_process_unhandled_key_input", "enable"), &Node::set_process_unhandled_key_input);
	ClassDB::bind_method(D_METHOD("is_processing_unhandled_key_input"), &Node::is_processing_unhandled_key_input);
	ClassDB::bind_method(D_METHOD("set_pause_mode", "mode"), &Node::set_pause_mode);
	ClassDB::bind_method(D_METHOD("get_pause_mode"), &Node::get_pause_mode);
	ClassDB::bind_method(D_METHOD("can_process"), &Node::can_process);
	ClassDB::bind_method(D_METHOD("print_stray_nodes"), &Node::_print_stray_nodes);
	ClassDB::bind_method(D_METHOD("get_position_in_parent"), &Node::get_position_in_parent);
	ClassDB::bind_method(D_METHOD("set_display_folded", "fold"), &Node::set_display_folded);
	ClassDB::bind_method(D_METHOD("is_displayed_folded"), &Node::is_displayed_folded);
	ClassDB::bind_method(D_METHOD("set_process_internal", "enable"), &Node::set_process_internal);
	ClassDB::bind_method(D_METHOD("is_processing_internal"), &Node::is_processing_internal);
	ClassDB::bind_method(D_METHOD("set_physics_process_internal", "enable"), &Node::set_physics_process_internal);
	ClassDB::bind_method(D_METHOD("is_physics_processing_internal"), &Node::is_physics_processing_internal);

	ClassDB::bind_method(D_METHOD("get_tree"), &Node::get_tree);
	// Flags left out by a script caller mean everything: instancing, signals, groups and scripts.
	ClassDB::bind_method(D_METHOD("duplicate", "flags"), &Node::duplicate, DEFVAL(DUPLICATE_USE_INSTANCING | DUPLICATE_SIGNALS | DUPLICATE_GROUPS | DUPLICATE_SCRIPTS));
	ClassDB::bind_method(D_METHOD("replace_by", "node", "keep_data"), &Node::replace_by, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("set_scene_instance_load_placeholder", "load_placeholder"), &Node::set_scene_instance_load_placeholder);
	ClassDB::bind_method(D_METHOD("get_scene_instance_load_placeholder"), &Node::get_scene_instance_load_placeholder);
	ClassDB::bind_method(D_METHOD("get_viewport"), &Node::get_viewport);
	ClassDB::bind_method(D_METHOD("queue_free"), &Node::queue_delete);
	ClassDB::bind_method(D_METHOD("request_ready"), &Node::request_ready);

	ClassDB::bind_method(D_METHOD("set_network_master", "id", "recursive"), &Node::set_network_master, DEFVAL(true));
	ClassDB::bind_method(D_METHOD("get_network_master"), &Node::get_network_master);
	ClassDB::bind_method(D_METHOD("rpc_config", "method", "mode"), &Node::rpc_config);
	ClassDB::bind_method(D_METHOD("rset_config", "property", "mode"), &Node::rset_config);
	ClassDB::bind_method(D_METHOD("is_network_master"), &Node::is_network_master);
	ClassDB::bind_method(D_METHOD("get_multiplayer"), &Node::get_multiplayer);
	ClassDB::bind_method(D_METHOD("get_custom_multiplayer"), &Node::get_custom_multiplayer);
	ClassDB::bind_method(D_METHOD("set_custom_multiplayer", "api"), &Node::set_custom_multiplayer);
	ClassDB::bind_method(D_METHOD("rset", "property", "value"), &Node::rset);
	ClassDB::bind_method(D_METHOD("rset_id", "peer_id", "property", "value"), &Node::rset_id);
	ClassDB::bind_method(D_METHOD("rset_unreliable", "property", "value"), &Node::rset_unreliable);
	ClassDB::bind_method(D_METHOD("rset_unreliable_id", "peer_id", "property", "value"), &Node::rset_unreliable_id);
	{
		// One description is reused for four methods. The first two take the method name alone;
		// the id is then put in front for the last two, so the order of these lines matters.
		MethodInfo mi("rpc", PropertyInfo(Variant::STRING, "method"));
		ClassDB::bind_vararg_method(METHOD_FLAGS_DEFAULT, "rpc", &Node::_rpc_bind, mi);
		mi.name = "rpc_unreliable";
		ClassDB::bind_vararg_method(METHOD_FLAGS_DEFAULT, "rpc_unreliable", &Node::_rpc_unreliable_bind, mi);
		mi.arguments.push_front(PropertyInfo(Variant::INT, "peer_id"));
		mi.name = "rpc_id";
		ClassDB::bind_vararg_method(METHOD_FLAGS_DEFAULT, "rpc_id", &Node::_rpc_id_bind, mi);
		mi.name = "rpc_unreliable_id";
		ClassDB::bind_vararg_method(METHOD_FLAGS_DEFAULT, "rpc_unreliable_id", &Node::_rpc_unreliable_id_bind, mi);
	}
	// A usage of 0 leaves out the storage flag, so _duplicate and replace_by do not copy this
	// property.
	ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "multiplayer", PROPERTY_HINT_RESOURCE_TYPE, "MultiplayerAPI", 0), "", "get_multiplayer");
	ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "custom_multiplayer", PROPERTY_HINT_RESOURCE_TYPE, "MultiplayerAPI", 0), "set_custom_multiplayer",
			"get_custom_multiplayer");
	// Installed with the class, so no node exists before the multiplayer API can reach it.
	MultiplayerAPI::set_node_ops(&node_multiplayer_ops);

	ClassDB::bind_method(D_METHOD("_set_import_path", "import_path"), &Node::_set_import_path);
	ClassDB::bind_method(D_METHOD("_get_import_path"), &Node::_get_import_path);
	ADD_PROPERTY(PropertyInfo(Variant::NODE_PATH, "_import_path", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NOEDITOR | PROPERTY_USAGE_INTERNAL), "_set_import_path", "_get_import_path");

// The list of notifications is kept in one macro, and this turns each entry into a bound constant;
// the value argument is not needed for that.
#define ZAVEL_NODE_BIND_NOTIFICATION(m_name, m_value) BIND_CONSTANT(m_name);
	ZAVEL_NODE_NOTIFICATIONS(ZAVEL_NODE_BIND_NOTIFICATION)
#undef ZAVEL_NODE_BIND_NOTIFICATION

	BIND_ENUM_CONSTANT(PAUSE_MODE_INHERIT);
	BIND_ENUM_CONSTANT(PAUSE_MODE_STOP);
	BIND_ENUM_CONSTANT(PAUSE_MODE_PROCESS);

	BIND_ENUM_CONSTANT(DUPLICATE_SIGNALS);
	BIND_ENUM_CONSTANT(DUPLICATE_GROUPS);
	BIND_ENUM_CONSTANT(DUPLICATE_SCRIPTS);
	BIND_ENUM_CONSTANT(DUPLICATE_USE_INSTANCING);

	ADD_SIGNAL(MethodInfo("renamed"));
	ADD_SIGNAL(MethodInfo("tree_entered"));
	ADD_SIGNAL(MethodInfo("tree_exiting"));
	ADD_SIGNAL(MethodInfo("tree_exited"));
	ADD_SIGNAL(MethodInfo("ready"));

	ADD_GROUP("Pause", "pause_");
	// The hint's order must match the values of the PauseMode enum, as the property is stored as a
	// number.
	ADD_PROPERTY(PropertyInfo(Variant::INT, "pause_mode", PROPERTY_HINT_ENUM, "Inherit,Stop,Process"), "set_pause_mode", "get_pause_mode");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "editor/display_folded", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NOEDITOR), "set_display_folded", "is_displayed_folded");
	ADD_PROPERTY(PropertyInfo(Variant::STRING, "name", PROPERTY_HINT_NONE, "", 0), "set_name", "get_name");
	ADD_PROPERTY(PropertyInfo(Variant::STRING, "filename", PROPERTY_HINT_NONE, "", 0), "set_filename", "get_filename");
	ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "owner", PROPERTY_HINT_RESOURCE_TYPE, "Node", 0), "set_owner", "get_owner");

	// Describes the callbacks a script may define. The calls themselves are made by name through
	// the script instance, as in _script_step and the tree walks.
	ClassDB::add_virtual_method(get_class_static_name(), MethodInfo("_process", PropertyInfo(Variant::REAL, "delta")));
	ClassDB::add_virtual_method(get_class_static_name(), MethodInfo("_physics_process", PropertyInfo(Variant::REAL, "delta")));
	ClassDB::add_virtual_method(get_class_static_name(), MethodInfo("_enter_tree"));
	ClassDB::add_virtual_method(get_class_static_name(), MethodInfo("_exit_tree"));
	ClassDB::add_virtual_method(get_class_static_name(), MethodInfo("_ready"));
	ClassDB::add_virtual_method(get_class_static_name(), MethodInfo("_input", PropertyInfo(Variant::OBJECT, "event", PROPERTY_HINT_RESOURCE_TYPE, "InputEvent")));
	ClassDB::add_virtual_method(get_class_static_name(), MethodInfo("_unhandled_input", PropertyInfo(Variant::OBJECT, "event", PROPERTY_HINT_RESOURCE_TYPE, "InputEvent")));
	ClassDB::add_virtual_method(get_class_static_name(), MethodInfo("_unhandled_key_input", PropertyInfo(Variant::OBJECT, "event", PROPERTY_HINT_RESOURCE_TYPE, "InputEventKey")));
	ClassDB::add_virtual_method(get_class_static_name(), MethodInfo(Variant::STRING, "_get_configuration_warning"));
}

Node::Node() {
}

Node::~Node() {
	// A node destroyed without memdelete (on the stack, say) never got PREDELETE.
	if (data.parent || data.children.size() || data.owner || (data.extra && !data.extra->owned.empty()) || data.inside_tree) {
		_tear_down();
	}
	// Freed last, since _tear_down still reads the owned list in it.
	if (data.extra) {
		memdelete(data.extra);
		data.extra = nullptr;
	}
}
