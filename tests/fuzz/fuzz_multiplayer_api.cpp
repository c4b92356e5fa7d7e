// The receiving side of MultiplayerAPI under arbitrary packets from its peers.
// A scene tree whose API root is Game holds probes with every kind of RPC mode;
// Secret, beside Game, takes any remote call and must never get one. The input
// is one byte of settings (object decoding, the path cache limit), then records
// of a header byte (sender, whether P first calls out so that confirmations
// find something, a long length) and one packet each, handled in turn. After
// them a valid call must still land: nothing a peer sends may break the API.
#include "tests/core/io/multiplayer_rig.h"
#include "tests/fuzz/fuzz_support.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Types {
	MessageQueue *queue;
	Types() {
		fuzz_support::setup_quiet();
		register_core_types();
		multiplayer_rig_register();
		queue = new MessageQueue(256);
	}
	~Types() {
		delete queue;
		unregister_core_types();
	}
};

struct Session {
	LoopbackHub hub;
	MultiplayerSide side{ hub, 1 };
	RpcProbe *p = nullptr;
	RpcProbe *q = nullptr;
	RpcProbe *secret = nullptr;

	Session() {
		side.peer->keep_sent = false;
		Node *game = memnew(Node);
		game->set_name("Game");
		side.root()->add_child(game);
		side.api()->set_root_node(game);
		p = side.add_probe("P", game);
		q = side.add_probe("Q", p);
		secret = side.add_probe("Secret");
		p->set_network_master(2, false);
		p->rpc_config("ping", RPC_MODE_REMOTE);
		p->rpc_config("hit", RPC_MODE_MASTER);
		p->rpc_config("take", RPC_MODE_PUPPETSYNC);
		p->rpc_config("add", RPC_MODE_REMOTESYNC);
		p->rset_config("value", RPC_MODE_REMOTE);
		p->rset_config("thing", RPC_MODE_MASTERSYNC);
		q->rpc_config("ping", RPC_MODE_REMOTE);
		q->rpc_config("take", RPC_MODE_REMOTE);
		q->rset_config("thing", RPC_MODE_REMOTE);
		for (const char *m : { "ping", "hit", "take", "add" }) {
			secret->rpc_config(m, RPC_MODE_REMOTE);
		}
		secret->rset_config("value", RPC_MODE_REMOTE);
		side.peer->events.push_back({ "peer_connected", 2 });
		side.peer->events.push_back({ "peer_connected", 3 });
		side.poll();
	}

	void deliver(int p_from, const uint8_t *p_data, size_t p_size) {
		side.peer->inject(p_from, std::vector<uint8_t>(p_data, p_data + p_size));
		side.poll();
	}
};

const int senders[4] = { 2, 3, 1, 77 };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static Types types;
	if (size < 1 || size > 65536) {
		return 0;
	}
	Session s;
	s.side.api()->set_allow_object_decoding(data[0] & 1);
	s.side.api()->set_max_path_cache_entries((data[0] >> 1) & 7);

	size_t pos = 1;
	while (pos < size) {
		uint8_t h = data[pos++];
		size_t len = pos < size ? data[pos++] : 0;
		if ((h & 8) && pos < size) {
			len |= size_t(data[pos++]) << 8;
		}
		len = std::min(len, size - pos);
		if (h & 16) {
			s.p->rpc("ping", 1); // a path of ours for the peers to confirm
		}
		s.deliver(senders[h & 3], data + pos, len);
		pos += len;
	}

	if (!s.secret->calls.empty()) {
		__builtin_trap(); // reached outside the API's root
	}
	// ping(1) on P, its path inside the packet: no earlier packet may stop it.
	static const uint8_t canary[] = { 0x00, 0x13, 0x00, 0x00, 0x80, 'p', 'i', 'n', 'g', 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 'P', 0x00 };
	s.p->calls.clear();
	s.deliver(2, canary, sizeof(canary));
	if (s.p->calls.size() != 1 || s.p->calls[0] != "ping 1 <- 2") {
		__builtin_trap();
	}
	return 0;
}
