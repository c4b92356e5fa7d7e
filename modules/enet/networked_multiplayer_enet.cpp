// NetworkedMultiplayerENet over libenet. Every packet ENet hands us is owned
// here until released: a queued packet by incoming_packets, the one last handed
// out by current_packet, a relayed one by ENet once sent. A signal handler may
// close the peer, so every step after an emit checks that it is still active.
#include "modules/enet/networked_multiplayer_enet.h"

#include "core/class_db.h"
#include "core/hashfuncs.h"
#include "core/io/compression.h"
#include "core/io/ip.h"
#include "core/io/marshalls.h"
#include "core/os/os.h"
#include "modules/enet/enet_platform.h"

#include <enet/enet.h>

#include <cstring>

// The event handlers are steps of poll: what they report about a peer's traffic
// is reported as poll's, the call the user made.
static const char *const POLL_FUNCTION = "poll";

// A dropped packet is reported with the text of the check that failed, as a
// check inside a loop would report it.
#define ENET_DROP_IF(m_cond, m_packet)                                                                               \
	if (unlikely(m_cond)) {                                                                                          \
		_err_print_error(POLL_FUNCTION, __FILE__, __LINE__, "Condition ' " _STR(m_cond) " ' is true. Continuing..:"); \
		enet_packet_destroy(m_packet);                                                                               \
		return;                                                                                                      \
	} else                                                                                                           \
		_ERR_PASS()

// Flags a relayed copy may carry: whatever else the creator set is ENet's own business.
static constexpr uint32_t RELAY_FLAGS = ENET_PACKET_FLAG_RELIABLE | ENET_PACKET_FLAG_UNSEQUENCED;

// The peer id is kept as an integer in ENet's application-owned data pointer, which is not
// dereferenced. A null pointer reads as 0, the mark of a peer that was not accepted or has already
// been dropped.
static int peer_id_of(const ENetPeer *p_peer) {
	return int(reinterpret_cast<intptr_t>(p_peer->data));
}

// Write 0 when a peer is dropped: ENet reuses its peer slots without resetting this field, so a
// stale id would make a later event look like the old peer's.
static void set_peer_id(ENetPeer *p_peer, int p_id) {
	p_peer->data = reinterpret_cast<void *>(intptr_t(p_id));
}

// Sends p_packet, releasing it when no peer took it.
static void send_or_release(ENetPeer *p_peer, int p_channel, ENetPacket *p_packet) {
	// A failed enet_peer_send leaves the packet to the caller. A reference count above 0 means
	// that a queue still holds it and ENet will free it; destroying it then would leave that queue
	// with a dangling pointer.
	if (enet_peer_send(p_peer, enet_uint8(p_channel), p_packet) < 0 && p_packet->referenceCount == 0) {
		enet_packet_destroy(p_packet);
	}
}

// Reads three 32-bit words: the source at byte 0, the target at 4, the flags at 8. The target is
// signed: -3 travels as 0xFFFFFFFD and comes back as -3. Short input returns false and leaves
// r_header untouched.
bool NetworkedMultiplayerENet::decode_data_header(const uint8_t *p_data, size_t p_size, DataHeader &r_header) {
	if (p_size < DATA_HEADER_SIZE) {
		return false;
	}
	r_header.source = decode_uint32(p_data);
	r_header.target = int32_t(decode_uint32(p_data + 4));
	r_header.flags = decode_uint32(p_data + 8);
	return true;
}

// Must mirror decode_data_header word for word, since the relaying server and the final receiver
// both read this layout. The caller supplies at least 12 writable bytes.
void NetworkedMultiplayerENet::encode_data_header(const DataHeader &p_header, uint8_t *r_data) {
	encode_uint32(p_header.source, r_data);
	encode_uint32(uint32_t(p_header.target), r_data + 4);
	encode_uint32(p_header.flags, r_data + 8);
}

// --- compression ---------------------------------------------------------------------

struct ENetCompressorGlue {
	// Maps just the modes that the Compression class handles. For the rest r_ok turns false and
	// the returned mode is a filler that must not be used; both callers deal with COMPRESS_NONE
	// and the range coder before coming here.
	static Compression::Mode mode_of(NetworkedMultiplayerENet::CompressionMode p_mode, bool &r_ok) {
		r_ok = true;
		switch (p_mode) {
			case NetworkedMultiplayerENet::COMPRESS_FASTLZ:
				return Compression::COMPRESSION_FASTLZ;
			case NetworkedMultiplayerENet::COMPRESS_ZLIB:
				return Compression::COMPRESSION_DEFLATE;
			case NetworkedMultiplayerENet::COMPRESS_ZSTD:
				return Compression::COMPRESSION_ZSTD;
			default:
				r_ok = false;
				return Compression::COMPRESSION_FASTLZ;
		}
	}

	// ENet calls this for an outgoing datagram held in several buffers. They are joined in
	// src_compressor_mem, because Compression takes one contiguous block, then compressed into
	// dst_compressor_mem and copied out if the result fits. A return of 0, on an error too, makes
	// ENet send the datagram uncompressed, so a failure costs bandwidth and not data.
	static size_t ENET_CALLBACK compress(void *p_context, const ENetBuffer *p_in_buffers, size_t p_in_buffer_count, size_t p_in_limit, enet_uint8 *p_out_data, size_t p_out_limit) {
		NetworkedMultiplayerENet *enet = static_cast<NetworkedMultiplayerENet *>(p_context);
		switch (enet->host_compression_mode) {
			case NetworkedMultiplayerENet::COMPRESS_NONE:
				return 0; // sent as it is
			case NetworkedMultiplayerENet::COMPRESS_RANGE_CODER:
				return enet_range_coder_compress(enet->range_coder, p_in_buffers, p_in_buffer_count, p_in_limit, p_out_data, p_out_limit);
			default:
				break;
		}
		bool known;
		Compression::Mode mode = mode_of(enet->host_compression_mode, known);
		if (!known) {
			ERR_FAIL_V(0);
		}
		// Compression works with int sizes; a larger limit would not survive the casts below.
		ERR_FAIL_COND_V(p_in_limit > size_t(INT32_MAX), 0);

		Vector<uint8_t> &src = enet->src_compressor_mem;
		// The scratch buffers grow when needed and are kept between datagrams, so a steady flow
		// soon stops allocating. Their size is therefore no measure of the current data: ofs is.
		if (size_t(src.size()) < p_in_limit) {
			ERR_FAIL_COND_V(src.resize(int(p_in_limit)) != OK, 0);
		}
		size_t total = p_in_limit;
		size_t ofs = 0;
		for (size_t i = 0; i < p_in_buffer_count && total; i++) {
			// Keeps the copy within p_in_limit, the size src is sure to have. With a limit of 100
			// and buffers of 60 and 70 bytes, this copies 60, then 40, and the loop ends with
			// total at 0.
			size_t to_copy = MIN(total, p_in_buffers[i].dataLength);
			// An empty buffer may carry a null data pointer, which memcpy must not be given even
			// for zero bytes.
			if (to_copy) {
				memcpy(&src.ptrw()[ofs], p_in_buffers[i].data, to_copy);
			}
			ofs += to_copy;
			total -= to_copy;
		}
		int req_size = Compression::get_max_compressed_buffer_size(int(ofs), mode);
		if (req_size < 0) {
			return 0;
		}
		Vector<uint8_t> &dst = enet->dst_compressor_mem;
		if (dst.size() < req_size) {
			ERR_FAIL_COND_V(dst.resize(req_size) != OK, 0);
		}
		int ret = Compression::compress(dst.ptrw(), src.ptr(), int(ofs), mode);
		// dst is sized for the worst case, so the result can be larger than the room ENet offers;
		// copying it then would overrun p_out_data.
		if (ret < 0 || size_t(ret) > p_out_limit) {
			return 0; // ENet sends it uncompressed
		}
		memcpy(p_out_data, dst.ptr(), size_t(ret));
		return size_t(ret);
	}

	// Unpacks straight into ENet's buffer, with p_out_limit as the bound. Each failure ends as 0,
	// at which ENet discards the datagram. The report is made here because ENet itself raises no
	// event for it.
	static size_t ENET_CALLBACK decompress(void *p_context, const enet_uint8 *p_in_data, size_t p_in_limit, enet_uint8 *p_out_data, size_t p_out_limit) {
		NetworkedMultiplayerENet *enet = static_cast<NetworkedMultiplayerENet *>(p_context);
		size_t out = 0;
		switch (enet->host_compression_mode) {
			case NetworkedMultiplayerENet::COMPRESS_NONE:
				break; // the sender compresses, we do not: nothing can be read
			case NetworkedMultiplayerENet::COMPRESS_RANGE_CODER:
				out = enet_range_coder_decompress(enet->range_coder, p_in_data, p_in_limit, p_out_data, p_out_limit);
				break;
			default: {
				bool known;
				Compression::Mode mode = mode_of(enet->host_compression_mode, known);
				if (known && p_in_limit <= size_t(INT32_MAX) && p_out_limit <= size_t(INT32_MAX)) {
					// Reported once below, not once per datagram: anyone can send them.
					int ret = Compression::decompress(p_out_data, int(p_out_limit), p_in_data, int(p_in_limit), mode, false);
					out = ret < 0 ? 0 : size_t(ret);
				}
			} break;
		}
		if (out == 0) {
			enet->_report_undecodable();
		}
		return out;
	}

	// ENet runs this when the host is destroyed or its compressor is replaced. Clearing the
	// pointer keeps a second call from freeing the coder twice.
	static void ENET_CALLBACK destroy(void *p_context) {
		NetworkedMultiplayerENet *enet = static_cast<NetworkedMultiplayerENet *>(p_context);
		if (enet->range_coder) {
			enet_range_coder_destroy(enet->range_coder);
			enet->range_coder = nullptr;
		}
	}
};

void NetworkedMultiplayerENet::_report_undecodable() {
	// One report per host, since _setup_compressor clears the flag for each new one. Without a
	// host there is no receivedAddress to name.
	if (reported_undecodable || !host) {
		return;
	}
	reported_undecodable = true;
	IP_Address from = enet_platform_host_to_ip(host->receivedAddress.host);
	ERR_PRINT("Dropped a datagram from " + String(from) + ":" + itos(host->receivedAddress.port) +
			" that does not decompress: both ends must use the same compression mode. Later ones are dropped without a report.");
}

void NetworkedMultiplayerENet::_setup_compressor() {
	reported_undecodable = false;
	// Every mode goes through the callbacks (the range coder too, wrapped), so that
	// a datagram this end cannot decompress is seen and reported.
	if (compression_mode < COMPRESS_NONE || compression_mode > COMPRESS_ZSTD) {
		return; // an unknown mode leaves the host as created
	}
	// The callbacks read this copy and not compression_mode, so a mode set while the host runs
	// takes effect with the next host.
	host_compression_mode = compression_mode;
	if (compression_mode == COMPRESS_RANGE_CODER) {
		range_coder = enet_range_coder_create();
		ERR_FAIL_COND(!range_coder);
	}
	// ENet copies this struct, so a local is enough. It keeps the context pointer, though, so this
	// object must outlive the host; the destructor sees to that by closing first.
	ENetCompressor compressor;
	compressor.context = this;
	compressor.compress = ENetCompressorGlue::compress;
	compressor.decompress = ENetCompressorGlue::decompress;
	compressor.destroy = ENetCompressorGlue::destroy;
	enet_host_compress(host, &compressor);
}

// --- creating and closing --------------------------------------------------------------

void NetworkedMultiplayerENet::set_bind_ip(const IP_Address &p_ip) {
	ERR_FAIL_COND(!p_ip.is_valid() && !p_ip.is_wildcard());
	// Read when a host is built, by create_server or by create_client with a local port; a host
	// that is already running keeps its address.
	bind_ip = p_ip;
}

// The server is peer 1 and counts as connected as soon as its host exists, having nobody to wait
// for. The parameters are checked before anything is created, so a refused call leaves the object
// closed. A bandwidth of 0 means no limit to ENet.
Error NetworkedMultiplayerENet::create_server(int p_port, int p_max_clients, int p_in_bandwidth, int p_out_bandwidth) {
	ERR_FAIL_COND_V(active, ERR_ALREADY_IN_USE);
	ERR_FAIL_COND_V(p_port < 0 || p_port > 65535, ERR_INVALID_PARAMETER);
	ERR_FAIL_COND_V(p_max_clients < 0, ERR_INVALID_PARAMETER);
	ERR_FAIL_COND_V(p_in_bandwidth < 0, ERR_INVALID_PARAMETER);
	ERR_FAIL_COND_V(p_out_bandwidth < 0, ERR_INVALID_PARAMETER);

	ENetAddress address;
	memset(&address, 0, sizeof(address));
	address.host = enet_platform_ip_to_host(bind_ip);
	address.port = enet_uint16(p_port);

	// The result is null if the port cannot be bound, and also if p_max_clients is above ENet's
	// own limit on peers.
	host = enet_host_create(&address, size_t(p_max_clients), size_t(channel_count), enet_uint32(p_in_bandwidth), enet_uint32(p_out_bandwidth));
	ERR_FAIL_COND_V(!host, ERR_CANT_CREATE);

	_setup_compressor();
	active = true;
	server = true;
	refuse_connections = false;
	unique_id = 1;
	connection_status = CONNECTION_CONNECTED;
	return OK;
}

// Starts the attempt and returns: OK says that it is under way, not that it succeeded. poll
// reports the outcome later through connection_succeeded or connection_failed. One peer slot is
// enough, because traffic for other clients goes through the server.
Error NetworkedMultiplayerENet::create_client(const String &p_address, int p_port, int p_in_bandwidth, int p_out_bandwidth, int p_client_port) {
	ERR_FAIL_COND_V(active, ERR_ALREADY_IN_USE);
	ERR_FAIL_COND_V(p_port < 0 || p_port > 65535, ERR_INVALID_PARAMETER);
	ERR_FAIL_COND_V(p_client_port < 0 || p_client_port > 65535, ERR_INVALID_PARAMETER);
	ERR_FAIL_COND_V(p_in_bandwidth < 0, ERR_INVALID_PARAMETER);
	ERR_FAIL_COND_V(p_out_bandwidth < 0, ERR_INVALID_PARAMETER);

	if (p_client_port != 0) {
		ENetAddress c_client;
		memset(&c_client, 0, sizeof(c_client));
		c_client.host = enet_platform_ip_to_host(bind_ip);
		c_client.port = enet_uint16(p_client_port);
		host = enet_host_create(&c_client, 1, size_t(channel_count), enet_uint32(p_in_bandwidth), enet_uint32(p_out_bandwidth));
	} else {
		// Unbound: the system picks the port at the first send.
		host = enet_host_create(nullptr, 1, size_t(channel_count), enet_uint32(p_in_bandwidth), enet_uint32(p_out_bandwidth));
	}
	ERR_FAIL_COND_V(!host, ERR_CANT_CREATE);

	_setup_compressor();

	IP_Address ip;
	if (p_address.is_valid_ip_address()) {
		ip = p_address;
	} else if (IP::get_singleton()) {
		ip = IP::get_singleton()->resolve_hostname(p_address);
	}
	// The host exists by now, so it is released before the check below returns; otherwise the next
	// create call would overwrite the pointer and leak it.
	if (!ip.is_valid()) {
		_destroy_host();
	}
	ERR_FAIL_COND_V(!ip.is_valid(), ERR_CANT_RESOLVE);

	ENetAddress address;
	memset(&address, 0, sizeof(address));
	address.host = enet_platform_ip_to_host(ip);
	address.port = enet_uint16(p_port);

	unique_id = _gen_unique_id();

	// unique_id travels as the data of the connect request and reaches the server's _on_connect as
	// event.data, where it is refused if another client already has it.
	ENetPeer *peer = enet_host_connect(host, &address, size_t(channel_count), unique_id);
	if (!peer) {
		_destroy_host();
	}
	ERR_FAIL_COND_V(!peer, ERR_CANT_CREATE);
	// Kept so that _on_connect can tell the connection asked for here from one opened by somebody
	// else.
	server_connect_id = peer->connectID;

	connection_status = CONNECTION_CONNECTING;
	active = true;
	server = false;
	refuse_connections = false;
	return OK;
}

// The peers live inside the host, so the pointers in peer_map are dead after this. Clearing host
// makes a second call harmless.
void NetworkedMultiplayerENet::_destroy_host() {
	if (host) {
		enet_host_destroy(host); // releases the compressor too
		host = nullptr;
	}
}

// Closes without emitting a signal for the peers that were connected. The order matters: peers are
// told first, the notices are flushed while the host still exists, and then the host and the
// queued packets are released. Afterwards the object is ready for another create_server or
// create_client.
void NetworkedMultiplayerENet::close_connection(uint32_t p_wait_usec) {
	ERR_FAIL_COND(!active);

	_pop_current_packet();

	bool peers_disconnected = false;
	for (Map<int, ENetPeer *>::Element *E = peer_map.front(); E; E = E->next()) {
		// On a client, the other clients are entries with a null peer: known by id, but reached
		// through the server.
		if (E->get()) {
			enet_peer_disconnect_now(E->get(), unique_id);
			set_peer_id(E->get(), 0);
			peers_disconnected = true;
		}
	}
	if (peers_disconnected) {
		enet_host_flush(host);
		if (p_wait_usec > 0 && OS::get_singleton()) {
			OS::get_singleton()->delay_usec(p_wait_usec); // so the notices can leave
		}
	}

	_destroy_host();
	active = false;
	// Received packets belong to this object and not to the host, so destroying the host has not
	// freed them.
	for (Packet &packet : incoming_packets) {
		enet_packet_destroy(packet.packet);
	}
	incoming_packets.clear();
	peer_map.clear();
	unique_id = 1;
	connection_status = CONNECTION_DISCONNECTED;
}

// With p_now the peer is dropped and its leaving announced right here. Without it the peer stays
// in peer_map until its queued packets are out, and _on_disconnect then does the announcing, so
// the signal comes from a later poll.
void NetworkedMultiplayerENet::disconnect_peer(int p_peer, bool p_now) {
	ERR_FAIL_COND(!active);
	ERR_FAIL_COND(!is_server());
	ERR_FAIL_COND(!peer_map.has(p_peer));

	ENetPeer *peer = peer_map[p_peer];
	if (!p_now) {
		// The disconnect event, once queued packets are out, does the rest.
		enet_peer_disconnect_later(peer, 0);
		return;
	}
	enet_peer_disconnect_now(peer, 0);
	set_peer_id(peer, 0); // no disconnect event follows
	for (Map<int, ENetPeer *>::Element *E = peer_map.front(); E; E = E->next()) {
		if (E->key() != p_peer && E->get()) {
			_send_system_message(E->get(), SYSMSG_REMOVE_PEER, p_peer);
		}
	}
	// Erased before the signal, so a handler that sends to this id or looks it up no longer finds
	// it.
	peer_map.erase(p_peer);
	emit_signal("peer_disconnected", p_peer);
}

// --- polling ---------------------------------------------------------------------------

void NetworkedMultiplayerENet::_send_system_message(ENetPeer *p_to, int p_kind, int p_id) {
	uint8_t msg[SYSMSG_SIZE];
	encode_uint32(uint32_t(p_kind), msg);
	encode_uint32(uint32_t(p_id), msg + 4);
	// Reliable packets on one channel arrive in the order sent, so the removal of a peer cannot
	// overtake its announcement.
	ENetPacket *packet = enet_packet_create(msg, SYSMSG_SIZE, ENET_PACKET_FLAG_RELIABLE);
	ERR_FAIL_COND(!packet);
	send_or_release(p_to, SYSCH_CONFIG, packet);
}

// Accepts or refuses a new link. On the server, event.data is the id the client chose; on a client
// it is 0, which becomes 1, the id of the server. A refused peer is reset, which sends it no
// notice and raises no disconnect event. An accepted one is entered in the map, signalled, and
// then, on the server, announced to the others.
void NetworkedMultiplayerENet::_on_connect(ENetEvent &event) {
	if (server && refuse_connections) {
		set_peer_id(event.peer, 0);
		enet_peer_reset(event.peer);
		return;
	}
	if (!server && event.peer->connectID != server_connect_id) {
		String from = String(enet_platform_host_to_ip(event.peer->address.host)) + ":" + itos(event.peer->address.port);
		set_peer_id(event.peer, 0);
		enet_peer_reset(event.peer);
		_err_print_error(POLL_FUNCTION, __FILE__, __LINE__, "Refused a connection from " + from + ": a client connects only to its server.");
		return;
	}
	// Read as signed, so that ids from 0x80000000 up turn negative and fail the test below.
	int32_t requested = int32_t(event.data);
	// Ids 0 and 1 are reserved, negative ones mean exclusion, and an id in use
	// would take another client's place.
	if (server && (requested < 2 || peer_map.has(requested))) {
		set_peer_id(event.peer, 0);
		enet_peer_reset(event.peer);
		_err_print_error(POLL_FUNCTION, __FILE__, __LINE__, "Condition ' true ' is true. Continuing..:");
		return;
	}
	int id = requested ? int(requested) : 1;
	set_peer_id(event.peer, id);
	// Entered before the signal, so that a handler can already send to the new peer.
	peer_map[id] = event.peer;
	connection_status = CONNECTION_CONNECTED;

	emit_signal("peer_connected", id);
	if (!active) {
		return;
	}
	if (!server) {
		emit_signal("connection_succeeded");
		return;
	}
	// A handler that dropped the newcomer has told the others it left: announcing
	// it now would leave them a peer that is not there.
	Map<int, ENetPeer *>::Element *self = peer_map.find(id);
	if (!self || self->get() != event.peer) {
		return;
	}
	// Tell the newcomer about everyone, and everyone about the newcomer.
	for (Map<int, ENetPeer *>::Element *E = peer_map.front(); E; E = E->next()) {
		if (E->key() == id || !E->get()) {
			continue;
		}
		// Just ids are exchanged, not addresses. The server does not announce itself: a client
		// already has it as peer 1.
		_send_system_message(event.peer, SYSMSG_ADD_PEER, E->key());
		_send_system_message(E->get(), SYSMSG_ADD_PEER, id);
	}
}

// Id 0 means there is nothing to undo. A client that loses its server closes altogether. A server
// tells the remaining clients first, then signals, and erases the entry last, so that a handler
// still finds the id in peer_map.
void NetworkedMultiplayerENet::_on_disconnect(ENetEvent &event) {
	int id = peer_id_of(event.peer);
	if (!id) {
		// Never accepted: a connection attempt that failed.
		if (!server) {
			emit_signal("connection_failed");
		}
		return;
	}
	set_peer_id(event.peer, 0);

	if (!server) {
		emit_signal("server_disconnected");
		// The handler may have closed the connection itself, and close_connection reports an error
		// when nothing is open.
		if (active) {
			close_connection(100);
		}
		return;
	}

	for (Map<int, ENetPeer *>::Element *E = peer_map.front(); E; E = E->next()) {
		if (E->key() != id && E->get()) {
			_send_system_message(E->get(), SYSMSG_REMOVE_PEER, id);
		}
	}
	emit_signal("peer_disconnected", id);
	if (active) {
		peer_map.erase(id);
	}
}

// Keeps a client's list of the other clients in step with the server's. Announcements come from
// the server alone, so a server drops those it receives. The packet is freed once its two words
// are read, which lets the cases below return freely.
void NetworkedMultiplayerENet::_on_system_message(ENetEvent &event) {
	ENET_DROP_IF(event.packet->dataLength < 8, event.packet);
	ENET_DROP_IF(server, event.packet);

	uint32_t msg = decode_uint32(event.packet->data);
	int id = int(int32_t(decode_uint32(event.packet->data + 4)));
	// The server link (1) and this peer itself are never announced: taking such a
	// message would replace the one real connection with nothing.
	ENET_DROP_IF(id < 2 || uint32_t(id) == unique_id, event.packet);
	enet_packet_destroy(event.packet);

	switch (msg) {
		case SYSMSG_ADD_PEER:
			// A repeated add, like the removal of an unknown id further down, changes nothing and
			// emits nothing, so handlers see one connect and one disconnect per stay.
			if (peer_map.has(id)) {
				return;
			}
			// Null because there is no direct link: put_packet uses the entry just to check the
			// target, and get_peer_address refuses it.
			peer_map[id] = nullptr;
			emit_signal("peer_connected", id);
			break;
		case SYSMSG_REMOVE_PEER:
			if (!peer_map.has(id)) {
				return;
			}
			peer_map.erase(id);
			emit_signal("peer_disconnected", id);
			break;
		default:
			break; // kinds this side does not know
	}
}

// Queues one shared packet for all the chosen peers; each queue that takes it raises its reference
// count, and ENet frees it after the last send. With no taker the count is still 0 and it is freed
// here. To leave out a single peer, pass its id twice.
void NetworkedMultiplayerENet::_relay_to_all_but(ENetPacket *p_packet, int p_channel, int p_except_a, int p_except_b) {
	for (Map<int, ENetPeer *>::Element *E = peer_map.front(); E; E = E->next()) {
		if (E->key() == p_except_a || E->key() == p_except_b || !E->get()) {
			continue;
		}
		enet_peer_send(E->get(), enet_uint8(p_channel), p_packet);
	}
	if (p_packet->referenceCount == 0) {
		enet_packet_destroy(p_packet);
	}
}

// A client queues what arrives. The server also routes by target: 1 is for itself, 0 for everyone,
// a negative number for everyone but that id, and any other number for that one peer. Senders do
// not get their own broadcasts back.
void NetworkedMultiplayerENet::_on_data(ENetEvent &event) {
	ENetPacket *received = event.packet;
	ENET_DROP_IF(event.packet->dataLength < 12, received);

	DataHeader header;
	decode_data_header(received->data, received->dataLength, header);

	Packet packet;
	packet.packet = received;
	packet.channel = event.channelID;
	if (!server) {
		// Everything reaches a client over its one server link, so the header is the only place
		// that names the sender.
		packet.from = int(header.source);
		incoming_packets.push_back(packet);
		return;
	}

	const int peer_id = peer_id_of(event.peer);
	const int *id = &peer_id;
	ENET_DROP_IF(peer_id == 0, received); // never accepted
	int source = int(header.source);
	int target = header.target;
	// The id stored on the ENet peer decides who is sending; the header must agree with it, or one
	// client could send under the id of another.
	if (uint32_t(peer_id) != header.source) {
		IP_Address from = enet_platform_host_to_ip(event.peer->address.host);
		String text = "Refused a packet from peer " + itos(peer_id) + " (" + String(from) + ":" + itos(event.peer->address.port) +
				") that claims to come from peer " + itos(int64_t(header.source)) + ".";
		_err_print_error(POLL_FUNCTION, __FILE__, __LINE__, text);
	}
	ENET_DROP_IF(source != *id, received);
	packet.from = peer_id;

	if (target == 1) {
		incoming_packets.push_back(packet);
	} else if (target == 0) {
		incoming_packets.push_back(packet);
		// A copy is needed because the received packet now belongs to incoming_packets, which
		// frees it later, while ENet frees what it sends. The copy takes its delivery flags from
		// the header, where put_packet wrote them. If it cannot be made, the server still has its
		// own packet.
		ENetPacket *copy = enet_packet_create(received->data, received->dataLength, header.flags & RELAY_FLAGS);
		ERR_FAIL_COND(!copy);
		_relay_to_all_but(copy, packet.channel, peer_id, peer_id);
	} else if (target < 0) {
		ENetPacket *copy = enet_packet_create(received->data, received->dataLength, header.flags & RELAY_FLAGS);
		if (copy) {
			// A target of -5 gives 5: everyone but the sender and peer 5 gets the copy, and the
			// server keeps the original. INT32_MIN cannot be negated in 32 bits, so it maps to 0,
			// an id that is not in the map.
			int excluded = target == INT32_MIN ? 0 : -target; // no peer has an id that large
			_relay_to_all_but(copy, packet.channel, peer_id, excluded);
		}
		if (target == -1) {
			enet_packet_destroy(received); // every peer but the server
		} else {
			incoming_packets.push_back(packet);
		}
	} else {
		ENET_DROP_IF(!peer_map.has(target), received);
		// Forwarded as received; not ours to keep.
		send_or_release(peer_map[target], packet.channel, received);
	}
}

// Handles events until ENet has none left, without waiting. The packet last handed out is released
// first, so a buffer from get_packet is dead after this call. Signals are emitted from inside the
// loop, which is why host and active are tested on each round.
void NetworkedMultiplayerENet::poll() {
	ERR_FAIL_COND(!active);

	_pop_current_packet();

	ENetEvent event;
	while (host && active) {
		int ret = enet_host_service(host, &event, 0);
		if (ret <= 0) {
			break; // nothing more, or ENet failed: try again next poll
		}
		switch (event.type) {
			case ENET_EVENT_TYPE_CONNECT:
				_on_connect(event);
				break;
			case ENET_EVENT_TYPE_DISCONNECT:
				_on_disconnect(event);
				break;
			case ENET_EVENT_TYPE_RECEIVE:
				// SYSCH_CONFIG must be tested first: it is a channel below channel_count too, and
				// its messages would otherwise be queued as user data.
				if (event.channelID == SYSCH_CONFIG) {
					_on_system_message(event);
				} else if (int(event.channelID) < channel_count) {
					_on_data(event);
				} else {
					_err_print_error(POLL_FUNCTION, __FILE__, __LINE__, "Condition ' true ' is true. Continuing..:");
					enet_packet_destroy(event.packet);
				}
				break;
			case ENET_EVENT_TYPE_NONE:
				break;
		}
	}
}

bool NetworkedMultiplayerENet::is_server() const {
	ERR_FAIL_COND_V(!active, false);
	return server;
}

// --- packets ---------------------------------------------------------------------------

void NetworkedMultiplayerENet::_pop_current_packet() {
	if (current_packet.packet) {
		enet_packet_destroy(current_packet.packet);
		current_packet.packet = nullptr;
		current_packet.from = 0;
		current_packet.channel = -1;
	}
}

int NetworkedMultiplayerENet::get_available_packet_count() const {
	return incoming_packets.size();
}

// The returned buffer points into current_packet and is not the caller's to free. It stays valid
// until the next get_packet, poll or close_connection. A packet with nothing but a header gives a
// size of 0.
Error NetworkedMultiplayerENet::get_packet(const uint8_t **r_buffer, int &r_buffer_size) {
	ERR_FAIL_COND_V(incoming_packets.size() == 0, ERR_UNAVAILABLE);

	_pop_current_packet();
	current_packet = incoming_packets.front()->get();
	incoming_packets.pop_front();

	*r_buffer = current_packet.packet->data + DATA_HEADER_SIZE;
	r_buffer_size = int(current_packet.packet->dataLength) - DATA_HEADER_SIZE;
	return OK;
}

// Sends one buffer, with the header in front, to target_peer. The transfer mode picks flags and
// channel, the target is checked against peer_map, and then a server delivers directly while a
// client hands the packet to the server for _on_data to route. OK means that the packet was passed
// on, not that it arrived.
Error NetworkedMultiplayerENet::put_packet(const uint8_t *p_buffer, int p_buffer_size) {
	ERR_FAIL_COND_V(!active, ERR_UNCONFIGURED);
	ERR_FAIL_COND_V(connection_status != CONNECTION_CONNECTED, ERR_UNCONFIGURED);
	ERR_FAIL_COND_V(p_buffer_size < 0 || p_buffer_size > get_max_packet_size(), ERR_INVALID_PARAMETER);

	int packet_flags = 0;
	int channel = SYSCH_RELIABLE;
	switch (transfer_mode) {
		case TRANSFER_MODE_UNRELIABLE:
			// Without the unsequenced flag ENet discards an unreliable packet that arrives after a
			// newer one on its channel; with it, late packets are delivered too, out of order.
			packet_flags = always_ordered ? 0 : ENET_PACKET_FLAG_UNSEQUENCED;
			channel = SYSCH_UNRELIABLE;
			break;
		case TRANSFER_MODE_UNRELIABLE_ORDERED:
			packet_flags = 0;
			channel = SYSCH_UNRELIABLE;
			break;
		case TRANSFER_MODE_RELIABLE:
			packet_flags = ENET_PACKET_FLAG_RELIABLE;
			channel = SYSCH_RELIABLE;
			break;
	}
	// A channel chosen by the user replaces the one the mode picked, but the delivery flags still
	// come from the mode.
	if (transfer_channel > SYSCH_CONFIG) {
		channel = transfer_channel;
	}

	Map<int, ENetPeer *>::Element *E = nullptr;
	if (target_peer != 0) {
		// A negative target names the peer to leave out, and that peer must be known too.
		// INT32_MIN is caught first because ABS would overflow on it; this also makes the negation
		// further down valid.
		E = target_peer == INT32_MIN ? nullptr : peer_map.find(ABS(target_peer));
		if (!E) {
			ERR_FAIL_V(ERR_INVALID_PARAMETER);
		}
	}
	if (!server && !peer_map.has(1)) {
		ERR_FAIL_COND_V(!peer_map.has(1), ERR_BUG);
	}
	ENetPeer *server_link = server ? nullptr : peer_map[1];
	if (!server && !server_link) {
		ERR_FAIL_COND_V(!server_link, ERR_BUG);
	}

	ENetPacket *packet = enet_packet_create(nullptr, size_t(p_buffer_size) + DATA_HEADER_SIZE, enet_uint32(packet_flags));
	ERR_FAIL_COND_V(!packet, ERR_OUT_OF_MEMORY);
	DataHeader header;
	header.source = unique_id;
	header.target = target_peer;
	// Sent along so that a relaying server can give its copy the same kind of delivery.
	header.flags = uint32_t(packet_flags);
	encode_data_header(header, packet->data);
	if (p_buffer_size) {
		memcpy(packet->data + DATA_HEADER_SIZE, p_buffer, size_t(p_buffer_size));
	}

	if (server) {
		if (target_peer == 0) {
			// enet_host_broadcast frees the packet itself when no peer takes it, so nothing is
			// released here.
			enet_host_broadcast(host, enet_uint8(channel), packet);
		} else if (target_peer < 0) {
			_relay_to_all_but(packet, channel, -target_peer, -target_peer);
		} else {
			send_or_release(E->get(), channel, packet);
		}
	} else {
		send_or_release(server_link, channel, packet); // the server relays
	}
	// Sends now and does not leave the packet waiting for the next poll.
	enet_host_flush(host);
	return OK;
}

int NetworkedMultiplayerENet::get_max_packet_size() const {
	return 1 << 24; // ENet's own limit on one packet
}

// Names the sender of the next packet in the queue, not of the one last handed out, so ask before
// calling get_packet. get_packet_channel works the same way.
int NetworkedMultiplayerENet::get_packet_peer() const {
	ERR_FAIL_COND_V(!active, 1);
	ERR_FAIL_COND_V(incoming_packets.size() == 0, 1);
	return incoming_packets.front()->get().from;
}

int NetworkedMultiplayerENet::get_packet_channel() const {
	ERR_FAIL_COND_V(!active, -1);
	ERR_FAIL_COND_V(incoming_packets.size() == 0, -1);
	return incoming_packets.front()->get().channel;
}

// Unlike get_packet_channel, this looks at the packet that get_packet last returned, and fails
// once poll has released it.
int NetworkedMultiplayerENet::get_last_packet_channel() const {
	ERR_FAIL_COND_V(!active, -1);
	ERR_FAIL_COND_V(!current_packet.packet, -1);
	return current_packet.channel;
}

int NetworkedMultiplayerENet::get_unique_id() const {
	ERR_FAIL_COND_V(!active, 0);
	return int(unique_id);
}

// A server has an address for each of its clients; a client has one for peer 1 alone, since its
// other entries are null. get_peer_port follows the same rules.
IP_Address NetworkedMultiplayerENet::get_peer_address(int p_peer_id) const {
	ERR_FAIL_COND_V(!peer_map.has(p_peer_id), IP_Address());
	ERR_FAIL_COND_V(!is_server() && p_peer_id != 1, IP_Address());
	ERR_FAIL_COND_V(peer_map[p_peer_id] == NULL, IP_Address());
	return enet_platform_host_to_ip(peer_map[p_peer_id]->address.host);
}

int NetworkedMultiplayerENet::get_peer_port(int p_peer_id) const {
	ERR_FAIL_COND_V(!peer_map.has(p_peer_id), 0);
	ERR_FAIL_COND_V(!is_server() && p_peer_id != 1, 0);
	ERR_FAIL_COND_V(peer_map[p_peer_id] == NULL, 0);
	return peer_map[p_peer_id]->address.port;
}

// --- settings --------------------------------------------------------------------------

void NetworkedMultiplayerENet::set_transfer_channel(int p_channel) {
	// -1 is allowed and leaves the choice of channel to the transfer mode.
	ERR_FAIL_COND(p_channel < -1 || p_channel >= channel_count);
	if (p_channel == SYSCH_CONFIG) {
		ERR_FAIL(); // reserved for system messages
	}
	transfer_channel = p_channel;
}

void NetworkedMultiplayerENet::set_channel_count(int p_channel) {
	// ENet fixes the number of channels when the host and its connection are created, so it cannot
	// change while active. The system channels must fit in, and values above ENet's maximum are
	// lowered to it without an error.
	ERR_FAIL_COND(active);
	ERR_FAIL_COND(p_channel < SYSCH_MAX);
	channel_count = MIN(p_channel, int(ENET_PROTOCOL_MAXIMUM_CHANNEL_COUNT));
}

// Mixes the clock, the user data directory and two memory addresses, so that clients started
// together are likely to differ. This does not guarantee a unique id; the server refuses one that
// is already in use.
uint32_t NetworkedMultiplayerENet::_gen_unique_id() const {
	uint32_t hash = 0;
	while (hash == 0 || hash == 1) {
		OS *os = OS::get_singleton();
		hash = hash_djb2_one_32(uint32_t(os->get_ticks_usec()));
		hash = hash_djb2_one_32(uint32_t(os->get_unix_time()), hash);
		hash = hash_djb2_one_32(uint32_t(os->get_user_data_dir().hash64()), hash);
		hash = hash_djb2_one_32(uint32_t(reinterpret_cast<uintptr_t>(this)), hash);
		hash = hash_djb2_one_32(uint32_t(reinterpret_cast<uintptr_t>(&hash)), hash);
		// The mask comes before the loop test, so that its result is tested too: 0x80000001
		// becomes 1, the server's id, and another round follows.
		hash = hash & 0x7FFFFFFF; // negative ids mean exclusion
	}
	return hash;
}

Error NetworkedMultiplayerENet::_create_client(const String &p_address, int p_port, int p_in_bandwidth, int p_out_bandwidth, int p_client_port) {
	return create_client(p_address, p_port, p_in_bandwidth, p_out_bandwidth, p_client_port);
}

void NetworkedMultiplayerENet::_bind_methods() {
	// The defaults belong to the last arguments: a script must give the port and gets 32 clients
	// and unlimited bandwidth unless it says otherwise.
	ClassDB::bind_method(D_METHOD("create_server", "port", "max_clients", "in_bandwidth", "out_bandwidth"), &NetworkedMultiplayerENet::create_server, DEFVAL(32), DEFVAL(0), DEFVAL(0));
	ClassDB::bind_method(D_METHOD("create_client", "address", "port", "in_bandwidth", "out_bandwidth", "client_port"), &NetworkedMultiplayerENet::_create_client, DEFVAL(0), DEFVAL(0), DEFVAL(0));
	ClassDB::bind_method(D_METHOD("close_connection", "wait_usec"), &NetworkedMultiplayerENet::close_connection, DEFVAL(100));
	ClassDB::bind_method(D_METHOD("disconnect_peer", "id", "now"), &NetworkedMultiplayerENet::disconnect_peer, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("set_compression_mode", "mode"), &NetworkedMultiplayerENet::set_compression_mode);
	ClassDB::bind_method(D_METHOD("get_compression_mode"), &NetworkedMultiplayerENet::get_compression_mode);
	ClassDB::bind_method(D_METHOD("set_bind_ip", "address"), &NetworkedMultiplayerENet::_set_bind_ip_text);
	ClassDB::bind_method(D_METHOD("get_peer_address", "id"), &NetworkedMultiplayerENet::_get_peer_address_text);
	ClassDB::bind_method(D_METHOD("get_peer_port", "id"), &NetworkedMultiplayerENet::get_peer_port);

	ClassDB::bind_method(D_METHOD("get_packet_channel"), &NetworkedMultiplayerENet::get_packet_channel);
	ClassDB::bind_method(D_METHOD("get_last_packet_channel"), &NetworkedMultiplayerENet::get_last_packet_channel);
	ClassDB::bind_method(D_METHOD("set_transfer_channel", "channel"), &NetworkedMultiplayerENet::set_transfer_channel);
	ClassDB::bind_method(D_METHOD("get_transfer_channel"), &NetworkedMultiplayerENet::get_transfer_channel);
	ClassDB::bind_method(D_METHOD("set_channel_count", "count"), &NetworkedMultiplayerENet::set_channel_count);
	ClassDB::bind_method(D_METHOD("get_channel_count"), &NetworkedMultiplayerENet::get_channel_count);
	ClassDB::bind_method(D_METHOD("set_always_ordered", "flag"), &NetworkedMultiplayerENet::set_always_ordered);
	ClassDB::bind_method(D_METHOD("is_always_ordered"), &NetworkedMultiplayerENet::is_always_ordered);

	// The names in the hint stand in the same order as the constants bound below; a new mode has
	// to be added to both, and to the range test in _setup_compressor.
	ADD_PROPERTY(PropertyInfo(Variant::INT, "compression_mode", PROPERTY_HINT_ENUM, "None,Range Coder,FastLZ,ZLib,ZStd"), "set_compression_mode", "get_compression_mode");
	ADD_PROPERTY(PropertyInfo(Variant::INT, "transfer_channel"), "set_transfer_channel", "get_transfer_channel");
	ADD_PROPERTY(PropertyInfo(Variant::INT, "channel_count"), "set_channel_count", "get_channel_count");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "always_ordered"), "set_always_ordered", "is_always_ordered");

	BIND_ENUM_CONSTANT(COMPRESS_NONE);
	BIND_ENUM_CONSTANT(COMPRESS_RANGE_CODER);
	BIND_ENUM_CONSTANT(COMPRESS_FASTLZ);
	BIND_ENUM_CONSTANT(COMPRESS_ZLIB);
	BIND_ENUM_CONSTANT(COMPRESS_ZSTD);
}

NetworkedMultiplayerENet::NetworkedMultiplayerENet() :
		bind_ip(IP_Address("*")) {
	// -1 stands for no packet, the same value _pop_current_packet restores.
	current_packet.channel = -1;
}

NetworkedMultiplayerENet::~NetworkedMultiplayerENet() {
	// Tested because close_connection reports an error when nothing is open. Closing here also
	// frees the host while the compressor's context, this object, still exists.
	if (active) {
		close_connection();
	}
}
