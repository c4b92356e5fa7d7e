// PacketPeerUDP: datagrams to one destination and from anyone. Received
// datagrams queue in a byte ring, each behind a 24-byte head: the sender's 16
// address bytes, its port and the length as 4-byte integers. A datagram that
// does not fit is dropped, never split.
#pragma once

#include "core/io/ip.h"
#include "core/io/net_socket.h"
#include "core/io/packet_peer.h"
#include "core/ring_buffer.h"

class PacketPeerUDP : public PacketPeer {
	ZCLASS(PacketPeerUDP, PacketPeer);

protected:
	enum {
		PACKET_BUFFER_SIZE = 65536,
		QUEUE_HEAD_SIZE = 24,
	};

	RingBuffer<uint8_t> rb;
	uint8_t recv_buffer[PACKET_BUFFER_SIZE];
	uint8_t packet_buffer[PACKET_BUFFER_SIZE];
	IP_Address packet_ip;
	int packet_port = 0;
	int queue_count = 0;

	IP_Address peer_addr;
	int peer_port = 0;
	bool blocking = true;
	Ref<NetSocket> _sock;

	static void _bind_methods();

	String _get_packet_ip() const { return get_packet_address(); }
	Error _set_dest_address(const String &p_address, int p_port);
	Error _listen(int p_port, const String &p_bind_address, int p_recv_buffer_size);
	Error _poll();

public:
	void set_blocking_mode(bool p_enable) { blocking = p_enable; }

	Error listen(int p_port, const IP_Address &p_bind_address = IP_Address("*"), int p_recv_buffer_size = 65536);
	void close();
	Error wait();
	bool is_listening() const;
	IP_Address get_packet_address() const { return packet_ip; }
	int get_packet_port() const { return packet_port; }
	void set_dest_address(const IP_Address &p_address, int p_port);
	// The port the socket is bound to (the one the system chose for port 0).
	uint16_t get_local_port() const;

	Error put_packet(const uint8_t *p_buffer, int p_buffer_size) override;
	Error get_packet(const uint8_t **r_buffer, int &r_buffer_size) override;
	// -1 when the socket fails.
	int get_available_packet_count() const override;
	int get_max_packet_size() const override { return 512; }

	PacketPeerUDP();
	~PacketPeerUDP() override;
};
