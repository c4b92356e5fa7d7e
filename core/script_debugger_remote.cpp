// ScriptDebuggerRemote: connection set-up over a POSIX socket.
#include "core/script_debugger_remote.h"

#include "core/error_macros.h"
#include "core/os/os.h"
#include "core/print_string.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Stream states as scripts see them on a TCP stream.
enum TCPStatus {
	STATUS_NONE,
	STATUS_CONNECTING,
	STATUS_CONNECTED,
	STATUS_ERROR,
};

TCPStatus poll_status(int p_fd) {
	if (p_fd < 0) {
		return STATUS_ERROR;
	}
	struct pollfd pfd = { p_fd, POLLOUT, 0 };
	int r = poll(&pfd, 1, 0);
	if (r == 0) {
		return STATUS_CONNECTING;
	}
	// Reading SO_ERROR clears it, so a failed connection must be remembered by
	// the caller rather than polled again.
	int so_error = 0;
	socklen_t len = sizeof(so_error);
	if (r < 0 || (pfd.revents & (POLLERR | POLLHUP)) || getsockopt(p_fd, SOL_SOCKET, SO_ERROR, &so_error, &len) != 0 || so_error != 0) {
		return STATUS_ERROR;
	}
	return STATUS_CONNECTED;
}

} // namespace

Error ScriptDebuggerRemote::connect_to_host(const String &p_host, uint16_t p_port) {
	struct addrinfo hints;
	memset(&hints, 0, sizeof(hints));
	hints.ai_family = AF_UNSPEC;
	hints.ai_socktype = SOCK_STREAM;
	struct addrinfo *result = nullptr;
	if (getaddrinfo(p_host.utf8().get_data(), itos(p_port).utf8().get_data(), &hints, &result) == 0 && result) {
		sockfd = socket(result->ai_family, result->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, result->ai_protocol);
		if (sockfd >= 0 && ::connect(sockfd, result->ai_addr, result->ai_addrlen) != 0 && errno != EINPROGRESS) {
			close(sockfd);
			sockfd = -1;
		}
	}
	if (result) {
		freeaddrinfo(result);
	}

	static const int waits[] = { 1, 10, 100, 1000, 1000, 1000 };
	TCPStatus status = STATUS_ERROR;
	for (int wait : waits) {
		status = poll_status(sockfd);
		if (status == STATUS_ERROR && sockfd >= 0) {
			close(sockfd);
			sockfd = -1;
		}
		if (status == STATUS_CONNECTED) {
			print_verbose("Remote Debugger: Connected!");
			break;
		}
		print_verbose("Remote Debugger: Connection failed with status: '" + itos(status) + "', retrying in " + itos(wait) + " msec.");
		OS::get_singleton()->delay_usec(wait * 1000);
	}
	if (status != STATUS_CONNECTED) {
		ERR_PRINTS("Remote Debugger: Unable to connect. Status: " + itos(status));
		return FAILED;
	}

	// The tool answered, but the debugger's message protocol is not part of this
	// build: staying attached would leave the tool waiting on a silent peer.
	ERR_PRINT("Remote Debugger: connected, but this build cannot speak the debugger protocol yet; running without a debugger.");
	close(sockfd);
	sockfd = -1;
	return ERR_UNAVAILABLE;
}

ScriptDebuggerRemote::~ScriptDebuggerRemote() {
	if (sockfd >= 0) {
		close(sockfd);
	}
}
