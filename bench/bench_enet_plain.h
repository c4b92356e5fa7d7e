// Shared by the ENet benchmarks: a second copy of libenet loaded into a link
// namespace of its own (dlmopen), so that the baselines run on the library's
// own Unix layer rather than on the engine's sockets this program gives ENet,
// and the plain echo of 32-byte reliable packets every ENet figure is held
// against.
#pragma once

#include <enet/enet.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

constexpr int ENET_BENCH_PAYLOAD = 32;

struct PlainENet {
	void *lib = nullptr;
	void *libc = nullptr;
	int (*initialize)();
	ENetHost *(*host_create)(const ENetAddress *, size_t, size_t, enet_uint32, enet_uint32);
	void (*host_destroy)(ENetHost *);
	ENetPeer *(*host_connect)(ENetHost *, const ENetAddress *, size_t, enet_uint32);
	int (*host_service)(ENetHost *, ENetEvent *, enet_uint32);
	void (*host_flush)(ENetHost *);
	int (*peer_send)(ENetPeer *, enet_uint8, ENetPacket *);
	ENetPacket *(*packet_create)(const void *, size_t, enet_uint32);
	void (*packet_destroy)(ENetPacket *);
	struct mallinfo2 (*mallinfo)();

	template <class F>
	bool get(F &r_fn, void *p_lib, const char *p_name) {
		r_fn = reinterpret_cast<F>(dlsym(p_lib, p_name));
		return r_fn != nullptr;
	}

	bool load() {
		lib = dlmopen(LM_ID_NEWLM, "libenet.so.7", RTLD_NOW | RTLD_LOCAL);
		if (!lib) {
			fprintf(stderr, "dlmopen libenet: %s\n", dlerror());
			return false;
		}
		Lmid_t lmid;
		dlinfo(lib, RTLD_DI_LMID, &lmid);
		libc = dlmopen(lmid, "libc.so.6", RTLD_NOW | RTLD_LOCAL);
		return get(initialize, lib, "enet_initialize") && get(host_create, lib, "enet_host_create") &&
				get(host_destroy, lib, "enet_host_destroy") && get(host_connect, lib, "enet_host_connect") &&
				get(host_service, lib, "enet_host_service") && get(host_flush, lib, "enet_host_flush") &&
				get(peer_send, lib, "enet_peer_send") && get(packet_create, lib, "enet_packet_create") &&
				get(packet_destroy, lib, "enet_packet_destroy") && libc && get(mallinfo, libc, "mallinfo2") && initialize() == 0;
	}
};

inline PlainENet plain_enet;

// A new port for every host pair of the run, clear of other runs' ports.
inline int free_port() {
	static int next = 0;
	if (!next) {
		next = 20000 + int(getpid() % 20000);
	}
	return next++;
}

inline ENetAddress loopback(int p_port) {
	ENetAddress a;
	a.host = htonl(0x7f000001);
	a.port = enet_uint16(p_port);
	return a;
}

// The bytes of the p_seq-th packet: its number, then a pattern that depends on
// it, so that a packet echoed from the wrong place or damaged on the way shows.
inline void fill_payload(uint8_t *r_bytes, uint32_t p_seq) {
	memcpy(r_bytes, &p_seq, 4);
	for (int i = 4; i < ENET_BENCH_PAYLOAD; i++) {
		r_bytes[i] = uint8_t(p_seq * 31u + uint32_t(i) * 7u);
	}
}

inline bool payload_is(const uint8_t *p_bytes, int p_size, uint32_t p_seq) {
	uint8_t want[ENET_BENCH_PAYLOAD];
	fill_payload(want, p_seq);
	return p_size == ENET_BENCH_PAYLOAD && memcmp(p_bytes, want, ENET_BENCH_PAYLOAD) == 0;
}

// Tells a wait that no answer came for seconds, so that a lost peer ends the
// case with an error instead of spinning; looks at the clock once every 4096 polls.
struct StallGuard {
	uint32_t last = 0;
	uint32_t polls = 0;
	bool is_stalled = false;
	std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();

	bool stalled(uint32_t p_received) {
		if (++polls % 4096 != 0) {
			return false;
		}
		std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
		if (p_received != last) {
			last = p_received;
			since = now;
		}
		is_stalled = now - since > std::chrono::seconds(5);
		return is_stalled;
	}
};

// The plain echo: the client keeps p_in_flight 32-byte reliable packets on the
// way, the server sends each back as it arrives, both flush every send and
// poll with a zero time-out. One iteration is one packet back at the client,
// checked, and the next one sent.
inline void plain_echo_round_trips(benchmark::State &state, int p_in_flight) {
	PlainENet &plain = plain_enet;
	int port = free_port();
	ENetAddress address = loopback(port);
	ENetHost *server = plain.host_create(&address, 32, 3, 0, 0);
	ENetHost *client = plain.host_create(nullptr, 1, 3, 0, 0);
	if (!server || !client) {
		state.SkipWithError("cannot create the hosts");
		return;
	}
	ENetPeer *link = plain.host_connect(client, &address, 3, 0);
	ENetPeer *server_side = nullptr;
	ENetEvent event;
	bool connected = false;
	for (int i = 0; i < 1000000 && !(connected && server_side); i++) {
		while (plain.host_service(server, &event, 0) > 0) {
			if (event.type == ENET_EVENT_TYPE_CONNECT) {
				server_side = event.peer;
			}
		}
		while (plain.host_service(client, &event, 0) > 0) {
			connected = connected || event.type == ENET_EVENT_TYPE_CONNECT;
		}
	}
	uint8_t payload[ENET_BENCH_PAYLOAD];
	uint32_t sent = 0;
	uint32_t received = 0;
	auto send_next = [&] {
		fill_payload(payload, sent++);
		plain.peer_send(link, 1, plain.packet_create(payload, ENET_BENCH_PAYLOAD, ENET_PACKET_FLAG_RELIABLE));
		plain.host_flush(client);
	};
	for (int i = 0; i < p_in_flight; i++) {
		send_next();
	}
	bool wrong = false;
	uint32_t counted = 0;
	StallGuard guard;
	for (auto _ : state) {
		// Packets that came back together are counted one per iteration.
		counted++;
		while (received < counted && !wrong && !guard.stalled(received)) {
			while (plain.host_service(server, &event, 0) > 0) {
				if (event.type == ENET_EVENT_TYPE_RECEIVE) {
					plain.peer_send(server_side, 1, plain.packet_create(event.packet->data, event.packet->dataLength, ENET_PACKET_FLAG_RELIABLE));
					plain.host_flush(server);
					plain.packet_destroy(event.packet);
				}
			}
			while (plain.host_service(client, &event, 0) > 0) {
				if (event.type == ENET_EVENT_TYPE_RECEIVE) {
					// Reliable on one channel: back in the order sent.
					wrong = wrong || !payload_is(event.packet->data, int(event.packet->dataLength), received);
					received++;
					plain.packet_destroy(event.packet);
					send_next();
				}
			}
		}
		if (wrong) {
			state.SkipWithError("wrong echo");
			break;
		}
		if (guard.is_stalled) {
			state.SkipWithError("the echoes stopped coming");
			break;
		}
	}
	state.SetItemsProcessed(state.iterations());
	plain.host_destroy(client);
	plain.host_destroy(server);
}
