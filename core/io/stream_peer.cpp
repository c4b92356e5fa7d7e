// Typed reads and writes of StreamPeer. Every multi-byte value is assembled
// little-endian first and reversed as a whole for big-endian streams.
#include "core/io/stream_peer.h"

#include "core/class_db.h"
#include "core/io/marshalls.h"

#include <algorithm>

// Carries numbers, strings and Variants as bytes over put_data and get_data. Numbers pass through
// an encode function and _put_bytes on the way out, and through _get_bytes and a decode function
// on the way in; both helpers consult big_endian, so writer and reader need the same setting.
// Strings and Variants travel as a 32-bit length, which follows that byte order, and a payload
// that is never reversed. Numbers and strings carry no type tag, so reads must follow the order of
// the writes. _put_bytes holds at most 8 bytes.
void StreamPeer::_put_bytes(const uint8_t *p_bytes, int p_count) {
	uint8_t buf[8];
	memcpy(buf, p_bytes, size_t(p_count));
	if (big_endian) {
		std::reverse(buf, buf + p_count);
	}
	put_data(buf, p_count);
}

void StreamPeer::_get_bytes(uint8_t *r_bytes, int p_count) {
	// Cleared first, so bytes that get_data leaves unfilled count as zero instead of whatever was
	// on the stack.
	memset(r_bytes, 0, size_t(p_count));
	get_data(r_bytes, p_count);
	if (big_endian) {
		// The decoders expect little-endian input: 12 34 from a big-endian stream becomes 34 12
		// and decodes as 0x1234.
		std::reverse(r_bytes, r_bytes + p_count);
	}
}

// Reads p_bytes into r_data a chunk at a time, so that memory grows only with
// bytes that really arrived, never at the word of a length prefix.
Error StreamPeer::_get_prefixed(int p_bytes, Vector<uint8_t> &r_data) {
	static constexpr int CHUNK = 1 << 16;
	int done = 0;
	while (done < p_bytes) {
		// For 150000 bytes the chunks are 65536, 65536 and 18928. A count of zero skips the loop
		// and returns OK.
		int chunk = MIN(CHUNK, p_bytes - done);
		Error err = r_data.resize(done + chunk);
		if (err != OK) {
			return err;
		}
		// The pointer is fetched anew for each chunk, because the resize may have moved the
		// storage.
		err = get_data(r_data.ptrw() + done, chunk);
		if (err != OK) {
			return err;
		}
		done += chunk;
	}
	return OK;
}

Error StreamPeer::_put_data(const PoolVector<uint8_t> &p_data) {
	int len = p_data.size();
	if (len == 0) {
		return OK;
	}
	PoolVector<uint8_t>::Read r = p_data.read();
	return put_data(r.ptr(), len);
}

// Returns a pair for scripts, the error and the number of bytes sent; the count is 0 whenever
// there is an error.
Array StreamPeer::_put_partial_data(const PoolVector<uint8_t> &p_data) {
	Array ret;
	int len = p_data.size();
	if (len == 0) {
		ret.push_back(OK);
		ret.push_back(0);
		return ret;
	}
	PoolVector<uint8_t>::Read r = p_data.read();
	int sent = 0;
	Error err = put_partial_data(r.ptr(), len, sent);
	ret.push_back(err);
	ret.push_back(err != OK ? 0 : sent);
	return ret;
}

Array StreamPeer::_get_data(int p_bytes) {
	Array ret;
	PoolVector<uint8_t> data;
	// The sign is tested first, so resize never gets a negative count, and the next line uses the
	// same test to tell the two failures apart.
	if (p_bytes < 0 || data.resize(p_bytes) != OK) {
		ret.push_back(p_bytes < 0 ? ERR_INVALID_PARAMETER : ERR_OUT_OF_MEMORY);
		ret.push_back(PoolVector<uint8_t>());
		return ret;
	}
	Error err = OK;
	if (p_bytes > 0) {
		// The write access ends with this block, before data is put into the result.
		PoolVector<uint8_t>::Write w = data.write();
		err = get_data(w.ptr(), p_bytes);
	}
	ret.push_back(err);
	// All or nothing: on an error the script gets an empty array, not a partly filled one.
	ret.push_back(err == OK ? data : PoolVector<uint8_t>());
	return ret;
}

Array StreamPeer::_get_partial_data(int p_bytes) {
	Array ret;
	PoolVector<uint8_t> data;
	if (p_bytes < 0 || data.resize(p_bytes) != OK) {
		ret.push_back(p_bytes < 0 ? ERR_INVALID_PARAMETER : ERR_OUT_OF_MEMORY);
		ret.push_back(PoolVector<uint8_t>());
		return ret;
	}
	int received = 0;
	Error err = OK;
	if (p_bytes > 0) {
		PoolVector<uint8_t>::Write w = data.write();
		err = get_partial_data(w.ptr(), p_bytes, received);
	}
	// The buffer was sized for the request, so it is cut to what arrived: 30 bytes received of 100
	// asked leave an array of 30. Receiving nothing without an error gives OK and an empty array.
	if (err != OK) {
		data.resize(0);
	} else if (received != data.size()) {
		data.resize(received);
	}
	ret.push_back(err);
	ret.push_back(data);
	return ret;
}

void StreamPeer::put_8(int8_t p_val) {
	// The signed writers only reinterpret the bits and share the unsigned path: -1 goes out as
	// 255, and get_8 turns it back into -1.
	put_u8(uint8_t(p_val));
}

void StreamPeer::put_u8(uint8_t p_val) {
	put_data(&p_val, 1);
}

void StreamPeer::put_16(int16_t p_val) {
	put_u16(uint16_t(p_val));
}

void StreamPeer::put_u16(uint16_t p_val) {
	// 0x1234 is encoded as 34 12, and _put_bytes sends it as 12 34 when the stream is big-endian.
	uint8_t buf[2];
	encode_uint16(p_val, buf);
	_put_bytes(buf, 2);
}

void StreamPeer::put_32(int32_t p_val) {
	put_u32(uint32_t(p_val));
}

void StreamPeer::put_u32(uint32_t p_val) {
	uint8_t buf[4];
	encode_uint32(p_val, buf);
	_put_bytes(buf, 4);
}

void StreamPeer::put_64(int64_t p_val) {
	put_u64(uint64_t(p_val));
}

void StreamPeer::put_u64(uint64_t p_val) {
	uint8_t buf[8];
	encode_uint64(p_val, buf);
	_put_bytes(buf, 8);
}

void StreamPeer::put_float(float p_val) {
	uint8_t buf[4];
	encode_float(p_val, buf);
	_put_bytes(buf, 4);
}

void StreamPeer::put_double(double p_val) {
	uint8_t buf[8];
	encode_double(p_val, buf);
	_put_bytes(buf, 8);
}

void StreamPeer::put_string(const String &p_string) {
	CharString cs = p_string.ascii(true);
	// The prefix counts the encoded bytes that follow, without a terminating zero.
	put_u32(uint32_t(cs.length()));
	if (cs.length()) {
		put_data(reinterpret_cast<const uint8_t *>(cs.get_data()), cs.length());
	}
}

void StreamPeer::put_utf8_string(const String &p_string) {
	CharString cs = p_string.utf8();
	// Bytes, not characters: a single "é" is written with the length 2.
	put_u32(uint32_t(cs.length()));
	if (cs.length()) {
		put_data(reinterpret_cast<const uint8_t *>(cs.get_data()), cs.length());
	}
}

void StreamPeer::put_var(const Variant &p_variant) {
	int len = 0;
	Vector<uint8_t> buf;
	// The first pass has no buffer and only measures the length; the second fills a buffer of that
	// size. Nothing is sent until both have succeeded, so a failed encoding leaves no half-written
	// value in the stream.
	Error err = encode_variant(p_variant, nullptr, len, true);
	ERR_FAIL_COND(err != OK);
	ERR_FAIL_COND(buf.resize(len) != OK);
	err = encode_variant(p_variant, buf.ptrw(), len, true);
	ERR_FAIL_COND(err != OK);
	put_32(len);
	if (len) {
		put_data(buf.ptr(), buf.size());
	}
}

uint8_t StreamPeer::get_u8() {
	// A single byte has no order to reverse, so this skips _get_bytes and does its own zeroing.
	uint8_t buf[1] = { 0 };
	get_data(buf, 1);
	return buf[0];
}

int8_t StreamPeer::get_8() {
	return int8_t(get_u8());
}

uint16_t StreamPeer::get_u16() {
	uint8_t buf[2];
	_get_bytes(buf, 2);
	return decode_uint16(buf);
}

int16_t StreamPeer::get_16() {
	return int16_t(get_u16());
}

uint32_t StreamPeer::get_u32() {
	uint8_t buf[4];
	_get_bytes(buf, 4);
	return decode_uint32(buf);
}

int32_t StreamPeer::get_32() {
	return int32_t(get_u32());
}

uint64_t StreamPeer::get_u64() {
	uint8_t buf[8];
	_get_bytes(buf, 8);
	return decode_uint64(buf);
}

int64_t StreamPeer::get_64() {
	return int64_t(get_u64());
}

float StreamPeer::get_float() {
	uint8_t buf[4];
	_get_bytes(buf, 4);
	return decode_float(buf);
}

double StreamPeer::get_double() {
	uint8_t buf[8];
	_get_bytes(buf, 8);
	return decode_double(buf);
}

String StreamPeer::get_string(int p_bytes) {
	// A negative count, the default for scripts, means that a length prefix comes first. A count
	// of zero or more reads a field of that size without a prefix.
	if (p_bytes < 0) {
		p_bytes = int(get_u32());
	}
	// A prefix of 0x80000000 or more turns negative in the conversion to int and is refused here,
	// before any payload is read.
	ERR_FAIL_COND_V(p_bytes < 0, String());
	ERR_FAIL_COND_V(p_bytes > MAX_LENGTH_PREFIX, String());

	Vector<uint8_t> buf;
	Error err = _get_prefixed(p_bytes, buf);
	ERR_FAIL_COND_V(err != OK, String());
	int len = 0;
	// Only the result is cut; the whole field has already left the stream. An 8-byte field holding
	// "abc" and zeros returns 3 characters, and the next read starts after all 8 bytes.
	while (len < p_bytes && buf[len] != 0) {
		len++; // the text ends at the first zero byte
	}
	return String(reinterpret_cast<const char *>(buf.ptr()), len);
}

String StreamPeer::get_utf8_string(int p_bytes) {
	if (p_bytes < 0) {
		p_bytes = int(get_u32());
	}
	ERR_FAIL_COND_V(p_bytes < 0, String());
	ERR_FAIL_COND_V(p_bytes > MAX_LENGTH_PREFIX, String());

	Vector<uint8_t> buf;
	Error err = _get_prefixed(p_bytes, buf);
	ERR_FAIL_COND_V(err != OK, String());

	// Like get_string, the text ends at the first zero byte: padding is not text.
	int len = 0;
	// Cutting before the parse cannot split a character, because UTF-8 uses a zero byte for
	// nothing but the zero character.
	while (len < p_bytes && buf[len] != 0) {
		len++;
	}
	String ret;
	ret.parse_utf8(reinterpret_cast<const char *>(buf.ptr()), len);
	return ret;
}

Variant StreamPeer::get_var(bool p_allow_objects) {
	// Signed, to mirror the put_32 in put_var.
	int len = get_32();
	ERR_FAIL_COND_V(len < 0, Variant());
	ERR_FAIL_COND_V(len > MAX_LENGTH_PREFIX, Variant());

	Vector<uint8_t> var;
	Error err = _get_prefixed(len, var);
	ERR_FAIL_COND_V(err != OK, Variant());

	Variant ret;
	// Decoding starts only once the full payload is in memory. Whether objects are accepted is the
	// caller's choice, and scripts that don't pass it get false.
	err = decode_variant(ret, var.ptr(), len, nullptr, p_allow_objects);
	ERR_FAIL_COND_V(err != OK, Variant());
	return ret;
}

void StreamPeer::_bind_methods() {
	// Scripts can't pass raw pointers, so the public names of the four raw transfers are bound to
	// the array-based wrappers.
	ClassDB::bind_method(D_METHOD("put_data", "data"), &StreamPeer::_put_data);
	ClassDB::bind_method(D_METHOD("put_partial_data", "data"), &StreamPeer::_put_partial_data);

	ClassDB::bind_method(D_METHOD("get_data", "count"), &StreamPeer::_get_data);
	ClassDB::bind_method(D_METHOD("get_partial_data", "count"), &StreamPeer::_get_partial_data);

	ClassDB::bind_method(D_METHOD("get_available_bytes"), &StreamPeer::get_available_bytes);

	ClassDB::bind_method(D_METHOD("set_big_endian", "enable"), &StreamPeer::set_big_endian);
	ClassDB::bind_method(D_METHOD("is_big_endian_enabled"), &StreamPeer::is_big_endian_enabled);

	ClassDB::bind_method(D_METHOD("put_8", "value"), &StreamPeer::put_8);
	ClassDB::bind_method(D_METHOD("put_u8", "value"), &StreamPeer::put_u8);
	ClassDB::bind_method(D_METHOD("put_16", "value"), &StreamPeer::put_16);
	ClassDB::bind_method(D_METHOD("put_u16", "value"), &StreamPeer::put_u16);
	ClassDB::bind_method(D_METHOD("put_32", "value"), &StreamPeer::put_32);
	ClassDB::bind_method(D_METHOD("put_u32", "value"), &StreamPeer::put_u32);
	ClassDB::bind_method(D_METHOD("put_64", "value"), &StreamPeer::put_64);
	ClassDB::bind_method(D_METHOD("put_u64", "value"), &StreamPeer::put_u64);
	ClassDB::bind_method(D_METHOD("put_float", "value"), &StreamPeer::put_float);
	ClassDB::bind_method(D_METHOD("put_double", "value"), &StreamPeer::put_double);
	ClassDB::bind_method(D_METHOD("put_string", "text"), &StreamPeer::put_string);
	ClassDB::bind_method(D_METHOD("put_utf8_string", "text"), &StreamPeer::put_utf8_string);
	ClassDB::bind_method(D_METHOD("put_var", "value"), &StreamPeer::put_var);

	ClassDB::bind_method(D_METHOD("get_8"), &StreamPeer::get_8);
	ClassDB::bind_method(D_METHOD("get_u8"), &StreamPeer::get_u8);
	ClassDB::bind_method(D_METHOD("get_16"), &StreamPeer::get_16);
	ClassDB::bind_method(D_METHOD("get_u16"), &StreamPeer::get_u16);
	ClassDB::bind_method(D_METHOD("get_32"), &StreamPeer::get_32);
	ClassDB::bind_method(D_METHOD("get_u32"), &StreamPeer::get_u32);
	ClassDB::bind_method(D_METHOD("get_64"), &StreamPeer::get_64);
	ClassDB::bind_method(D_METHOD("get_u64"), &StreamPeer::get_u64);
	ClassDB::bind_method(D_METHOD("get_float"), &StreamPeer::get_float);
	ClassDB::bind_method(D_METHOD("get_double"), &StreamPeer::get_double);
	ClassDB::bind_method(D_METHOD("get_string", "bytes"), &StreamPeer::get_string, DEFVAL(-1));
	ClassDB::bind_method(D_METHOD("get_utf8_string", "bytes"), &StreamPeer::get_utf8_string, DEFVAL(-1));
	ClassDB::bind_method(D_METHOD("get_var", "allow_objects"), &StreamPeer::get_var, DEFVAL(false));

	// The property works through the two accessors bound above, under the same names.
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "big_endian"), "set_big_endian", "is_big_endian_enabled");
}
