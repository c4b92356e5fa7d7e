// NetSocket: one operating-system socket behind the engine's error codes. The
// platform installs the implementation (NetSocketPosix); every socket user in
// the engine (TCP and UDP peers, the ENet transport) opens its sockets here.
// All operations are non-blocking once set so; none is thread-safe.
#pragma once

#include "core/io/ip.h"
#include "core/reference.h"

class NetSocket : public Reference {
	ZCLASS(NetSocket, Reference);

protected:
	static NetSocket *(*_create)();

public:
	// Null when the platform installed no implementation.
	static NetSocket *create();

	enum PollType : int {
		POLL_TYPE_IN,
		POLL_TYPE_OUT,
		POLL_TYPE_IN_OUT
	};

	enum Type : int {
		TYPE_NONE,
		TYPE_TCP,
		TYPE_UDP,
	};

	// p_ip_type may be narrowed: TYPE_ANY falls back to IPv4 where IPv6 is missing.
	virtual Error open(Type p_sock_type, IP::Type &ip_type) = 0;
	virtual void close() = 0;
	virtual Error bind(IP_Address p_addr, uint16_t p_port) = 0;
	virtual Error listen(int p_max_pending) = 0;
	virtual Error connect_to_host(IP_Address p_addr, uint16_t p_port) = 0;
	// Waits up to p_timeout milliseconds (-1: no limit). OK when ready, ERR_BUSY on time-out.
	virtual Error poll(PollType p_type, int p_timeout) const = 0;
	virtual Error recv(uint8_t *p_buffer, int p_len, int &r_read) = 0;
	virtual Error recvfrom(uint8_t *p_buffer, int p_len, int &r_read, IP_Address &r_ip, uint16_t &r_port) = 0;
	virtual Error send(const uint8_t *p_buffer, int p_len, int &r_sent) = 0;
	virtual Error sendto(const uint8_t *p_buffer, int p_len, int &r_sent, IP_Address p_ip, uint16_t p_port) = 0;
	virtual Ref<NetSocket> accept(IP_Address &r_ip, uint16_t &r_port) = 0;

	virtual bool is_open() const = 0;
	virtual int get_available_bytes() const = 0;
	// The local address and port the socket is bound to (port 0 when unknown).
	virtual void get_socket_address(IP_Address *r_ip, uint16_t *r_port) const = 0;

	virtual void set_broadcasting_enabled(bool p_enabled) = 0;
	virtual void set_blocking_enabled(bool p_enabled) = 0;
	virtual void set_ipv6_only_enabled(bool p_enabled) = 0;
	virtual void set_tcp_no_delay_enabled(bool p_enabled) = 0;
	virtual void set_reuse_address_enabled(bool p_enabled) = 0;
	virtual void set_reuse_port_enabled(bool p_enabled) = 0;
};
