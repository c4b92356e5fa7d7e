// MultiplayerAPI: remote calls and remote property sets on nodes, carried as
// packets over a NetworkedMultiplayerPeer, plus raw byte packets. Nodes are
// addressed by their path below a root node; a path sent often becomes a small
// id once the receiving peer confirmed it, and until then travels inside the
// packet, so no call ever waits for the handshake.
//
// Packets, integers little-endian, the first byte the command:
//
//   0 call      | u32 target | method \0   | u8 argc | argc values | [path \0]
//   1 set       | u32 target | property \0 | one value            | [path \0]
//   2 simplify  | u32 path id | path \0
//   3 confirm   | path \0
//   4 raw       | bytes (at least one)
//
//   target: a path id the receiver confirmed, or PATH_IN_PACKET with the
//   offset of the path appended after the body. Values are in the binary
//   value form, objects in full.
//
// Core cannot see nodes: the scene layer lends the API the few node operations
// it needs (MultiplayerNodeOps), and every Object handed in as a node is one.
// Nothing a peer sends reaches outside the root node, attaches code, or grows
// the memory kept for that peer past the path cache limit.
#pragma once

#include "core/hash_map.h"
#include "core/io/networked_multiplayer_peer.h"
#include "core/io/rpc_mode.h"
#include "core/map.h"
#include "core/node_path.h"
#include "core/set.h"

// What the API needs of nodes, supplied by the node class. Each function takes
// Objects that are nodes (is_node tells), and none of them reports errors.
struct MultiplayerNodeOps {
	bool (*is_node)(const Object *p_object);
	bool (*is_inside_tree)(const Object *p_node);
	// The node at p_path seen from p_from, or null.
	Object *(*get_node_or_null)(const Object *p_from, const NodePath &p_path);
	bool (*is_a_parent_of)(const Object *p_parent, const Object *p_node);
	NodePath (*get_path_to)(const Object *p_from, const Object *p_to);
	int (*get_network_master)(const Object *p_node);
	// The mode the node itself configured for the name; false when it has none.
	bool (*get_rpc_mode)(const Object *p_node, const StringName &p_method, RPCMode &r_mode);
	bool (*get_rset_mode)(const Object *p_node, const StringName &p_property, RPCMode &r_mode);
};

class MultiplayerAPI : public Reference {
	ZCLASS(MultiplayerAPI, Reference);

public:
	// On the wire: never reorder. Codes from 5 up are ignored on receipt.
	enum NetworkCommands {
		NETWORK_COMMAND_REMOTE_CALL,
		NETWORK_COMMAND_REMOTE_SET,
		NETWORK_COMMAND_SIMPLIFY_PATH,
		NETWORK_COMMAND_CONFIRM_PATH,
		NETWORK_COMMAND_RAW,
	};

	enum : uint32_t {
		// Bit 31 of a call's or set's target word: the low bits are the offset of
		// the path inside the packet, not a path id.
		PATH_IN_PACKET = 0x80000000u,
		MAX_RPC_ARGUMENTS = 255,
		// Longer paths still work, appended to each packet, but are never cached.
		MAX_CACHED_PATH_BYTES = 1024,
		DEFAULT_MAX_PATH_CACHE_ENTRIES = 4096,
	};

private:
	struct NodePathHasher {
		static uint32_t hash(const NodePath &p_path) { return p_path.hash(); }
	};

	// A path this side sends: its id and, per addressed peer, whether that peer
	// confirmed the id (an entry exists once the announcement went out).
	struct PathSentCache {
		Map<int, bool> confirmed_peers;
		int id = 0;
	};

	// The paths one peer announced, by their id.
	struct PathGetCache {
		HashMap<int, NodePath> nodes;
	};

	static const MultiplayerNodeOps *node_ops;

	Ref<NetworkedMultiplayerPeer> network_peer;
	// By id, so that a root freed behind the API's back is noticed, not used.
	ObjectID root_node_id = 0;
	int rpc_sender_id = 0;
	Set<int> connected_peers;
	HashMap<NodePath, PathSentCache, NodePathHasher> path_send_cache;
	HashMap<int, PathGetCache> path_get_cache;
	int last_send_cache_id = 1;
	Vector<uint8_t> packet_cache;
	bool allow_object_decoding = false;
	int max_path_cache_entries = DEFAULT_MAX_PATH_CACHE_ENTRIES;

	Object *_get_root_node() const;
	// The node at p_path from the root, if it is the root or below it.
	Object *_get_node_below_root(Object *p_root, const NodePath &p_path) const;
	bool _is_master_here(const Object *p_node) const;
	bool _can_call_mode(const Object *p_node, RPCMode p_mode, int p_from) const;
	RPCMode _received_mode(const Object *p_node, const StringName &p_name, bool p_set) const;
	uint8_t *_make_room(int p_size);
	void _refuse(int p_from, const char *p_function, int p_line, const String &p_code) const;

	void _process_packet(int p_from, const uint8_t *p_packet, int p_packet_len);
	Object *_process_get_node(int p_from, const uint8_t *p_packet, int p_packet_len, int &r_body_len);
	void _process_rpc(Object *p_node, const StringName &p_name, int p_from, const uint8_t *p_packet, int p_packet_len, int p_offset);
	void _process_rset(Object *p_node, const StringName &p_name, int p_from, const uint8_t *p_packet, int p_packet_len, int p_offset);
	void _process_simplify_path(int p_from, const uint8_t *p_packet, int p_packet_len);
	void _process_confirm_path(int p_from, const uint8_t *p_packet, int p_packet_len);
	void _process_raw(int p_from, const uint8_t *p_packet, int p_packet_len);

	void _send_rpc(Object *p_from, int p_to, bool p_unreliable, bool p_set, const StringName &p_name, const Variant **p_arg, int p_argcount);
	// Announces the path to every addressed peer that never heard of it; true
	// when every addressed peer has already confirmed it.
	bool _send_confirm_path(const NodePath &p_path, PathSentCache *p_psc, int p_target);

	void _add_peer(int p_id);
	void _del_peer(int p_id);
	void _connected_to_server();
	void _connection_failed();
	void _server_disconnected();

protected:
	static void _bind_methods();

public:
	// Installed by the scene layer before any node exists.
	static void set_node_ops(const MultiplayerNodeOps *p_ops) { node_ops = p_ops; }

	// Polls the peer and handles every packet it has; the tree does this each idle frame.
	void poll();
	// Forgets the peers and both path caches.
	void clear();

	void set_root_node(Object *p_node);
	Object *get_root_node() const { return _get_root_node(); }

	void set_network_peer(const Ref<NetworkedMultiplayerPeer> &p_peer);
	Ref<NetworkedMultiplayerPeer> get_network_peer() const { return network_peer; }
	bool has_network_peer() const { return network_peer.is_valid(); }

	Error send_bytes(PoolVector<uint8_t> p_data, int p_to = NetworkedMultiplayerPeer::TARGET_PEER_BROADCAST,
			NetworkedMultiplayerPeer::TransferMode p_mode = NetworkedMultiplayerPeer::TRANSFER_MODE_RELIABLE);

	// Called by the node's rpc and rset functions: peer 0 is every peer, -n every peer but n.
	void rpcp(Object *p_node, int p_peer_id, bool p_unreliable, const StringName &p_method, const Variant **p_arg, int p_argcount);
	void rsetp(Object *p_node, int p_peer_id, bool p_unreliable, const StringName &p_property, const Variant &p_value);

	int get_network_unique_id() const;
	bool is_network_server() const;
	// The sender of the packet being handled; 0 outside of that.
	int get_rpc_sender_id() const { return rpc_sender_id; }
	PoolVector<int> get_network_connected_peers() const;
	void set_refuse_new_network_connections(bool p_refuse);
	bool is_refusing_new_network_connections() const;

	// Off by default: received values may then carry objects only as ids.
	void set_allow_object_decoding(bool p_enable) { allow_object_decoding = p_enable; }
	bool is_object_decoding_allowed() const { return allow_object_decoding; }

	// The most paths one peer may have cached here; announcements beyond it are refused.
	void set_max_path_cache_entries(int p_entries) { max_path_cache_entries = p_entries; }
	int get_max_path_cache_entries() const { return max_path_cache_entries; }

	MultiplayerAPI();
	~MultiplayerAPI() override;
};
