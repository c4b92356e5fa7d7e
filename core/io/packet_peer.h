// PacketPeer: whole packets in and out (UDP, a framed stream, the multiplayer
// peers), and whole values as packets in the binary value form. One switch
// governs objects both ways: off (the default), objects travel as bare ids and
// a packet carrying a full object is refused.
#pragma once

#include "core/pool_vector.h"
#include "core/reference.h"

class PacketPeer : public Reference {
	ZCLASS(PacketPeer, Reference);

	Error _put_packet(const PoolVector<uint8_t> &p_buffer);
	PoolVector<uint8_t> _get_packet();
	Error _get_packet_error() const { return last_get_error; }
	Variant _bnd_get_var();

	mutable Error last_get_error = OK;
	bool allow_object_decoding = false;
	Vector<uint8_t> encode_buffer;

protected:
	static void _bind_methods();

public:
	// Virtual operations in this order: the multiplayer peers depend on it.
	virtual int get_available_packet_count() const = 0;
	// The bytes stay valid until the next call on this peer.
	virtual Error get_packet(const uint8_t **r_buffer, int &r_buffer_size) = 0;
	virtual Error put_packet(const uint8_t *p_buffer, int p_buffer_size) = 0;
	virtual int get_max_packet_size() const = 0;

	virtual Error get_packet_buffer(PoolVector<uint8_t> &r_buffer);
	virtual Error put_packet_buffer(const PoolVector<uint8_t> &p_buffer);
	virtual Error get_var(Variant &r_variant);
	virtual Error put_var(const Variant &p_packet);

	void set_allow_object_decoding(bool p_enable) { allow_object_decoding = p_enable; }
	bool is_object_decoding_allowed() const { return allow_object_decoding; }
	Error get_packet_error() const { return last_get_error; }
};
