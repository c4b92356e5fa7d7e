// NetworkedMultiplayerPeer: the packet peer under the multiplayer API (ENet,
// WebSocket). It gives each peer an id (1 is the server), addresses packets to
// one peer, to all (0) or to all but one (-id), says who sent the next packet,
// and announces peers joining and leaving through signals emitted from poll().
//
// Virtual operations after PacketPeer's, in this order: set_transfer_mode,
// get_transfer_mode, set_target_peer, get_packet_peer, is_server, poll,
// get_unique_id, set_refuse_new_connections, is_refusing_new_connections,
// get_connection_status.
#pragma once

#include "core/io/packet_peer.h"

class NetworkedMultiplayerPeer : public PacketPeer {
	ZCLASS(NetworkedMultiplayerPeer, PacketPeer);

protected:
	static void _bind_methods();

public:
	enum {
		TARGET_PEER_BROADCAST = 0,
		TARGET_PEER_SERVER = 1
	};

	enum TransferMode : int {
		TRANSFER_MODE_UNRELIABLE,
		TRANSFER_MODE_UNRELIABLE_ORDERED,
		TRANSFER_MODE_RELIABLE,
	};

	enum ConnectionStatus : int {
		CONNECTION_DISCONNECTED,
		CONNECTION_CONNECTING,
		CONNECTION_CONNECTED,
	};

	virtual void set_transfer_mode(TransferMode p_mode) = 0;
	virtual TransferMode get_transfer_mode() const = 0;
	// 0: every peer; n > 0: peer n; -n: every peer but n.
	virtual void set_target_peer(int p_peer_id) = 0;
	// The sender of the packet get_packet would return next.
	virtual int get_packet_peer() const = 0;
	virtual bool is_server() const = 0;
	// Services the connection; signals are emitted from here.
	virtual void poll() = 0;
	virtual int get_unique_id() const = 0;
	virtual void set_refuse_new_connections(bool p_enable) = 0;
	virtual bool is_refusing_new_connections() const = 0;
	virtual ConnectionStatus get_connection_status() const = 0;
};
