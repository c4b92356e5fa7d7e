// PacketPeerUDP against Python's UDP sockets on loopback: round trips over IPv4
// and IPv6 through one dual-stack socket, the sender of each datagram, a ring
// too small for a datagram, and the calls that need a socket or a destination.
#include "core/io/packet_peer_udp.h"

#include "tests/core/io/peer_process.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string take(PacketPeerUDP *p_udp) {
	const uint8_t *data = nullptr;
	int size = 0;
	if (p_udp->get_packet(&data, size) != OK) {
		return "<none>";
	}
	return std::string(reinterpret_cast<const char *>(data), size_t(size));
}

TEST(PacketPeerUDP, RoundTripsOverBothFamilies) {
	PeerProcess py;
	ASSERT_TRUE(py.start("python3", PeerProcess::test_file("core/io/peers/socket_peer.py")));
	py.send("udp_echo");
	std::vector<std::string> ports = split_words(py.expect("udp "));
	ASSERT_EQ(ports.size(), 3u);

	Ref<PacketPeerUDP> udp;
	udp.instance();
	ASSERT_EQ(udp->listen(0), OK); // the wildcard: one dual-stack socket
	EXPECT_TRUE(udp->is_listening());
	EXPECT_EQ(udp->listen(0), ERR_ALREADY_IN_USE);

	struct Case {
		const char *host;
		std::string port;
		const char *seen_as;
	} cases[] = {
		{ "127.0.0.1", ports[1], "127.0.0.1" },
		{ "::1", ports[2], "0:0:0:0:0:0:0:1" },
		{ "localhost", ports[1], "127.0.0.1" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.host);
		ASSERT_EQ(int(udp->call("set_dest_address", c.host, std::stoi(c.port))), OK);
		std::string payload = std::string("ping ") + c.host;
		ASSERT_EQ(udp->put_packet(reinterpret_cast<const uint8_t *>(payload.data()), int(payload.size())), OK);
		ASSERT_EQ(udp->wait(), OK);
		EXPECT_EQ(udp->get_available_packet_count(), 1);
		EXPECT_EQ(take(udp.ptr()), payload);
		EXPECT_EQ(String(udp->call("get_packet_ip")), String(c.seen_as));
		EXPECT_EQ(udp->get_packet_port(), std::stoi(c.port));
	}
	EXPECT_EQ(udp->get_max_packet_size(), 512);
}

TEST(PacketPeerUDP, DatagramTooBigForTheRingIsDroppedWhole) {
	PeerProcess py;
	ASSERT_TRUE(py.start("python3", PeerProcess::test_file("core/io/peers/socket_peer.py")));
	Ref<PacketPeerUDP> udp;
	udp.instance();
	// 1000 bytes asked: a ring of 1024, room for 900 + 24 but then not for 200 + 24.
	ASSERT_EQ(udp->listen(0, IP_Address("127.0.0.1"), 1000), OK);
	int port = udp->get_local_port();
	ASSERT_NE(port, 0);
	py.send("udp_send 127.0.0.1 " + std::to_string(port) + " 900 200 50");
	ASSERT_EQ(py.expect("sent"), "sent");
	EXPECT_EQ(udp->get_available_packet_count(), 2);
	EXPECT_EQ(take(udp.ptr()).size(), 900u);
	std::string last = take(udp.ptr());
	ASSERT_EQ(last.size(), 50u);
	EXPECT_EQ(last[49], char(49));
	EXPECT_EQ(take(udp.ptr()), "<none>");

	// Bound to IPv4 loopback: an IPv4 socket, so an IPv6 destination cannot be reached.
	ASSERT_EQ(int(udp->call("set_dest_address", "::1", 9)), OK);
	uint8_t byte = 1;
	ErrorCapture errors;
	EXPECT_EQ(udp->put_packet(&byte, 1), FAILED);
}

TEST(PacketPeerUDP, CallsThatNeedASocketOrADestination) {
	Ref<PacketPeerUDP> udp;
	udp.instance();
	ErrorCapture errors;
	uint8_t byte = 1;
	EXPECT_EQ(udp->put_packet(&byte, 1), ERR_UNCONFIGURED);
	EXPECT_EQ(int(udp->call("set_dest_address", "no-such-host.invalid", 9)), ERR_CANT_RESOLVE);
	EXPECT_EQ(udp->get_available_packet_count(), -1);
	const uint8_t *data;
	int size;
	EXPECT_EQ(udp->get_packet(&data, size), FAILED);
	EXPECT_EQ(udp->listen(0, IP_Address()), ERR_INVALID_PARAMETER);
	EXPECT_EQ(udp->listen(70000), ERR_INVALID_PARAMETER);
	EXPECT_EQ(int(udp->call("listen", 0, "not an address")), ERR_INVALID_PARAMETER);

	ASSERT_EQ(udp->listen(0, IP_Address("127.0.0.1")), OK);
	EXPECT_EQ(udp->get_packet(&data, size), ERR_UNAVAILABLE);
	udp->close();
	EXPECT_FALSE(udp->is_listening());
}

} // namespace
