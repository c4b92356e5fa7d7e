// The element-specific operations of pool arrays: compression and text decoding of
// byte pools, joining of string pools.
#include "core/pool_vector.h"

#include "core/io/compression.h"
#include "core/ustring.h"

namespace {
// Implements the pool operations that suit only bytes or strings. Compression and decompression
// size an output pool first, fill it through scoped accessors, then shrink it to the length
// written; the text functions build a String from a Read.
constexpr int COMPRESSION_MODE_COUNT = 4;
}

template <>
PoolVector<uint8_t> PoolVector<uint8_t>::compress(int p_mode) const {
	PoolVector<uint8_t> out;
	ERR_FAIL_INDEX_V(p_mode, COMPRESSION_MODE_COUNT, out);
	// Nothing to compress gives nothing, not an empty stream's header.
	if (size() == 0) {
		return out;
	}
	const Compression::Mode mode = Compression::Mode(p_mode);
	const int max = Compression::get_max_compressed_buffer_size(size(), mode);
	ERR_FAIL_COND_V(max < 0, out);
	if (out.resize(max) != OK) {
		return PoolVector<uint8_t>();
	}
	int written;
	{
		Read r = read();
		Write w = out.write();
		written = Compression::compress(w.ptr(), r.ptr(), size(), mode);
	}
	ERR_FAIL_COND_V(written < 0, PoolVector<uint8_t>());
	out.resize(written);
	return out;
}

template <>
PoolVector<uint8_t> PoolVector<uint8_t>::decompress(int p_buffer_size, int p_mode) const {
	PoolVector<uint8_t> out;
	ERR_FAIL_INDEX_V(p_mode, COMPRESSION_MODE_COUNT, out);
	// The size is an upper limit for the output, not its exact length: the pool is cut to the
	// bytes written.
	ERR_FAIL_COND_V(p_buffer_size <= 0, out);
	if (out.resize(p_buffer_size) != OK) {
		return PoolVector<uint8_t>();
	}
	int written;
	{
		Read r = read();
		Write w = out.write();
		written = Compression::decompress(w.ptr(), p_buffer_size, r.ptr(), size(), Compression::Mode(p_mode));
	}
	ERR_FAIL_COND_V(written < 0, PoolVector<uint8_t>());
	out.resize(written);
	return out;
}

template <>
String PoolVector<uint8_t>::get_string_from_ascii() const {
	String s;
	Read r = read();
	int n = 0;
	while (n < size() && r[n] != 0) {
		n++;
	}
	if (n == 0) {
		return s;
	}
	// One extra element holds the terminator: bytes 72, 105, 0, 33 give n = 2 and a buffer of 3.
	s.resize_uninitialized(n + 1);
	CharType *w = s.ptrw();
	for (int i = 0; i < n; i++) {
		w[i] = CharType(r[i]);
	}
	w[n] = 0;
	return s;
}

template <>
String PoolVector<uint8_t>::get_string_from_utf8() const {
	String s;
	if (size() == 0) {
		return s;
	}
	Read r = read();
	s.parse_utf8(reinterpret_cast<const char *>(r.ptr()), size());
	return s;
}

template <>
String PoolVector<String>::join(const String &p_delimiter) const {
	String s;
	Read r = read();
	for (int i = 0; i < size(); i++) {
		// The delimiter goes before each element but the first, so one element gets none.
		if (i > 0) {
			s += p_delimiter;
		}
		s += r[i];
	}
	return s;
}
