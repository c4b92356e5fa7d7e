// Machines of a networked game in one process, for the multiplayer tests, the
// fuzz target and the benchmark: each side is a scene tree whose multiplayer
// API sits on a loopback peer, and RpcProbe is a native node whose methods and
// properties record every call with the peer that made it.
#pragma once

#include "core/class_db.h"
#include "core/io/multiplayer_api.h"
#include "core/message_queue.h"
#include "scene/main/node.h"
#include "scene/main/scene_tree.h"
#include "scene/main/viewport.h"
#include "tests/core/io/loopback_multiplayer_peer.h"

#include <memory>
#include <string>
#include <vector>

class RpcProbe : public Node {
	ZCLASS(RpcProbe, Node);

public:
	// "method args... <- sender", one entry per call that landed.
	std::vector<std::string> calls;
	int value = 0;
	Variant last;

	int sender() const {
		Ref<MultiplayerAPI> mp = get_multiplayer();
		return mp.is_valid() ? mp->get_rpc_sender_id() : -1;
	}
	void record(const std::string &p_entry) { calls.push_back(p_entry + " <- " + std::to_string(sender())); }

	void ping(int p_amount) { record("ping " + std::to_string(p_amount)); }
	void hit() { record("hit"); }
	void take(const Variant &p_value) {
		last = p_value;
		record("take");
	}
	void add(int p_a, int p_b) { record("add " + std::to_string(int64_t(p_a) + p_b)); }
	void set_value(int p_value) {
		value = p_value;
		record("value " + std::to_string(p_value));
	}
	int get_value() const { return value; }
	void set_thing(const Variant &p_thing) {
		last = p_thing;
		record("thing");
	}
	Variant get_thing() const { return last; }

	static RpcProbe *make(const char *p_name) {
		RpcProbe *p = memnew(RpcProbe);
		p->set_name(p_name);
		return p;
	}

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("ping", "amount"), &RpcProbe::ping);
		ClassDB::bind_method(D_METHOD("hit"), &RpcProbe::hit);
		ClassDB::bind_method(D_METHOD("take", "value"), &RpcProbe::take);
		ClassDB::bind_method(D_METHOD("add", "a", "b"), &RpcProbe::add);
		ClassDB::bind_method(D_METHOD("set_value", "value"), &RpcProbe::set_value);
		ClassDB::bind_method(D_METHOD("get_value"), &RpcProbe::get_value);
		ClassDB::bind_method(D_METHOD("set_thing", "thing"), &RpcProbe::set_thing);
		ClassDB::bind_method(D_METHOD("get_thing"), &RpcProbe::get_thing);
		ADD_PROPERTY(PropertyInfo(Variant::INT, "value"), "set_value", "get_value");
		ADD_PROPERTY(PropertyInfo(Variant::NIL, "thing"), "set_thing", "get_thing");
	}
};

// One machine: a tree (root "root") and the loopback peer under its multiplayer API.
struct MultiplayerSide {
	SceneTree *tree = nullptr;
	Ref<LoopbackMultiplayerPeer> peer;

	MultiplayerSide(LoopbackHub &p_hub, int p_id) {
		tree = memnew(SceneTree);
		tree->init();
		peer.instance();
		p_hub.join(peer.ptr(), p_id);
		tree->set_network_peer(peer);
	}
	~MultiplayerSide() {
		tree->finish();
		memdelete(tree);
	}
	MultiplayerSide(const MultiplayerSide &) = delete;
	MultiplayerSide &operator=(const MultiplayerSide &) = delete;

	MultiplayerAPI *api() const { return tree->get_multiplayer().ptr(); }
	Node *root() const { return tree->get_root(); }
	void poll() const { tree->get_multiplayer()->poll(); }

	// The same probe at the same path on every side, so calls find their twin.
	RpcProbe *add_probe(const char *p_name, Node *p_parent = nullptr) {
		RpcProbe *p = RpcProbe::make(p_name);
		(p_parent ? p_parent : root())->add_child(p);
		return p;
	}
};

// The classes every side needs (the caller owns a MessageQueue, as the engine does).
inline void multiplayer_rig_register() {
	ClassDB::register_class<Node>();
	ClassDB::register_class<Viewport>();
	ClassDB::register_class<SceneTree>();
	ClassDB::register_class<MultiplayerAPI>();
	ClassDB::register_class<RpcProbe>();
}
