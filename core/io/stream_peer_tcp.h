// StreamPeerTCP: a TCP connection as a StreamPeer. Connecting never blocks: the
// status moves from connecting to connected as get_status (or any transfer)
// polls the socket. put_data/get_data block until every byte moved; the
// partial forms move what the socket takes or has.
#pragma once

#include "core/io/ip_address.h"
#include "core/io/net_socket.h"
#include "core/io/stream_peer.h"

class StreamPeerTCP : public StreamPeer {
	ZCLASS(StreamPeerTCP, StreamPeer);

public:
	enum Status : int {
		STATUS_NONE,
		STATUS_CONNECTING,
		STATUS_CONNECTED,
		STATUS_ERROR,
	};

protected:
	Ref<NetSocket> _sock;
	Status status = STATUS_NONE;
	IP_Address peer_host;
	uint16_t peer_port = 0;

	Error _connect(const String &p_address, int p_port);
	Error _poll_connection();
	Error write(const uint8_t *p_data, int p_bytes, int &r_sent, bool p_block);
	Error read(uint8_t *p_buffer, int p_bytes, int &r_received, bool p_block);
	String _get_connected_host_text() const { return peer_host; }

	static void _bind_methods();

public:
	void accept_socket(Ref<NetSocket> p_sock, IP_Address p_host, uint16_t p_port);

	Error connect_to_host(const IP_Address &p_host, uint16_t p_port);
	bool is_connected_to_host() const;
	IP_Address get_connected_host() const { return peer_host; }
	uint16_t get_connected_port() const { return peer_port; }
	void disconnect_from_host();

	int get_available_bytes() const override;
	Status get_status();
	void set_no_delay(bool p_enabled);

	Error put_data(const uint8_t *p_data, int p_bytes) override;
	Error put_partial_data(const uint8_t *p_data, int p_bytes, int &r_sent) override;
	Error get_data(uint8_t *p_buffer, int p_bytes) override;
	Error get_partial_data(uint8_t *p_buffer, int p_bytes, int &r_received) override;

	StreamPeerTCP();
	~StreamPeerTCP() override;
};
