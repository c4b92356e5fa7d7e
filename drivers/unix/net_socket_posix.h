// NetSocketPosix: NetSocket over BSD sockets. An IPv6 socket of TYPE_ANY is
// dual-stack (IPv4 peers appear IPv4-mapped); every failing call's errno is
// folded into one of four kinds before it becomes an engine error code.
#pragma once

#include "core/io/net_socket.h"

// Declares a socket that is a single descriptor plus the two facts needed to use it properly: its
// IP type and whether it is a stream. The descriptor alone tells whether the socket is open, and
// most operations check that first. Objects come from the creation hook installed by make_default,
// or from accept on a listening socket. The forward declaration lets the address helpers name the
// system structure without pulling its headers into every user.
struct sockaddr_storage;

// The object owns its descriptor, and the destructor closes it.
class NetSocketPosix : public NetSocket {
	ZCLASS(NetSocketPosix, NetSocket);

	// -1 means not open; is_open tests nothing else.
	int _sock = -1;
	// The type actually obtained, which can differ from the one requested when open falls back to
	// IPv4. TYPE_NONE while closed.
	IP::Type _ip_type = IP::TYPE_NONE;
	// Decides whether send suppresses SIGPIPE and whether the TCP no-delay option is allowed.
	bool _is_stream = false;

	enum NetError {
		ERR_NET_WOULD_BLOCK,
		ERR_NET_IS_CONNECTED,
		ERR_NET_IN_PROGRESS,
		ERR_NET_OTHER
	};

	NetError _get_socket_error() const;
	void _set_socket(int p_sock, IP::Type p_ip_type, bool p_is_stream);
	bool _can_use_ip(const IP_Address &p_ip, bool p_for_bind) const;

	static NetSocket *_create_func();

public:
	static void make_default();
	static void cleanup();
	// This and _set_addr_storage use no object state, so they are static, and the IP type has to
	// be passed in.
	static void _set_ip_port(IP_Address &r_ip, uint16_t &r_port, const struct sockaddr_storage *p_addr);
	static size_t _set_addr_storage(struct sockaddr_storage *p_addr, const IP_Address &p_ip, uint16_t p_port, IP::Type p_ip_type);

	Error open(Type p_sock_type, IP::Type &ip_type) override;
	void close() override;
	Error bind(IP_Address p_addr, uint16_t p_port) override;
	Error listen(int p_max_pending) override;
	Error connect_to_host(IP_Address p_addr, uint16_t p_port) override;
	Error poll(PollType p_type, int p_timeout) const override;
	Error recv(uint8_t *p_buffer, int p_len, int &r_read) override;
	Error recvfrom(uint8_t *p_buffer, int p_len, int &r_read, IP_Address &r_ip, uint16_t &r_port) override;
	Error send(const uint8_t *p_buffer, int p_len, int &r_sent) override;
	Error sendto(const uint8_t *p_buffer, int p_len, int &r_sent, IP_Address p_ip, uint16_t p_port) override;
	Ref<NetSocket> accept(IP_Address &r_ip, uint16_t &r_port) override;

	bool is_open() const override { return _sock != -1; }
	int get_available_bytes() const override;
	void get_socket_address(IP_Address *r_ip, uint16_t *r_port) const override;

	void set_broadcasting_enabled(bool p_enabled) override;
	void set_blocking_enabled(bool p_enabled) override;
	void set_ipv6_only_enabled(bool p_enabled) override;
	void set_tcp_no_delay_enabled(bool p_enabled) override;
	void set_reuse_address_enabled(bool p_enabled) override;
	void set_reuse_port_enabled(bool p_enabled) override;

	NetSocketPosix() = default;
	~NetSocketPosix() override;
};
