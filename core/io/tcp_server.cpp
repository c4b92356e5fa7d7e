/*
 * Opens a non-blocking TCP listener and wraps the connections waiting on it in StreamPeerTCP
 * objects. The only state is one socket, and its being open is what counts as listening. A caller
 * runs listen once, then calls take_connection repeatedly; stop closes the socket so that listen
 * can be used again. Script calls enter through _listen, which checks the port range first.
 */
#include "core/io/tcp_server.h"

#include "core/class_db.h"

Error TCP_Server::listen(uint16_t p_port, const IP_Address &p_bind_address) {
	ERR_FAIL_COND_V(!_sock.is_valid(), ERR_UNAVAILABLE);
	ERR_FAIL_COND_V(_sock->is_open(), ERR_ALREADY_IN_USE);
	ERR_FAIL_COND_V(!p_bind_address.is_valid() && !p_bind_address.is_wildcard(), ERR_INVALID_PARAMETER);

	Error err;
	IP::Type ip_type = IP::TYPE_ANY;
	// A bind address that is merely the wildcard skips this and keeps TYPE_ANY, not tied to one IP
	// version.
	if (p_bind_address.is_valid()) {
		ip_type = p_bind_address.is_ipv4() ? IP::TYPE_IPV4 : IP::TYPE_IPV6;
	}
	err = _sock->open(NetSocket::TYPE_TCP, ip_type);
	ERR_FAIL_COND_V(err != OK, ERR_CANT_CREATE);

	_sock->set_blocking_enabled(false);
	// Set before bind, since that is the call the option influences.
	_sock->set_reuse_address_enabled(true);

	err = _sock->bind(p_bind_address, p_port);
	if (err != OK) {
		// Without this close, the is_open check above would refuse every later listen. Any bind
		// failure is reported as ERR_ALREADY_IN_USE, whatever its cause.
		_sock->close();
		return ERR_ALREADY_IN_USE;
	}
	err = _sock->listen(MAX_PENDING_CONNECTIONS);
	if (err != OK) {
		_sock->close();
		return FAILED;
	}
	return OK;
}

bool TCP_Server::is_listening() const {
	ERR_FAIL_COND_V(!_sock.is_valid(), false);
	return _sock->is_open();
}

bool TCP_Server::is_connection_available() const {
	ERR_FAIL_COND_V(!_sock.is_valid(), false);
	if (!_sock->is_open()) {
		return false;
	}
	// A listening socket polls as readable when a connection waits to be accepted; the zero
	// timeout returns at once.
	return _sock->poll(NetSocket::POLL_TYPE_IN, 0) == OK;
}

Ref<StreamPeerTCP> TCP_Server::take_connection() {
	Ref<StreamPeerTCP> conn;
	if (!is_connection_available()) {
		return conn;
	}
	IP_Address ip;
	uint16_t port = 0;
	Ref<NetSocket> ns = _sock->accept(ip, port);
	// The waiting connection may be gone between the poll and the accept, so null is still
	// possible here.
	if (!ns.is_valid()) {
		return conn;
	}
	conn.instance();
	conn->accept_socket(ns, ip, port);
	return conn;
}

void TCP_Server::stop() {
	if (_sock.is_valid()) {
		_sock->close();
	}
}

// Gives 0 while not listening.
uint16_t TCP_Server::get_local_port() const {
	uint16_t port = 0;
	if (_sock.is_valid() && _sock->is_open()) {
		_sock->get_socket_address(nullptr, &port);
	}
	return port;
}

Error TCP_Server::_listen(int p_port, const String &p_bind_address) {
	// Checked before the cast, which would turn 65536 into port 0.
	ERR_FAIL_COND_V(p_port < 0 || p_port > 65535, ERR_INVALID_PARAMETER);
	return listen(uint16_t(p_port), IP_Address(p_bind_address));
}

void TCP_Server::_bind_methods() {
	ClassDB::bind_method(D_METHOD("listen", "port", "bind_address"), &TCP_Server::_listen, DEFVAL("*"));
	ClassDB::bind_method(D_METHOD("is_listening"), &TCP_Server::is_listening);
	ClassDB::bind_method(D_METHOD("is_connection_available"), &TCP_Server::is_connection_available);
	ClassDB::bind_method(D_METHOD("take_connection"), &TCP_Server::take_connection);
	ClassDB::bind_method(D_METHOD("stop"), &TCP_Server::stop);
}

TCP_Server::TCP_Server() :
		_sock(Ref<NetSocket>(NetSocket::create())) {
}

TCP_Server::~TCP_Server() {
	stop();
}
