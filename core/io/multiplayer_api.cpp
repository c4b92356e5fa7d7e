/*
 * Carries remote calls, remote property sets and raw bytes between this peer and others over a
 * NetworkedMultiplayerPeer. Going out, rpcp and rsetp decide by mode whether to act here, send, or
 * both, and _send_rpc builds the packet in packet_cache. Coming in, poll passes packets to
 * _process_packet, which finds the node and name; the mode is checked before anything is called or
 * set. Node paths shrink to ids: the sender announces a path with its id, the receiver stores it
 * per peer and confirms, and until then the path travels inside the packet. Calls and sets need
 * both a network peer and a root node set first.
 */
#include "core/io/multiplayer_api.h"

#include "core/class_db.h"
#include "core/io/marshalls.h"
#include "core/project_settings.h"
#include "core/script_language.h"

#include <cstring>

// Nodes are handled here as plain Object, and questions about them go through this table.
// set_root_node refuses a node while it is null, and received packets are refused without a root.
const MultiplayerNodeOps *MultiplayerAPI::node_ops = nullptr;

// Refusals of a received packet: the report's code is the failed check, and its
// first line names the peer that sent the packet.
#define REFUSE_IF(m_cond)                                                                         \
	do {                                                                                          \
		if (unlikely(m_cond)) {                                                                   \
			_refuse(p_from, FUNCTION_STR, __LINE__, "Condition ' " _STR(m_cond) " ' is true."); \
			return;                                                                               \
		}                                                                                         \
	} while (0)

// The same refusal for functions that return a pointer. Both macros need a p_from in scope, and
// the caller must test for null and stop; in _process_packet that test makes a second report for
// the same packet.
#define REFUSE_IF_NULL(m_cond)                                                                                     \
	do {                                                                                                           \
		if (unlikely(m_cond)) {                                                                                    \
			_refuse(p_from, FUNCTION_STR, __LINE__, "Condition ' " _STR(m_cond) " ' is true. returned: __null"); \
			return nullptr;                                                                                        \
		}                                                                                                          \
	} while (0)

// Checks written on a node go through node_ops; the report reads as the check on the node would.
#define ERR_FAIL_COND_NODE(m_cond, m_text)                                                        \
	do {                                                                                          \
		if (unlikely(m_cond)) {                                                                   \
			_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition ' " m_text " ' is true."); \
			return;                                                                               \
		}                                                                                         \
	} while (0)

void MultiplayerAPI::_refuse(int p_from, const char *p_function, int p_line, const String &p_code) const {
	// Both texts made first: any check that passes in between would drop the explanation.
	CharString code = p_code.utf8();
	// An empty packet from peer 7 gives "Refused a packet from peer 7: Condition ' p_packet_len <
	// 1 ' is true."
	CharString explanation = ("Refused a packet from peer " + itos(p_from) + ": " + p_code).utf8();
	_err_set_last_error(explanation.get_data());
	_err_print_error(p_function, __FILE__, p_line, code.get_data());
}

// The text of a path in a packet: up to its terminating zero, or to the end.
static String _path_text(const uint8_t *p_data, int p_len) {
	// The search stops at p_len, so a path sent without a terminator is not read past the packet.
	// The five bytes A, /, B, 0, x give a length of 3.
	const void *zero = memchr(p_data, 0, size_t(p_len));
	int len = zero ? int(static_cast<const uint8_t *>(zero) - p_data) : p_len;
	String text;
	text.parse_utf8(reinterpret_cast<const char *>(p_data), len);
	return text;
}

// The root is held by instance id and looked up on each use, so a root freed in the meantime comes
// back as null instead of a stale pointer.
Object *MultiplayerAPI::_get_root_node() const {
	return root_node_id ? ObjectDB::get_instance(root_node_id) : nullptr;
}

// p_root must not be null; _process_packet has checked that before any path is resolved. The root
// itself is an accepted result.
Object *MultiplayerAPI::_get_node_below_root(Object *p_root, const NodePath &p_path) const {
	Object *node = node_ops->get_node_or_null(p_root, p_path);
	// ".." and absolute paths may name any node of the tree: only the root's own subtree is reachable.
	if (node && node != p_root && !node_ops->is_a_parent_of(p_root, node)) {
		// A node outside the subtree gives the same null as a missing one, so callers report both
		// in the same way.
		return nullptr;
	}
	return node;
}

// Without a network peer this is false for any node, so callers that need a real answer check the
// peer first.
bool MultiplayerAPI::_is_master_here(const Object *p_node) const {
	return network_peer.is_valid() && network_peer->get_unique_id() == node_ops->get_network_master(p_node);
}

// Decides whether a received call or set may run here. Say a node's master is peer 5. On peer 5,
// MASTER modes accept any sender and PUPPET modes accept none. On peer 1, MASTER modes are
// refused, and PUPPET modes accept packets from 5 but not from 7.
bool MultiplayerAPI::_can_call_mode(const Object *p_node, RPCMode p_mode, int p_from) const {
	switch (p_mode) {
		case RPC_MODE_DISABLED:
			return false;
		case RPC_MODE_REMOTE:
		case RPC_MODE_REMOTESYNC:
			return true;
		case RPC_MODE_MASTER:
		case RPC_MODE_MASTERSYNC:
			return _is_master_here(p_node);
		case RPC_MODE_PUPPET:
		case RPC_MODE_PUPPETSYNC:
			return !_is_master_here(p_node) && p_from == node_ops->get_network_master(p_node);
	}
	// A mode value outside the cases above is refused.
	return false;
}

// The node's own configuration first, then its script's; a placeholder script allows nothing.
RPCMode MultiplayerAPI::_received_mode(const Object *p_node, const StringName &p_name, bool p_set) const {
	RPCMode mode = RPC_MODE_DISABLED;
	// p_set picks which function of the table is called. A mode configured on the node is final
	// even when it is RPC_MODE_DISABLED: the script is not asked then.
	if ((p_set ? node_ops->get_rset_mode : node_ops->get_rpc_mode)(p_node, p_name, mode)) {
		return mode;
	}
	const ScriptInstance *si = p_node->get_script_instance();
	if (!si || si->is_placeholder()) {
		return RPC_MODE_DISABLED;
	}
	return p_set ? si->get_rset_mode(p_name) : si->get_rpc_mode(p_name);
}

// What rpc and rset do here and whether they send, by mode and by whether this
// peer is the node's network master.
static bool _should_call_local(RPCMode p_mode, bool p_is_master, bool &r_skip_rpc) {
	// r_skip_rpc is only ever raised, never cleared, so callers start it at false. It is raised
	// only in cases that also return true, so a send is never dropped without a local call taking
	// its place.
	switch (p_mode) {
		case RPC_MODE_DISABLED:
		case RPC_MODE_REMOTE:
			return false;
		// The master runs the method itself and sends nothing, as the only peer meant to run it is
		// this one. Elsewhere nothing runs locally and the packet goes out.
		case RPC_MODE_MASTER:
			if (p_is_master) {
				r_skip_rpc = true;
			}
			return p_is_master;
		case RPC_MODE_PUPPET:
			return !p_is_master;
		case RPC_MODE_REMOTESYNC:
		case RPC_MODE_PUPPETSYNC:
			return true;
		// Runs here on any peer, but the master does not send: for the others the call would be
		// refused on arrival, since they are not the master.
		case RPC_MODE_MASTERSYNC:
			if (p_is_master) {
				r_skip_rpc = true;
			}
			return true;
	}
	return false;
}

// The buffer only grows, until clear() empties it, so its size is not the packet's length and
// senders pass that themselves. Growing keeps the bytes already written but may move them: a
// pointer from an earlier call must be replaced by the one returned here.
uint8_t *MultiplayerAPI::_make_room(int p_size) {
	if (packet_cache.size() < p_size) {
		packet_cache.resize(p_size);
	}
	return packet_cache.ptrw();
}

// --- receiving ------------------------------------------------------------------------

void MultiplayerAPI::poll() {
	if (!network_peer.is_valid() || network_peer->get_connection_status() == NetworkedMultiplayerPeer::CONNECTION_DISCONNECTED) {
		return;
	}
	network_peer->poll();
	// Validity is tested again on each turn because a handler run by the previous packet may have
	// removed or replaced network_peer.
	while (network_peer.is_valid() && network_peer->get_available_packet_count()) {
		// A handler may drop the peer; the packet's bytes belong to it.
		Ref<NetworkedMultiplayerPeer> peer = network_peer;
		int sender = peer->get_packet_peer();
		const uint8_t *packet = nullptr;
		int len = 0;
		if (peer->get_packet(&packet, len) != OK) {
			// A peer that cannot hand over its packet would spin here: try again next frame.
			ERR_PRINT("Error getting packet!");
			break;
		}
		// Non-zero only while a packet is being handled, so a method called by it can ask who sent
		// it. It goes back to 0 right after.
		rpc_sender_id = sender;
		_process_packet(sender, packet, len);
		rpc_sender_id = 0;
	}
}

void MultiplayerAPI::_process_packet(int p_from, const uint8_t *p_packet, int p_packet_len) {
	Object *root_node = _get_root_node();
	// Raw packets and path announcements need the root too: with none set, nothing is processed.
	REFUSE_IF(root_node == NULL);
	REFUSE_IF(p_packet_len < 1);

	switch (p_packet[0]) {
		case NETWORK_COMMAND_REMOTE_CALL:
		case NETWORK_COMMAND_REMOTE_SET: {
			// One command byte, four target bytes and at least the zero that ends the name.
			REFUSE_IF(p_packet_len < 6);
			int body_len = 0;
			Object *node = _process_get_node(p_from, p_packet, p_packet_len, body_len);
			REFUSE_IF(node == NULL);
			// An appended path is not part of the body: names and values stop before it.
			p_packet_len = body_len;

			// The name starts after the command and target, at byte 5. For the name "hit" the loop
			// stops at 8, and the count or value starts at 9.
			int len_end = 5;
			while (len_end < p_packet_len && p_packet[len_end] != 0) {
				len_end++;
			}
			// Refuses a name with no zero inside the body. It also catches a path offset that
			// points into the first bytes: an offset of 3 makes the body 3 long, and 5 >= 3 ends
			// here.
			REFUSE_IF(len_end >= p_packet_len);
			// Only names that exist can be configured or bound: looking them up, never
			// making them, keeps a peer's names out of the table.
			bool ascii = true;
			for (int i = 5; i < len_end; i++) {
				// One byte of 0x80 or more means the name has to be decoded as UTF-8 first. A pure
				// ASCII name is searched straight from the packet, which works because the check
				// above proved its terminating zero.
				ascii = ascii && p_packet[i] < 0x80;
			}
			const char *text = reinterpret_cast<const char *>(&p_packet[5]);
			StringName name = ascii ? StringName::search(text) : StringName::search(String::utf8(text, len_end - 5));
			if (p_packet[0] == NETWORK_COMMAND_REMOTE_CALL) {
				_process_rpc(node, name, p_from, p_packet, p_packet_len, len_end + 1);
			} else {
				_process_rset(node, name, p_from, p_packet, p_packet_len, len_end + 1);
			}
		} break;
		case NETWORK_COMMAND_SIMPLIFY_PATH:
			_process_simplify_path(p_from, p_packet, p_packet_len);
			break;
		case NETWORK_COMMAND_CONFIRM_PATH:
			_process_confirm_path(p_from, p_packet, p_packet_len);
			break;
		case NETWORK_COMMAND_RAW:
			_process_raw(p_from, p_packet, p_packet_len);
			break;
		default:
			break; // a later protocol's command
	}
}

// The target is either an id the sender announced earlier or, with PATH_IN_PACKET set, the offset
// of a path at the packet's end. In a 20-byte packet with offset 14 the path is bytes 14 to 19 and
// r_body_len becomes 14. r_body_len means nothing when a check here refuses the packet.
Object *MultiplayerAPI::_process_get_node(int p_from, const uint8_t *p_packet, int p_packet_len, int &r_body_len) {
	Object *root_node = _get_root_node();
	uint32_t target = decode_uint32(&p_packet[1]);
	if (target & PATH_IN_PACKET) {
		int ofs = int(target & ~PATH_IN_PACKET);
		// The offset counts from the start of the packet. Past this check at least one byte is
		// left for the path.
		REFUSE_IF_NULL(ofs >= p_packet_len);
		String paths = _path_text(&p_packet[ofs], p_packet_len - ofs);
		Object *node = _get_node_below_root(root_node, NodePath(paths));
		if (!node) {
			_refuse(p_from, FUNCTION_STR, __LINE__, "Failed to get path from RPC: " + paths);
		}
		r_body_len = ofs;
		return node;
	}

	int id = int(target);
	// Ids are chosen by each sender, so they are looked up per peer: id 1 from peer 3 and id 1
	// from peer 4 may be different paths.
	const PathGetCache *E = path_get_cache.getptr(p_from);
	REFUSE_IF_NULL(!E);
	const NodePath *F = E->nodes.getptr(id);
	REFUSE_IF_NULL(!F);
	// The cache holds paths, not nodes. Resolving on each packet means a freed node is never
	// reached through it, and a new node at the same path is found.
	Object *node = _get_node_below_root(root_node, *F);
	if (!node) {
		_refuse(p_from, FUNCTION_STR, __LINE__, "Failed to get cached path from RPC: " + String(*F));
	}
	r_body_len = p_packet_len;
	return node;
}

// p_offset points just past the name's zero, at the argument count. The mode is checked before any
// argument is decoded, so a refused call costs no decoding.
void MultiplayerAPI::_process_rpc(Object *p_node, const StringName &p_name, int p_from, const uint8_t *p_packet, int p_packet_len, int p_offset) {
	REFUSE_IF(p_offset >= p_packet_len);
	RPCMode rpc_mode = _received_mode(p_node, p_name, false);
	REFUSE_IF(!_can_call_mode(p_node, rpc_mode, p_from));

	// The count is a single byte, so it is at most 255 whatever the sender writes.
	int argc = p_packet[p_offset];
	p_offset++;
	// Most calls carry a few arguments: those stay off the heap.
	constexpr int INLINE_ARGS = 8;
	Variant inline_args[INLINE_ARGS];
	const Variant *inline_argp[INLINE_ARGS];
	Vector<Variant> heap_args;
	Vector<const Variant *> heap_argp;
	Variant *args = inline_args;
	const Variant **argp = inline_argp;
	// Three arguments use the arrays on the stack; twelve go to the two vectors. These are sized
	// once, before their pointers are taken, so the addresses stored in argp stay valid.
	if (argc > INLINE_ARGS) {
		heap_args.resize(argc);
		heap_argp.resize(argc);
		args = heap_args.ptrw();
		argp = heap_argp.ptrw();
	}
	for (int i = 0; i < argc; i++) {
		// A count above the number of values sent ends here, when the bytes run out.
		REFUSE_IF(p_offset >= p_packet_len);
		int vlen = 0;
		Error err = decode_variant(args[i], &p_packet[p_offset], p_packet_len - p_offset, &vlen, allow_object_decoding);
		REFUSE_IF(err != OK);
		argp[i] = &args[i];
		// vlen is what the decoder consumed, so the next value starts right behind this one.
		p_offset += vlen;
	}
	// A count below the values sent would leave some unread.
	REFUSE_IF(p_offset != p_packet_len);

	// Taken before the call, since p_node may no longer be usable after it.
	ObjectID id = p_node->get_instance_id();
	Variant::CallError ce;
	p_node->call(p_name, argp, argc, ce);
	if (ce.error != Variant::CallError::CALL_OK) {
		// The method may have freed its node.
		Object *still = ObjectDB::get_instance(id);
		_refuse(p_from, FUNCTION_STR, __LINE__, "RPC - " + Variant::get_call_error_text(still, p_name, argp, argc, ce));
	}
}

// The body after the name is exactly one value, with no count byte in front.
void MultiplayerAPI::_process_rset(Object *p_node, const StringName &p_name, int p_from, const uint8_t *p_packet, int p_packet_len, int p_offset) {
	RPCMode rset_mode = _received_mode(p_node, p_name, true);
	REFUSE_IF(!_can_call_mode(p_node, rset_mode, p_from));

	Variant value;
	int vlen = 0;
	// If the packet ends with the name, the decoder gets a length of 0, too short for the 4-byte
	// header of a value, and the set is refused.
	Error err = decode_variant(value, &p_packet[p_offset], p_packet_len - p_offset, &vlen, allow_object_decoding);
	REFUSE_IF(err != OK);
	// Bytes left behind the value refuse the packet before the property is touched.
	REFUSE_IF(p_offset + vlen != p_packet_len);

	bool valid = false;
	// A peer's value never attaches code, whatever the property's mode.
	p_node->set_skip_script(p_name, value, &valid);
	if (!valid) {
		_refuse(p_from, FUNCTION_STR, __LINE__,
				"Error setting remote property '" + String(p_name) + "', not found in object of type " + p_node->get_class());
	}
}

// A peer announces that an id of its own will stand for a path from now on. The path is stored as
// text without looking for the node, which is resolved only when a call or set uses the id.
void MultiplayerAPI::_process_simplify_path(int p_from, const uint8_t *p_packet, int p_packet_len) {
	REFUSE_IF(p_packet_len < 5);
	int id = int(decode_uint32(&p_packet[1]));
	int path_len = p_packet_len - 5;
	const void *zero = memchr(&p_packet[5], 0, size_t(path_len));
	// The path ends at its first zero, and bytes behind it are ignored. Without a zero it runs to
	// the end of the packet.
	if (zero) {
		path_len = int(static_cast<const uint8_t *>(zero) - &p_packet[5]);
	}
	// The length is checked before any text is built or stored, so an oversized path takes up no
	// room in the cache.
	REFUSE_IF(path_len > int(MAX_CACHED_PATH_BYTES));
	String paths = _path_text(&p_packet[5], path_len);

	PathGetCache *cache = path_get_cache.getptr(p_from);
	// An announcement can arrive before _add_peer has run for this peer, so the entry is made here
	// when needed.
	if (!cache) {
		cache = &path_get_cache.insert(p_from, PathGetCache());
	}
	// The limit applies to new ids only. With a limit of 2 and ids 1 and 2 stored, id 3 is
	// refused, but id 2 may still be given another path.
	if (!cache->nodes.has(id)) {
		REFUSE_IF(cache->nodes.size() >= max_path_cache_entries);
	}
	cache->nodes.set(id, NodePath(paths));

	if (network_peer.is_null()) {
		return;
	}
	// The answer carries the path as it came, so the sender finds its own entry.
	uint8_t *w = _make_room(path_len + 2);
	// Command, path, zero: the path "A/B" gives an answer of 5 bytes.
	w[0] = NETWORK_COMMAND_CONFIRM_PATH;
	memcpy(&w[1], &p_packet[5], size_t(path_len)); // the peer's buffer is still ours: nothing was sent yet
	w[path_len + 1] = 0;
	network_peer->set_transfer_mode(NetworkedMultiplayerPeer::TRANSFER_MODE_RELIABLE);
	network_peer->set_target_peer(p_from);
	network_peer->put_packet(packet_cache.ptr(), path_len + 2);
}

// The confirmation names the path and not the id, and is matched against path_send_cache, which is
// keyed by path.
void MultiplayerAPI::_process_confirm_path(int p_from, const uint8_t *p_packet, int p_packet_len) {
	REFUSE_IF(p_packet_len < 2);
	String paths = _path_text(&p_packet[1], p_packet_len - 1);
	PathSentCache *psc = path_send_cache.getptr(NodePath(paths));
	REFUSE_IF(!psc);
	// Only peers that _send_confirm_path announced this path to have an entry, so a peer that was
	// never asked cannot confirm.
	Map<int, bool>::Element *E = psc->confirmed_peers.find(p_from);
	REFUSE_IF(!E);
	// From here on _send_rpc sends this peer the id alone.
	E->value() = true;
}

void MultiplayerAPI::_process_raw(int p_from, const uint8_t *p_packet, int p_packet_len) {
	REFUSE_IF(p_packet_len < 2);
	PoolVector<uint8_t> out;
	int len = p_packet_len - 1;
	out.resize(len);
	{
		// The block ends the write access before the array is handed to signal handlers.
		PoolVector<uint8_t>::Write w = out.write();
		memcpy(w.ptr(), &p_packet[1], size_t(len));
	}
	emit_signal(SNAME("network_peer_packet"), p_from, out);
}

// --- sending --------------------------------------------------------------------------

bool MultiplayerAPI::_send_confirm_path(const NodePath &p_path, PathSentCache *p_psc, int p_target) {
	// Returns whether each addressed peer has confirmed the path, and announces it to those not
	// told yet. A target of 0 means all connected peers, a positive one only that peer, a negative
	// one all but that peer: -3 among peers 2, 3 and 4 addresses 2 and 4.
	bool has_all_peers = true;
	Vector<int> peers_to_add;
	for (const Set<int>::Element *E = connected_peers.front(); E; E = E->next()) {
		int peer_id = E->get();
		if ((p_target < 0 && peer_id == -p_target) || (p_target > 0 && peer_id != p_target)) {
			continue;
		}
		const Map<int, bool>::Element *F = p_psc->confirmed_peers.find(peer_id);
		// A peer that was told but has not answered has an entry holding false. It counts as
		// unconfirmed but is not announced to again.
		if (!F || !F->value()) {
			has_all_peers = false;
		}
		if (!F) {
			peers_to_add.push_back(peer_id);
		}
	}
	if (peers_to_add.empty()) {
		return has_all_peers;
	}

	CharString path = String(p_path).utf8();
	int len = encode_cstring(path.get_data(), nullptr);
	// A buffer of its own, because packet_cache already holds the call that _send_rpc is about to
	// send.
	Vector<uint8_t> packet;
	packet.resize(5 + len);
	uint8_t *w = packet.ptrw();
	w[0] = NETWORK_COMMAND_SIMPLIFY_PATH;
	encode_uint32(uint32_t(p_psc->id), &w[1]);
	encode_cstring(path.get_data(), &w[5]);
	for (int peer_id : peers_to_add) {
		network_peer->set_target_peer(peer_id);
		// Announcements go reliably even for an unreliable call, since each peer is told only
		// once. This changes the target and mode on network_peer, so _send_rpc must set its own
		// after this method returns.
		network_peer->set_transfer_mode(NetworkedMultiplayerPeer::TRANSFER_MODE_RELIABLE);
		network_peer->put_packet(packet.ptr(), packet.size());
		// Added as false until _process_confirm_path sees the answer.
		p_psc->confirmed_peers.insert(peer_id, false);
	}
	return has_all_peers;
}

void MultiplayerAPI::_send_rpc(Object *p_from, int p_to, bool p_unreliable, bool p_set, const StringName &p_name, const Variant **p_arg,
		int p_argcount) {
	// A failed check in this method returns only from here: rpcp still goes on to its local call.
	if (network_peer.is_null()) {
		ERR_FAIL();
	}
	NetworkedMultiplayerPeer::ConnectionStatus status = network_peer->get_connection_status();
	if (status == NetworkedMultiplayerPeer::CONNECTION_CONNECTING || status == NetworkedMultiplayerPeer::CONNECTION_DISCONNECTED) {
		ERR_FAIL();
	}
	// The count is written as one byte below, so this limit must not go above 255.
	if (p_argcount > int(MAX_RPC_ARGUMENTS)) {
		ERR_FAIL();
	}
	// The lowest int has no positive counterpart: no peer can be the one it leaves out.
	if (p_to != 0 && (p_to == INT32_MIN || !connected_peers.has(ABS(p_to)))) {
		ERR_FAIL();
	}
	Object *root_node = _get_root_node();
	ERR_FAIL_COND(root_node == NULL);

	// The path is relative to the root, so the two ends may keep their root nodes at different
	// places in their trees.
	NodePath from_path = node_ops->get_path_to(root_node, p_from);
	ERR_FAIL_COND(from_path.is_empty());
	PathSentCache *psc = path_send_cache.getptr(from_path);
	if (!psc) {
		PathSentCache fresh;
		// An id is given once per path and kept until clear(), so a peer that learned it can go on
		// using it.
		fresh.id = last_send_cache_id++;
		// psc points into path_send_cache and is used to the end of this method. Nothing may be
		// inserted into that cache in between; _send_confirm_path changes only the entry's own
		// peer map.
		psc = &path_send_cache.insert(from_path, fresh);
	}

	// code, target, name
	int ofs = 0;
	uint8_t *w = _make_room(1 + 4);
	w[0] = p_set ? NETWORK_COMMAND_REMOTE_SET : NETWORK_COMMAND_REMOTE_CALL;
	// The id is only the first choice of target: it is overwritten below for peers that need the
	// path.
	encode_uint32(uint32_t(psc->id), &w[1]);
	ofs = 5;
	CharString name = String(p_name).utf8();
	int len = encode_cstring(name.get_data(), nullptr);
	w = _make_room(ofs + len);
	encode_cstring(name.get_data(), &w[ofs]);
	ofs += len;

	// values
	if (!p_set) {
		// Only calls carry a count. A set has exactly one value, so the receiver needs none.
		w = _make_room(ofs + 1);
		w[ofs] = uint8_t(p_argcount);
		ofs += 1;
	}
	for (int i = 0; i < (p_set ? 1 : p_argcount); i++) {
		// Each value is encoded twice, first without a buffer to learn its size, then into the
		// room made for it. w is taken again in between because the buffer may have moved.
		Error err = encode_variant(*p_arg[i], nullptr, len);
		ERR_FAIL_COND(err != OK);
		w = _make_room(ofs + len);
		err = encode_variant(*p_arg[i], &w[ofs], len);
		ERR_FAIL_COND(err != OK);
		ofs += len;
	}

	// Announced only after the values are encoded: a value that cannot be encoded returns earlier,
	// with nothing sent.
	bool has_all_peers = _send_confirm_path(from_path, psc, p_to);
	network_peer->set_transfer_mode(p_unreliable ? NetworkedMultiplayerPeer::TRANSFER_MODE_UNRELIABLE : NetworkedMultiplayerPeer::TRANSFER_MODE_RELIABLE);
	// When nobody needs the path, one packet serves the whole target and network_peer does the
	// addressing.
	if (has_all_peers) {
		network_peer->set_target_peer(p_to);
		network_peer->put_packet(packet_cache.ptr(), ofs);
		return;
	}

	// Peers still to confirm get the path appended; the others its id alone.
	CharString path = String(from_path).utf8();
	int path_len = encode_cstring(path.get_data(), nullptr);
	// The path is written once behind the body, and each peer's packet length decides whether it
	// is included. Calling "hit" without arguments has a body of 10 bytes (5 + 4 + 1); the path
	// "A/B" adds 4, so unconfirmed peers get 14 bytes with offset 10 and the others get 10.
	w = _make_room(ofs + path_len);
	encode_cstring(path.get_data(), &w[ofs]);
	for (const Set<int>::Element *E = connected_peers.front(); E; E = E->next()) {
		int peer_id = E->get();
		if ((p_to < 0 && peer_id == -p_to) || (p_to > 0 && peer_id != p_to)) {
			continue;
		}
		const Map<int, bool>::Element *F = psc->confirmed_peers.find(peer_id);
		ERR_CONTINUE(!F); // every addressed peer was just announced
		network_peer->set_target_peer(peer_id);
		if (F->value()) {
			// Written again for each peer, because the one before may have left the offset form in
			// these bytes.
			encode_uint32(uint32_t(psc->id), &w[1]);
			network_peer->put_packet(packet_cache.ptr(), ofs);
		} else {
			encode_uint32(PATH_IN_PACKET | uint32_t(ofs), &w[1]);
			network_peer->put_packet(packet_cache.ptr(), ofs + path_len);
		}
	}
}

// Sends a method call to p_peer_id and runs it here too when the mode and the target ask for it.
// The target follows the same sign rule as in _send_confirm_path.
void MultiplayerAPI::rpcp(Object *p_node, int p_peer_id, bool p_unreliable, const StringName &p_method, const Variant **p_arg, int p_argcount) {
	ERR_FAIL_COND(!network_peer.is_valid());
	ERR_FAIL_COND_NODE(!node_ops->is_inside_tree(p_node), "!p_node->is_inside_tree()");
	ERR_FAIL_COND(network_peer->get_connection_status() != NetworkedMultiplayerPeer::CONNECTION_CONNECTED);

	int node_id = network_peer->get_unique_id();
	bool skip_rpc = false;
	bool call_local_native = false;
	bool call_local_script = false;
	bool is_master = _is_master_here(p_node);
	// Does the target include this peer? With our id being 1, targets 0, 1 and -3 do, while -1 and
	// 3 do not. When it does not, no mode is looked up and the call is only sent.
	if (p_peer_id == 0 || p_peer_id == node_id || (p_peer_id < 0 && p_peer_id != -node_id)) {
		RPCMode mode = RPC_MODE_DISABLED;
		if (node_ops->get_rpc_mode(p_node, p_method, mode)) {
			call_local_native = _should_call_local(mode, is_master, skip_rpc);
		}
		// The script's mode is asked when the node's own gives no local call, and either of them
		// may turn off sending.
		if (!call_local_native && p_node->get_script_instance()) {
			call_local_script = _should_call_local(p_node->get_script_instance()->get_rpc_mode(p_method), is_master, skip_rpc);
		}
	}

	// Sent before the local call, so the method run below can change its arguments or free the
	// node without affecting what the peers receive.
	if (!skip_rpc) {
		_send_rpc(p_node, p_peer_id, p_unreliable, false, p_method, p_arg, p_argcount);
	}

	if (call_local_native) {
		Variant::CallError ce;
		// A local call by the node's mode goes through the node itself, while one by the script's
		// mode goes to the script instance directly.
		p_node->call(p_method, p_arg, p_argcount, ce);
		if (ce.error != Variant::CallError::CALL_OK) {
			ERR_PRINTS("rpc() aborted in local call:  - " + Variant::get_call_error_text(p_node, p_method, p_arg, p_argcount, ce));
		}
	} else if (call_local_script) {
		Variant::CallError ce;
		p_node->get_script_instance()->call(p_method, p_arg, p_argcount, ce);
		if (ce.error != Variant::CallError::CALL_OK) {
			ERR_PRINTS("rpc() aborted in script local call:  - " + Variant::get_call_error_text(p_node, p_method, p_arg, p_argcount, ce));
		}
	}
}

// Unlike rpcp, the value is set here first and sent afterwards, so a property that cannot be set
// locally is not sent either.
void MultiplayerAPI::rsetp(Object *p_node, int p_peer_id, bool p_unreliable, const StringName &p_property, const Variant &p_value) {
	ERR_FAIL_COND(!network_peer.is_valid());
	ERR_FAIL_COND_NODE(!node_ops->is_inside_tree(p_node), "!p_node->is_inside_tree()");
	ERR_FAIL_COND(network_peer->get_connection_status() != NetworkedMultiplayerPeer::CONNECTION_CONNECTED);

	int node_id = network_peer->get_unique_id();
	bool is_master = _is_master_here(p_node);
	bool skip_rset = false;
	// Kept so that the node can be checked again after its setter has run.
	ObjectID id = p_node->get_instance_id();
	if (p_peer_id == 0 || p_peer_id == node_id || (p_peer_id < 0 && p_peer_id != -node_id)) {
		RPCMode mode = RPC_MODE_DISABLED;
		bool set_local = false;
		if (node_ops->get_rset_mode(p_node, p_property, mode)) {
			set_local = _should_call_local(mode, is_master, skip_rset);
		}
		// The node's own mode comes first. The script's mode is asked only if that one does not
		// set the value here.
		if (set_local) {
			bool valid = false;
			p_node->set(p_property, p_value, &valid);
			if (!valid) {
				ERR_PRINTS("rset() aborted in local set, property not found:  - " + String(p_property));
				return;
			}
		} else if (ScriptInstance *si = p_node->get_script_instance()) {
			set_local = _should_call_local(si->get_rset_mode(p_property), is_master, skip_rset);
			// The script's setter runs only when the mode asks for a local set. Otherwise nothing
			// is tried here and sending goes on.
			if (set_local && !si->set(p_property, p_value)) {
				ERR_PRINTS("rset() aborted in local script set, property not found:  - " + String(p_property));
				return;
			}
		}
	}
	// The local setter may have freed its node; then there is nothing left to send from.
	if (skip_rset || !ObjectDB::get_instance(id)) {
		return;
	}
	// _send_rpc takes an array of pointers, so the single value is passed as an array of one.
	const Variant *value = &p_value;
	_send_rpc(p_node, p_peer_id, p_unreliable, true, p_property, &value, 1);
}

Error MultiplayerAPI::send_bytes(PoolVector<uint8_t> p_data, int p_to, NetworkedMultiplayerPeer::TransferMode p_mode) {
	// An empty array is refused here because the receiving end refuses a raw packet with nothing
	// behind its command byte.
	ERR_FAIL_COND_V(p_data.size() < 1, ERR_INVALID_DATA);
	ERR_FAIL_COND_V(!network_peer.is_valid(), ERR_UNCONFIGURED);
	ERR_FAIL_COND_V(network_peer->get_connection_status() != NetworkedMultiplayerPeer::CONNECTION_CONNECTED, ERR_UNCONFIGURED);

	int len = p_data.size();
	// One byte more than the data, for the command. _process_raw strips it again before emitting
	// the packet.
	uint8_t *w = _make_room(len + 1);
	w[0] = NETWORK_COMMAND_RAW;
	{
		PoolVector<uint8_t>::Read r = p_data.read();
		memcpy(&w[1], r.ptr(), size_t(len));
	}
	network_peer->set_target_peer(p_to);
	network_peer->set_transfer_mode(p_mode);
	return network_peer->put_packet(packet_cache.ptr(), len + 1);
}

// --- peers ----------------------------------------------------------------------------

void MultiplayerAPI::_add_peer(int p_id) {
	// The peer is registered before the signal goes out, so a handler can already call it.
	connected_peers.insert(p_id);
	// A path announced before the peer itself (they travel on separate channels) stays known.
	if (!path_get_cache.has(p_id)) {
		path_get_cache.insert(p_id, PathGetCache());
	}
	emit_signal(SNAME("network_peer_connected"), p_id);
}

void MultiplayerAPI::_del_peer(int p_id) {
	// The peer's state is removed before the signal, so handlers no longer find it among the
	// connected peers.
	connected_peers.erase(p_id);
	path_get_cache.erase(p_id);
	// A later peer given the same id must be announced every path again.
	for (auto E : path_send_cache) {
		E.value().confirmed_peers.erase(p_id);
	}
	emit_signal(SNAME("network_peer_disconnected"), p_id);
}

// This and the next two handlers keep no state: they pass the peer's signal on as one of this
// object's own.
void MultiplayerAPI::_connected_to_server() {
	emit_signal(SNAME("connected_to_server"));
}

void MultiplayerAPI::_connection_failed() {
	emit_signal(SNAME("connection_failed"));
}

void MultiplayerAPI::_server_disconnected() {
	emit_signal(SNAME("server_disconnected"));
}

// The peer's signal and the handler it reaches.
static const char *const peer_signals[][2] = {
	{ "peer_connected", "_add_peer" },
	{ "peer_disconnected", "_del_peer" },
	{ "connection_succeeded", "_connected_to_server" },
	{ "connection_failed", "_connection_failed" },
	{ "server_disconnected", "_server_disconnected" },
};

void MultiplayerAPI::set_network_peer(const Ref<NetworkedMultiplayerPeer> &p_peer) {
	// Setting the same peer again must not reach clear(), which would forget paths and peers still
	// in use.
	if (p_peer == network_peer) {
		return;
	}
	if (network_peer.is_valid()) {
		for (const auto &s : peer_signals) {
			// A peer that fails the status check below is stored without being connected to these
			// signals, so each connection is tested before it is removed.
			if (network_peer->is_connected(s[0], this, s[1])) {
				network_peer->disconnect(s[0], this, s[1]);
			}
		}
	}
	// Connected ids, announced paths and confirmations belong to the old peer and would be wrong
	// for the new one.
	clear();
	network_peer = p_peer;
	// A disconnected peer stays stored, but none of its signals are connected, and poll returns
	// early while it remains disconnected.
	ERR_FAIL_COND(p_peer.is_valid() && p_peer->get_connection_status() == NetworkedMultiplayerPeer::CONNECTION_DISCONNECTED);
	if (network_peer.is_valid()) {
		for (const auto &s : peer_signals) {
			network_peer->connect(s[0], this, s[1]);
		}
	}
}

// Forgets what was learned from and told to peers, but keeps network_peer and the root node.
void MultiplayerAPI::clear() {
	connected_peers.clear();
	path_get_cache.clear();
	path_send_cache.clear();
	packet_cache.clear();
	// Ids can start at 1 again only because path_send_cache was emptied with them; otherwise two
	// paths could share an id.
	last_send_cache_id = 1;
}

void MultiplayerAPI::set_root_node(Object *p_node) {
	// Null is accepted and clears the root; it is stored as id 0, which _get_root_node turns back
	// into null.
	ERR_FAIL_COND(p_node && (!node_ops || !node_ops->is_node(p_node)));
	root_node_id = p_node ? p_node->get_instance_id() : 0;
}

// Returns 0 when there is no network peer, after reporting the error.
int MultiplayerAPI::get_network_unique_id() const {
	ERR_FAIL_COND_V(!network_peer.is_valid(), 0);
	return network_peer->get_unique_id();
}

bool MultiplayerAPI::is_network_server() const {
	ERR_FAIL_COND_V(!network_peer.is_valid(), false);
	return network_peer->is_server();
}

// The ids come from the set kept by _add_peer and _del_peer, copied, so changing the result does
// not change the connections.
PoolVector<int> MultiplayerAPI::get_network_connected_peers() const {
	ERR_FAIL_COND_V(!network_peer.is_valid(), PoolVector<int>());
	PoolVector<int> ret;
	for (const Set<int>::Element *E = connected_peers.front(); E; E = E->next()) {
		ret.push_back(E->get());
	}
	return ret;
}

void MultiplayerAPI::set_refuse_new_network_connections(bool p_refuse) {
	ERR_FAIL_COND(!network_peer.is_valid());
	network_peer->set_refuse_new_connections(p_refuse);
}

bool MultiplayerAPI::is_refusing_new_network_connections() const {
	ERR_FAIL_COND_V(!network_peer.is_valid(), false);
	return network_peer->is_refusing_new_connections();
}

void MultiplayerAPI::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_root_node", "node"), &MultiplayerAPI::set_root_node);
	ClassDB::bind_method(D_METHOD("send_bytes", "bytes", "id", "mode"), &MultiplayerAPI::send_bytes,
			DEFVAL(NetworkedMultiplayerPeer::TARGET_PEER_BROADCAST), DEFVAL(NetworkedMultiplayerPeer::TRANSFER_MODE_RELIABLE));
	ClassDB::bind_method(D_METHOD("has_network_peer"), &MultiplayerAPI::has_network_peer);
	ClassDB::bind_method(D_METHOD("get_network_peer"), &MultiplayerAPI::get_network_peer);
	ClassDB::bind_method(D_METHOD("get_network_unique_id"), &MultiplayerAPI::get_network_unique_id);
	ClassDB::bind_method(D_METHOD("is_network_server"), &MultiplayerAPI::is_network_server);
	ClassDB::bind_method(D_METHOD("get_rpc_sender_id"), &MultiplayerAPI::get_rpc_sender_id);
	// The private handlers are bound as well because set_network_peer connects the peer's signals
	// to them by name. These names must match the ones in peer_signals.
	ClassDB::bind_method(D_METHOD("_add_peer", "id"), &MultiplayerAPI::_add_peer);
	ClassDB::bind_method(D_METHOD("_del_peer", "id"), &MultiplayerAPI::_del_peer);
	ClassDB::bind_method(D_METHOD("set_network_peer", "peer"), &MultiplayerAPI::set_network_peer);
	ClassDB::bind_method(D_METHOD("poll"), &MultiplayerAPI::poll);
	ClassDB::bind_method(D_METHOD("clear"), &MultiplayerAPI::clear);
	ClassDB::bind_method(D_METHOD("_connected_to_server"), &MultiplayerAPI::_connected_to_server);
	ClassDB::bind_method(D_METHOD("_connection_failed"), &MultiplayerAPI::_connection_failed);
	ClassDB::bind_method(D_METHOD("_server_disconnected"), &MultiplayerAPI::_server_disconnected);
	ClassDB::bind_method(D_METHOD("get_network_connected_peers"), &MultiplayerAPI::get_network_connected_peers);
	ClassDB::bind_method(D_METHOD("set_refuse_new_network_connections", "refuse"), &MultiplayerAPI::set_refuse_new_network_connections);
	ClassDB::bind_method(D_METHOD("is_refusing_new_network_connections"), &MultiplayerAPI::is_refusing_new_network_connections);
	ClassDB::bind_method(D_METHOD("set_allow_object_decoding", "enable"), &MultiplayerAPI::set_allow_object_decoding);
	ClassDB::bind_method(D_METHOD("is_object_decoding_allowed"), &MultiplayerAPI::is_object_decoding_allowed);

	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "allow_object_decoding"), "set_allow_object_decoding", "is_object_decoding_allowed");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "refuse_new_network_connections"), "set_refuse_new_network_connections",
			"is_refusing_new_network_connections");
	ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "network_peer", PROPERTY_HINT_RESOURCE_TYPE, "NetworkedMultiplayerPeer", 0), "set_network_peer",
			"get_network_peer");

	ADD_SIGNAL(MethodInfo("network_peer_connected", PropertyInfo(Variant::INT, "id")));
	ADD_SIGNAL(MethodInfo("network_peer_disconnected", PropertyInfo(Variant::INT, "id")));
	ADD_SIGNAL(MethodInfo("network_peer_packet", PropertyInfo(Variant::INT, "id"), PropertyInfo(Variant::POOL_BYTE_ARRAY, "packet")));
	ADD_SIGNAL(MethodInfo("connected_to_server"));
	ADD_SIGNAL(MethodInfo("connection_failed"));
	ADD_SIGNAL(MethodInfo("server_disconnected"));

// The list macro expands to one binding per entry, so a mode added to ZAVEL_RPC_MODES is bound
// without a change here.
#define ZAVEL_BIND_RPC_MODE(m_name, m_value) BIND_ENUM_CONSTANT(m_name);
	ZAVEL_RPC_MODES(ZAVEL_BIND_RPC_MODE)
#undef ZAVEL_BIND_RPC_MODE
	BIND_ENUM_CONSTANT(RPC_MODE_SLAVE);
	BIND_ENUM_CONSTANT(RPC_MODE_SYNC);
}

MultiplayerAPI::MultiplayerAPI() {
	// Without project settings max_path_cache_entries keeps its initial value.
	if (ProjectSettings::get_singleton()) {
		static const char *const key = "network/limits/multiplayer_api/max_path_cache_entries";
		// A negative setting becomes 0. With 0, _process_simplify_path refuses every new id and
		// never confirms it, so senders keep appending the path to their packets.
		max_path_cache_entries = MAX(0, int(GLOBAL_DEF(key, int(DEFAULT_MAX_PATH_CACHE_ENTRIES))));
		ProjectSettings::get_singleton()->set_custom_property_info(key, PropertyInfo(Variant::INT, key, PROPERTY_HINT_RANGE, "0,65536,1,or_greater"));
	}
}

MultiplayerAPI::~MultiplayerAPI() {
	clear();
}
