// FileAccessNetworkClient over a plain TCP socket: name resolution, a bounded
// connect, and the password handshake. Third-party-free, so POSIX calls stay here.
#include "core/io/file_access_network_client.h"

#include "core/error_macros.h"
#include "core/os/os.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Opens a TCP connection to a host, sends a length-prefixed password and reads a four-byte answer
// in which all zeros means accepted. The sockets are non-blocking, so the send and receive helpers
// wait in poll before each transfer and give up when a wait times out. The descriptor is kept in
// sockfd, where -1 means no connection.
FileAccessNetworkClient *FileAccessNetworkClient::singleton = nullptr;

namespace {

// A server that never answers must not hold start-up forever.
constexpr int CONNECT_TIMEOUT_MSEC = 5000;

// False on a timeout, a poll error, or when only other events are reported. A signal restarts the
// wait with the full timeout.
bool wait_fd(int p_fd, short p_events) {
	struct pollfd pfd = { p_fd, p_events, 0 };
	int r;
	do {
		r = poll(&pfd, 1, CONNECT_TIMEOUT_MSEC);
	} while (r < 0 && errno == EINTR);
	return r > 0 && (pfd.revents & p_events);
}

// send may take only part of the buffer: if 3 of 10 bytes go out, the loop goes on with the other
// 7. The timeout bounds each wait, not the total.
bool send_all(int p_fd, const uint8_t *p_data, size_t p_len) {
	while (p_len > 0) {
		if (!wait_fd(p_fd, POLLOUT)) {
			return false;
		}
		// MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that would end the
		// process.
		ssize_t n = send(p_fd, p_data, p_len, MSG_NOSIGNAL);
		if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
			continue;
		}
		if (n <= 0) {
			return false;
		}
		p_data += n;
		p_len -= size_t(n);
	}
	return true;
}

bool recv_all(int p_fd, uint8_t *p_data, size_t p_len) {
	while (p_len > 0) {
		if (!wait_fd(p_fd, POLLIN)) {
			return false;
		}
		ssize_t n = recv(p_fd, p_data, p_len, 0);
		if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
			continue;
		}
		// Zero means the peer closed the connection before p_len bytes came.
		if (n <= 0) {
			return false;
		}
		p_data += n;
		p_len -= size_t(n);
	}
	return true;
}

int connect_to(const String &p_host, int p_port) {
	struct addrinfo hints;
	memset(&hints, 0, sizeof(hints));
	hints.ai_family = AF_UNSPEC;
	hints.ai_socktype = SOCK_STREAM;
	struct addrinfo *result = nullptr;
	if (p_port <= 0 || p_port > 65535 || getaddrinfo(p_host.utf8().get_data(), itos(p_port).utf8().get_data(), &hints, &result) != 0) {
		return -1;
	}
	int fd = -1;
	for (struct addrinfo *ai = result; ai; ai = ai->ai_next) {
		fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
		if (fd < 0) {
			continue;
		}
		int r = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
		if (r == 0 || (errno == EINPROGRESS && wait_fd(fd, POLLOUT))) {
			// Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
			int so_error = 0;
			socklen_t len = sizeof(so_error);
			if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len) == 0 && so_error == 0) {
				break;
			}
		}
		close(fd);
		fd = -1;
	}
	freeaddrinfo(result);
	return fd;
}

} // namespace

Error FileAccessNetworkClient::connect(const String &p_host, int p_port, const String &p_password) {
	ERR_FAIL_COND_V(sockfd >= 0, ERR_ALREADY_IN_USE);

	sockfd = connect_to(p_host, p_port);
	if (sockfd < 0) {
		return ERR_CONNECT_FAILED;
	}
	int one = 1;
	setsockopt(sockfd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));

	CharString pass = p_password.utf8();
	uint32_t len = uint32_t(pass.length());
	// Least significant byte first: a password of 300 UTF-8 bytes gives 2C 01 00 00.
	uint8_t head[4] = { uint8_t(len), uint8_t(len >> 8), uint8_t(len >> 16), uint8_t(len >> 24) };
	uint8_t answer[4] = { 0, 0, 0, 0 };
	if (!send_all(sockfd, head, 4) || !send_all(sockfd, (const uint8_t *)pass.get_data(), len) || !recv_all(sockfd, answer, 4)) {
		close(sockfd);
		sockfd = -1;
		return ERR_CONNECT_FAILED;
	}
	if (answer[0] | answer[1] | answer[2] | answer[3]) {
		close(sockfd);
		sockfd = -1;
		return ERR_INVALID_PARAMETER;
	}

	// The server took the password, but remote file reads (the request thread
	// and the paged file cache) are not part of this build yet.
	ERR_PRINT("The remote file server accepted the connection, but this build cannot read remote files yet.");
	close(sockfd);
	sockfd = -1;
	return ERR_UNAVAILABLE;
}

FileAccessNetworkClient::FileAccessNetworkClient() {
	singleton = this;
}

FileAccessNetworkClient::~FileAccessNetworkClient() {
	if (sockfd >= 0) {
		close(sockfd);
	}
	// Another instance may have taken over the singleton since.
	if (singleton == this) {
		singleton = nullptr;
	}
}
