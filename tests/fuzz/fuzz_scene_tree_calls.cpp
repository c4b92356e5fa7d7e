// Drives nodes and the scene tree the way a hostile or broken script could:
// each step calls a script-visible method of a node, a timer, a viewport or the
// tree with arguments from a pool (other nodes, freed ones among them, names,
// paths, numbers), or runs a frame. Some nodes run further steps from inside
// their own notifications (entering, getting ready, processing, leaving, being
// moved or renamed), so frees and structural changes land in the middle of the
// walks. Whatever is left is torn down with the tree at the end.
#include "core/class_db.h"
#include "core/message_queue.h"
#include "core/register_core_types.h"
#include "scene/main/node.h"
#include "scene/main/scene_tree.h"
#include "scene/main/timer.h"
#include "scene/main/viewport.h"
#include "scene/resources/world.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

struct Reader {
	const uint8_t *data;
	size_t size;
	size_t pos = 0;
	bool done() const { return pos >= size; }
	uint8_t next() { return pos < size ? data[pos++] : 0; }
};

class Session;
Session *session = nullptr;

// A node that hands control back to the input from inside its notifications.
class ReentrantNode : public Node {
	ZCLASS(ReentrantNode, Node);

public:
	uint8_t trigger = 0; // the notification that runs steps

protected:
	void _notification(int p_what);
};

const char *const names[] = { "A", "B", "root", "..", ".", "A/B", "/root", "/root/A", "idle_process", "g", "_viewports", "name",
	"pause_mode", "value", "timeout", "ready", "tree_exited", "renamed", "queue_free", "free", "add_child", "remove_child",
	"print_tree", "", "@x@", "A:b:c", "wait_time", "process_mode", "one_shot", "_change_scene" };
constexpr int NAME_COUNT = int(sizeof(names) / sizeof(names[0]));

const int triggers[] = { Node::NOTIFICATION_ENTER_TREE, Node::NOTIFICATION_READY, Node::NOTIFICATION_EXIT_TREE,
	Node::NOTIFICATION_PROCESS, Node::NOTIFICATION_PHYSICS_PROCESS, Node::NOTIFICATION_MOVED_IN_PARENT,
	Node::NOTIFICATION_PATH_CHANGED, Node::NOTIFICATION_UNPARENTED, Node::NOTIFICATION_PAUSED };
constexpr int TRIGGER_COUNT = int(sizeof(triggers) / sizeof(triggers[0]));

class Session {
	std::vector<ObjectID> ids;
	std::vector<StringName> node_methods;
	std::vector<StringName> tree_methods;
	int depth = 0;

	Object *object_at(uint8_t p_index) { return ObjectDB::get_instance(ids[p_index % ids.size()]); }

	Variant value(Reader &r) {
		uint8_t kind = r.next();
		switch (kind % 9) {
			case 0:
				return Variant();
			case 1:
				return int(int8_t(r.next()));
			case 2:
				return double(int8_t(r.next())) / 8.0;
			case 3:
				return names[r.next() % NAME_COUNT];
			case 4:
			case 5: // an object made from a pointer; it may be freed later
				return object_at(r.next());
			case 6:
				return NodePath(names[r.next() % NAME_COUNT]);
			case 7: {
				Array a;
				a.push_back(int(r.next() % 4));
				return a;
			}
			default:
				return bool(r.next() & 1);
		}
	}

	Object *make(uint8_t p_kind) {
		Node *n = nullptr;
		switch (p_kind % 4) {
			case 0:
				n = memnew(Node);
				break;
			case 1: {
				ReentrantNode *r = memnew(ReentrantNode);
				r->trigger = p_kind / 4;
				n = r;
			} break;
			case 2:
				n = memnew(Timer);
				break;
			default:
				n = memnew(Viewport);
				break;
		}
		n->set_name(names[p_kind % 3]);
		return n;
	}

public:
	SceneTree *tree = nullptr;

	Session() {
		tree = memnew(SceneTree);
		tree->init();
		ids.push_back(tree->get_instance_id());
		ids.push_back(tree->get_root()->get_instance_id());
		for (uint8_t i = 0; i < 6; i++) {
			Object *n = make(i);
			ids.push_back(n->get_instance_id());
			if (i < 4) {
				tree->get_root()->add_child(Object::cast_to<Node>(n));
			}
		}
		const char *classes[] = { "Node", "Timer", "Viewport" };
		for (const char *c : classes) {
			List<MethodInfo> list;
			ClassDB::get_method_list(c, &list);
			for (const MethodInfo &mi : list) {
				node_methods.push_back(mi.name);
			}
		}
		node_methods.push_back("free");
		List<MethodInfo> list;
		ClassDB::get_method_list("SceneTree", &list, true);
		for (const MethodInfo &mi : list) {
			tree_methods.push_back(mi.name);
		}
	}

	void step(Reader &r) {
		uint8_t op = r.next();
		switch (op % 16) {
			case 0:
				tree->iteration(float(r.next() % 8) / 16.0f);
				return;
			case 1:
				tree->idle(float(r.next() % 8) / 16.0f);
				return;
			case 2:
				MessageQueue::get_singleton()->flush();
				return;
			case 3:
				if (ids.size() < 64) {
					ids.push_back(make(r.next())->get_instance_id());
				}
				return;
			case 4: {
				StringName method = tree_methods[r.next() % tree_methods.size()];
				call(tree, method, r);
				return;
			}
			default: {
				Object *target = object_at(r.next());
				StringName method = node_methods[r.next() % node_methods.size()];
				if (target && target != tree) {
					call(target, method, r);
				} else {
					value(r); // keep the input's framing
				}
				return;
			}
		}
	}

	void call(Object *p_target, const StringName &p_method, Reader &r) {
		int argc = r.next() % 5;
		Variant args[4];
		const Variant *argptrs[4];
		for (int i = 0; i < argc; i++) {
			args[i] = value(r);
			argptrs[i] = &args[i];
		}
		ObjectID id = p_target->get_instance_id();
		if (!ObjectDB::get_instance(id)) {
			return; // the arguments' making freed nothing, but stay safe
		}
		Variant::CallError ce;
		p_target->call(p_method, argptrs, argc, ce);
	}

	// Steps from inside a notification, a few at a time and never too deep.
	void reenter(Reader &r) {
		if (depth >= 3) {
			return;
		}
		depth++;
		int n = r.next() % 4;
		for (int i = 0; i < n && !r.done(); i++) {
			step(r);
		}
		depth--;
	}

	Reader *reader = nullptr;

	void run(Reader &r) {
		reader = &r;
		for (int steps = 0; steps < 96 && !r.done(); steps++) {
			step(r);
		}
	}

	~Session() {
		reader = nullptr;
		MessageQueue::get_singleton()->flush();
		tree->finish();
		for (ObjectID id : ids) {
			Object *obj = ObjectDB::get_instance(id);
			if (obj && obj != tree && !Object::cast_to<Reference>(obj)) {
				memdelete(obj);
			}
		}
		MessageQueue::get_singleton()->flush();
		memdelete(tree);
	}
};

void ReentrantNode::_notification(int p_what) {
	if (session && session->reader && p_what == triggers[trigger % TRIGGER_COUNT]) {
		session->reenter(*session->reader);
	}
}

struct SceneTypes {
	MessageQueue *queue;
	SceneTypes() {
		fuzz_support::setup_quiet();
		register_core_types();
		ClassDB::register_class<Node>();
		ClassDB::register_class<Viewport>();
		ClassDB::register_class<Timer>();
		ClassDB::register_class<SceneTree>();
		ClassDB::register_class<World>();
		ClassDB::register_class<ReentrantNode>();
		queue = new MessageQueue(256);
	}
	~SceneTypes() {
		delete queue;
		unregister_core_types();
	}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static SceneTypes scene_types;
	if (size > 4096) {
		return 0;
	}
	Reader r{ data, size };
	Session s;
	session = &s;
	s.run(r);
	session = nullptr;
	return 0;
}
