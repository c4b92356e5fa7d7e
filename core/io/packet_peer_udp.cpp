/*
 * Sends datagrams to the address held in peer_addr and queues incoming ones until they are asked
 * for. _poll empties the socket into the ring rb, and get_packet takes one datagram out, noting
 * its sender in packet_ip and packet_port. The socket is opened either by listen or by the first
 * put_packet, and runs non-blocking in both cases, which _poll depends on. queue_count has to
 * match the number of datagrams in the ring, since the ring itself holds nothing but bytes.
 */
#include "core/io/packet_peer_udp.h"

#include "core/class_db.h"

// A receive ring larger than this would be a typo, not a need.
static constexpr int MAX_RECV_BUFFER_SIZE = 1 << 28;

Error PacketPeerUDP::listen(int p_port, const IP_Address &p_bind_address, int p_recv_buffer_size) {
	ERR_FAIL_COND_V(!_sock.is_valid(), ERR_UNAVAILABLE);
	ERR_FAIL_COND_V(_sock->is_open(), ERR_ALREADY_IN_USE);
	ERR_FAIL_COND_V(!p_bind_address.is_valid() && !p_bind_address.is_wildcard(), ERR_INVALID_PARAMETER);
	ERR_FAIL_COND_V(p_port < 0 || p_port > 65535, ERR_INVALID_PARAMETER);
	ERR_FAIL_COND_V(p_recv_buffer_size < 0 || p_recv_buffer_size > MAX_RECV_BUFFER_SIZE, ERR_INVALID_PARAMETER);

	Error err;
	// A wildcard address leaves the type open; a concrete one fixes the socket to its own family.
	IP::Type ip_type = IP::TYPE_ANY;
	if (p_bind_address.is_valid()) {
		ip_type = p_bind_address.is_ipv4() ? IP::TYPE_IPV4 : IP::TYPE_IPV6;
	}
	err = _sock->open(NetSocket::TYPE_UDP, ip_type);
	if (err != OK) {
		return ERR_CANT_CREATE;
	}
	_sock->set_blocking_enabled(false);
	_sock->set_reuse_address_enabled(true);
	err = _sock->bind(p_bind_address, uint16_t(p_port));
	if (err != OK) {
		// Closing again lets the caller retry with another port; an open socket would make the
		// next listen fail with ERR_ALREADY_IN_USE.
		_sock->close();
		return err;
	}
	rb.resize(int(nearest_shift(uint32_t(p_recv_buffer_size))));
	return OK;
}

void PacketPeerUDP::close() {
	if (_sock.is_valid()) {
		_sock->close();
	}
	rb.resize(16);
	queue_count = 0;
}

// Blocks with no time limit until the socket has something to read, then moves it into the queue.
// It watches the socket and not the queue, so a datagram queued earlier does not end the wait.
Error PacketPeerUDP::wait() {
	ERR_FAIL_COND_V(!_sock.is_valid(), ERR_UNAVAILABLE);
	ERR_FAIL_COND_V(!_sock->is_open(), ERR_UNCONFIGURED);
	Error err = _sock->poll(NetSocket::POLL_TYPE_IN, -1);
	if (err != OK) {
		return err;
	}
	return _poll();
}

Error PacketPeerUDP::_poll() {
	ERR_FAIL_COND_V(!_sock.is_valid(), ERR_UNAVAILABLE);
	if (!_sock->is_open()) {
		return FAILED;
	}
	Error err;
	int read = 0;
	IP_Address ip;
	uint16_t port = 0;
	// Reads until the socket reports ERR_BUSY, meaning nothing more is waiting. On a blocking
	// socket this loop would hang after the last datagram.
	while (true) {
		err = _sock->recvfrom(recv_buffer, sizeof(recv_buffer), read, ip, port);
		if (err != OK) {
			if (err == ERR_BUSY) {
				break;
			}
			return FAILED;
		}
		// Head and payload must fit together: a 100-byte datagram needs 124 free bytes. When the
		// ring is full the loop goes on draining the socket, so the older datagrams stay and the
		// newer ones are lost.
		if (rb.space_left() < read + QUEUE_HEAD_SIZE) {
			continue; // no room: dropped whole
		}
		uint8_t head[QUEUE_HEAD_SIZE];
		memcpy(head, ip.get_ipv6(), 16);
		uint32_t port32 = port;
		// The head stays inside this process, so native byte order will do, but the offsets 16 and
		// 20 must match those in get_packet.
		uint32_t len32 = uint32_t(read);
		memcpy(head + 16, &port32, 4);
		memcpy(head + 20, &len32, 4);
		rb.write(head, QUEUE_HEAD_SIZE);
		rb.write(recv_buffer, read);
		++queue_count;
	}
	return OK;
}

bool PacketPeerUDP::is_listening() const {
	return _sock.is_valid() && _sock->is_open();
}

uint16_t PacketPeerUDP::get_local_port() const {
	uint16_t port = 0;
	if (is_listening()) {
		_sock->get_socket_address(nullptr, &port);
	}
	return port;
}

void PacketPeerUDP::set_dest_address(const IP_Address &p_address, int p_port) {
	peer_addr = p_address;
	peer_port = p_port;
}

Error PacketPeerUDP::put_packet(const uint8_t *p_buffer, int p_buffer_size) {
	ERR_FAIL_COND_V(!_sock.is_valid(), ERR_UNAVAILABLE);
	ERR_FAIL_COND_V(!peer_addr.is_valid(), ERR_UNCONFIGURED);
	ERR_FAIL_COND_V(p_buffer_size < 0, ERR_INVALID_PARAMETER);

	Error err;
	// A peer that only sends never calls listen, so the socket is opened here in the destination's
	// address family. Replies to it can then be read with get_packet.
	if (!_sock->is_open()) {
		IP::Type ip_type = peer_addr.is_ipv4() ? IP::TYPE_IPV4 : IP::TYPE_IPV6;
		err = _sock->open(NetSocket::TYPE_UDP, ip_type);
		ERR_FAIL_COND_V(err != OK, err);
		_sock->set_blocking_enabled(false);
	}
	while (true) {
		int sent = -1;
		err = _sock->sendto(p_buffer, p_buffer_size, sent, peer_addr, uint16_t(peer_port));
		if (err == OK) {
			return OK;
		}
		if (err != ERR_BUSY) {
			return FAILED;
		}
		// The socket itself never blocks; blocking mode is made here by waiting for room and
		// trying again. With it off, ERR_BUSY tells the caller that nothing was sent.
		if (!blocking) {
			return ERR_BUSY;
		}
		// A datagram leaves whole or not at all: wait for room, then send it again.
		_sock->poll(NetSocket::POLL_TYPE_OUT, -1);
	}
}

Error PacketPeerUDP::get_packet(const uint8_t **r_buffer, int &r_buffer_size) {
	Error err = _poll();
	if (err != OK) {
		return err;
	}
	if (queue_count == 0) {
		return ERR_UNAVAILABLE;
	}
	uint8_t head[QUEUE_HEAD_SIZE];
	// Head and payload must be taken out in full, exactly as _poll wrote them. A wrong length here
	// would make the next read take payload bytes for a head.
	rb.read(head, QUEUE_HEAD_SIZE);
	packet_ip.set_ipv6(head);
	uint32_t port32;
	uint32_t size;
	memcpy(&port32, head + 16, 4);
	memcpy(&size, head + 20, 4);
	packet_port = int(port32);
	// The packet is handed out from its own buffer, apart from recv_buffer, so a later _poll
	// leaves it alone; the next get_packet that finds a datagram overwrites it.
	rb.read(packet_buffer, int(size));
	--queue_count;
	*r_buffer = packet_buffer;
	r_buffer_size = int(size);
	return OK;
}

int PacketPeerUDP::get_available_packet_count() const {
	// Receiving fills the queue; the count is what a reader would see now.
	Error err = const_cast<PacketPeerUDP *>(this)->_poll();
	// _poll also fails while no socket is open, so the count is -1 before listen or the first
	// send, not 0.
	if (err != OK) {
		return -1;
	}
	return queue_count;
}

Error PacketPeerUDP::_set_dest_address(const String &p_address, int p_port) {
	ERR_FAIL_COND_V(p_port < 0 || p_port > 65535, ERR_INVALID_PARAMETER);
	IP_Address ip;
	// A literal address is used as it is, and anything else is looked up as a host name. If that
	// fails, the previous destination stays in place.
	if (p_address.is_valid_ip_address()) {
		ip = p_address;
	} else {
		ip = IP::get_singleton() ? IP::get_singleton()->resolve_hostname(p_address) : IP_Address();
		if (!ip.is_valid()) {
			return ERR_CANT_RESOLVE;
		}
	}
	set_dest_address(ip, p_port);
	return OK;
}

Error PacketPeerUDP::_listen(int p_port, const String &p_bind_address, int p_recv_buffer_size) {
	return listen(p_port, IP_Address(p_bind_address), p_recv_buffer_size);
}

void PacketPeerUDP::_bind_methods() {
	// These defaults repeat the ones in the declaration of listen; change both together.
	ClassDB::bind_method(D_METHOD("listen", "port", "bind_address", "recv_buffer_size"), &PacketPeerUDP::_listen, DEFVAL("*"), DEFVAL(65536));
	ClassDB::bind_method(D_METHOD("close"), &PacketPeerUDP::close);
	ClassDB::bind_method(D_METHOD("wait"), &PacketPeerUDP::wait);
	ClassDB::bind_method(D_METHOD("is_listening"), &PacketPeerUDP::is_listening);
	ClassDB::bind_method(D_METHOD("get_packet_ip"), &PacketPeerUDP::_get_packet_ip);
	ClassDB::bind_method(D_METHOD("get_packet_port"), &PacketPeerUDP::get_packet_port);
	ClassDB::bind_method(D_METHOD("set_dest_address", "host", "port"), &PacketPeerUDP::_set_dest_address);
	ClassDB::bind_method(D_METHOD("set_blocking_mode", "enable"), &PacketPeerUDP::set_blocking_mode);
	ClassDB::bind_method(D_METHOD("get_max_packet_size"), &PacketPeerUDP::get_max_packet_size);
}

// The ring starts at 2^16 bytes because a socket opened by put_packet never passes through listen,
// which would size it.
PacketPeerUDP::PacketPeerUDP() :
		rb(16),
		_sock(Ref<NetSocket>(NetSocket::create())) {
}

PacketPeerUDP::~PacketPeerUDP() {
	if (_sock.is_valid()) {
		_sock->close();
	}
}
