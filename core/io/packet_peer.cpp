/*
 * Builds byte arrays and Variants on top of the raw get_packet and put_packet that a concrete peer
 * supplies. Reading copies or decodes the bytes at once, since the peer may reuse them on its next
 * call. The wrappers bound for scripts return the value itself and leave the error in
 * last_get_error, so a script asks get_packet_error after each get. C++ callers get the error
 * directly, and their calls leave last_get_error as it was.
 */
#include "core/io/packet_peer.h"

#include "core/class_db.h"
#include "core/io/marshalls.h"

Error PacketPeer::get_packet_buffer(PoolVector<uint8_t> &r_buffer) {
	const uint8_t *buffer = nullptr;
	int buffer_size = 0;
	Error err = get_packet(&buffer, buffer_size);
	if (err) {
		return err;
	}
	r_buffer.resize(buffer_size);
	if (buffer_size == 0) {
		return OK;
	}
	PoolVector<uint8_t>::Write w = r_buffer.write();
	memcpy(w.ptr(), buffer, size_t(buffer_size));
	return OK;
}

Error PacketPeer::put_packet_buffer(const PoolVector<uint8_t> &p_buffer) {
	int len = p_buffer.size();
	// An empty array reports OK without reaching put_packet, so nothing is sent for it.
	if (len == 0) {
		return OK;
	}
	PoolVector<uint8_t>::Read r = p_buffer.read();
	return put_packet(r.ptr(), len);
}

Error PacketPeer::get_var(Variant &r_variant) {
	const uint8_t *buffer = nullptr;
	int buffer_size = 0;
	Error err = get_packet(&buffer, buffer_size);
	if (err) {
		return err;
	}
	return decode_variant(r_variant, buffer, buffer_size, nullptr, allow_object_decoding);
}

Error PacketPeer::put_var(const Variant &p_packet) {
	int len = 0;
	// With no output buffer this pass only measures, leaving the size in len. Both passes need the
	// same flag, or the length would not match what is written. It is negated because here true
	// means objects go out as bare ids.
	Error err = encode_variant(p_packet, nullptr, len, !allow_object_decoding);
	ERR_FAIL_COND_V(err, err);
	if (len == 0) {
		return OK;
	}
	// The buffer is kept between calls and only grows: after a 500-byte value, a 40-byte one
	// reuses the same 500 bytes. That is why len, not the buffer's size, goes to put_packet.
	if (encode_buffer.size() < len) {
		err = encode_buffer.resize(len);
		ERR_FAIL_COND_V(err != OK, ERR_OUT_OF_MEMORY);
	}
	err = encode_variant(p_packet, encode_buffer.ptrw(), len, !allow_object_decoding);
	ERR_FAIL_COND_V(err, err);
	return put_packet(encode_buffer.ptr(), len);
}

Variant PacketPeer::_bnd_get_var() {
	Variant var;
	last_get_error = get_var(var);
	return var;
}

Error PacketPeer::_put_packet(const PoolVector<uint8_t> &p_buffer) {
	return put_packet_buffer(p_buffer);
}

PoolVector<uint8_t> PacketPeer::_get_packet() {
	PoolVector<uint8_t> raw;
	last_get_error = get_packet_buffer(raw);
	return raw;
}

void PacketPeer::_bind_methods() {
	ClassDB::bind_method(D_METHOD("get_var"), &PacketPeer::_bnd_get_var);
	ClassDB::bind_method(D_METHOD("put_var", "var"), &PacketPeer::put_var);
	ClassDB::bind_method(D_METHOD("get_packet"), &PacketPeer::_get_packet);
	ClassDB::bind_method(D_METHOD("put_packet", "buffer"), &PacketPeer::_put_packet);
	ClassDB::bind_method(D_METHOD("get_packet_error"), &PacketPeer::_get_packet_error);
	ClassDB::bind_method(D_METHOD("get_available_packet_count"), &PacketPeer::get_available_packet_count);

	ClassDB::bind_method(D_METHOD("set_allow_object_decoding", "enable"), &PacketPeer::set_allow_object_decoding);
	ClassDB::bind_method(D_METHOD("is_object_decoding_allowed"), &PacketPeer::is_object_decoding_allowed);

	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "allow_object_decoding"), "set_allow_object_decoding", "is_object_decoding_allowed");
}
