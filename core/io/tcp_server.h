// TCP_Server: a listening TCP socket that hands out accepted connections as
// StreamPeerTCP. Listening and accepting never block.
#pragma once

#include "core/io/ip.h"
#include "core/io/net_socket.h"
#include "core/io/stream_peer_tcp.h"

class TCP_Server : public Reference {
	ZCLASS(TCP_Server, Reference);

protected:
	enum {
		MAX_PENDING_CONNECTIONS = 8
	};

	Ref<NetSocket> _sock;
	static void _bind_methods();
	Error _listen(int p_port, const String &p_bind_address);

public:
	Error listen(uint16_t p_port, const IP_Address &p_bind_address = IP_Address("*"));
	bool is_listening() const;
	bool is_connection_available() const;
	// Null when no connection is waiting.
	Ref<StreamPeerTCP> take_connection();
	void stop();
	// The port the listener is bound to (the one the system chose for port 0).
	uint16_t get_local_port() const;

	TCP_Server();
	~TCP_Server() override;
};
