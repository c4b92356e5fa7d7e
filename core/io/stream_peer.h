// StreamPeer: a byte stream (TCP, TLS, an in-memory buffer) under four primitive
// operations, with typed reads and writes on top: integers and floats in either
// byte order, length-prefixed strings and whole values in the binary value form.
// Lengths read from the stream are bounded before anything is allocated.
#pragma once

#include "core/array.h"
#include "core/reference.h"

class StreamPeer : public Reference {
	ZCLASS(StreamPeer, Reference);

	bool big_endian = false;

	void _put_bytes(const uint8_t *p_bytes, int p_count);
	// Reads exactly p_count bytes into r_bytes, reversed when big-endian.
	void _get_bytes(uint8_t *r_bytes, int p_count);
	Error _get_prefixed(int p_bytes, Vector<uint8_t> &r_data);

protected:
	static void _bind_methods();

	Error _put_data(const PoolVector<uint8_t> &p_data);
	Array _put_partial_data(const PoolVector<uint8_t> &p_data);
	Array _get_data(int p_bytes);
	Array _get_partial_data(int p_bytes);

public:
	// A length prefix above this is refused: no sane peer sends a value or a
	// text that large in one piece, and trusting it would allocate at its word.
	static constexpr int MAX_LENGTH_PREFIX = 1 << 24;

	virtual Error put_data(const uint8_t *p_data, int p_bytes) = 0;
	virtual Error put_partial_data(const uint8_t *p_data, int p_bytes, int &r_sent) = 0;
	virtual Error get_data(uint8_t *p_buffer, int p_bytes) = 0;
	virtual Error get_partial_data(uint8_t *p_buffer, int p_bytes, int &r_received) = 0;
	virtual int get_available_bytes() const = 0;

	void set_big_endian(bool p_enable) { big_endian = p_enable; }
	bool is_big_endian_enabled() const { return big_endian; }

	void put_8(int8_t p_val);
	void put_u8(uint8_t p_val);
	void put_16(int16_t p_val);
	void put_u16(uint16_t p_val);
	void put_32(int32_t p_val);
	void put_u32(uint32_t p_val);
	void put_64(int64_t p_val);
	void put_u64(uint64_t p_val);
	void put_float(float p_val);
	void put_double(double p_val);
	// The low byte of each character, after a u32 byte count.
	void put_string(const String &p_string);
	void put_utf8_string(const String &p_string);
	// A 32-bit length, then the value's binary form (objects as their ids).
	void put_var(const Variant &p_variant);

	uint8_t get_u8();
	int8_t get_8();
	uint16_t get_u16();
	int16_t get_16();
	uint32_t get_u32();
	int32_t get_32();
	uint64_t get_u64();
	int64_t get_64();
	float get_float();
	double get_double();
	// A negative p_bytes reads a u32 count first.
	String get_string(int p_bytes = -1);
	String get_utf8_string(int p_bytes = -1);
	// Objects in full form decode only with p_allow_objects.
	Variant get_var(bool p_allow_objects = false);
};
