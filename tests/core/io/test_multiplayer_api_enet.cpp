// MultiplayerAPI over the real ENet peer on loopback: remote calls between a
// server and two clients' scene trees, through the handshake and then by path
// id, one of them relayed by the server from client to client.
#include "core/io/multiplayer_api.h"

#include "modules/enet/networked_multiplayer_enet.h"
#include "tests/core/io/multiplayer_rig.h"
#include "tests/modules/enet/enet_test_support.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct EnetSide {
	SceneTree *tree = nullptr;
	Ref<NetworkedMultiplayerENet> peer;
	RpcProbe *probe = nullptr;

	EnetSide() {
		tree = memnew(SceneTree);
		tree->init();
		peer.instance();
		probe = RpcProbe::make("P");
		tree->get_root()->add_child(probe);
		probe->rpc_config("ping", RPC_MODE_REMOTE);
	}
	~EnetSide() {
		tree->finish();
		memdelete(tree);
	}
	// One frame's idle step, which polls the peer through the tree's API.
	void frame() const { tree->idle(0.0f); }
	bool got(const std::string &p_call) const {
		for (const std::string &c : probe->calls) {
			if (c == p_call) {
				return true;
			}
		}
		return false;
	}
};

TEST(MultiplayerAPIOverENet, RemoteCallsReachServerAndClients) {
	TestEnvironment::install();
	multiplayer_rig_register();
	MessageQueue *queue = new MessageQueue();
	{
		EnetSide server, a, b;
		int port = free_udp_port();
		ASSERT_EQ(server.peer->create_server(port, 4), OK);
		server.tree->set_network_peer(server.peer);
		ASSERT_EQ(a.peer->create_client("127.0.0.1", port), OK);
		a.tree->set_network_peer(a.peer);
		ASSERT_EQ(b.peer->create_client("127.0.0.1", port), OK);
		b.tree->set_network_peer(b.peer);
		auto pump = [&] {
			server.frame();
			a.frame();
			b.frame();
		};
		// Everyone knows everyone.
		ASSERT_TRUE(wait_until([&] { return server.tree->get_network_connected_peers().size() == 2 && a.tree->get_network_connected_peers().size() == 2 &&
											b.tree->get_network_connected_peers().size() == 2; },
				pump));
		int a_id = a.tree->get_network_unique_id();
		ErrorCapture errors;
		std::string from_a = " <- " + std::to_string(a_id);

		// Client to server, twice: first with the path in the packet, then by its id.
		for (int n : { 41, 42 }) {
			a.probe->rpc_id(1, "ping", n);
			ASSERT_TRUE(wait_until([&] { return server.got("ping " + std::to_string(n) + from_a); }, pump)) << n;
		}
		// Server to every client.
		server.probe->rpc("ping", 43);
		ASSERT_TRUE(wait_until([&] { return a.got("ping 43 <- 1") && b.got("ping 43 <- 1"); }, pump));
		// Client to client, relayed by the server, which must also get its own copy.
		a.probe->rpc("ping", 44);
		ASSERT_TRUE(wait_until([&] { return b.got("ping 44" + from_a) && server.got("ping 44" + from_a); }, pump));
		a.probe->rpc("ping", 45);
		ASSERT_TRUE(wait_until([&] { return b.got("ping 45" + from_a) && server.got("ping 45" + from_a); }, pump));
		EXPECT_EQ(b.probe->calls, (std::vector<std::string>{ "ping 43 <- 1", "ping 44" + from_a, "ping 45" + from_a }));
		EXPECT_EQ(errors.count(), 0u) << errors.message();
	}
	delete queue;
}

} // namespace
