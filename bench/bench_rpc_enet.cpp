// Remote calls between a zavel server and a zavel client over ENet on
// loopback, against the plain libenet echo of 32-byte reliable packets in the
// same run.
//
// Each side is a scene tree whose multiplayer API sits on a
// NetworkedMultiplayerENet, both polled in turn by this one thread with a zero
// time-out (the tree's idle step would poll the same API once a frame). The
// client's node calls rpc_id(1, "ping", bytes) with a 32-byte PoolByteArray,
// reliable; the server's node, a remote method in C++ or a ZVScript
// "remote func", answers rpc_id(sender, "pong", bytes); the client's pong
// checks every byte and sends the next ping. With one call in flight an
// iteration is a round trip (its time the round-trip time); with several in
// flight the iterations per second are the throughput, and the mean
// round-trip time is that many iterations.
#include "bench/bench_enet_plain.h"
#include "bench/bench_ratio.h"

#include "core/class_db.h"
#include "core/io/multiplayer_api.h"
#include "core/message_queue.h"
#include "core/register_core_types.h"
#include "core/script_language.h"
#include "modules/enet/networked_multiplayer_enet.h"
#include "modules/register_module_types.h"
#include "modules/zvscript/zvscript.h"
#include "platform/headless/os_server.h"
#include "scene/main/node.h"
#include "scene/main/scene_tree.h"
#include "scene/main/viewport.h"
#include "scene/register_scene_types.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int MANY_IN_FLIGHT = 16;
constexpr int REPETITIONS = 10;

// The server's end in C++: sends the bytes back to whoever called.
class PingServerNode : public Node {
	ZCLASS(PingServerNode, Node);

public:
	void ping(const PoolVector<uint8_t> &p_data) { rpc_id(get_multiplayer()->get_rpc_sender_id(), "pong", p_data); }

protected:
	static void _bind_methods() { ClassDB::bind_method(D_METHOD("ping", "data"), &PingServerNode::ping); }
};

// The same end as a game writes it.
const char *const PING_SCRIPT = "extends Node\n"
								"\n"
								"remote func ping(data):\n"
								"\trpc_id(get_tree().get_rpc_sender_id(), \"pong\", data)\n";

// The client's end: checks each answer in full and keeps the calls going.
class PingClientNode : public Node {
	ZCLASS(PingClientNode, Node);

public:
	uint32_t sent = 0;
	uint32_t received = 0;
	bool wrong = false;

	void send_next() {
		PoolVector<uint8_t> bytes;
		bytes.resize(ENET_BENCH_PAYLOAD);
		fill_payload(bytes.write().ptr(), sent++);
		rpc_id(1, "ping", bytes);
	}
	void pong(const PoolVector<uint8_t> &p_data) {
		// Reliable on one channel: the answers come back in the order asked.
		wrong = wrong || get_multiplayer()->get_rpc_sender_id() != 1 || !payload_is(p_data.read().ptr(), p_data.size(), received);
		received++;
		send_next();
	}

protected:
	static void _bind_methods() { ClassDB::bind_method(D_METHOD("pong", "data"), &PingClientNode::pong); }
};

// One machine: a tree with its ENet peer.
struct Machine {
	SceneTree *tree = nullptr;
	Ref<NetworkedMultiplayerENet> peer;

	Machine() {
		tree = memnew(SceneTree);
		tree->init();
		peer.instance();
	}
	~Machine() {
		tree->set_network_peer(Ref<NetworkedMultiplayerPeer>());
		if (peer->get_connection_status() != NetworkedMultiplayerPeer::CONNECTION_DISCONNECTED) {
			peer->close_connection();
		}
		tree->finish();
		memdelete(tree);
	}
	Machine(const Machine &) = delete;
	Machine &operator=(const Machine &) = delete;

	MultiplayerAPI *api() const { return tree->get_multiplayer().ptr(); }
};

// Compiled once for the whole run, by main.
Ref<ZVScript> ping_script;

void rpc_round_trips(benchmark::State &state, bool p_script, int p_in_flight) {
	Machine server;
	Machine client;
	int port = free_port();
	if (server.peer->create_server(port) != OK || client.peer->create_client("127.0.0.1", port) != OK) {
		state.SkipWithError("cannot create the peers");
		return;
	}
	server.tree->set_network_peer(server.peer);
	client.tree->set_network_peer(client.peer);

	Node *answering = nullptr;
	if (p_script) {
		if (ping_script.is_null()) {
			state.SkipWithError("the ping script does not compile");
			return;
		}
		answering = memnew(Node);
		answering->set_script(ping_script.get_ref_ptr());
	} else {
		answering = memnew(PingServerNode);
		answering->rpc_config("ping", RPC_MODE_REMOTE);
	}
	answering->set_name("Ping");
	server.tree->get_root()->add_child(answering);
	PingClientNode *calling = memnew(PingClientNode);
	calling->set_name("Ping");
	calling->rpc_config("pong", RPC_MODE_REMOTE);
	client.tree->get_root()->add_child(calling);

	auto poll_both = [&] {
		server.api()->poll();
		client.api()->poll();
	};
	auto connect_until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
	while (!(client.peer->get_connection_status() == NetworkedMultiplayerPeer::CONNECTION_CONNECTED &&
				   server.api()->get_network_connected_peers().size() == 1) &&
			std::chrono::steady_clock::now() < connect_until) {
		poll_both();
	}
	if (server.api()->get_network_connected_peers().size() != 1) {
		state.SkipWithError("the client did not connect");
		return;
	}
	// A few calls first, so that both paths are confirmed and every call
	// after them carries the path id alone, as in a running game.
	calling->send_next();
	while (calling->received < 8 && !calling->wrong && std::chrono::steady_clock::now() < connect_until) {
		poll_both();
	}
	if (calling->received < 8) {
		state.SkipWithError("no answers before the measured calls");
		return;
	}
	// One call is on the way from the warm-up; the rest of the window joins it.
	for (int i = 1; i < p_in_flight; i++) {
		calling->send_next();
	}
	uint32_t counted = calling->received;
	StallGuard guard;
	for (auto _ : state) {
		// Answers that came back together are counted one per iteration.
		counted++;
		while (calling->received < counted && !calling->wrong && !guard.stalled(calling->received)) {
			poll_both();
		}
		if (calling->wrong || guard.is_stalled) {
			break;
		}
	}
	if (calling->wrong) {
		state.SkipWithError("an answer came back changed or from the wrong peer");
	} else if (guard.is_stalled) {
		state.SkipWithError("the answers stopped coming");
	}
	state.SetItemsProcessed(state.iterations());
}

void BM_RpcNative(benchmark::State &state) {
	rpc_round_trips(state, false, int(state.range(0)));
}
void BM_RpcScript(benchmark::State &state) {
	rpc_round_trips(state, true, int(state.range(0)));
}
void BM_PlainEcho(benchmark::State &state) {
	plain_echo_round_trips(state, int(state.range(0)));
}

struct Case {
	const char *name;
	void (*fn)(benchmark::State &);
};
const Case cases[] = {
	{ "RPC 32-byte reliable round trip [baseline] plain libenet echo", BM_PlainEcho },
	{ "RPC 32-byte reliable round trip [zavel] native method", BM_RpcNative },
	{ "RPC 32-byte reliable round trip [zavel] script method", BM_RpcScript },
};

// Keeps each case's median over its repetitions: the ENet cases share the
// machine's loopback and scheduler with whatever else runs, and one slow
// repetition would otherwise decide a ratio.
class MedianReporter : public RatioReporter {
public:
	std::map<std::string, double> medians; // "NAME/ARG" -> ns per iteration

	void ReportRuns(const std::vector<Run> &p_runs) override {
		for (const Run &r : p_runs) {
			if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median" && !r.error_occurred) {
				medians[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedRealTime();
			}
		}
		RatioReporter::ReportRuns(p_runs);
	}

	double median(const Case &p_case, int p_in_flight) const {
		auto it = medians.find(std::string(p_case.name) + "/" + std::to_string(p_in_flight));
		return it == medians.end() ? 0.0 : it->second;
	}
};

void print_summary(const MedianReporter &p_reporter) {
	printf("\nMedians of %d repetitions\n%-58s %12s %10s %11s %9s\n", REPETITIONS, "case (calls in flight)", "round trip/s", "of plain", "mean RTT us", "RTT/plain");
	for (int in_flight : { 1, MANY_IN_FLIGHT }) {
		double base = p_reporter.median(cases[0], in_flight);
		if (base <= 0) {
			continue;
		}
		for (const Case &c : cases) {
			double ns = p_reporter.median(c, in_flight);
			if (ns <= 0) {
				continue;
			}
			// Iteration times are in nanoseconds. Every answer sends the next
			// call, so exactly p_in_flight calls are always on the way and a
			// call's mean round trip is that many iterations.
			std::string label = std::string(c.name).substr(std::string(c.name).find(']') + 2) + " (" + std::to_string(in_flight) + ")";
			printf("%-58s %12.0f %9.1f%% %11.2f %9.2f\n", label.c_str(), 1e9 / ns, 100.0 * base / ns, ns * in_flight / 1000.0, ns / base);
		}
	}
}

} // namespace

int main(int argc, char **argv) {
	OS_Server os;
	os.initialize_core();
	StringName::setup();
	register_core_types();
	register_scene_types();
	register_module_types();
	ClassDB::register_class<PingServerNode>();
	ClassDB::register_class<PingClientNode>();
	ScriptServer::init_languages();
	MessageQueue *queue = new MessageQueue();
	if (!plain_enet.load()) {
		fprintf(stderr, "plain libenet could not be loaded for the baseline\n");
		return 1;
	}
	ping_script.instance();
	ping_script->set_source_code(PING_SCRIPT);
	ping_script->set_script_path("res://ping_server.zv");
	if (ping_script->reload() != OK || !ping_script->is_valid()) {
		fprintf(stderr, "the ping script does not compile\n");
		ping_script.unref();
	}
	for (const Case &c : cases) {
		benchmark::RegisterBenchmark(c.name, c.fn)->Arg(1)->Arg(MANY_IN_FLIGHT)->UseRealTime()->MinTime(0.5)->Repetitions(REPETITIONS);
	}
	// Repetitions of the cases interleaved in random order, so that a change of
	// the machine's load during the run falls on all of them alike.
	std::vector<char *> args(argv, argv + argc);
	char interleave[] = "--benchmark_enable_random_interleaving=true";
	args.insert(args.begin() + 1, interleave);
	int arg_count = int(args.size());
	args.push_back(nullptr);
	benchmark::Initialize(&arg_count, args.data());
	MedianReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	print_summary(reporter);
	benchmark::Shutdown();

	ping_script.unref();
	delete queue;
	ScriptServer::finish_languages();
	unregister_module_types();
	unregister_scene_types();
	unregister_core_types();
	return 0;
}
