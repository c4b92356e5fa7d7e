// The ENet multiplayer peer on loopback against plain libenet in the same run.
//
// Round trips: a client sends a 32-byte reliable packet, the server sends it
// back, the client waits for it; both ends poll with a zero time-out. The
// baseline is the same echo on a second copy of libenet loaded into a link
// namespace of its own (dlmopen), so it runs on the library's own Unix layer,
// not on the engine's sockets that this program gives ENet.
//
// Memory: a server with 1,000 connected clients (run in a child process), its
// heap growth per connected client (announcements acknowledged), against a
// plain libenet server's.
#include "bench/bench_enet_plain.h"
#include "bench/bench_ratio.h"

#include "core/class_db.h"
#include "core/register_core_types.h"
#include "modules/enet/networked_multiplayer_enet.h"
#include "modules/register_module_types.h"
#include "platform/headless/os_server.h"

#include <enet/enet.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int PAYLOAD = ENET_BENCH_PAYLOAD;
constexpr int CLIENT_BATCH = 25;
constexpr int MEMORY_CLIENTS = 1000;

PlainENet &plain = plain_enet;
double memory_zavel = 0.0;
bool memory_zavel_announced = false;
double memory_plain = 0.0;

// Counts the server's "peer_connected" signals.
class PeerCounter : public Object {
	ZCLASS(PeerCounter, Object);

public:
	int connected = 0;
	int disconnected = 0;
	Variant on_connected(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
		r_error.error = Variant::CallError::CALL_OK;
		connected++;
		return Variant();
	}
	Variant on_disconnected(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
		r_error.error = Variant::CallError::CALL_OK;
		disconnected++;
		return Variant();
	}
	void watch(NetworkedMultiplayerENet *p_peer) {
		p_peer->connect("peer_connected", this, "on_connected");
		p_peer->connect("peer_disconnected", this, "on_disconnected");
	}

protected:
	static void _bind_methods() {
		ClassDB::bind_vararg_method(METHOD_FLAGS_DEFAULT, "on_connected", &PeerCounter::on_connected);
		ClassDB::bind_vararg_method(METHOD_FLAGS_DEFAULT, "on_disconnected", &PeerCounter::on_disconnected);
	}
};

// --- round trips -------------------------------------------------------------------

void BM_RoundTripZavel(benchmark::State &state) {
	Ref<NetworkedMultiplayerENet> server;
	server.instance();
	Ref<NetworkedMultiplayerENet> client;
	client.instance();
	int port = free_port();
	if (server->create_server(port) != OK || client->create_client("127.0.0.1", port) != OK) {
		state.SkipWithError("cannot create the peers");
		return;
	}
	int client_id = client->get_unique_id();
	PeerCounter *counter_of_server = memnew(PeerCounter); // memnew: binds its class first
	counter_of_server->watch(server.ptr());
	while (!(client->get_connection_status() == NetworkedMultiplayerPeer::CONNECTION_CONNECTED && counter_of_server->connected == 1)) {
		server->poll();
		client->poll();
	}
	memdelete(counter_of_server);
	server->set_target_peer(client_id);
	client->set_target_peer(1);
	uint8_t payload[PAYLOAD];
	uint32_t counter = 0;
	for (auto _ : state) {
		fill_payload(payload, counter);
		client->put_packet(payload, PAYLOAD);
		bool back = false;
		while (!back) {
			server->poll();
			while (server->get_available_packet_count()) {
				const uint8_t *d;
				int s;
				server->get_packet(&d, s);
				server->put_packet(d, s); // echo
			}
			client->poll();
			while (client->get_available_packet_count()) {
				const uint8_t *d;
				int s;
				client->get_packet(&d, s);
				if (!payload_is(d, s, counter)) {
					state.SkipWithError("wrong echo");
					return;
				}
				back = true;
			}
		}
		counter++;
	}
	state.SetItemsProcessed(state.iterations());
}

void BM_RoundTripPlain(benchmark::State &state) {
	plain_echo_round_trips(state, 1);
}

// --- memory per connected client -----------------------------------------------------

// Connects p_count plain ENet clients (in this child process), each offering its
// own id, and keeps them serviced until the parent closes the stop pipe. They come
// in batches, each once the one before has its handshakes and nothing has arrived
// for 200 ms: every newcomer is announced to all, and clients that come faster
// than the server announces them bury it (its polls then last seconds, and
// clients time out). Once every client is connected and they have received
// p_messages_each packets apiece, one byte goes to the parent on p_ready_fd.
[[noreturn]] void run_clients(int p_port, int p_count, int p_messages_each, int p_stop_fd, int p_ready_fd) {
	std::vector<ENetHost *> hosts;
	ENetAddress address = loopback(p_port);
	ENetEvent event;
	char c;
	int connects = 0;
	int64_t receives = 0;
	auto service_all = [&] {
		for (ENetHost *h : hosts) {
			while (plain.host_service(h, &event, 0) > 0) {
				if (event.type == ENET_EVENT_TYPE_RECEIVE) {
					plain.packet_destroy(event.packet);
					receives++;
				}
				connects += event.type == ENET_EVENT_TYPE_CONNECT;
			}
		}
	};
	for (int i = 0; i < p_count; i++) {
		ENetHost *h = plain.host_create(nullptr, 1, 3, 0, 0);
		if (!h) {
			fprintf(stderr, "client host %d cannot be created\n", i);
			_exit(1);
		}
		plain.host_connect(h, &address, 3, enet_uint32(1000 + i));
		hosts.push_back(h);
		if (hosts.size() % CLIENT_BATCH == 0 || i == p_count - 1) {
			auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
			while (connects < int(hosts.size()) && std::chrono::steady_clock::now() < until && read(p_stop_fd, &c, 1) != 0) {
				service_all();
			}
			auto quiet_limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
			auto last_receive = std::chrono::steady_clock::now();
			int64_t seen = receives;
			while (std::chrono::steady_clock::now() - last_receive < std::chrono::milliseconds(200) && std::chrono::steady_clock::now() < quiet_limit &&
					read(p_stop_fd, &c, 1) != 0) {
				service_all();
				if (receives != seen) {
					seen = receives;
					last_receive = std::chrono::steady_clock::now();
				}
			}
		}
	}
	bool told = false;
	while (read(p_stop_fd, &c, 1) != 0) {
		service_all();
		if (!told && connects >= p_count && receives >= int64_t(p_count) * p_messages_each) {
			told = write(p_ready_fd, "r", 1) == 1;
		}
	}
	_exit(0);
}

struct ChildClients {
	pid_t pid = -1;
	int stop_fd = -1;
	int ready_fd = -1;

	void start(int p_port, int p_messages_each) {
		int stop_pipe[2];
		int ready_pipe[2];
		if (pipe(stop_pipe) != 0 || pipe(ready_pipe) != 0) {
			return;
		}
		pid = fork();
		if (pid == 0) {
			close(stop_pipe[1]);
			close(ready_pipe[0]);
			fcntl(stop_pipe[0], F_SETFL, O_NONBLOCK);
			run_clients(p_port, MEMORY_CLIENTS, p_messages_each, stop_pipe[0], ready_pipe[1]);
		}
		close(stop_pipe[0]);
		close(ready_pipe[1]);
		fcntl(ready_pipe[0], F_SETFL, O_NONBLOCK);
		stop_fd = stop_pipe[1];
		ready_fd = ready_pipe[0];
	}
	// True once: when the child says every client has its messages.
	bool delivered() const {
		char c;
		return read(ready_fd, &c, 1) == 1;
	}
	void stop() {
		close(stop_fd);
		close(ready_fd);
		kill(pid, SIGTERM);
		waitpid(pid, nullptr, 0);
	}
};

// Heap chunks and mapped blocks alike: a host's peer table is one large block.
size_t heap_in_use() {
	struct mallinfo2 m = mallinfo2();
	return m.uordblks + m.hblkhd;
}

size_t plain_heap_in_use() {
	struct mallinfo2 m = plain.mallinfo();
	return m.uordblks + m.hblkhd;
}

void BM_MemoryPerPeerZavel(benchmark::State &state) {
	for (auto _ : state) {
		size_t before = heap_in_use();
		Ref<NetworkedMultiplayerENet> server;
		server.instance();
		int port = free_port();
		server->create_server(port, MEMORY_CLIENTS);
		PeerCounter *counter = memnew(PeerCounter);
		counter->watch(server.ptr());
		size_t created = heap_in_use();
		ChildClients children;
		// Each client hears of every other one.
		children.start(port, MEMORY_CLIENTS - 1);
		auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
		bool delivered = false;
		while (!delivered && counter->disconnected <= MEMORY_CLIENTS / 10 && std::chrono::steady_clock::now() < deadline) {
			server->poll();
			delivered = children.delivered();
		}
		// Then until the last acknowledgements are in and the announcements
		// released: one the loopback dropped is sent again after a delay that
		// grows with each loss, so a short pause could count packets still on
		// their way. Settled is five seconds within 1% of the clients' share of
		// the heap; a client still not answering by then has timed out.
		auto settle_start = std::chrono::steady_clock::now();
		auto settle_limit = settle_start + std::chrono::seconds(60);
		size_t last = heap_in_use();
		int steady = 0;
		while (steady < 10 && std::chrono::steady_clock::now() < settle_limit) {
			auto sample = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
			while (std::chrono::steady_clock::now() < sample) {
				server->poll();
			}
			size_t now = heap_in_use();
			size_t change = now > last ? now - last : last - now;
			steady = change * 100 <= (now > created ? now - created : 0) ? steady + 1 : 0;
			last = now;
		}
		double settle_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - settle_start).count();
		int connected = counter->connected - counter->disconnected;
		int connects = counter->connected;
		size_t full = heap_in_use();
		children.stop();
		memdelete(counter);
		if (connected < MEMORY_CLIENTS * 9 / 10) {
			fprintf(stderr, "%d of %d clients connected (%d connected, %d of them dropped)\n", connected, MEMORY_CLIENTS, connects, connects - connected);
			state.SkipWithError("too few clients connected");
			return;
		}
		state.counters["connected"] = connected;
		state.counters["all_announced"] = delivered;
		state.counters["settle_seconds"] = settle_seconds;
		state.counters["host_bytes_per_slot"] = double(created - before) / MEMORY_CLIENTS;
		state.counters["bytes_per_connected_peer"] = double(full - created) / connected;
		state.counters["total_bytes_per_peer"] = double(full - before) / connected;
		memory_zavel = double(full - before) / connected;
		memory_zavel_announced = delivered;
	}
}

void BM_MemoryPerPeerPlain(benchmark::State &state) {
	for (auto _ : state) {
		size_t before = plain_heap_in_use();
		int port = free_port();
		ENetAddress address = loopback(port);
		ENetHost *server = plain.host_create(&address, MEMORY_CLIENTS, 3, 0, 0);
		size_t created = plain_heap_in_use();
		ChildClients children;
		children.start(port, 0);
		int connected = 0;
		ENetEvent event;
		auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
		while (connected < MEMORY_CLIENTS && std::chrono::steady_clock::now() < deadline) {
			while (plain.host_service(server, &event, 0) > 0) {
				connected += event.type == ENET_EVENT_TYPE_CONNECT;
				if (event.type == ENET_EVENT_TYPE_RECEIVE) {
					plain.packet_destroy(event.packet);
				}
			}
		}
		size_t full = plain_heap_in_use();
		children.stop();
		plain.host_destroy(server);
		if (connected < MEMORY_CLIENTS * 9 / 10) {
			state.SkipWithError("too few clients connected");
			return;
		}
		state.counters["connected"] = connected;
		state.counters["host_bytes_per_slot"] = double(created - before) / MEMORY_CLIENTS;
		state.counters["bytes_per_connected_peer"] = double(full - created) / connected;
		state.counters["total_bytes_per_peer"] = double(full - before) / connected;
		memory_plain = double(full - before) / connected;
	}
}

} // namespace

int main(int argc, char **argv) {
	OS_Server os;
	os.initialize_core();
	StringName::setup();
	register_core_types();
	register_module_types();
	if (!plain.load()) {
		fprintf(stderr, "plain libenet could not be loaded for the baseline\n");
		return 1;
	}
	benchmark::RegisterBenchmark("ENet 32-byte reliable round trip [zavel]", BM_RoundTripZavel)->UseRealTime()->MinTime(2.0);
	benchmark::RegisterBenchmark("ENet 32-byte reliable round trip [baseline]", BM_RoundTripPlain)->UseRealTime()->MinTime(2.0);
	benchmark::RegisterBenchmark("ENet server memory, 1000 clients (zavel)", BM_MemoryPerPeerZavel)->Iterations(1)->UseRealTime();
	benchmark::RegisterBenchmark("ENet server memory, 1000 clients (plain libenet)", BM_MemoryPerPeerPlain)->Iterations(1)->UseRealTime();
	benchmark::Initialize(&argc, argv);
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.print_ratios();
	if (memory_zavel > 0 && memory_plain > 0) {
		printf("%-52s %10.2f  (%.0f against %.0f bytes per connected client, host included%s)\n", "ENet server memory per client", memory_zavel / memory_plain, memory_zavel,
				memory_plain, memory_zavel_announced ? "" : "; announcements still on their way");
	}
	benchmark::Shutdown();
	unregister_module_types();
	unregister_core_types();
	return 0;
}
