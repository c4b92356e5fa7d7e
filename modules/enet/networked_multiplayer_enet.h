// NetworkedMultiplayerENet: the multiplayer peer over ENet, in a star. The server
// is peer 1 and accepts clients; a client holds one connection, to the server,
// and every packet between clients travels through the server, which checks
// the sender each packet claims before it relays or fans it out.
//
// Data packet (channels 1 and up), all fields 32-bit little-endian:
//
//   0        4        8        12
//   +--------+--------+--------+-------------
//   | source | target | flags  | payload ...
//   +--------+--------+--------+-------------
//   source: id of the creator; target: 0 every peer, 1 the server, n client n,
//   -n every peer but n; flags: 1 reliable, 2 unsequenced (as the creator sent).
//
// System message (channel 0, server to client only): kind (0 peer added,
// 1 peer removed), then the peer id.
//
// Compression is configured on each end and is not negotiated: two ends with
// different modes cannot read each other's datagrams. The first datagram that
// does not decompress is reported with its sender's address; later ones are
// dropped silently, as ENet drops every datagram it cannot decode.
#pragma once

#include "core/io/ip_address.h"
#include "core/io/networked_multiplayer_peer.h"
#include "core/list.h"
#include "core/map.h"

struct _ENetHost;
struct _ENetPeer;
struct _ENetPacket;
struct _ENetEvent;

class NetworkedMultiplayerENet : public NetworkedMultiplayerPeer {
	ZCLASS(NetworkedMultiplayerENet, NetworkedMultiplayerPeer);

public:
	enum CompressionMode : int {
		COMPRESS_NONE,
		COMPRESS_RANGE_CODER,
		COMPRESS_FASTLZ,
		COMPRESS_ZLIB,
		COMPRESS_ZSTD
	};

	// On the wire: never reorder.
	enum {
		SYSMSG_ADD_PEER,
		SYSMSG_REMOVE_PEER
	};

	enum {
		SYSCH_CONFIG, // system messages, always reliable
		SYSCH_RELIABLE,
		SYSCH_UNRELIABLE,
		SYSCH_MAX
	};

	enum {
		DATA_HEADER_SIZE = 12,
		SYSMSG_SIZE = 8,
	};

	struct DataHeader {
		uint32_t source = 0;
		int32_t target = 0;
		uint32_t flags = 0;
	};

	// Reads the 12-byte head of a data packet; false when the packet is shorter.
	static bool decode_data_header(const uint8_t *p_data, size_t p_size, DataHeader &r_header);
	static void encode_data_header(const DataHeader &p_header, uint8_t *r_data);

private:
	struct Packet {
		_ENetPacket *packet = nullptr;
		int from = 0;
		int channel = 0;
	};

	bool active = false;
	bool server = false;
	uint32_t unique_id = 0;
	int target_peer = 0;
	TransferMode transfer_mode = TRANSFER_MODE_RELIABLE;
	int transfer_channel = -1;
	int channel_count = SYSCH_MAX;
	bool always_ordered = false;
	bool refuse_connections = false;
	ConnectionStatus connection_status = CONNECTION_DISCONNECTED;
	CompressionMode compression_mode = COMPRESS_NONE;
	IP_Address bind_ip;

	_ENetHost *host = nullptr;
	Map<int, _ENetPeer *> peer_map;
	List<Packet> incoming_packets;
	Packet current_packet;

	// Gathered input and compressed output of the compressor; reused, only grow.
	Vector<uint8_t> src_compressor_mem;
	Vector<uint8_t> dst_compressor_mem;
	void *range_coder = nullptr;
	// The mode the host was made with: the callbacks read it, not the setting,
	// which may change while active and applies to the next host.
	CompressionMode host_compression_mode = COMPRESS_NONE;
	bool reported_undecodable = false;
	// ENet's id of the connection a client started: a failed attempt frees the
	// host's one slot, and a connection that comes in there is not the server.
	uint32_t server_connect_id = 0;

	uint32_t _gen_unique_id() const;
	void _pop_current_packet();
	void _setup_compressor();
	void _destroy_host();
	// Drops the packet, sending a copy to every client but p_except_a and p_except_b.
	void _relay_to_all_but(_ENetPacket *p_packet, int p_channel, int p_except_a, int p_except_b);
	void _send_system_message(_ENetPeer *p_to, int p_kind, int p_id);

	void _on_connect(_ENetEvent &event);
	void _on_disconnect(_ENetEvent &event);
	void _on_system_message(_ENetEvent &event);
	void _on_data(_ENetEvent &event);

	friend struct ENetCompressorGlue;
	void _report_undecodable();

	Error _create_client(const String &p_address, int p_port, int p_in_bandwidth, int p_out_bandwidth, int p_client_port);
	String _get_peer_address_text(int p_peer_id) const { return get_peer_address(p_peer_id); }
	void _set_bind_ip_text(const String &p_ip) { set_bind_ip(IP_Address(p_ip)); }

protected:
	static void _bind_methods();

public:
	void set_transfer_mode(TransferMode p_mode) override { transfer_mode = p_mode; }
	TransferMode get_transfer_mode() const override { return transfer_mode; }
	void set_target_peer(int p_peer) override { target_peer = p_peer; }

	int get_packet_peer() const override;

	Error create_server(int p_port, int p_max_clients = 32, int p_in_bandwidth = 0, int p_out_bandwidth = 0);
	Error create_client(const String &p_address, int p_port, int p_in_bandwidth = 0, int p_out_bandwidth = 0, int p_client_port = 0);

	void close_connection(uint32_t p_wait_usec = 100);
	void disconnect_peer(int p_peer, bool p_now = false);

	void poll() override;
	bool is_server() const override;

	int get_available_packet_count() const override;
	Error get_packet(const uint8_t **r_buffer, int &r_buffer_size) override;
	Error put_packet(const uint8_t *p_buffer, int p_buffer_size) override;
	int get_max_packet_size() const override;

	ConnectionStatus get_connection_status() const override { return connection_status; }
	void set_refuse_new_connections(bool p_enable) override { refuse_connections = p_enable; }
	bool is_refusing_new_connections() const override { return refuse_connections; }
	int get_unique_id() const override;

	IP_Address get_peer_address(int p_peer_id) const;
	int get_peer_port(int p_peer_id) const;

	int get_packet_channel() const;
	int get_last_packet_channel() const;
	void set_transfer_channel(int p_channel);
	int get_transfer_channel() const { return transfer_channel; }
	void set_channel_count(int p_channel);
	int get_channel_count() const { return channel_count; }
	void set_always_ordered(bool p_ordered) { always_ordered = p_ordered; }
	bool is_always_ordered() const { return always_ordered; }
	void set_compression_mode(CompressionMode p_mode) { compression_mode = p_mode; }
	CompressionMode get_compression_mode() const { return compression_mode; }
	void set_bind_ip(const IP_Address &p_ip);

	NetworkedMultiplayerENet();
	~NetworkedMultiplayerENet() override;
};
