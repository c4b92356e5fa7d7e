// The ENet multiplayer peer against ENet peers that are not ours (Debian's
// python3-enet, speaking the packet header itself): connection ids, system
// messages, the relay with its sender check, hostile packets, transfer-mode
// flags on the wire, and disconnects.
#include "modules/enet/networked_multiplayer_enet.h"

#include "tests/core/io/peer_process.h"
#include "tests/modules/enet/enet_test_support.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

namespace {

struct PythonEnet {
	PeerProcess py;
	bool started = false;

	PythonEnet() {
		started = py.start(PeerProcess::system_python(), PeerProcess::test_file("modules/enet/peers/enet_peer.py"));
	}
};

class ServerFixture {
public:
	Ref<NetworkedMultiplayerENet> server;
	EnetSignalLog *log;
	int port;

	ServerFixture() {
		server.instance();
		log = memnew(EnetSignalLog);
		log->watch(server.ptr());
		port = free_udp_port();
		EXPECT_EQ(server->create_server(port), OK);
	}
	~ServerFixture() {
		server.unref();
		memdelete(log);
	}
	void pump() { server->poll(); }
};

std::string expect_line(PeerProcess &p_py, const std::string &p_prefix, const std::function<void()> &p_pump) {
	return p_py.expect(p_prefix, p_pump);
}

// Everything bad traffic causes is poll's doing, and its reports say so.
bool reported_by_poll(const ErrorCapture &p_errors, const std::string &p_code) {
	for (const ErrorCapture::Report &r : p_errors.reports) {
		if (r.code == p_code && r.function == "poll") {
			return true;
		}
	}
	return false;
}

TEST(NetworkedMultiplayerENetPython, ServerRelaysBetweenForeignClientsAndChecksSenders) {
	PythonEnet peer;
	ASSERT_TRUE(peer.started) << "python3-enet is missing (tools/setup.sh installs it)";
	PeerProcess &py = peer.py;
	ServerFixture f;
	auto pump = [&] { f.pump(); };

	// Ids that cannot be: reserved (0, 1), negative as an id, and one in use.
	py.send("client p " + std::to_string(f.port) + " 50");
	ASSERT_EQ(expect_line(py, "connect p", pump), "connect p 0");
	ASSERT_TRUE(wait_until([&] { return f.log->has("peer_connected 50"); }, pump));
	// ENet completes the handshake below us, then the server resets the connection.
	ErrorCapture errors;
	size_t refused = 0;
	for (const char *bad : { "0", "1", "2147483648", "50" }) {
		py.send(std::string("client bad") + bad + " " + std::to_string(f.port) + " " + bad);
		ASSERT_FALSE(expect_line(py, std::string("connect bad") + bad, pump).empty());
		refused++;
		ASSERT_TRUE(wait_until([&] { return errors.count() == refused; }, pump));
		EXPECT_EQ(errors.message(refused - 1), "Condition ' true ' is true. Continuing..:");
		EXPECT_EQ(errors.reports[refused - 1].function, "poll");
	}
	EXPECT_EQ(f.log->log, (std::vector<std::string>{ "peer_connected 50" }));

	// A second client: each hears of the other.
	py.send("client q " + std::to_string(f.port) + " 60");
	ASSERT_EQ(expect_line(py, "sysmsg q", pump), "sysmsg q 0 50");
	ASSERT_EQ(expect_line(py, "sysmsg p", pump), "sysmsg p 0 60");
	ASSERT_TRUE(wait_until([&] { return f.log->has("peer_connected 60"); }, pump));

	// Relays: to q alone, and to everyone (queued here too). The creator stays the
	// source; the copy carries only the reliable and unsequenced flags, whatever
	// else the creator set (4 would have ENet keep a pointer into our packet).
	py.send("send p 1 1 50 60 0a0b");
	ASSERT_EQ(expect_line(py, "data q", pump), "data q 1 1 50 60 1 0a0b");
	py.send("send p 1 5 50 0 0c0d");
	ASSERT_EQ(expect_line(py, "data q", pump), "data q 1 1 50 0 5 0c0d");
	ASSERT_TRUE(wait_until([&] { return f.server->get_available_packet_count() == 1; }, pump));
	EXPECT_EQ(take_packets(f.server.ptr()), (std::vector<std::string>{ "50:1:\x0c\x0d" }));

	// Hostile packets, each reported and dropped; the connection stays.
	struct Hostile {
		const char *command;
		const char *report;
	} hostile[] = {
		{ "send p 1 1 60 1 ff", "Condition ' source != *id ' is true. Continuing..:" },
		{ "raw p 1 1 0102030405060708090a0b", "Condition ' event.packet->dataLength < 12 ' is true. Continuing..:" },
		{ "raw p 0 1 01020304050607", "Condition ' event.packet->dataLength < 8 ' is true. Continuing..:" },
		{ "sys p 0 77", "Condition ' server ' is true. Continuing..:" },
		{ "send p 1 1 50 99 ff", "Condition ' !peer_map.has(target) ' is true. Continuing..:" },
	};
	for (const Hostile &h : hostile) {
		SCOPED_TRACE(h.command);
		errors.clear();
		py.send(h.command);
		// A packet behind it on the same ordered channel shows it was handled.
		py.send("send p 1 1 50 1 ee");
		ASSERT_TRUE(wait_until([&] { return f.server->get_available_packet_count() == 1; }, pump));
		EXPECT_EQ(take_packets(f.server.ptr()), (std::vector<std::string>{ "50:1:\xee" }));
		EXPECT_TRUE(reported_by_poll(errors, h.report));
	}
	errors.clear();
	py.send("send p 1 1 60 60 ff");
	py.send("send p 1 1 50 1 ee");
	ASSERT_TRUE(wait_until([&] { return f.server->get_available_packet_count() == 1; }, pump));
	EXPECT_TRUE(errors.has("Refused a packet from peer 50 (127.0.0.1:"));
	take_packets(f.server.ptr());

	// q saw none of the forged or broken ones: the next thing it gets is this.
	py.send("send p 1 1 50 60 aa");
	ASSERT_EQ(expect_line(py, "data q", pump), "data q 1 1 50 60 1 aa");

	// p leaves: the server says so, and tells q.
	py.send("close p");
	ASSERT_EQ(expect_line(py, "sysmsg q", pump), "sysmsg q 1 50");
	EXPECT_TRUE(f.log->has("peer_disconnected 50"));
	EXPECT_EQ(f.server->get_connection_status(), NetworkedMultiplayerPeer::CONNECTION_CONNECTED);
}

TEST(NetworkedMultiplayerENetPython, ClientAgainstForeignServer) {
	PythonEnet peer;
	ASSERT_TRUE(peer.started) << "python3-enet is missing (tools/setup.sh installs it)";
	PeerProcess &py = peer.py;
	py.send("server s");
	std::vector<std::string> listening = split_words(py.expect("listening s"));
	ASSERT_EQ(listening.size(), 3u);

	Ref<NetworkedMultiplayerENet> client;
	client.instance();
	client->set_channel_count(4);
	EnetSignalLog *log = memnew(EnetSignalLog);
	log->watch(client.ptr());
	auto pump = [&] {
		if (client->get_connection_status() != NetworkedMultiplayerPeer::CONNECTION_DISCONNECTED) {
			client->poll();
		}
	};
	ASSERT_EQ(client->create_client("127.0.0.1", std::stoi(listening[2])), OK);
	// The client offers its id as the connect data.
	std::string connect = expect_line(py, "connect s", pump);
	ASSERT_TRUE(wait_until([&] { return log->has("connection_succeeded"); }, pump));
	EXPECT_EQ(connect, "connect s " + std::to_string(client->get_unique_id()));
	EXPECT_EQ(log->log, (std::vector<std::string>{ "peer_connected 1", "connection_succeeded" }));

	// Announcements; those naming the server or this client are refused.
	ErrorCapture errors;
	std::string own = std::to_string(client->get_unique_id());
	for (const std::string &cmd : { std::string("sys s 0 1"), "sys s 0 " + own, std::string("sys s 1 1"), std::string("sys s 0 77") }) {
		py.send(cmd);
	}
	ASSERT_TRUE(wait_until([&] { return log->has("peer_connected 77"); }, pump));
	EXPECT_EQ(log->log.size(), 3u);
	EXPECT_TRUE(reported_by_poll(errors, "Condition ' id < 2 || uint32_t(id) == unique_id ' is true. Continuing..:"));

	// Transfer modes as the wire shows them: channel and the header's flags.
	struct Case {
		NetworkedMultiplayerPeer::TransferMode mode;
		bool always_ordered;
		int channel;
		const char *line;
	} cases[] = {
		{ NetworkedMultiplayerPeer::TRANSFER_MODE_RELIABLE, false, -1, "1 1 1 68690a" },
		{ NetworkedMultiplayerPeer::TRANSFER_MODE_UNRELIABLE, false, -1, "2 1 2 68690a" },
		{ NetworkedMultiplayerPeer::TRANSFER_MODE_UNRELIABLE_ORDERED, false, -1, "2 1 0 68690a" },
		{ NetworkedMultiplayerPeer::TRANSFER_MODE_UNRELIABLE, true, -1, "2 1 0 68690a" },
		{ NetworkedMultiplayerPeer::TRANSFER_MODE_RELIABLE, false, 3, "3 1 1 68690a" },
	};
	client->set_target_peer(1);
	for (const Case &k : cases) {
		client->set_transfer_mode(k.mode);
		client->set_always_ordered(k.always_ordered);
		client->set_transfer_channel(k.channel);
		ASSERT_EQ(send_text(client.ptr(), "hi\n"), OK);
		std::vector<std::string> words = split_words(expect_line(py, "data s", pump));
		ASSERT_EQ(words.size(), 8u);
		// data NAME CH ENETFLAGS SRC TGT HDRFLAGS HEX: the channel, then the header
		// as we wrote it (target, flags), then the payload.
		std::string line = words[2] + " " + words[5] + " " + words[6] + " " + words[7];
		EXPECT_EQ(words[4], own);
		EXPECT_EQ(line, k.line);
	}

	// Sends to unknown peers are refused; to an announced one they go (through the server).
	client->set_transfer_mode(NetworkedMultiplayerPeer::TRANSFER_MODE_RELIABLE);
	client->set_transfer_channel(-1);
	client->set_target_peer(client->get_unique_id());
	EXPECT_EQ(send_text(client.ptr(), "x"), ERR_INVALID_PARAMETER);
	client->set_target_peer(78);
	EXPECT_EQ(send_text(client.ptr(), "x"), ERR_INVALID_PARAMETER);
	client->set_target_peer(77);
	ASSERT_EQ(send_text(client.ptr(), "x"), OK);
	EXPECT_EQ(expect_line(py, "data s", pump), "data s 1 1 " + own + " 77 1 78");

	// A relayed packet: the header names its creator, which the client believes.
	py.send("send s 1 1 77 " + own + " 0102");
	ASSERT_TRUE(wait_until([&] { return client->get_available_packet_count() == 1; }, pump));
	EXPECT_EQ(client->get_packet_peer(), 77);
	EXPECT_EQ(take_packets(client.ptr()), (std::vector<std::string>{ "77:1:\x01\x02" }));

	py.send("sys s 1 77");
	ASSERT_TRUE(wait_until([&] { return log->has("peer_disconnected 77"); }, pump));

	// The server goes: the client says so and closes.
	py.send("close s");
	ASSERT_TRUE(wait_until([&] { return log->has("server_disconnected"); }, pump));
	EXPECT_EQ(client->get_connection_status(), NetworkedMultiplayerPeer::CONNECTION_DISCONNECTED);
	client.unref();
	memdelete(log);
}

} // namespace
