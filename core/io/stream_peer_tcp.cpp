// StreamPeerTCP over NetSocket. A zero-byte read, or a readable socket with no
// bytes behind it, means the other end closed: the stream disconnects.
#include "core/io/stream_peer_tcp.h"

#include "core/class_db.h"

// Repeats the connect call with the stored address to learn how a pending attempt ended. OK says
// only that the attempt has not failed, so write and read look at status again to tell connected
// from still connecting.
Error StreamPeerTCP::_poll_connection() {
	ERR_FAIL_COND_V(status != STATUS_CONNECTING || !_sock.is_valid() || !_sock->is_open(), FAILED);

	Error err = _sock->connect_to_host(peer_host, peer_port);
	if (err == OK) {
		status = STATUS_CONNECTED;
		return OK;
	}
	if (err == ERR_BUSY) {
		return OK; // still connecting
	}
	// This resets status to STATUS_NONE, so the error status has to be assigned after it.
	disconnect_from_host();
	status = STATUS_ERROR;
	return FAILED;
}

// Adopts a socket that is already connected, so the connecting state is skipped. p_sock must not
// be null, as it is used at once. Blocking is turned off because read and write expect ERR_BUSY
// from a socket that cannot proceed, and decide themselves whether to wait.
void StreamPeerTCP::accept_socket(Ref<NetSocket> p_sock, IP_Address p_host, uint16_t p_port) {
	_sock = p_sock;
	_sock->set_blocking_enabled(false);
	status = STATUS_CONNECTED;
	peer_host = p_host;
	peer_port = p_port;
}

Error StreamPeerTCP::connect_to_host(const IP_Address &p_host, uint16_t p_port) {
	ERR_FAIL_COND_V(!_sock.is_valid(), ERR_UNAVAILABLE);
	// One connection at a time: disconnect_from_host closes the socket, after which the same
	// object can connect again.
	ERR_FAIL_COND_V(_sock->is_open(), ERR_ALREADY_IN_USE);
	ERR_FAIL_COND_V(!p_host.is_valid(), ERR_INVALID_PARAMETER);

	Error err;
	IP::Type ip_type = p_host.is_ipv4() ? IP::TYPE_IPV4 : IP::TYPE_IPV6;
	err = _sock->open(NetSocket::TYPE_TCP, ip_type);
	ERR_FAIL_COND_V(err != OK, FAILED);
	// Has to come before the connect call, which would otherwise wait for the handshake to finish.
	_sock->set_blocking_enabled(false);

	err = _sock->connect_to_host(p_host, p_port);
	if (err == OK) {
		status = STATUS_CONNECTED;
	} else if (err == ERR_BUSY) {
		status = STATUS_CONNECTING;
	} else {
		ERR_PRINT("Connection to remote host failed!");
		// Closes the socket opened above; left open, it would make the next attempt fail with
		// ERR_ALREADY_IN_USE. Status ends as STATUS_NONE here, not STATUS_ERROR.
		disconnect_from_host();
		return FAILED;
	}
	// Stored while still connecting too, because _poll_connection passes both to each retry.
	peer_host = p_host;
	peer_port = p_port;
	return OK;
}

// Backs both put_data and put_partial_data; p_block matters only once the socket reports ERR_BUSY.
// On any other send error r_sent stays 0, even if earlier rounds of the loop moved bytes.
Error StreamPeerTCP::write(const uint8_t *p_data, int p_bytes, int &r_sent, bool p_block) {
	ERR_FAIL_COND_V(!_sock.is_valid(), ERR_UNAVAILABLE);
	r_sent = 0;

	if (status == STATUS_NONE || status == STATUS_ERROR) {
		return FAILED;
	}
	if (status != STATUS_CONNECTED) {
		if (_poll_connection() != OK) {
			return FAILED;
		}
		if (status != STATUS_CONNECTED) {
			return OK; // still connecting: nothing moved
		}
	}
	if (!_sock->is_open()) {
		return FAILED;
	}

	Error err;
	int data_to_send = p_bytes;
	const uint8_t *offset = p_data;
	int total_sent = 0;
	// One send may take only part of the data: if 600 of 1000 bytes go out, the next round offers
	// the remaining 400 from offset 600.
	while (data_to_send) {
		int sent_amount = 0;
		err = _sock->send(offset, data_to_send, sent_amount);
		if (err != OK) {
			if (err != ERR_BUSY) {
				disconnect_from_host();
				return FAILED;
			}
			// A full socket is not an error for the partial form: it reports what went out so far,
			// possibly 0.
			if (!p_block) {
				r_sent = total_sent;
				return OK;
			}
			_sock->poll(NetSocket::POLL_TYPE_OUT, -1);
		} else {
			data_to_send -= sent_amount;
			offset += sent_amount;
			total_sent += sent_amount;
		}
	}
	r_sent = total_sent;
	return OK;
}

// Counterpart of write for get_data and get_partial_data, with one more outcome: ERR_FILE_EOF when
// the peer closes before p_bytes arrived.
Error StreamPeerTCP::read(uint8_t *p_buffer, int p_bytes, int &r_received, bool p_block) {
	ERR_FAIL_COND_V(!_sock.is_valid(), ERR_UNAVAILABLE);
	r_received = 0;

	if (status == STATUS_NONE || status == STATUS_ERROR) {
		return FAILED;
	}
	if (status != STATUS_CONNECTED) {
		if (_poll_connection() != OK) {
			return FAILED;
		}
		if (status != STATUS_CONNECTED) {
			return OK;
		}
	}

	Error err;
	int to_read = p_bytes;
	int total_read = 0;
	while (to_read) {
		int read_amount = 0;
		err = _sock->recv(p_buffer + total_read, to_read, read_amount);
		if (err != OK) {
			if (err != ERR_BUSY) {
				disconnect_from_host();
				return FAILED;
			}
			if (!p_block) {
				r_received = total_read;
				return OK;
			}
			// Sleeps until data arrives instead of spinning on recv; a failed wait ends the
			// connection.
			err = _sock->poll(NetSocket::POLL_TYPE_IN, -1);
			if (err != OK) {
				disconnect_from_host();
				return FAILED;
			}
		} else if (read_amount == 0) {
			// The count is set after the disconnect, so bytes received before the close still
			// reach the caller together with ERR_FILE_EOF.
			disconnect_from_host();
			r_received = total_read;
			return ERR_FILE_EOF;
		} else {
			to_read -= read_amount;
			total_read += read_amount;
		}
	}
	r_received = total_read;
	return OK;
}

void StreamPeerTCP::set_no_delay(bool p_enabled) {
	ERR_FAIL_COND(!is_connected_to_host());
	_sock->set_tcp_no_delay_enabled(p_enabled);
}

bool StreamPeerTCP::is_connected_to_host() const {
	return _sock.is_valid() && _sock->is_open() && (status == STATUS_CONNECTED || status == STATUS_CONNECTING);
}

// Asking for the status can change it: a pending connect is advanced, and a closed or broken
// connection is torn down. The zero timeouts keep both polls from waiting.
StreamPeerTCP::Status StreamPeerTCP::get_status() {
	if (status == STATUS_CONNECTING) {
		_poll_connection();
	} else if (status == STATUS_CONNECTED) {
		Error err = _sock->poll(NetSocket::POLL_TYPE_IN, 0);
		if (err == OK) {
			// Readable with nothing to read: the other end closed.
			if (_sock->get_available_bytes() == 0) {
				disconnect_from_host();
				// Status is STATUS_NONE by now, which tells an orderly close from STATUS_ERROR.
				// Returning here also keeps the second poll off the closed socket.
				return status;
			}
		}
		err = _sock->poll(NetSocket::POLL_TYPE_IN_OUT, 0);
		// ERR_BUSY only means that nothing is ready at the moment, so the connection stays up.
		if (err != OK && err != ERR_BUSY) {
			disconnect_from_host();
			status = STATUS_ERROR;
		}
	}
	return status;
}

// Can be called in any state: the socket is closed only if open, while the status and peer address
// are reset regardless.
void StreamPeerTCP::disconnect_from_host() {
	if (_sock.is_valid() && _sock->is_open()) {
		_sock->close();
	}
	status = STATUS_NONE;
	peer_host = IP_Address();
	peer_port = 0;
}

Error StreamPeerTCP::put_data(const uint8_t *p_data, int p_bytes) {
	int total;
	return write(p_data, p_bytes, total, true);
}

Error StreamPeerTCP::put_partial_data(const uint8_t *p_data, int p_bytes, int &r_sent) {
	return write(p_data, p_bytes, r_sent, false);
}

Error StreamPeerTCP::get_data(uint8_t *p_buffer, int p_bytes) {
	int total;
	return read(p_buffer, p_bytes, total, true);
}

Error StreamPeerTCP::get_partial_data(uint8_t *p_buffer, int p_bytes, int &r_received) {
	return read(p_buffer, p_bytes, r_received, false);
}

// Gives -1 without a socket and 0 when it is closed.
int StreamPeerTCP::get_available_bytes() const {
	ERR_FAIL_COND_V(!_sock.is_valid(), -1);
	if (!_sock->is_open()) {
		return 0;
	}
	return _sock->get_available_bytes();
}

Error StreamPeerTCP::_connect(const String &p_address, int p_port) {
	// Checked before the cast to uint16_t, which would wrap: 70000 would silently become port
	// 4464.
	ERR_FAIL_COND_V(p_port < 0 || p_port > 65535, ERR_INVALID_PARAMETER);
	IP_Address ip;
	if (p_address.is_valid_ip_address()) {
		ip = p_address;
	} else {
		// Without an IP singleton the address stays invalid, so that case also ends in
		// ERR_CANT_RESOLVE.
		ip = IP::get_singleton() ? IP::get_singleton()->resolve_hostname(p_address) : IP_Address();
		if (!ip.is_valid()) {
			return ERR_CANT_RESOLVE;
		}
	}
	return connect_to_host(ip, uint16_t(p_port));
}

void StreamPeerTCP::_bind_methods() {
	ClassDB::bind_method(D_METHOD("connect_to_host", "host", "port"), &StreamPeerTCP::_connect);
	ClassDB::bind_method(D_METHOD("is_connected_to_host"), &StreamPeerTCP::is_connected_to_host);
	ClassDB::bind_method(D_METHOD("get_status"), &StreamPeerTCP::get_status);
	ClassDB::bind_method(D_METHOD("get_connected_host"), &StreamPeerTCP::_get_connected_host_text);
	ClassDB::bind_method(D_METHOD("get_connected_port"), &StreamPeerTCP::get_connected_port);
	ClassDB::bind_method(D_METHOD("disconnect_from_host"), &StreamPeerTCP::disconnect_from_host);
	ClassDB::bind_method(D_METHOD("set_no_delay", "enabled"), &StreamPeerTCP::set_no_delay);

	BIND_ENUM_CONSTANT(STATUS_NONE);
	BIND_ENUM_CONSTANT(STATUS_CONNECTING);
	BIND_ENUM_CONSTANT(STATUS_CONNECTED);
	BIND_ENUM_CONSTANT(STATUS_ERROR);
}

StreamPeerTCP::StreamPeerTCP() :
		_sock(Ref<NetSocket>(NetSocket::create())) {
}

StreamPeerTCP::~StreamPeerTCP() {
	disconnect_from_host();
}
