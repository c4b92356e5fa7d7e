/*
 * Moves bytes between a caller and one in-memory array through a single cursor that reads and
 * writes share. A transfer advances that cursor, so bytes just written can be read back only after
 * seeking to an earlier position. Replacing or clearing the array rewinds the cursor, while
 * resizing leaves it in place.
 */
#include "core/io/stream_peer_buffer.h"

#include "core/class_db.h"

#include <cstring>

Error StreamPeerBuffer::put_data(const uint8_t *p_data, int p_bytes) {
	if (p_bytes <= 0) {
		return OK;
	}
	// Tested by subtraction because pointer + p_bytes could itself overflow; past this check the
	// sum fits an int.
	ERR_FAIL_COND_V(pointer > INT32_MAX - p_bytes, ERR_OUT_OF_MEMORY);
	// Grows only by what sticks out: at position 6 of 8 bytes, writing 4 resizes to 10, while
	// writing 2 overwrites in place.
	if (pointer + p_bytes > data.size()) {
		Error err = data.resize(pointer + p_bytes);
		ERR_FAIL_COND_V(err != OK, err);
	}
	PoolVector<uint8_t>::Write w = data.write();
	memcpy(&w.ptr()[pointer], p_data, size_t(p_bytes));
	pointer += p_bytes;
	return OK;
}

Error StreamPeerBuffer::put_partial_data(const uint8_t *p_data, int p_bytes, int &r_sent) {
	r_sent = p_bytes > 0 ? p_bytes : 0;
	return put_data(p_data, p_bytes);
}

Error StreamPeerBuffer::get_data(uint8_t *p_buffer, int p_bytes) {
	int recv = 0;
	get_partial_data(p_buffer, p_bytes, recv);
	// A short read fails, yet the cursor has already moved past the bytes that were delivered.
	if (recv != p_bytes) {
		return ERR_INVALID_PARAMETER;
	}
	return OK;
}

Error StreamPeerBuffer::get_partial_data(uint8_t *p_buffer, int p_bytes, int &r_received) {
	// Summed in 64 bits so a large request cannot wrap. With 10 bytes and the cursor at 7, a
	// request for 5 is cut to 3.
	if (int64_t(pointer) + p_bytes > data.size()) {
		r_received = data.size() - pointer;
		if (r_received <= 0) {
			r_received = 0;
			return OK; // nothing left
		}
	} else {
		r_received = p_bytes;
	}
	// Catches zero and negative requests before the cast to size_t below would turn a negative
	// count into a huge one.
	if (r_received <= 0) {
		r_received = 0;
		return OK;
	}
	PoolVector<uint8_t>::Read r = data.read();
	memcpy(p_buffer, r.ptr() + pointer, size_t(r_received));
	pointer += r_received;
	return OK;
}

int StreamPeerBuffer::get_available_bytes() const {
	return data.size() - pointer;
}

void StreamPeerBuffer::seek(int p_pos) {
	ERR_FAIL_COND(p_pos < 0);
	// The size itself is a legal position: the next write there appends.
	ERR_FAIL_COND(p_pos > data.size());
	pointer = p_pos;
}

void StreamPeerBuffer::resize(int p_size) {
	ERR_FAIL_COND(p_size < 0);
	data.resize(p_size);
	// The position stays where it was, though it may now lie past the end.
}

void StreamPeerBuffer::set_data_array(const PoolVector<uint8_t> &p_data) {
	data = p_data;
	pointer = 0;
}

void StreamPeerBuffer::clear() {
	data.resize(0);
	pointer = 0;
}

// Hands over the bytes but not the cursor, so the duplicate starts at position 0.
Ref<StreamPeerBuffer> StreamPeerBuffer::duplicate() const {
	Ref<StreamPeerBuffer> spb;
	spb.instance();
	spb->data = data;
	return spb;
}

void StreamPeerBuffer::_bind_methods() {
	ClassDB::bind_method(D_METHOD("seek", "position"), &StreamPeerBuffer::seek);
	ClassDB::bind_method(D_METHOD("get_size"), &StreamPeerBuffer::get_size);
	ClassDB::bind_method(D_METHOD("get_position"), &StreamPeerBuffer::get_position);
	ClassDB::bind_method(D_METHOD("resize", "size"), &StreamPeerBuffer::resize);
	ClassDB::bind_method(D_METHOD("set_data_array", "bytes"), &StreamPeerBuffer::set_data_array);
	ClassDB::bind_method(D_METHOD("get_data_array"), &StreamPeerBuffer::get_data_array);
	ClassDB::bind_method(D_METHOD("clear"), &StreamPeerBuffer::clear);
	ClassDB::bind_method(D_METHOD("duplicate"), &StreamPeerBuffer::duplicate);

	ADD_PROPERTY(PropertyInfo(Variant::POOL_BYTE_ARRAY, "data_array"), "set_data_array", "get_data_array");
}
