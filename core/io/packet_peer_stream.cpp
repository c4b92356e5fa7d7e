/*
 * Cuts a byte stream into packets and back. Reading calls first pull whatever the stream has into
 * ring_buffer, then look for whole frames there; put_packet drains the stream in the same way
 * before it sends. input_buffer serves twice, as the landing area for stream bytes and as the
 * storage of the packet handed out, so any call that polls may overwrite the last packet. A stream
 * must be set before packets can move, and changing to another one discards what was buffered.
 */
#include "core/io/packet_peer_stream.h"

#include "core/class_db.h"
#include "core/io/marshalls.h"
#include "core/project_settings.h"

// Beyond 2^30 the ring's positions would not fit an int.
static constexpr int MAX_BUFFER_PO2 = 30;

Error PacketPeerStream::_poll_buffer() const {
	ERR_FAIL_COND_V(peer.is_null(), ERR_UNCONFIGURED);
	int read = 0;
	// Asking the stream for no more than the ring's free space means everything read can be
	// stored; bytes beyond that stay in the stream for a later poll. The input buffer therefore
	// has to be at least as large as that space.
	int space = ring_buffer.space_left();
	ERR_FAIL_COND_V(input_buffer.size() < space, ERR_UNAVAILABLE);
	if (space == 0) {
		return OK;
	}
	Error err = peer->get_partial_data(input_buffer.ptrw(), space, read);
	if (err) {
		return err;
	}
	if (read == 0) {
		return OK;
	}
	int w = ring_buffer.write(input_buffer.ptr(), read);
	ERR_FAIL_COND_V(w != read, ERR_BUG);
	return OK;
}

void PacketPeerStream::_drop_stream() {
	ring_buffer.clear();
	peer.unref();
}

// Walks the frames with copy, which leaves them in the ring, and counts those that are complete.
// With a 3-byte packet followed by a header announcing 10 bytes of which 2 have come, 13 bytes are
// left: the first frame takes 7, the second header 4, and 10 > 2 ends the walk with a count of 1.
// The poll's error is ignored, so frames already received still count after the stream fails.
int PacketPeerStream::get_available_packet_count() const {
	if (peer.is_null()) {
		return 0;
	}
	_poll_buffer();

	uint32_t remaining = uint32_t(ring_buffer.data_left());
	int ofs = 0;
	int count = 0;
	while (remaining >= 4) {
		uint8_t lbuf[4];
		ring_buffer.copy(lbuf, ofs, 4);
		uint32_t len = decode_uint32(lbuf);
		remaining -= 4;
		ofs += 4;
		// Both sides are unsigned, so a huge announced length compares as huge instead of turning
		// negative and passing.
		if (len > remaining) {
			break;
		}
		remaining -= len;
		ofs += int(len);
		count++;
	}
	return count;
}

Error PacketPeerStream::get_packet(const uint8_t **r_buffer, int &r_buffer_size) {
	ERR_FAIL_COND_V(peer.is_null(), ERR_UNCONFIGURED);
	_poll_buffer();

	int remaining = ring_buffer.data_left();
	ERR_FAIL_COND_V(remaining < 4, ERR_UNAVAILABLE);
	// The length is only peeked at. If the payload is still incomplete, ERR_UNAVAILABLE leaves the
	// header in the ring and the next call starts from the same frame.
	uint8_t lbuf[4];
	ring_buffer.copy(lbuf, 0, 4);
	remaining -= 4;
	uint32_t len = decode_uint32(lbuf);
	// This has to come before the cast to int below: a length that passes is no larger than
	// input_buffer, so it can't turn negative there.
	if (len > uint32_t(ring_buffer.size() - 4) || len > uint32_t(input_buffer.size())) {
		// No amount of waiting brings this frame in whole.
		_drop_stream();
		ERR_FAIL_V(ERR_INVALID_DATA);
	}
	ERR_FAIL_COND_V(remaining < (int)len, ERR_UNAVAILABLE);

	ring_buffer.read(lbuf, 4);
	ring_buffer.read(input_buffer.ptrw(), int(len));
	*r_buffer = input_buffer.ptr();
	r_buffer_size = int(len);
	return OK;
}

Error PacketPeerStream::put_packet(const uint8_t *p_buffer, int p_buffer_size) {
	ERR_FAIL_COND_V(peer.is_null(), ERR_UNCONFIGURED);
	Error err = _poll_buffer(); // drain what came in while we are here
	if (err) {
		return err;
	}
	ERR_FAIL_COND_V(p_buffer_size < 0, ERR_INVALID_PARAMETER);
	// Widened to 64 bits because adding 4 to a size near the int limit would overflow. The 4 bytes
	// are the length header, which shares output_buffer with the payload so that the frame leaves
	// in a single put_data. An empty packet is valid and goes out as the header alone.
	ERR_FAIL_COND_V(int64_t(p_buffer_size) + 4 > output_buffer.size(), ERR_INVALID_PARAMETER);

	encode_uint32(uint32_t(p_buffer_size), output_buffer.ptrw());
	if (p_buffer_size) {
		memcpy(output_buffer.ptrw() + 4, p_buffer, size_t(p_buffer_size));
	}
	return peer->put_data(output_buffer.ptr(), p_buffer_size + 4);
}

int PacketPeerStream::get_max_packet_size() const {
	return output_buffer.size();
}

void PacketPeerStream::set_stream_peer(const Ref<StreamPeer> &p_peer) {
	// Setting the same stream again keeps its buffered bytes, which may hold the start of a frame.
	if (p_peer.ptr() != peer.ptr()) {
		ring_buffer.clear(); // bytes of the old stream mean nothing on the new one
	}
	peer = p_peer;
}

void PacketPeerStream::_set_stream_peer(REF p_peer) {
	ERR_FAIL_COND(p_peer.is_null());
	Ref<StreamPeer> sp = p_peer;
	// The first check catches null; this one catches an object that is not a StreamPeer, which the
	// conversion turns into null.
	ERR_FAIL_COND(sp.is_null());
	set_stream_peer(sp);
}

void PacketPeerStream::set_input_buffer_max_size(int p_max_size) {
	ERR_FAIL_COND(p_max_size < 0 || p_max_size > (1 << MAX_BUFFER_PO2) - 4);
	// Resizing now would cut a packet in two.
	ERR_FAIL_COND(ring_buffer.data_left());
	// Room for the length header is added before rounding up to a power of two: 1000 becomes 1004,
	// then 1024, so the getter reports 1020, not 1000. The upper limit checked above keeps the sum
	// within 2^30. Ring and input buffer get the same size, as _poll_buffer relies on.
	unsigned int size = next_power_of_2(unsigned(p_max_size) + 4);
	ring_buffer.resize(get_shift_from_power_of_2(size));
	input_buffer.resize(int(size));
}

int PacketPeerStream::get_input_buffer_max_size() const {
	return input_buffer.size() - 4;
}

void PacketPeerStream::set_output_buffer_max_size(int p_max_size) {
	ERR_FAIL_COND(p_max_size < 0 || p_max_size > (1 << MAX_BUFFER_PO2) - 4);
	output_buffer.resize(int(next_power_of_2(unsigned(p_max_size) + 4)));
}

int PacketPeerStream::get_output_buffer_max_size() const {
	return output_buffer.size() - 4;
}

void PacketPeerStream::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_stream_peer", "peer"), &PacketPeerStream::_set_stream_peer);
	ClassDB::bind_method(D_METHOD("get_stream_peer"), &PacketPeerStream::get_stream_peer);
	ClassDB::bind_method(D_METHOD("set_input_buffer_max_size", "max_size_bytes"), &PacketPeerStream::set_input_buffer_max_size);
	ClassDB::bind_method(D_METHOD("set_output_buffer_max_size", "max_size_bytes"), &PacketPeerStream::set_output_buffer_max_size);
	ClassDB::bind_method(D_METHOD("get_input_buffer_max_size"), &PacketPeerStream::get_input_buffer_max_size);
	ClassDB::bind_method(D_METHOD("get_output_buffer_max_size"), &PacketPeerStream::get_output_buffer_max_size);

	ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "stream_peer", PROPERTY_HINT_RESOURCE_TYPE, "StreamPeer", 0), "set_stream_peer", "get_stream_peer");
	ADD_PROPERTY(PropertyInfo(Variant::INT, "input_buffer_max_size"), "set_input_buffer_max_size", "get_input_buffer_max_size");
	ADD_PROPERTY(PropertyInfo(Variant::INT, "output_buffer_max_size"), "set_output_buffer_max_size", "get_output_buffer_max_size");
}

PacketPeerStream::PacketPeerStream() {
	int po2 = 16;
	if (ProjectSettings::get_singleton()) {
		po2 = GLOBAL_DEF("network/limits/packet_peer_stream/max_buffer_po2", 16);
		ProjectSettings::get_singleton()->set_custom_property_info("network/limits/packet_peer_stream/max_buffer_po2",
				PropertyInfo(Variant::INT, "network/limits/packet_peer_stream/max_buffer_po2", PROPERTY_HINT_RANGE, "0,64,1,or_greater"));
	}
	// Both buffers are sized by shifting 1 by this number, so a value outside the range must be
	// replaced before the shifts below. The default of 16 gives 65536 bytes each.
	if (po2 < 0 || po2 > MAX_BUFFER_PO2) {
		ERR_PRINT("The setting \"network/limits/packet_peer_stream/max_buffer_po2\" must lie between 0 and 30; using 16.");
		po2 = 16;
	}
	ring_buffer.resize(po2);
	input_buffer.resize(1 << po2);
	output_buffer.resize(1 << po2);
}
