// The ENet multiplayer peer between instances of itself on loopback: peer
// announcements, transfer modes on their channels, the star relay for every
// kind of target, every compression mode (and a mismatch), refused newcomers,
// dropping clients, peer addresses, and the checks on settings and calls.
#include "modules/enet/networked_multiplayer_enet.h"

#include "tests/modules/enet/enet_test_support.h"
#include "tests/test_utils.h"

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// One server and its clients on loopback, run from the test's own thread. Peers move only while
// pump() polls them, so a wait on their progress passes pump() as its pump. start() must come
// before add_client(), which connects to the port chosen there. clients and client_logs run in
// parallel: index i in both is the client of the i-th add_client() call, counted from 0, and a
// client that is dropped or refused keeps its index.
struct Net {
	Ref<NetworkedMultiplayerENet> server;
	std::vector<Ref<NetworkedMultiplayerENet>> clients;
	// Owned here: the logs are plain Objects without a reference count, so the destructor frees
	// them by hand.
	EnetSignalLog *server_log = nullptr;
	std::vector<EnetSignalLog *> client_logs;
	int port = 0;

	Net() {
		server.instance();
		server_log = memnew(EnetSignalLog);
		server_log->watch(server.ptr());
	}

	// Both settings must precede create_server(): the channel count is refused while the peer is
	// active, and the compression mode is read when the host is made. Three is the smallest
	// channel count a test can ask for, as a count of 2 is rejected.
	Error start(int p_channels = 3, NetworkedMultiplayerENet::CompressionMode p_mode = NetworkedMultiplayerENet::COMPRESS_NONE) {
		port = free_udp_port();
		server->set_channel_count(p_channels);
		server->set_compression_mode(p_mode);
		return server->create_server(port, 32);
	}

	// Returns while the client is still connecting, so a test follows up with connected() or a
	// wait of its own. The returned pointer holds no reference; the Ref kept in clients is what
	// keeps the peer alive until the fixture goes.
	NetworkedMultiplayerENet *add_client(int p_channels = 3, NetworkedMultiplayerENet::CompressionMode p_mode = NetworkedMultiplayerENet::COMPRESS_NONE) {
		Ref<NetworkedMultiplayerENet> c;
		c.instance();
		c->set_channel_count(p_channels);
		c->set_compression_mode(p_mode);
		EnetSignalLog *log = memnew(EnetSignalLog);
		// Watched before create_client(), so the log holds the client's signals from the first one
		// on and tests can compare it whole.
		log->watch(c.ptr());
		// EXPECT rather than ASSERT, because ASSERT returns without a value and would not compile
		// in a function that returns a pointer.
		EXPECT_EQ(c->create_client("127.0.0.1", port), OK);
		clients.push_back(c);
		client_logs.push_back(log);
		return c.ptr();
	}

	// One polling round, the server first. A peer without a host raises an error when polled, so
	// those already disconnected are skipped; this lets a test go on pumping after it closed the
	// server or dropped a client. Peers still connecting are polled too, as their handshake needs
	// it.
	void pump() {
		if (server->get_connection_status() != NetworkedMultiplayerPeer::CONNECTION_DISCONNECTED) {
			server->poll();
		}
		for (Ref<NetworkedMultiplayerENet> &c : clients) {
			if (c->get_connection_status() != NetworkedMultiplayerPeer::CONNECTION_DISCONNECTED) {
				c->poll();
			}
		}
	}

	// Both ends: the client hears first, the server once the client acknowledged.
	bool connected(size_t p_index) {
		// The id is read only after the client reported success, then looked for in the server's
		// log: a client with id 7 needs the entry "peer_connected 7". The result is false if that
		// takes longer than the default 5000 ms, and also for a client the server refuses, since
		// it gets no such entry.
		return wait_until([&] {
			if (!client_logs[p_index]->has("connection_succeeded")) {
				return false;
			}
			return server_log->has("peer_connected " + std::to_string(clients[p_index]->get_unique_id()));
		},
				[&] { pump(); });
	}

	// The peers go before the logs they are connected to, so a signal raised while a peer shuts
	// down still has a live receiver.
	~Net() {
		clients.clear();
		server.unref();
		memdelete(server_log);
		for (EnetSignalLog *l : client_logs) {
			memdelete(l);
		}
	}
};

// Two clients join one after the other, and the logs of the first join are compared whole, so an
// extra or reordered signal fails as well as a missing one.
TEST(NetworkedMultiplayerENet, PeersAreAnnouncedToEachOther) {
	Net net;
	ASSERT_EQ(net.start(), OK);
	EXPECT_TRUE(net.server->is_server());
	EXPECT_EQ(net.server->get_unique_id(), 1);

	NetworkedMultiplayerENet *a = net.add_client();
	EXPECT_EQ(a->get_connection_status(), NetworkedMultiplayerPeer::CONNECTION_CONNECTING);
	ASSERT_TRUE(net.connected(0));
	int a_id = a->get_unique_id();
	// Id 1 belongs to the server, so a client's id starts at 2.
	EXPECT_GE(a_id, 2);
	EXPECT_FALSE(a->is_server());
	// The client learns of the server first, then that it is connected.
	EXPECT_EQ(net.client_logs[0]->log, (std::vector<std::string>{ "peer_connected 1", "connection_succeeded" }));
	EXPECT_EQ(net.server_log->log, (std::vector<std::string>{ "peer_connected " + std::to_string(a_id) }));

	NetworkedMultiplayerENet *b = net.add_client();
	ASSERT_TRUE(net.connected(1));
	int b_id = b->get_unique_id();
	// connected(1) covers only b and the server. That a has heard of b is a separate message from
	// the server and needs its own wait.
	ASSERT_TRUE(wait_until([&] { return net.client_logs[0]->has("peer_connected " + std::to_string(b_id)); }, [&] { net.pump(); }));
	EXPECT_TRUE(net.client_logs[1]->has("peer_connected " + std::to_string(a_id)));

	// Addresses: the server knows every client's, a client only the server's.
	EXPECT_EQ(String(net.server->get_peer_address(a_id)), String("127.0.0.1"));
	// The client asked for no port of its own, so the system picked one and only a nonzero value
	// can be expected. The server's port, seen from b below, is known exactly.
	EXPECT_NE(net.server->get_peer_port(a_id), 0);
	EXPECT_EQ(String(b->get_peer_address(1)), String("127.0.0.1"));
	EXPECT_EQ(b->get_peer_port(1), net.port);
	ErrorCapture errors;
	EXPECT_FALSE(b->get_peer_address(a_id).is_valid());
	EXPECT_EQ(errors.message(), "Condition ' !is_server() && p_peer_id != 1 ' is true. returned: IP_Address()");
	errors.clear();
	EXPECT_EQ(net.server->get_peer_port(12345), 0);
	EXPECT_EQ(errors.message(), "Condition ' !peer_map.has(p_peer_id) ' is true. returned: 0");
}

TEST(NetworkedMultiplayerENet, TransferModesPickTheirChannels) {
	Net net;
	// Channel numbers must lie below the count, so four channels are needed to make channel 3
	// selectable.
	ASSERT_EQ(net.start(4), OK);
	NetworkedMultiplayerENet *c = net.add_client(4);
	ASSERT_TRUE(net.connected(0));
	int id = c->get_unique_id();

	// A transfer channel of -1 leaves the choice to the mode: reliable packets go on channel 1,
	// both unreliable modes on channel 2. An explicit channel overrides that, so the last case
	// sends a reliable packet on channel 3.
	struct Case {
		NetworkedMultiplayerPeer::TransferMode mode;
		bool always_ordered;
		int transfer_channel;
		int expected_channel;
	} cases[] = {
		{ NetworkedMultiplayerPeer::TRANSFER_MODE_RELIABLE, false, -1, 1 },
		{ NetworkedMultiplayerPeer::TRANSFER_MODE_UNRELIABLE, false, -1, 2 },
		{ NetworkedMultiplayerPeer::TRANSFER_MODE_UNRELIABLE_ORDERED, false, -1, 2 },
		{ NetworkedMultiplayerPeer::TRANSFER_MODE_UNRELIABLE, true, -1, 2 },
		{ NetworkedMultiplayerPeer::TRANSFER_MODE_RELIABLE, false, 3, 3 },
	};
	for (const Case &k : cases) {
		c->set_transfer_mode(k.mode);
		c->set_always_ordered(k.always_ordered);
		c->set_transfer_channel(k.transfer_channel);
		c->set_target_peer(1);
		ASSERT_EQ(send_text(c, "hello"), OK);
		std::vector<std::string> got;
		ASSERT_TRUE(wait_until([&] { return net.server->get_available_packet_count() > 0; }, [&] { net.pump(); }));
		// get_packet_channel() tells of the packet still waiting at the head of the queue, so it
		// has to be asked before take_packets() empties it. get_last_packet_channel() below tells
		// of the packet already taken, so it comes after.
		EXPECT_EQ(net.server->get_packet_channel(), k.expected_channel);
		got = take_packets(net.server.ptr());
		EXPECT_EQ(got, (std::vector<std::string>{ std::to_string(id) + ":" + std::to_string(k.expected_channel) + ":hello" }));
		EXPECT_EQ(net.server->get_last_packet_channel(), k.expected_channel);
	}
}

// Clients hold a connection to the server only, so whatever a sends to b or c passes through it.
// Each case sends one packet with the target under test and then a broadcast as an end marker, and
// looks at who received both.
TEST(NetworkedMultiplayerENet, StarRelayFollowsTheTarget) {
	Net net;
	ASSERT_EQ(net.start(), OK);
	NetworkedMultiplayerENet *a = net.add_client();
	NetworkedMultiplayerENet *b = net.add_client();
	NetworkedMultiplayerENet *c = net.add_client();
	ASSERT_TRUE(net.connected(0) && net.connected(1) && net.connected(2));
	// Four entries for a: the server, its own success, then b and c. Sending to an id that was not
	// announced fails, so a must know both before it can target them.
	ASSERT_TRUE(wait_until([&] { return net.client_logs[0]->log.size() == 4; }, [&] { net.pump(); }));
	int b_id = b->get_unique_id();
	int c_id = c->get_unique_id();
	std::string a_id = std::to_string(a->get_unique_id());

	// How a target reads: a positive id is that one peer, 0 is everyone else, and a negative id is
	// everyone but that peer. So -1 leaves out the server, and -c_id reaches the server and b.
	struct Case {
		const char *name;
		int target;
		bool at_server, at_b, at_c;
	} cases[] = {
		{ "all but the server", -1, false, true, true },
		{ "all but c", -c_id, true, true, false },
		{ "c alone", c_id, false, false, true },
		{ "everyone", 0, true, true, true },
		{ "the server", 1, true, false, false },
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.name);
		a->set_target_peer(k.target);
		ASSERT_EQ(send_text(a, "relayed"), OK);
		// A broadcast behind it on the same ordered channel: once it has arrived
		// everywhere, so has the packet before it wherever it went.
		a->set_target_peer(0);
		ASSERT_EQ(send_text(a, "end"), OK);
		std::vector<std::string> at_server, at_b, at_c;
		// The marker is the last packet of a round, so a receiver is done once its newest packet
		// ends in ":end". Every round reads its marker at all three receivers before the next
		// begins, so nothing spills over.
		auto ended = [](const std::vector<std::string> &p_got) { return !p_got.empty() && p_got.back().find(":end") != std::string::npos; };
		ASSERT_TRUE(wait_until([&] {
			for (const std::string &s : take_packets(net.server.ptr())) at_server.push_back(s);
			for (const std::string &s : take_packets(b)) at_b.push_back(s);
			for (const std::string &s : take_packets(c)) at_c.push_back(s);
			return ended(at_server) && ended(at_b) && ended(at_c); }, [&] { net.pump(); }));
		// The creator stays the sender through the relay.
		std::string relayed = a_id + ":1:relayed";
		// Two packets mean the tested one and the marker, one means the marker alone. For "c
		// alone" the sizes are 1 at the server, 1 at b and 2 at c.
		EXPECT_EQ(at_server.size() == 2, k.at_server);
		EXPECT_EQ(at_b.size() == 2, k.at_b);
		EXPECT_EQ(at_c.size() == 2, k.at_c);
		for (auto *got : { &at_server, &at_b, &at_c }) {
			if (got->size() == 2) {
				EXPECT_EQ((*got)[0], relayed);
			}
		}
	}
	(void)b_id;
}

// The server picks its receivers with the same signed targets as a client, and a client's send to
// an id it cannot reach fails in the call itself.
TEST(NetworkedMultiplayerENet, ServerTargetsAndClientSendChecks) {
	Net net;
	ASSERT_EQ(net.start(), OK);
	NetworkedMultiplayerENet *a = net.add_client();
	NetworkedMultiplayerENet *b = net.add_client();
	ASSERT_TRUE(net.connected(0) && net.connected(1));
	int a_id = a->get_unique_id();
	int b_id = b->get_unique_id();
	ASSERT_TRUE(wait_until([&] { return net.client_logs[0]->has("peer_connected " + std::to_string(b_id)); }, [&] { net.pump(); }));

	// The server to all but a, then to a alone.
	net.server->set_target_peer(-a_id);
	ASSERT_EQ(send_text(net.server.ptr(), "not for a"), OK);
	net.server->set_target_peer(a_id);
	ASSERT_EQ(send_text(net.server.ptr(), "for a"), OK);
	std::vector<std::string> at_a, at_b;
	ASSERT_TRUE(wait_until([&] {
		for (const std::string &s : take_packets(a)) at_a.push_back(s);
		for (const std::string &s : take_packets(b)) at_b.push_back(s);
		return !at_a.empty() && !at_b.empty(); }, [&] { net.pump(); }));
	// Whole lists are compared. "not for a" was sent first on the same ordered channel, so had it
	// gone to a too, it would stand ahead of "for a" here.
	EXPECT_EQ(at_a, (std::vector<std::string>{ "1:1:for a" }));
	EXPECT_EQ(at_b, (std::vector<std::string>{ "1:1:not for a" }));

	ErrorCapture errors;
	a->set_target_peer(a_id); // itself
	// set_target_peer() takes the id without complaint; it is checked when a packet is put, which
	// is where the error shows up.
	EXPECT_EQ(send_text(a, "x"), ERR_INVALID_PARAMETER);
	EXPECT_EQ(errors.message(), "Method/Function Failed, returning: ERR_INVALID_PARAMETER");
	a->set_target_peer(b_id + 1); // never announced
	EXPECT_EQ(send_text(a, "x"), ERR_INVALID_PARAMETER);
}

TEST(NetworkedMultiplayerENet, EveryCompressionModeCarriesData) {
	const NetworkedMultiplayerENet::CompressionMode modes[] = {
		NetworkedMultiplayerENet::COMPRESS_NONE,
		NetworkedMultiplayerENet::COMPRESS_RANGE_CODER,
		NetworkedMultiplayerENet::COMPRESS_FASTLZ,
		NetworkedMultiplayerENet::COMPRESS_ZLIB,
		NetworkedMultiplayerENet::COMPRESS_ZSTD,
	};
	// Repetitive text, so that the compressors have something to shorten: 18 bytes a round, 200
	// rounds, 3600 bytes in all. The number runs through 0 to 6 and starts over.
	std::string payload;
	for (int i = 0; i < 200; i++) {
		payload += "state of player " + std::to_string(i % 7) + ";";
	}
	for (NetworkedMultiplayerENet::CompressionMode mode : modes) {
		SCOPED_TRACE(int(mode));
		// A fresh pair for each mode, because a running host keeps the mode it was made with.
		Net net;
		ASSERT_EQ(net.start(3, mode), OK);
		NetworkedMultiplayerENet *c = net.add_client(3, mode);
		ASSERT_TRUE(net.connected(0));
		EXPECT_EQ(c->get_compression_mode(), mode);
		// Neither end sets a target here; the default one reaches the only other peer.
		ASSERT_EQ(send_text(c, payload), OK);
		ASSERT_EQ(send_text(net.server.ptr(), payload), OK);
		std::vector<std::string> at_server, at_client;
		ASSERT_TRUE(wait_until([&] {
			for (const std::string &s : take_packets(net.server.ptr())) at_server.push_back(s);
			for (const std::string &s : take_packets(c)) at_client.push_back(s);
			return !at_server.empty() && !at_client.empty(); }, [&] { net.pump(); }));
		EXPECT_EQ(at_server, (std::vector<std::string>{ std::to_string(c->get_unique_id()) + ":1:" + payload }));
		EXPECT_EQ(at_client, (std::vector<std::string>{ "1:1:" + payload }));
	}
}

// The mode shapes the host when it is made: a change while active waits for the
// next host, so one end changing its mind does not cut it off from the other.
TEST(NetworkedMultiplayerENet, CompressionModeIsReadWhenTheHostIsMade) {
	std::string payload(600, 'z');
	// Both ends run FastLZ, then the server's setting changes to no compression, to two other
	// modes, and to 99, which is none of the named modes. The setter stores each as given, 99
	// included, while packets in both directions must still get through.
	for (int after : { int(NetworkedMultiplayerENet::COMPRESS_NONE), int(NetworkedMultiplayerENet::COMPRESS_RANGE_CODER),
				 int(NetworkedMultiplayerENet::COMPRESS_ZSTD), 99 }) {
		SCOPED_TRACE(after);
		Net net;
		ASSERT_EQ(net.start(3, NetworkedMultiplayerENet::COMPRESS_FASTLZ), OK);
		NetworkedMultiplayerENet *c = net.add_client(3, NetworkedMultiplayerENet::COMPRESS_FASTLZ);
		ASSERT_TRUE(net.connected(0));
		net.server->set_compression_mode(NetworkedMultiplayerENet::CompressionMode(after));
		EXPECT_EQ(int(net.server->get_compression_mode()), after);
		// Created after the setting changed, so it captures errors from the traffic alone. A
		// datagram that fails to decompress is reported as an error, so the zero count at the end
		// shows that both ends still agree.
		ErrorCapture errors;
		ASSERT_EQ(send_text(c, payload), OK);
		ASSERT_EQ(send_text(net.server.ptr(), payload), OK);
		std::vector<std::string> at_server, at_client;
		ASSERT_TRUE(wait_until([&] {
			for (const std::string &s : take_packets(net.server.ptr())) at_server.push_back(s);
			for (const std::string &s : take_packets(c)) at_client.push_back(s);
			return !at_server.empty() && !at_client.empty(); }, [&] { net.pump(); }));
		EXPECT_EQ(at_server, (std::vector<std::string>{ std::to_string(c->get_unique_id()) + ":1:" + payload }));
		EXPECT_EQ(at_client, (std::vector<std::string>{ "1:1:" + payload }));
		EXPECT_EQ(errors.count(), 0u);
	}
}

// A compressing server and a client that does not compress cannot finish a handshake: the client
// drops what it cannot read, reports it, and goes on waiting.
TEST(NetworkedMultiplayerENet, CompressionMismatchIsReportedOnce) {
	Net net;
	ASSERT_EQ(net.start(3, NetworkedMultiplayerENet::COMPRESS_ZLIB), OK);
	NetworkedMultiplayerENet *c = net.add_client(3, NetworkedMultiplayerENet::COMPRESS_NONE);
	ErrorCapture errors;
	// Even the server's answer to the connection request compresses, so the
	// client never reads it, and ENet sends it again and again.
	auto reports = [&] {
		int n = 0;
		for (size_t i = 0; i < errors.count(); i++) {
			// The comparison adds 1 for each captured message that contains the phrase, so errors
			// of another kind do not count.
			n += errors.message(i).find("that does not decompress") != std::string::npos;
		}
		return n;
	};
	ASSERT_TRUE(wait_until([&] { return reports() > 0; }, [&] { net.pump(); }));
	// The report names the sender, and the port is the server's: it is the client that dropped the
	// datagram. Index 0 also requires this to be the first error captured.
	EXPECT_NE(errors.message(0).find("Dropped a datagram from 127.0.0.1:" + std::to_string(net.port)), std::string::npos);
	for (int i = 0; i < 20; i++) {
		net.pump();
	}
	EXPECT_EQ(reports(), 1);
	EXPECT_EQ(c->get_connection_status(), NetworkedMultiplayerPeer::CONNECTION_CONNECTING);
}

// Refusal happens on the server after ENet's own handshake, so the refused client believes it is
// connected while the server neither announces nor knows it.
TEST(NetworkedMultiplayerENet, RefusedNewcomerIsNeverAnnounced) {
	Net net;
	ASSERT_EQ(net.start(), OK);
	net.server->set_refuse_new_connections(true);
	EXPECT_TRUE(net.server->is_refusing_new_connections());
	NetworkedMultiplayerENet *refused = net.add_client();
	// ENet completes the handshake below us; the refused client hears that much.
	ASSERT_TRUE(wait_until([&] { return net.client_logs[0]->has("connection_succeeded"); }, [&] { net.pump(); }));
	// By the time the server acknowledged it, the server had its connect event.
	for (int i = 0; i < 20; i++) {
		net.pump();
	}
	net.server->set_refuse_new_connections(false);
	NetworkedMultiplayerENet *welcome = net.add_client();
	ASSERT_TRUE(net.connected(1));
	// Compared whole: the welcome client's entry has to be the only one, which rules out a late
	// announcement of the refused client once newcomers are let in again.
	EXPECT_EQ(net.server_log->log, (std::vector<std::string>{ "peer_connected " + std::to_string(welcome->get_unique_id()) }));
	// The refused one is unknown to the server: nothing sent to it arrives.
	net.server->set_target_peer(refused->get_unique_id());
	ErrorCapture errors;
	EXPECT_EQ(send_text(net.server.ptr(), "x"), ERR_INVALID_PARAMETER);
}

TEST(NetworkedMultiplayerENet, NewcomerDroppedByItsOwnSignalIsNeverAnnounced) {
	Net net;
	ASSERT_EQ(net.start(), OK);
	NetworkedMultiplayerENet *a = net.add_client();
	ASSERT_TRUE(net.connected(0));
	std::string a_id = std::to_string(a->get_unique_id());
	// The server's handler turns away the next client as soon as it is connected.
	std::string kicked;
	// Runs inside the server's own "peer_connected" signal, so the client is dropped while its
	// arrival is still being handled. kicked is set before disconnect_peer() is called, and the
	// empty check then limits the handler to one client even if more signals follow.
	net.server_log->on_entry = [&](const std::string &p_entry) {
		if (kicked.empty() && p_entry.rfind("peer_connected ", 0) == 0 && p_entry != "peer_connected " + a_id) {
			// "peer_connected " is 15 characters long, so "peer_connected 42" gives "42".
			kicked = p_entry.substr(15);
			net.server->disconnect_peer(std::stoi(kicked), true);
		}
	};
	net.add_client();
	ASSERT_TRUE(wait_until([&] { return !kicked.empty(); }, [&] { net.pump(); }));
	// Removed before the next client joins, so that nothing reacts to it. The handler also refers
	// to kicked, which is declared after net and so is destroyed before it; left in place, it
	// could be called during the fixture's teardown with that string gone.
	net.server_log->on_entry = nullptr;

	// A client connected after it is announced on the same ordered channel: by
	// then anything said about the kicked one has arrived.
	NetworkedMultiplayerENet *c = net.add_client();
	// Index 2, because the kicked client still holds index 1.
	ASSERT_TRUE(net.connected(2));
	ASSERT_TRUE(wait_until([&] { return net.client_logs[0]->has("peer_connected " + std::to_string(c->get_unique_id())); }, [&] { net.pump(); }));
	EXPECT_FALSE(net.client_logs[0]->has("peer_connected " + kicked));
	EXPECT_FALSE(net.client_logs[2]->has("peer_connected " + kicked));
}

// Three ways to part, each on its own client: dropped at once, dropped after a graceful goodbye,
// and left behind when the server closes. c stays to the end as the witness of the first two.
TEST(NetworkedMultiplayerENet, DisconnectingClientsNowAndLater) {
	Net net;
	ASSERT_EQ(net.start(), OK);
	NetworkedMultiplayerENet *a = net.add_client();
	NetworkedMultiplayerENet *b = net.add_client();
	NetworkedMultiplayerENet *c = net.add_client();
	ASSERT_TRUE(net.connected(0) && net.connected(1) && net.connected(2));
	std::string a_id = std::to_string(a->get_unique_id());
	std::string b_id = std::to_string(b->get_unique_id());
	ASSERT_TRUE(wait_until([&] { return net.client_logs[2]->has("peer_connected " + a_id) && net.client_logs[2]->has("peer_connected " + b_id); }, [&] { net.pump(); }));

	// At once: the signal comes from the call itself, and the others hear of it.
	net.server->disconnect_peer(a->get_unique_id(), true);
	// No pump in between: with now set to true the signal has been raised by the time
	// disconnect_peer() returns.
	EXPECT_EQ(net.server_log->log.back(), "peer_disconnected " + a_id);
	ASSERT_TRUE(wait_until([&] { return net.client_logs[2]->has("peer_disconnected " + a_id); }, [&] { net.pump(); }));

	// Later: the signal comes from a poll once the client has gone.
	size_t before = net.server_log->log.size();
	net.server->disconnect_peer(b->get_unique_id(), false);
	// The log has not grown, so the graceful form raises nothing from the call itself; the entry
	// appears only while pumping.
	EXPECT_EQ(net.server_log->log.size(), before);
	ASSERT_TRUE(wait_until([&] { return net.server_log->has("peer_disconnected " + b_id); }, [&] { net.pump(); }));
	ASSERT_TRUE(wait_until([&] { return net.client_logs[1]->has("server_disconnected"); }, [&] { net.pump(); }));
	EXPECT_EQ(b->get_connection_status(), NetworkedMultiplayerPeer::CONNECTION_DISCONNECTED);
	ASSERT_TRUE(wait_until([&] { return net.client_logs[2]->has("peer_disconnected " + b_id); }, [&] { net.pump(); }));

	// The server closing: its last client hears of it.
	net.server->close_connection();
	EXPECT_EQ(net.server->get_connection_status(), NetworkedMultiplayerPeer::CONNECTION_DISCONNECTED);
	// The closed server counts as disconnected, so pump() polls only the client from here on. The
	// goodbye must therefore have been sent by close_connection() itself.
	ASSERT_TRUE(wait_until([&] { return net.client_logs[2]->has("server_disconnected"); }, [&] { net.pump(); }));
	EXPECT_EQ(c->get_connection_status(), NetworkedMultiplayerPeer::CONNECTION_DISCONNECTED);
}

// Built without Net, as no server takes part. The client gets a fixed local port so that a second
// client can find it, and its attempt goes to a port where nobody answers.
TEST(NetworkedMultiplayerENet, AClientWhoseAttemptFailedTakesNoStrangerForItsServer) {
	int dead_port = free_udp_port();
	int victim_port = free_udp_port();
	Ref<NetworkedMultiplayerENet> victim;
	victim.instance();
	EnetSignalLog *log = memnew(EnetSignalLog);
	log->watch(victim.ptr());
	ASSERT_EQ(victim->create_client("127.0.0.1", dead_port, 0, 0, victim_port), OK);
	victim->poll(); // the connect request leaves
	// Nobody answers: a minute later on ENet's clock, the attempt has failed. The
	// client stays connecting, its host open, until it is closed.
	enet_uint32 now = enet_time_get();
	// Moving ENet's clock by 60000 ms makes the attempt time out without a minute of real waiting.
	// The request has to leave first, in the poll above, for the jump to count against it.
	enet_time_set(now + 60000);
	ASSERT_TRUE(wait_until([&] { return log->has("connection_failed"); }, [&] { victim->poll(); }));
	EXPECT_EQ(victim->get_connection_status(), NetworkedMultiplayerPeer::CONNECTION_CONNECTING);

	// A stranger connects to the client's port.
	Ref<NetworkedMultiplayerENet> stranger;
	stranger.instance();
	ASSERT_EQ(stranger->create_client("127.0.0.1", victim_port), OK);
	ErrorCapture errors;
	// Matched only up to the colon, because the stranger's port is picked by the system.
	auto refused = [&] { return errors.has("Refused a connection from 127.0.0.1:"); };
	// Waits for either outcome, so that wrongly accepting the stranger ends the wait too; the
	// checks below then tell which one happened.
	ASSERT_TRUE(wait_until([&] { return refused() || log->has("connection_succeeded"); }, [&] { victim->poll(); stranger->poll(); }));
	EXPECT_TRUE(refused());
	EXPECT_EQ(log->log, (std::vector<std::string>{ "connection_failed" }));
	EXPECT_EQ(victim->get_connection_status(), NetworkedMultiplayerPeer::CONNECTION_CONNECTING);
	stranger.unref();
	victim.unref();
	memdelete(log);
	// The clock is shared by the whole process, so the jump is taken back. Subtracting from the
	// current time keeps the time that really passed during the test.
	enet_time_set(enet_time_get() - 60000);
}

TEST(NetworkedMultiplayerENet, SettingsAndCallsAreChecked) {
	Ref<NetworkedMultiplayerENet> peer;
	peer.instance();
	ErrorCapture errors;
	// Calls made on a peer that has no host, each with the last error it must raise. The channel
	// rows rest on the default count of three: -1 to 2 is in range, so 3 and -2 fall outside it,
	// while 0 is in range but refused separately.
	struct Check {
		std::function<void()> call;
		const char *message;
	} checks[] = {
		{ [&] { peer->set_transfer_channel(0); }, "Method/Function Failed." },
		{ [&] { peer->set_transfer_channel(3); }, "Condition ' p_channel < -1 || p_channel >= channel_count ' is true." },
		{ [&] { peer->set_transfer_channel(-2); }, "Condition ' p_channel < -1 || p_channel >= channel_count ' is true." },
		{ [&] { peer->set_channel_count(2); }, "Condition ' p_channel < SYSCH_MAX ' is true." },
		{ [&] { peer->set_bind_ip(IP_Address()); }, "Condition ' !p_ip.is_valid() && !p_ip.is_wildcard() ' is true." },
		{ [&] { EXPECT_EQ(peer->create_server(65536), ERR_INVALID_PARAMETER); }, "Condition ' p_port < 0 || p_port > 65535 ' is true. returned: ERR_INVALID_PARAMETER" },
		{ [&] { EXPECT_EQ(peer->create_server(-1), ERR_INVALID_PARAMETER); }, "Condition ' p_port < 0 || p_port > 65535 ' is true. returned: ERR_INVALID_PARAMETER" },
		{ [&] { EXPECT_EQ(peer->create_server(1234, -1), ERR_INVALID_PARAMETER); }, "Condition ' p_max_clients < 0 ' is true. returned: ERR_INVALID_PARAMETER" },
		{ [&] { EXPECT_EQ(peer->create_client("127.0.0.1", 1234, 0, 0, 70000), ERR_INVALID_PARAMETER); }, "Condition ' p_client_port < 0 || p_client_port > 65535 ' is true. returned: ERR_INVALID_PARAMETER" },
		{ [&] { EXPECT_EQ(peer->create_client("no-such-host.invalid", 1234), ERR_CANT_RESOLVE); }, "Condition ' !ip.is_valid() ' is true. returned: ERR_CANT_RESOLVE" },
		{ [&] { peer->poll(); }, "Condition ' !active ' is true." },
		{ [&] { peer->close_connection(); }, "Condition ' !active ' is true." },
		{ [&] { EXPECT_EQ(send_text(peer.ptr(), "x"), ERR_UNCONFIGURED); }, "Condition ' !active ' is true. returned: ERR_UNCONFIGURED" },
		{ [&] { EXPECT_EQ(peer->get_unique_id(), 0); }, "Condition ' !active ' is true. returned: 0" },
		{ [&] { EXPECT_FALSE(peer->is_server()); }, "Condition ' !active ' is true. returned: false" },
		{ [&] { EXPECT_EQ(peer->get_packet_peer(), 1); }, "Condition ' !active ' is true. returned: 1" },
		{ [&] { EXPECT_EQ(peer->get_packet_channel(), -1); }, "Condition ' !active ' is true. returned: -1" },
		{ [&] { const uint8_t *d; int s; EXPECT_EQ(peer->get_packet(&d, s), ERR_UNAVAILABLE); }, "Condition ' incoming_packets.size() == 0 ' is true. returned: ERR_UNAVAILABLE" },
	};
	for (const Check &check : checks) {
		errors.clear();
		check.call();
		// Must stop here if nothing was captured: with a count of 0 the index below would wrap
		// around to a huge unsigned number. Only the last error is compared, so a call may raise
		// others before it. The streamed text names the failing row.
		ASSERT_GE(errors.count(), 1u) << check.message;
		EXPECT_EQ(errors.message(errors.count() - 1), check.message);
	}
	// A failed resolution leaves the peer idle, with no host.
	EXPECT_EQ(peer->get_connection_status(), NetworkedMultiplayerPeer::CONNECTION_DISCONNECTED);

	// The count has to be raised first: channel 4 is valid only with at least five channels.
	peer->set_channel_count(5);
	peer->set_transfer_channel(4);
	EXPECT_EQ(peer->get_transfer_channel(), 4);
	peer->set_transfer_channel(-1);
	EXPECT_EQ(peer->get_transfer_channel(), -1);
	EXPECT_EQ(peer->get_max_packet_size(), 1 << 24);

	int port = free_udp_port();
	// From here on the peer is active, which turns the checks around: creating a second host and
	// changing the channel count are refused, and the count stays at 5.
	ASSERT_EQ(peer->create_server(port), OK);
	errors.clear();
	EXPECT_EQ(peer->create_server(port), ERR_ALREADY_IN_USE);
	EXPECT_EQ(errors.message(), "Condition ' active ' is true. returned: ERR_ALREADY_IN_USE");
	EXPECT_EQ(peer->create_client("127.0.0.1", port), ERR_ALREADY_IN_USE);
	errors.clear();
	peer->set_channel_count(4);
	EXPECT_EQ(errors.message(), "Condition ' active ' is true.");
	EXPECT_EQ(peer->get_channel_count(), 5);
	errors.clear();
	// No packet has been taken from this peer yet, so there is no last one to ask about.
	EXPECT_EQ(peer->get_last_packet_channel(), -1);
	EXPECT_EQ(errors.message(), "Condition ' !current_packet.packet ' is true. returned: -1");
	peer->close_connection();
}

TEST(NetworkedMultiplayerENet, ServerBoundToOneAddress) {
	Ref<NetworkedMultiplayerENet> server;
	server.instance();
	// Set before create_server(), as the host takes its address when it is made. The client
	// connects to that same address, so the handshake shows that binding to it keeps the server
	// reachable.
	server->set_bind_ip(IP_Address("127.0.0.1"));
	int port = free_udp_port();
	ASSERT_EQ(server->create_server(port), OK);
	Ref<NetworkedMultiplayerENet> client;
	client.instance();
	ASSERT_EQ(client->create_client("127.0.0.1", port), OK);
	ASSERT_TRUE(wait_until([&] { return client->get_connection_status() == NetworkedMultiplayerPeer::CONNECTION_CONNECTED; }, [&] { server->poll(); client->poll(); }));
	EXPECT_EQ(client->get_peer_port(1), port);
}

// ENet's host field has 32 bits and an IPv6 address 128, so ENet sees a token in its place.
// Reading ::1 back at both ends shows that each side can turn its token into the full address
// again.
TEST(NetworkedMultiplayerENet, IPv6LoopbackThroughAddressTokens) {
	Ref<NetworkedMultiplayerENet> server;
	server.instance();
	int port = free_udp_port();
	ASSERT_EQ(server->create_server(port), OK);
	Ref<NetworkedMultiplayerENet> client;
	client.instance();
	// The server was given no bind address and still answers on the IPv6 loopback.
	ASSERT_EQ(client->create_client("::1", port), OK);
	ASSERT_TRUE(wait_until([&] { return client->get_connection_status() == NetworkedMultiplayerPeer::CONNECTION_CONNECTED; }, [&] { server->poll(); client->poll(); }));
	// The text form writes out all eight groups, without shortening the zeros to "::".
	EXPECT_EQ(String(client->get_peer_address(1)), String("0:0:0:0:0:0:0:1"));
	ASSERT_TRUE(wait_until([&] { return server->get_connection_status() == NetworkedMultiplayerPeer::CONNECTION_CONNECTED && client->get_unique_id() > 1; }, [&] { server->poll(); client->poll(); }));
	ASSERT_EQ(send_text(client.ptr(), "over six"), OK);
	std::vector<std::string> got;
	ASSERT_TRUE(wait_until([&] { for (const std::string &s : take_packets(server.ptr())) got.push_back(s); return !got.empty(); }, [&] { server->poll(); client->poll(); }));
	EXPECT_EQ(got[0], std::to_string(client->get_unique_id()) + ":1:over six");
	EXPECT_EQ(String(server->get_peer_address(client->get_unique_id())), String("0:0:0:0:0:0:0:1"));
}

// Scripts bind to these names and defaults.
TEST(NetworkedMultiplayerENet, ScriptInterface) {
	// The defaults belong to the last arguments: for create_server, 32, 0 and 0 go with
	// max_clients, in_bandwidth and out_bandwidth, and port has none. An empty list means that a
	// script must pass every argument.
	struct Case {
		const char *method;
		std::vector<std::string> args;
		std::vector<Variant> defaults;
	} cases[] = {
		{ "create_server", { "port", "max_clients", "in_bandwidth", "out_bandwidth" }, { 32, 0, 0 } },
		{ "create_client", { "address", "port", "in_bandwidth", "out_bandwidth", "client_port" }, { 0, 0, 0 } },
		{ "close_connection", { "wait_usec" }, { 100 } },
		{ "disconnect_peer", { "id", "now" }, { false } },
		{ "set_compression_mode", { "mode" }, {} },
		{ "set_bind_ip", { "address" }, {} },
		{ "get_peer_address", { "id" }, {} },
		{ "get_peer_port", { "id" }, {} },
		{ "set_transfer_channel", { "channel" }, {} },
		{ "set_channel_count", { "count" }, {} },
		{ "set_always_ordered", { "flag" }, {} },
	};
	ClassDB::register_class<NetworkedMultiplayerENet>(); // as the module does at start-up
	for (const Case &c : cases) {
		expect_method_signature("NetworkedMultiplayerENet", c.method, c.args, c.defaults);
	}
}

} // namespace
