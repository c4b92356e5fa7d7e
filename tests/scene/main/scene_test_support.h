// Helpers for the node, scene tree and timer tests: a node that logs the
// notifications it receives (and can run a hook on each), a script instance
// that answers a chosen set of methods and records the calls, and a fixture
// owning the deferred call queue and a scene tree.
#pragma once

#include "core/class_db.h"
#include "core/message_queue.h"
#include "core/script_language.h"
#include "scene/main/node.h"
#include "scene/main/scene_tree.h"
#include "scene/main/viewport.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace scene_test {

inline std::string to_std(const String &p_string) {
	return p_string.utf8().get_data();
}

inline std::string name_of(const Node *p_node) {
	return p_node ? to_std(String(p_node->get_name())) : std::string("<null>");
}

inline const char *notification_name(int p_what) {
	switch (p_what) {
		case Node::NOTIFICATION_ENTER_TREE:
			return "enter";
		case Node::NOTIFICATION_EXIT_TREE:
			return "exit";
		case Node::NOTIFICATION_MOVED_IN_PARENT:
			return "moved";
		case Node::NOTIFICATION_READY:
			return "ready";
		case Node::NOTIFICATION_PAUSED:
			return "paused";
		case Node::NOTIFICATION_UNPAUSED:
			return "unpaused";
		case Node::NOTIFICATION_PHYSICS_PROCESS:
			return "physics";
		case Node::NOTIFICATION_PROCESS:
			return "process";
		case Node::NOTIFICATION_PARENTED:
			return "parented";
		case Node::NOTIFICATION_UNPARENTED:
			return "unparented";
		case Node::NOTIFICATION_PATH_CHANGED:
			return "path";
		case Node::NOTIFICATION_INTERNAL_PROCESS:
			return "iprocess";
		case Node::NOTIFICATION_INTERNAL_PHYSICS_PROCESS:
			return "iphysics";
		case Node::NOTIFICATION_POST_ENTER_TREE:
			return "post_enter";
		default:
			return nullptr;
	}
}

// Signal binds and call arguments from plain values.
template <class... T>
Vector<Variant> varray(const T &...p_values) {
	Vector<Variant> v;
	(v.push_back(Variant(p_values)), ...);
	return v;
}

template <class... T>
Array args(const T &...p_values) {
	Array a;
	(a.push_back(Variant(p_values)), ...);
	return a;
}

// Logs "Name:kind" for the node notifications above into the shared log, and
// runs its hook (if any) on every notification.
class LogNode : public Node {
	ZCLASS(LogNode, Node);

public:
	inline static std::vector<std::string> *log = nullptr;
	std::function<void(LogNode *, int)> hook;
	int value = 0; // a stored property, for duplication

	void set_value(int p_value) { value = p_value; }
	int get_value() const { return value; }
	// What the hook receives for a call of ping.
	static constexpr int HOOK_PING = -1;
	void ping(int p_amount) {
		if (log) {
			log->push_back(name_of(this) + ":ping" + std::to_string(p_amount));
		}
		if (hook) {
			std::function<void(LogNode *, int)> h = hook;
			h(this, HOOK_PING);
		}
	}

	static LogNode *make(const char *p_name) {
		LogNode *n = memnew(LogNode);
		n->set_name(p_name);
		return n;
	}

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("set_value", "value"), &LogNode::set_value);
		ClassDB::bind_method(D_METHOD("get_value"), &LogNode::get_value);
		ClassDB::bind_method(D_METHOD("ping", "amount"), &LogNode::ping, DEFVAL(1));
		ADD_PROPERTY(PropertyInfo(Variant::INT, "value"), "set_value", "get_value");
	}
	void _notification(int p_what) {
		const char *kind = notification_name(p_what);
		if (log && kind) {
			log->push_back(name_of(this) + ":" + kind);
		}
		if (hook) {
			std::function<void(LogNode *, int)> h = hook; // the hook may free this node
			h(this, p_what);
		}
	}
};

// The entries of a log whose kind is one of p_kinds.
inline std::vector<std::string> filter(const std::vector<std::string> &p_log, const std::set<std::string> &p_kinds) {
	std::vector<std::string> out;
	for (const std::string &e : p_log) {
		size_t colon = e.rfind(':');
		if (colon != std::string::npos && p_kinds.count(e.substr(colon + 1))) {
			out.push_back(e);
		}
	}
	return out;
}

// A script instance with a fixed set of methods; every call is recorded as
// "method" or "method(arg)" and the hook runs after it.
class FakeScriptInstance : public ScriptInstance {
public:
	Object *owner = nullptr;
	std::set<std::string> methods;
	std::vector<std::string> *calls = nullptr;
	std::function<void(Object *, const std::string &)> hook;

	bool set(const StringName &p_name, const Variant &p_value) override { return false; }
	bool get(const StringName &p_name, Variant &r_ret) const override { return false; }
	void get_property_list(List<PropertyInfo> *p_properties) const override {}
	Variant::Type get_property_type(const StringName &p_name, bool *r_is_valid = nullptr) const override {
		if (r_is_valid) {
			*r_is_valid = false;
		}
		return Variant::NIL;
	}
	Object *get_owner() override { return owner; }
	void get_method_list(List<MethodInfo> *p_list) const override {
		for (const std::string &m : methods) {
			p_list->push_back(MethodInfo(String::utf8(m.c_str())));
		}
	}
	bool has_method(const StringName &p_method) const override { return methods.count(to_std(String(p_method))) > 0; }
	Variant call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) override {
		std::string m = to_std(String(p_method));
		if (!methods.count(m)) {
			r_error.error = Variant::CallError::CALL_INVALID_METHOD;
			return Variant();
		}
		r_error.error = Variant::CallError::CALL_OK;
		if (calls) {
			calls->push_back(p_argcount ? m + "(" + to_std(String(*p_args[0])) + ")" : m);
		}
		if (hook) {
			hook(owner, m);
		}
		return Variant();
	}
	using ScriptInstance::call;
	void call_multilevel(const StringName &p_method, const Variant **p_args, int p_argcount) override {
		Variant::CallError ce;
		call(p_method, p_args, p_argcount, ce);
	}
	void call_multilevel_reversed(const StringName &p_method, const Variant **p_args, int p_argcount) override {
		Variant::CallError ce;
		call(p_method, p_args, p_argcount, ce);
	}
	void notification(int p_notification) override {}
	Ref<Script> get_script() const override { return Ref<Script>(); }
	RPCMode get_rpc_mode(const StringName &p_method) const override { return RPC_MODE_DISABLED; }
	RPCMode get_rset_mode(const StringName &p_variable) const override { return RPC_MODE_DISABLED; }
	ScriptLanguage *get_language() override { return nullptr; }
};

inline FakeScriptInstance *attach_script(Object *p_object, std::initializer_list<const char *> p_methods, std::vector<std::string> *p_calls) {
	FakeScriptInstance *si = new FakeScriptInstance;
	si->owner = p_object;
	for (const char *m : p_methods) {
		si->methods.insert(m);
	}
	si->calls = p_calls;
	p_object->set_script_instance(si);
	return si;
}

// A deferred call queue, a scene tree that has run init(), and a log the
// LogNodes write to. The tree's root is "root"; tests hang their nodes below it.
class SceneFixture : public ::testing::Test {
protected:
	MessageQueue *queue = nullptr;
	SceneTree *tree = nullptr;
	std::vector<std::string> log;

	void SetUp() override {
		TestEnvironment::install();
		ClassDB::register_class<Node>();
		ClassDB::register_class<Viewport>();
		ClassDB::register_class<LogNode>();
		queue = new MessageQueue();
		tree = memnew(SceneTree);
		tree->init();
		LogNode::log = &log;
	}

	void TearDown() override {
		LogNode::log = nullptr;
		tree->finish();
		memdelete(tree);
		delete queue;
	}

	Viewport *root() const { return tree->get_root(); }

	// One frame: a physics step, then the idle step.
	void frame(float p_physics = 1.0f / 60, float p_idle = 1.0f / 60) {
		tree->iteration(p_physics);
		tree->idle(p_idle);
	}
};

} // namespace scene_test
