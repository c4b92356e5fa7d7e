// BSD sockets for NetSocket. Addresses travel as AF_INET6 on IPv6 and dual-stack
// sockets and as AF_INET on IPv4 ones; a send on a stream never raises SIGPIPE.
#include "drivers/unix/net_socket_posix.h"

#include "core/print_string.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

// Runs one socket descriptor through its life: open creates it, bind, listen or connect_to_host
// gives it a role, and close returns the object to its unopened state. The IP type chosen in open
// decides which addresses _can_use_ip accepts and which structure _set_addr_storage fills;
// _set_ip_port does the reverse for addresses coming from the system. Failing transfers read errno
// through _get_socket_error, so that a call that would merely block returns ERR_BUSY and other
// failures return FAILED. Sockets from accept skip open and take over the listener's type through
// _set_socket.
size_t NetSocketPosix::_set_addr_storage(struct sockaddr_storage *p_addr, const IP_Address &p_ip, uint16_t p_port, IP::Type p_ip_type) {
	// Clears the fields not written below too, such as the IPv6 flow label and scope id.
	memset(p_addr, 0, sizeof(struct sockaddr_storage));
	if (p_ip_type == IP::TYPE_IPV6 || p_ip_type == IP::TYPE_ANY) {
		struct sockaddr_in6 *addr6 = reinterpret_cast<struct sockaddr_in6 *>(p_addr);
		addr6->sin6_family = AF_INET6;
		// Ports travel in network byte order: port 80 (0x0050) is stored as the bytes 00 50 on
		// every machine.
		addr6->sin6_port = htons(p_port);
		if (p_ip.is_valid()) {
			memcpy(&addr6->sin6_addr.s6_addr, p_ip.get_ipv6(), 16);
		} else {
			addr6->sin6_addr = in6addr_any;
		}
		// The size of the structure actually filled, not of the whole storage; callers pass it to
		// the system as the address length.
		return sizeof(sockaddr_in6);
	}
	// IPv4 socket: only an IPv4 address or the wildcard reaches here.
	struct sockaddr_in *addr4 = reinterpret_cast<struct sockaddr_in *>(p_addr);
	addr4->sin_family = AF_INET;
	addr4->sin_port = htons(p_port);
	if (p_ip.is_valid()) {
		memcpy(&addr4->sin_addr.s_addr, p_ip.get_ipv4(), 4);
	} else {
		addr4->sin_addr.s_addr = INADDR_ANY;
	}
	return sizeof(sockaddr_in);
}

// Reads the family from the address itself, not from the socket. For a family other than the two
// handled, both outputs keep the values the caller put in them.
void NetSocketPosix::_set_ip_port(IP_Address &r_ip, uint16_t &r_port, const struct sockaddr_storage *p_addr) {
	if (p_addr->ss_family == AF_INET) {
		const struct sockaddr_in *addr4 = reinterpret_cast<const struct sockaddr_in *>(p_addr);
		r_ip.set_ipv4(reinterpret_cast<const uint8_t *>(&addr4->sin_addr.s_addr));
		r_port = ntohs(addr4->sin_port);
	} else if (p_addr->ss_family == AF_INET6) {
		const struct sockaddr_in6 *addr6 = reinterpret_cast<const struct sockaddr_in6 *>(p_addr);
		r_ip.set_ipv6(addr6->sin6_addr.s6_addr);
		r_port = ntohs(addr6->sin6_port);
	}
}

NetSocket *NetSocketPosix::_create_func() {
	return memnew(NetSocketPosix);
}

void NetSocketPosix::make_default() {
	_create = _create_func;
}

void NetSocketPosix::cleanup() {
}

// close does nothing to the system when _sock is already -1, so an earlier explicit close is
// harmless.
NetSocketPosix::~NetSocketPosix() {
	close();
}

// Must be called straight after the failing call, since any library call in between may overwrite
// errno. Only the last kind is logged; the others are normal on a non-blocking socket. Some
// callers ignore the result and call it just for that log line.
NetSocketPosix::NetError NetSocketPosix::_get_socket_error() const {
	if (errno == EISCONN) {
		return ERR_NET_IS_CONNECTED;
	}
	if (errno == EINPROGRESS || errno == EALREADY) {
		return ERR_NET_IN_PROGRESS;
	}
	if (errno == EAGAIN || errno == EWOULDBLOCK) {
		return ERR_NET_WOULD_BLOCK;
	}
	ERR_PRINT("Socket error: " + itos(errno));
	return ERR_NET_OTHER;
}

// Checks an address before it is handed to _set_addr_storage. Binding also accepts the wildcard,
// while a destination must be a valid address.
bool NetSocketPosix::_can_use_ip(const IP_Address &p_ip, bool p_for_bind) const {
	if (p_for_bind && !(p_ip.is_valid() || p_ip.is_wildcard())) {
		return false;
	}
	if (!p_for_bind && !p_ip.is_valid()) {
		return false;
	}
	// An IPv4 socket takes IPv4 addresses only, a pure IPv6 socket no IPv4 ones.
	IP::Type type = _ip_type;
	if (p_ip.is_wildcard() || type == IP::TYPE_ANY) {
		return true;
	}
	return p_ip.is_ipv4() ? type == IP::TYPE_IPV4 : type == IP::TYPE_IPV6;
}

// Takes ownership of an existing descriptor. It doesn't close one already held, so call it only on
// a fresh object, as accept does.
void NetSocketPosix::_set_socket(int p_sock, IP::Type p_ip_type, bool p_is_stream) {
	_sock = p_sock;
	_ip_type = p_ip_type;
	_is_stream = p_is_stream;
}

// ip_type is both input and output: a caller that asks for TYPE_ANY finds TYPE_IPV4 there if the
// fallback was used, and should choose its addresses accordingly.
Error NetSocketPosix::open(Type p_sock_type, IP::Type &ip_type) {
	ERR_FAIL_COND_V(is_open(), ERR_ALREADY_IN_USE);
	ERR_FAIL_COND_V(ip_type > IP::TYPE_ANY || ip_type < IP::TYPE_NONE, ERR_INVALID_PARAMETER);

	int family = ip_type == IP::TYPE_IPV4 ? AF_INET : AF_INET6;
	int protocol = p_sock_type == TYPE_TCP ? IPPROTO_TCP : IPPROTO_UDP;
	int type = p_sock_type == TYPE_TCP ? SOCK_STREAM : SOCK_DGRAM;
	// Close-on-exec is set as the socket is created, so a program started by another thread at
	// that moment can't inherit it.
	_sock = socket(family, type | SOCK_CLOEXEC, protocol);

	if (_sock == -1 && ip_type == IP::TYPE_ANY) {
		// No IPv6 on this machine: fall back to IPv4.
		ip_type = IP::TYPE_IPV4;
		family = AF_INET;
		_sock = socket(family, type | SOCK_CLOEXEC, protocol);
	}
	ERR_FAIL_COND_V(_sock == -1, FAILED);
	// Has to be stored before the option calls below, because both setters check _ip_type.
	_ip_type = ip_type;

	if (family == AF_INET6) {
		// Dual stack only when asked for any type.
		set_ipv6_only_enabled(ip_type != IP::TYPE_ANY);
	}
	// Sending to a broadcast address fails on a datagram socket unless this option is on.
	if (protocol == IPPROTO_UDP && ip_type != IP::TYPE_IPV6) {
		set_broadcasting_enabled(true);
	}
	_is_stream = p_sock_type == TYPE_TCP;
	return OK;
}

void NetSocketPosix::close() {
	if (_sock != -1) {
		::close(_sock);
	}
	// Resetting all three fields makes is_open false and lets open be called again on the same
	// object.
	_sock = -1;
	_ip_type = IP::TYPE_NONE;
	_is_stream = false;
}

// A failed bind closes the socket, so the caller must open it again before trying another port. An
// address refused by the checks leaves it open.
Error NetSocketPosix::bind(IP_Address p_addr, uint16_t p_port) {
	ERR_FAIL_COND_V(!is_open(), ERR_UNCONFIGURED);
	ERR_FAIL_COND_V(!_can_use_ip(p_addr, true), ERR_INVALID_PARAMETER);

	sockaddr_storage addr;
	size_t addr_size = _set_addr_storage(&addr, p_addr, p_port, _ip_type);
	if (::bind(_sock, reinterpret_cast<struct sockaddr *>(&addr), socklen_t(addr_size)) != 0) {
		_get_socket_error();
		print_verbose("Failed to bind socket.");
		close();
		return ERR_UNAVAILABLE;
	}
	return OK;
}

// As with bind, failure closes the socket.
Error NetSocketPosix::listen(int p_max_pending) {
	ERR_FAIL_COND_V(!is_open(), ERR_UNCONFIGURED);
	if (::listen(_sock, p_max_pending) != 0) {
		_get_socket_error();
		print_verbose("Failed to listen from socket.");
		close();
		return FAILED;
	}
	return OK;
}

// On a non-blocking socket this is called repeatedly until it settles. The first call usually
// gives EINPROGRESS and later ones EALREADY, both returned as ERR_BUSY; once connected, EISCONN
// gives OK. Any other error closes the socket.
Error NetSocketPosix::connect_to_host(IP_Address p_host, uint16_t p_port) {
	ERR_FAIL_COND_V(!is_open(), ERR_UNCONFIGURED);
	ERR_FAIL_COND_V(!_can_use_ip(p_host, false), ERR_INVALID_PARAMETER);

	struct sockaddr_storage addr;
	size_t addr_size = _set_addr_storage(&addr, p_host, p_port, _ip_type);
	if (::connect(_sock, reinterpret_cast<struct sockaddr *>(&addr), socklen_t(addr_size)) != 0) {
		NetError err = _get_socket_error();
		switch (err) {
			case ERR_NET_IS_CONNECTED: // already connected
				return OK;
			case ERR_NET_WOULD_BLOCK:
			case ERR_NET_IN_PROGRESS:
				return ERR_BUSY;
			default:
				ERR_PRINT("Connection to remote host failed!");
				close();
				return FAILED;
		}
	}
	return OK;
}

// p_timeout is in milliseconds: 0 returns at once and a negative value waits without limit.
// ERR_BUSY means the time ran out with nothing ready.
Error NetSocketPosix::poll(PollType p_type, int p_timeout) const {
	ERR_FAIL_COND_V(!is_open(), ERR_UNCONFIGURED);

	struct pollfd pfd;
	pfd.fd = _sock;
	pfd.events = POLLIN;
	pfd.revents = 0;
	switch (p_type) {
		case POLL_TYPE_IN:
			pfd.events = POLLIN;
			break;
		case POLL_TYPE_OUT:
			pfd.events = POLLOUT;
			break;
		case POLL_TYPE_IN_OUT:
			// Readiness for input only: output readiness would wake every call at once.
			pfd.events = POLLIN;
			break;
	}
	int ret = ::poll(&pfd, 1, p_timeout);
	// POLLERR is reported even though it was not requested, and it comes with a positive ret, so
	// it needs its own test.
	if (ret < 0 || pfd.revents & POLLERR) {
		_get_socket_error();
		print_verbose("Error when polling socket.");
		return FAILED;
	}
	if (ret == 0) {
		return ERR_BUSY;
	}
	return OK;
}

// OK with r_read at 0 on a stream means that the peer has closed its side; having no data yet
// gives ERR_BUSY instead.
Error NetSocketPosix::recv(uint8_t *p_buffer, int p_len, int &r_read) {
	ERR_FAIL_COND_V(!is_open(), ERR_UNCONFIGURED);
	ssize_t got = ::recv(_sock, p_buffer, size_t(p_len), 0);
	if (got < 0) {
		r_read = 0;
		NetError err = _get_socket_error();
		return err == ERR_NET_WOULD_BLOCK ? ERR_BUSY : FAILED;
	}
	r_read = int(got);
	return OK;
}

Error NetSocketPosix::recvfrom(uint8_t *p_buffer, int p_len, int &r_read, IP_Address &r_ip, uint16_t &r_port) {
	ERR_FAIL_COND_V(!is_open(), ERR_UNCONFIGURED);

	struct sockaddr_storage from;
	// Goes in as the room available and comes back as the length of the sender's address.
	socklen_t len = sizeof(struct sockaddr_storage);
	memset(&from, 0, len);
	ssize_t got = ::recvfrom(_sock, p_buffer, size_t(p_len), 0, reinterpret_cast<struct sockaddr *>(&from), &len);
	if (got < 0) {
		r_read = 0;
		NetError err = _get_socket_error();
		return err == ERR_NET_WOULD_BLOCK ? ERR_BUSY : FAILED;
	}
	r_read = int(got);
	// The data is already in the buffer and r_read is set, but without a usable sender address the
	// call still fails.
	if (from.ss_family != AF_INET && from.ss_family != AF_INET6) {
		return FAILED;
	}
	// A dual-stack socket reports IPv4 senders IPv4-mapped already.
	_set_ip_port(r_ip, r_port, &from);
	return OK;
}

// r_sent may be less than p_len on a stream, even with OK; the caller has to send the rest itself.
Error NetSocketPosix::send(const uint8_t *p_buffer, int p_len, int &r_sent) {
	ERR_FAIL_COND_V(!is_open(), ERR_UNCONFIGURED);
	// Without this flag, writing to a stream whose peer has gone raises SIGPIPE, which ends the
	// process by default. With it the call fails with EPIPE and returns FAILED.
	int flags = _is_stream ? MSG_NOSIGNAL : 0;
	ssize_t sent = ::send(_sock, p_buffer, size_t(p_len), flags);
	if (sent < 0) {
		r_sent = 0;
		NetError err = _get_socket_error();
		return err == ERR_NET_WOULD_BLOCK ? ERR_BUSY : FAILED;
	}
	r_sent = int(sent);
	return OK;
}

// The destination is checked against the socket's type first, so a mismatched address gives
// ERR_INVALID_PARAMETER without reaching the system.
Error NetSocketPosix::sendto(const uint8_t *p_buffer, int p_len, int &r_sent, IP_Address p_ip, uint16_t p_port) {
	ERR_FAIL_COND_V(!is_open(), ERR_UNCONFIGURED);
	ERR_FAIL_COND_V(!_can_use_ip(p_ip, false), ERR_INVALID_PARAMETER);

	struct sockaddr_storage addr;
	size_t addr_size = _set_addr_storage(&addr, p_ip, p_port, _ip_type);
	ssize_t sent = ::sendto(_sock, p_buffer, size_t(p_len), 0, reinterpret_cast<struct sockaddr *>(&addr), socklen_t(addr_size));
	if (sent < 0) {
		r_sent = 0;
		NetError err = _get_socket_error();
		return err == ERR_NET_WOULD_BLOCK ? ERR_BUSY : FAILED;
	}
	r_sent = int(sent);
	return OK;
}

void NetSocketPosix::set_broadcasting_enabled(bool p_enabled) {
	ERR_FAIL_COND(!is_open());
	// IPv6 has no broadcast.
	ERR_FAIL_COND(_ip_type == IP::TYPE_IPV6);
	int par = p_enabled ? 1 : 0;
	if (setsockopt(_sock, SOL_SOCKET, SO_BROADCAST, &par, sizeof(int)) != 0) {
		WARN_PRINT("Unable to change broadcast setting");
	}
}

void NetSocketPosix::set_blocking_enabled(bool p_enabled) {
	ERR_FAIL_COND(!is_open());
	// F_SETFL replaces the whole set of status flags, so the current ones are read first and only
	// O_NONBLOCK is changed.
	int opts = fcntl(_sock, F_GETFL);
	int ret;
	if (p_enabled) {
		ret = fcntl(_sock, F_SETFL, opts & ~O_NONBLOCK);
	} else {
		ret = fcntl(_sock, F_SETFL, opts | O_NONBLOCK);
	}
	if (ret != 0) {
		WARN_PRINT("Unable to change non-block mode");
	}
}

void NetSocketPosix::set_ipv6_only_enabled(bool p_enabled) {
	ERR_FAIL_COND(!is_open());
	// Only an IPv6 socket has the option.
	ERR_FAIL_COND(_ip_type == IP::TYPE_IPV4);
	int par = p_enabled ? 1 : 0;
	if (setsockopt(_sock, IPPROTO_IPV6, IPV6_V6ONLY, &par, sizeof(int)) != 0) {
		WARN_PRINT("Unable to change IPv4 address mapping over IPv6 option");
	}
}

// Turns off the delay that gathers small writes into larger packets, trading more packets for
// lower latency.
void NetSocketPosix::set_tcp_no_delay_enabled(bool p_enabled) {
	ERR_FAIL_COND(!is_open());
	ERR_FAIL_COND(!_is_stream); // streams only
	int par = p_enabled ? 1 : 0;
	if (setsockopt(_sock, IPPROTO_TCP, TCP_NODELAY, &par, sizeof(int)) < 0) {
		ERR_PRINT("Unable to set TCP no delay option");
	}
}

void NetSocketPosix::set_reuse_address_enabled(bool p_enabled) {
	ERR_FAIL_COND(!is_open());
	int par = p_enabled ? 1 : 0;
	if (setsockopt(_sock, SOL_SOCKET, SO_REUSEADDR, &par, sizeof(int)) < 0) {
		WARN_PRINT("Unable to set socket REUSEADDR option!");
	}
}

void NetSocketPosix::set_reuse_port_enabled(bool p_enabled) {
	ERR_FAIL_COND(!is_open());
	int par = p_enabled ? 1 : 0;
	if (setsockopt(_sock, SOL_SOCKET, SO_REUSEPORT, &par, sizeof(int)) < 0) {
		WARN_PRINT("Unable to set socket REUSEPORT option!");
	}
}

// Returns -1 for a socket that is not open, but 0 when the query itself fails, so 0 doesn't prove
// that the queue is empty.
int NetSocketPosix::get_available_bytes() const {
	ERR_FAIL_COND_V(!is_open(), -1);
	int len = 0;
	if (ioctl(_sock, FIONREAD, &len) != 0) {
		_get_socket_error();
		return 0;
	}
	return len;
}

// Either pointer may be null when the caller wants only the other value. If the query fails,
// neither is written.
void NetSocketPosix::get_socket_address(IP_Address *r_ip, uint16_t *r_port) const {
	ERR_FAIL_COND(!is_open());
	struct sockaddr_storage saddr;
	socklen_t len = sizeof(saddr);
	memset(&saddr, 0, len);
	if (getsockname(_sock, reinterpret_cast<struct sockaddr *>(&saddr), &len) != 0) {
		_get_socket_error();
		return;
	}
	IP_Address ip;
	uint16_t port = 0;
	_set_ip_port(ip, port, &saddr);
	if (r_ip) {
		*r_ip = ip;
	}
	if (r_port) {
		*r_port = port;
	}
}

// Returns a null reference on failure, including when no connection is waiting on a non-blocking
// listener.
Ref<NetSocket> NetSocketPosix::accept(IP_Address &r_ip, uint16_t &r_port) {
	Ref<NetSocket> out;
	ERR_FAIL_COND_V(!is_open(), out);

	struct sockaddr_storage their_addr;
	socklen_t size = sizeof(their_addr);
	int fd = ::accept4(_sock, reinterpret_cast<struct sockaddr *>(&their_addr), &size, SOCK_CLOEXEC);
	if (fd == -1) {
		_get_socket_error();
		print_verbose("Error when accepting socket connection.");
		return out;
	}
	_set_ip_port(r_ip, r_port, &their_addr);

	NetSocketPosix *ns = memnew(NetSocketPosix);
	// The new object now owns fd and closes it in its destructor. It takes the listener's IP type
	// because the accepted socket has the same address family, which later calls rely on.
	ns->_set_socket(fd, _ip_type, _is_stream);
	// accept4 was not asked for a non-blocking socket, and the listener's own mode is not
	// inherited on Linux, so it is set here.
	ns->set_blocking_enabled(false);
	return Ref<NetSocket>(ns);
}
