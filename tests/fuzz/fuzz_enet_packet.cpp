// Arbitrary packets from connected ENet clients to a NetworkedMultiplayerENet
// server on loopback: the first byte picks the sending client, the channel and
// the ENet flags, the rest is the packet as the server receives it (header and
// payload, or a system message on channel 0). Behind each one the client sends
// a valid packet; once the server has it, the fuzzed one was handled. The
// server must survive every packet and keep relaying and queueing.
#include "core/io/packet_peer_udp.h"
#include "modules/enet/networked_multiplayer_enet.h"
#include "modules/register_module_types.h"
#include "tests/fuzz/fuzz_support.h"

#include <enet/enet.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr int CLIENTS = 2;
constexpr int CHANNELS = 4;
const uint32_t client_ids[CLIENTS] = { 1000, 2000 };

struct Rig {
	Ref<NetworkedMultiplayerENet> server;
	ENetHost *hosts[CLIENTS] = {};
	ENetPeer *links[CLIENTS] = {};
	int port = 0;

	void service_clients() {
		for (int i = 0; i < CLIENTS; i++) {
			ENetEvent event;
			while (hosts[i] && enet_host_service(hosts[i], &event, 0) > 0) {
				if (event.type == ENET_EVENT_TYPE_RECEIVE) {
					enet_packet_destroy(event.packet);
				} else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
					links[i] = nullptr;
				}
			}
		}
	}

	bool connect() {
		for (int i = 0; i < CLIENTS; i++) {
			if (links[i] && links[i]->state == ENET_PEER_STATE_CONNECTED) {
				continue;
			}
			if (!hosts[i]) {
				hosts[i] = enet_host_create(nullptr, 1, CHANNELS, 0, 0);
			}
			ENetAddress address;
			enet_address_set_host(&address, "127.0.0.1");
			address.port = enet_uint16(port);
			links[i] = enet_host_connect(hosts[i], &address, CHANNELS, client_ids[i]);
		}
		for (int round = 0; round < 20000; round++) {
			server->poll();
			while (server->get_available_packet_count()) {
				const uint8_t *d;
				int s;
				server->get_packet(&d, s);
			}
			service_clients();
			bool all = true;
			for (int i = 0; i < CLIENTS; i++) {
				all = all && links[i] && links[i]->state == ENET_PEER_STATE_CONNECTED;
			}
			if (all) {
				return true;
			}
		}
		return false;
	}

	Rig() {
		fuzz_support::setup_core_types();
		register_module_types();
		Ref<PacketPeerUDP> probe;
		probe.instance();
		probe->listen(0, IP_Address("127.0.0.1"));
		port = probe->get_local_port();
		probe->close();
		server.instance();
		server->set_channel_count(CHANNELS);
		server->create_server(port, 8);
	}
};

Rig &rig() {
	static Rig *r = new Rig();
	return *r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size < 1) {
		return 0;
	}
	Rig &r = rig();
	if (!r.connect()) {
		__builtin_trap(); // the server stopped accepting clients
	}
	int sender = data[0] & 1;
	int channel = (data[0] >> 1) & 3;
	enet_uint32 flags = (data[0] & 0x10) ? ENET_PACKET_FLAG_RELIABLE : ((data[0] & 0x20) ? ENET_PACKET_FLAG_UNSEQUENCED : 0);

	ENetPacket *fuzzed = enet_packet_create(data + 1, size - 1, flags);
	if (enet_peer_send(r.links[sender], enet_uint8(channel), fuzzed) < 0) {
		enet_packet_destroy(fuzzed);
	}
	uint8_t sentinel[16];
	NetworkedMultiplayerENet::DataHeader header;
	header.source = client_ids[sender];
	header.target = 1;
	header.flags = ENET_PACKET_FLAG_RELIABLE;
	NetworkedMultiplayerENet::encode_data_header(header, sentinel);
	memcpy(sentinel + 12, "END!", 4);
	enet_peer_send(r.links[sender], 1, enet_packet_create(sentinel, sizeof(sentinel), ENET_PACKET_FLAG_RELIABLE));
	enet_host_flush(r.hosts[sender]);

	bool ended = false;
	for (int round = 0; round < 20000 && !ended; round++) {
		r.server->poll();
		while (r.server->get_available_packet_count()) {
			int from = r.server->get_packet_peer();
			const uint8_t *d = nullptr;
			int s = 0;
			if (r.server->get_packet(&d, s) != OK || s < 0) {
				__builtin_trap();
			}
			if (from == int(client_ids[sender]) && s == 4 && memcmp(d, "END!", 4) == 0) {
				ended = true;
			}
		}
		r.service_clients();
	}
	if (!ended) {
		__builtin_trap(); // a valid packet behind the fuzzed one never arrived
	}
	return 0;
}
