// ENet's platform functions on the engine's NetSocket and OS clock. These are
// the library's own entry points: defined here, they take the place of the
// library's Unix layer in this program. ENet's socket handle is an index into
// a table of NetSockets; sockets wait nothing (every service call has a zero
// time-out), so enet_socket_wait returns at once.
#include "modules/enet/enet_platform.h"

#include "core/io/ip.h"
#include "core/io/net_socket.h"
#include "core/os/os.h"
#include "core/vector.h"

#include <enet/enet.h>

#include <cstring>

namespace {

// --- sockets -------------------------------------------------------------------

Vector<NetSocket *> sockets; // a null entry is a free handle

NetSocket *socket_of(ENetSocket p_socket) {
	if (p_socket < 0 || p_socket >= sockets.size()) {
		return nullptr;
	}
	return sockets[p_socket];
}

// --- address tokens --------------------------------------------------------------

constexpr uint32_t TOKEN_BLOCK = 0xF0000000u; // 240.0.0.0/4, never a routed source
// The first word of the block is no token: an address the table has no room for.
constexpr uint32_t NO_TOKEN = TOKEN_BLOCK;
constexpr int MAX_TOKENS = 4096;
// Twice ENet's longest peer time-out: a connection this quiet is gone, so no
// ENet peer still holds the token to send with.
constexpr enet_uint32 TOKEN_IDLE_MSEC = 60000;

struct Token {
	IP_Address ip;
	enet_uint32 last_seen = 0; // ENet time
};
Vector<Token> tokens;

bool is_token(uint32_t p_host_order) {
	return (p_host_order & TOKEN_BLOCK) == TOKEN_BLOCK;
}

// A full table reuses its least recently seen entry only once that entry has
// been idle long enough that no connection can still be using it: handing a live
// peer's token to a newcomer would send that peer's traffic to the newcomer and
// take the newcomer's datagrams for the peer's. Until then a new address gets
// NO_TOKEN, and its datagrams are dropped.
uint32_t token_for(const IP_Address &p_ip) {
	enet_uint32 now = enet_time_get();
	int oldest = -1;
	for (int i = 0; i < tokens.size(); i++) {
		if (tokens[i].ip == p_ip) {
			tokens.write(i).last_seen = now;
			return TOKEN_BLOCK + uint32_t(i) + 1;
		}
		if (oldest < 0 || now - tokens[i].last_seen > now - tokens[oldest].last_seen) {
			oldest = i;
		}
	}
	int index;
	if (tokens.size() < MAX_TOKENS) {
		tokens.push_back(Token());
		index = tokens.size() - 1;
	} else if (now - tokens[oldest].last_seen >= TOKEN_IDLE_MSEC) {
		index = oldest;
	} else {
		return NO_TOKEN;
	}
	Token &t = tokens.write(index);
	t.ip = p_ip;
	t.last_seen = now;
	return TOKEN_BLOCK + uint32_t(index) + 1;
}

// ENet time is relative to a base that enet_time_set moves.
uint64_t time_base = 0;

uint64_t ticks_msec() {
	return OS::get_singleton() ? OS::get_singleton()->get_ticks_msec() : 0;
}

} // namespace

IP_Address enet_platform_host_to_ip(uint32_t p_host) {
	uint32_t host_order = ntohl(p_host);
	if (p_host == ENET_HOST_ANY) {
		return IP_Address("*");
	}
	if (!is_token(host_order)) {
		IP_Address ip;
		ip.set_ipv4(reinterpret_cast<const uint8_t *>(&p_host));
		return ip;
	}
	int index = int(host_order - TOKEN_BLOCK) - 1;
	if (index < 0 || index >= tokens.size()) {
		return IP_Address();
	}
	return tokens[index].ip;
}

uint32_t enet_platform_ip_to_host(const IP_Address &p_ip) {
	if (p_ip.is_wildcard() || !p_ip.is_valid()) {
		return ENET_HOST_ANY;
	}
	if (p_ip.is_ipv4()) {
		uint32_t host;
		memcpy(&host, p_ip.get_ipv4(), 4);
		if (!is_token(ntohl(host))) {
			return host;
		}
	}
	return htonl(token_for(p_ip));
}

int enet_platform_socket_count() {
	int count = 0;
	for (int i = 0; i < sockets.size(); i++) {
		count += sockets[i] ? 1 : 0;
	}
	return count;
}

// ENet's entry points; where a check names a parameter, the parameter keeps the
// library's own name.
extern "C" {

int enet_initialize(void) {
	return 0;
}

void enet_deinitialize(void) {
}

enet_uint32 enet_host_random_seed(void) {
	return OS::get_singleton() ? enet_uint32(OS::get_singleton()->get_unix_time()) : 0;
}

enet_uint32 enet_time_get(void) {
	return enet_uint32(ticks_msec() - time_base);
}

void enet_time_set(enet_uint32 p_new_time_base) {
	time_base = ticks_msec() - p_new_time_base;
}

int enet_address_set_host(ENetAddress *p_address, const char *p_name) {
	IP_Address ip = IP::get_singleton() ? IP::get_singleton()->resolve_hostname(String::utf8(p_name)) : IP_Address();
	ERR_FAIL_COND_V(!ip.is_valid(), -1);
	p_address->host = enet_platform_ip_to_host(ip);
	return 0;
}

int enet_address_get_host_ip(const ENetAddress *p_address, char *p_name, size_t p_name_length) {
	return -1;
}

int enet_address_get_host(const ENetAddress *p_address, char *p_name, size_t p_name_length) {
	return -1;
}

ENetSocket enet_socket_create(ENetSocketType p_type) {
	// Whatever ENet asks for, it gets a non-blocking dual-stack UDP socket.
	NetSocket *sock = NetSocket::create();
	if (!sock) {
		return ENET_SOCKET_NULL;
	}
	IP::Type ip_type = IP::TYPE_ANY;
	if (sock->open(NetSocket::TYPE_UDP, ip_type) != OK) {
		memdelete(sock);
		return ENET_SOCKET_NULL;
	}
	sock->set_blocking_enabled(false);
	for (int i = 0; i < sockets.size(); i++) {
		if (!sockets[i]) {
			sockets.write(i) = sock;
			return i;
		}
	}
	sockets.push_back(sock);
	return sockets.size() - 1;
}

int enet_socket_bind(ENetSocket p_socket, const ENetAddress *p_address) {
	NetSocket *sock = socket_of(p_socket);
	ERR_FAIL_COND_V(!sock, -1);
	IP_Address ip = enet_platform_host_to_ip(p_address->host);
	if (!ip.is_valid() && !ip.is_wildcard()) {
		return -1;
	}
	return sock->bind(ip, p_address->port) == OK ? 0 : -1;
}

void enet_socket_destroy(ENetSocket p_socket) {
	NetSocket *sock = socket_of(p_socket);
	if (!sock) {
		return;
	}
	sock->close();
	memdelete(sock);
	sockets.write(p_socket) = nullptr;
}

int enet_socket_send(ENetSocket p_socket, const ENetAddress *address, const ENetBuffer *p_buffers, size_t p_buffer_count) {
	NetSocket *sock = socket_of(p_socket);
	ERR_FAIL_COND_V(!sock, -1);
	ERR_FAIL_COND_V(address == NULL, -1);

	IP_Address dest = enet_platform_host_to_ip(address->host);
	if (!dest.is_valid()) {
		return -1;
	}

	// One datagram from the gathered buffers.
	uint8_t data[ENET_PROTOCOL_MAXIMUM_MTU];
	size_t size = 0;
	for (size_t i = 0; i < p_buffer_count; i++) {
		ERR_FAIL_COND_V(size + p_buffers[i].dataLength > sizeof(data), -1);
		if (p_buffers[i].dataLength == 0) {
			continue; // an empty packet's buffer may have no data at all
		}
		memcpy(data + size, p_buffers[i].data, p_buffers[i].dataLength);
		size += p_buffers[i].dataLength;
	}

	int sent = 0;
	Error err = sock->sendto(data, int(size), sent, dest, address->port);
	if (err != OK) {
		if (err == ERR_BUSY) {
			return 0; // ENet sends it again later
		}
		WARN_PRINT("Sending failed!");
		return -1;
	}
	return sent;
}

int enet_socket_receive(ENetSocket p_socket, ENetAddress *p_address, ENetBuffer *p_buffers, size_t bufferCount) {
	NetSocket *sock = socket_of(p_socket);
	ERR_FAIL_COND_V(!sock, -1);
	ERR_FAIL_COND_V(bufferCount != 1, -1);

	Error err = sock->poll(NetSocket::POLL_TYPE_IN, 0);
	if (err == ERR_BUSY) {
		return 0;
	}
	if (err != OK) {
		return -1;
	}
	int read = 0;
	IP_Address ip;
	uint16_t port = 0;
	// A datagram from an address the token table has no room for is dropped. Up
	// to 64 are skipped in one call, so that a few do not hold up the datagrams
	// behind them and a flood cannot keep the call going.
	for (int skipped = 0; skipped < 64; skipped++) {
		err = sock->recvfrom(static_cast<uint8_t *>(p_buffers[0].data), int(p_buffers[0].dataLength), read, ip, port);
		if (err == ERR_BUSY) {
			return 0;
		}
		if (err != OK) {
			return -1;
		}
		uint32_t host = enet_platform_ip_to_host(ip);
		if (host != htonl(NO_TOKEN)) {
			p_address->host = host;
			p_address->port = port;
			return read;
		}
	}
	return 0;
}

int enet_socket_wait(ENetSocket p_socket, enet_uint32 *p_condition, enet_uint32 p_timeout) {
	return 0;
}

int enet_socket_get_address(ENetSocket p_socket, ENetAddress *p_address) {
	return -1;
}

int enet_socketset_select(ENetSocket p_max_socket, ENetSocketSet *p_read_set, ENetSocketSet *p_write_set, enet_uint32 p_timeout) {
	return -1;
}

int enet_socket_listen(ENetSocket p_socket, int p_backlog) {
	return -1;
}

int enet_socket_set_option(ENetSocket p_socket, ENetSocketOption p_option, int p_value) {
	return -1;
}

int enet_socket_get_option(ENetSocket p_socket, ENetSocketOption p_option, int *p_value) {
	return -1;
}

int enet_socket_connect(ENetSocket p_socket, const ENetAddress *p_address) {
	return -1;
}

int enet_socket_shutdown(ENetSocket p_socket, ENetSocketShutdown p_how) {
	return -1;
}

ENetSocket enet_socket_accept(ENetSocket p_socket, ENetAddress *p_address) {
	return ENET_SOCKET_NULL;
}

} // extern "C"
