// The engine's platform layer under ENet, called as ENet calls it: the address
// tokens that carry IPv6 through ENet's IPv4 host word, and the socket checks.
#include "modules/enet/enet_platform.h"

#include "core/io/packet_peer_udp.h"
#include "tests/modules/enet/enet_test_support.h"
#include "tests/test_utils.h"

#include <enet/enet.h>
#include <gtest/gtest.h>

namespace {

constexpr int TABLE_SIZE = 4096;
constexpr enet_uint32 IDLE_LIMIT_MSEC = 60000;

IP_Address v6(uint32_t p_a, uint32_t p_b) {
	return IP_Address(0x20010db8, 0, p_a, p_b, true);
}

// Moves ENet's clock, and so the age of every token, forward.
void age_tokens(enet_uint32 p_msec) {
	enet_time_set(enet_time_get() + p_msec);
}

TEST(EnetPlatform, ALiveTokenIsNeverHandedToAnotherAddress) {
	TestEnvironment::install();
	// Whatever earlier tests left is stale now; then the table fills with fresh entries.
	age_tokens(IDLE_LIMIT_MSEC);
	IP_Address first = v6(0, 1);
	uint32_t first_token = enet_platform_ip_to_host(first);
	for (int i = 2; i <= TABLE_SIZE; i++) {
		ASSERT_TRUE(enet_platform_host_to_ip(enet_platform_ip_to_host(v6(0, uint32_t(i)))).is_valid());
	}
	EXPECT_EQ(enet_platform_host_to_ip(first_token), first);

	// A newcomer while every entry is in use gets no address back, and the oldest keeps its own.
	IP_Address late = v6(1, 0);
	EXPECT_FALSE(enet_platform_host_to_ip(enet_platform_ip_to_host(late)).is_valid());
	EXPECT_EQ(enet_platform_host_to_ip(first_token), first);
	EXPECT_EQ(enet_platform_ip_to_host(first), first_token);

	// Once everything went quiet, the least recently seen entry is reused.
	age_tokens(IDLE_LIMIT_MSEC);
	enet_platform_ip_to_host(first); // seen again: now the newest
	uint32_t late_token = enet_platform_ip_to_host(late);
	EXPECT_EQ(enet_platform_host_to_ip(late_token), late);
	EXPECT_EQ(enet_platform_host_to_ip(first_token), first);
	EXPECT_EQ(enet_platform_host_to_ip(enet_platform_ip_to_host(IP_Address("10.1.2.3"))), IP_Address("10.1.2.3"));
}

TEST(EnetPlatform, DatagramsFromAddressesWithoutATokenAreDropped) {
	TestEnvironment::install();
	int port = free_udp_port();
	ENetSocket sock = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
	ASSERT_NE(sock, ENET_SOCKET_NULL);
	ENetAddress any;
	any.host = ENET_HOST_ANY;
	any.port = enet_uint16(port);
	ASSERT_EQ(enet_socket_bind(sock, &any), 0);

	Ref<PacketPeerUDP> sender;
	sender.instance();
	sender->set_dest_address(IP_Address("::1"), port);
	uint8_t buffer[64];
	ENetBuffer into;
	into.data = buffer;
	into.dataLength = sizeof(buffer);
	ENetAddress from;
	auto receive = [&] {
		int got = 0;
		wait_until([&] { return (got = enet_socket_receive(sock, &from, &into, 1)) != 0; }, [] {}, 300);
		return got;
	};

	// The table full of live entries: ::1 has none to get, so its datagram never reaches ENet.
	age_tokens(IDLE_LIMIT_MSEC);
	for (int i = 0; i < TABLE_SIZE; i++) {
		enet_platform_ip_to_host(v6(2, uint32_t(i)));
	}
	ASSERT_EQ(sender->put_packet(reinterpret_cast<const uint8_t *>("lost"), 4), OK);
	EXPECT_EQ(receive(), 0);

	age_tokens(IDLE_LIMIT_MSEC);
	ASSERT_EQ(sender->put_packet(reinterpret_cast<const uint8_t *>("kept"), 4), OK);
	ASSERT_EQ(receive(), 4);
	EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), 4), "kept");
	EXPECT_EQ(enet_platform_host_to_ip(from.host), IP_Address("::1"));

	// ENet's calls that cannot be: no address to send to, more than one buffer to fill.
	ErrorCapture errors;
	EXPECT_EQ(enet_socket_send(sock, nullptr, &into, 1), -1);
	EXPECT_EQ(errors.message(), "Condition ' address == __null ' is true. returned: -1");
	errors.clear();
	EXPECT_EQ(enet_socket_receive(sock, &from, &into, 2), -1);
	EXPECT_EQ(errors.message(), "Condition ' bufferCount != 1 ' is true. returned: -1");
	enet_socket_destroy(sock);
}

} // namespace
