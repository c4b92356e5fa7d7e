// Drives the script-visible object API with arbitrary calls, as a hostile or
// broken script would: each step picks a live object by id, a bound method by
// name and up to six arguments from a pool of values (other objects, freed
// ones among them, names, numbers, containers). Deferred calls are flushed now
// and then; whatever is left alive is freed at the end.
#include "core/class_db.h"
#include "core/message_queue.h"
#include "core/register_core_types.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

class FuzzNode : public Object {
	ZCLASS(FuzzNode, Object);

public:
	int level = 0;
	Object *child = nullptr;

	void set_level(int p_level) { level = p_level; }
	int get_level() const { return level; }
	void set_child(Object *p_child) { child = p_child; }
	Object *get_child() const { return child; }
	void poke() { level++; }

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("set_level", "level"), &FuzzNode::set_level);
		ClassDB::bind_method(D_METHOD("get_level"), &FuzzNode::get_level);
		ClassDB::bind_method(D_METHOD("set_child", "child"), &FuzzNode::set_child);
		ClassDB::bind_method(D_METHOD("get_child"), &FuzzNode::get_child);
		ClassDB::bind_method(D_METHOD("poke"), &FuzzNode::poke);
		ADD_PROPERTY(PropertyInfo(Variant::INT, "level"), "set_level", "get_level");
		ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "child"), "set_child", "get_child");
		ADD_SIGNAL(MethodInfo("changed"));
		ADD_SIGNAL(MethodInfo("moved", PropertyInfo(Variant::INT, "to")));
	}
};

const char *const names[] = { "changed", "moved", "script_changed", "poke", "level", "child", "script", "__meta__", "free",
	"call", "callv", "emit_signal", "call_deferred", "connect", "disconnect", "set", "get", "set_meta", "notification",
	"add_user_signal", "get_ref", "", "nope", ":child:level" };
constexpr int NAME_COUNT = int(sizeof(names) / sizeof(names[0]));

struct Reader {
	const uint8_t *data;
	size_t size;
	size_t pos = 0;
	bool done() const { return pos >= size; }
	uint8_t next() { return pos < size ? data[pos++] : 0; }
};

class Session {
	std::vector<ObjectID> ids;
	std::vector<StringName> methods;
	REF counted;

	Object *object_at(uint8_t p_index) { return ObjectDB::get_instance(ids[p_index % ids.size()]); }

	Variant value(Reader &r, int p_depth) {
		uint8_t kind = r.next();
		switch (kind % 12) {
			case 0:
				return Variant();
			case 1:
				return int(int8_t(r.next()));
			case 2:
				return double(int8_t(r.next())) / 4.0;
			case 3:
			case 4:
				return names[r.next() % NAME_COUNT];
			case 5: // an object value made from a pointer; it may be freed later
			case 6:
				return object_at(r.next());
			case 7:
				return counted;
			case 8: {
				Array a;
				int n = p_depth < 2 ? r.next() % 4 : 0;
				for (int i = 0; i < n; i++) {
					a.push_back(value(r, p_depth + 1));
				}
				return a;
			}
			case 9: {
				Dictionary d;
				int n = p_depth < 2 ? r.next() % 3 : 0;
				for (int i = 0; i < n; i++) {
					d[names[r.next() % NAME_COUNT]] = value(r, p_depth + 1);
				}
				return d;
			}
			case 10:
				return NodePath(names[r.next() % NAME_COUNT]);
			default:
				return bool(r.next() & 1);
		}
	}

public:
	Session() {
		for (int i = 0; i < 4; i++) {
			ids.push_back(memnew(FuzzNode)->get_instance_id());
		}
		counted = REF(memnew(Reference));
		ids.push_back(counted->get_instance_id());
		List<MethodInfo> list;
		ClassDB::get_method_list("FuzzNode", &list);
		for (const MethodInfo &mi : list) {
			methods.push_back(mi.name);
		}
		methods.push_back("free");
	}

	void run(Reader &r) {
		for (int steps = 0; steps < 64 && !r.done(); steps++) {
			uint8_t op = r.next();
			if (op == 0xFF) {
				MessageQueue::get_singleton()->flush();
				continue;
			}
			Object *target = object_at(op);
			StringName method = methods[r.next() % methods.size()];
			int argc = r.next() % 7;
			Variant args[6];
			const Variant *argptrs[6];
			for (int i = 0; i < argc; i++) {
				args[i] = value(r, 0);
				argptrs[i] = &args[i];
			}
			if (!target) {
				continue; // freed by an earlier step
			}
			Variant::CallError ce;
			target->call(method, argptrs, argc, ce);
		}
	}

	// A script may make the counted object hold itself (in its metadata, its
	// script slot or a bound argument): a cycle, which counting cannot free.
	static void break_cycles(Object *p_object) {
		p_object->set_script(RefPtr());
		p_object->set("__meta__", Dictionary());
		List<Object::Connection> connections;
		p_object->get_all_signal_connections(&connections);
		for (const Object::Connection &c : connections) {
			while (p_object->is_connected(c.signal, c.target, c.method)) {
				p_object->disconnect(c.signal, c.target, c.method);
			}
		}
	}

	~Session() {
		MessageQueue::get_singleton()->flush();
		for (ObjectID id : ids) {
			Object *obj = ObjectDB::get_instance(id);
			if (obj && !Object::cast_to<Reference>(obj)) {
				memdelete(obj);
			}
		}
		MessageQueue::get_singleton()->flush();
		if (counted.is_valid()) {
			break_cycles(counted.ptr());
		}
		counted.unref();
	}
};

// Registered once; torn down at exit so the leak checker sees only real leaks.
struct CoreTypes {
	MessageQueue *queue;
	CoreTypes() {
		fuzz_support::setup_quiet();
		register_core_types();
		ClassDB::register_class<FuzzNode>();
		queue = new MessageQueue(64);
	}
	~CoreTypes() {
		delete queue;
		unregister_core_types();
	}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static CoreTypes core_types;
	if (size > 4096) {
		return 0;
	}
	Reader r{ data, size };
	Session session;
	session.run(r);
	return 0;
}
