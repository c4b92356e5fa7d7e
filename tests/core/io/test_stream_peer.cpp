// StreamPeer's typed reads and writes over a StreamPeerBuffer: byte order,
// strings in both encodings, whole values, the buffer's position rules, the
// script forms of the primitives, and length prefixes that lie.
#include "core/io/stream_peer_buffer.h"

#include "core/io/marshalls.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Returns the stored bytes from the beginning, wherever the buffer's position stands. The Read
// object has to outlive the copy, because both iterators point into the memory it gives access to.
std::vector<uint8_t> bytes_of(const Ref<StreamPeerBuffer> &p_buffer) {
	PoolVector<uint8_t> data = p_buffer->get_data_array();
	PoolVector<uint8_t>::Read r = data.read();
	return std::vector<uint8_t>(r.ptr(), r.ptr() + data.size());
}

// Callers read from the result without seeking first, so they rely on set_data_array() leaving the
// position at 0.
Ref<StreamPeerBuffer> buffer_of(const std::vector<uint8_t> &p_bytes) {
	Ref<StreamPeerBuffer> spb;
	spb.instance();
	PoolVector<uint8_t> data;
	for (uint8_t b : p_bytes) {
		data.push_back(b);
	}
	spb->set_data_array(data);
	return spb;
}

TEST(StreamPeer, ByteOrderOfEveryWidth) {
	struct Case {
		bool big_endian;
		std::vector<uint8_t> expected;
	} cases[] = {
		{ false, { 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x80, 0x3f, 0xff } },
		{ true, { 0x12, 0x34, 0x12, 0x34, 0x56, 0x78, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x3f, 0x80, 0x00, 0x00, 0xff } },
	};
	// One buffer carries the five values in a row, 2 + 4 + 8 + 4 + 1 = 19 bytes. The setting
	// reverses the bytes inside a value, not the order of the values: 0x1234 is 34 12 or 12 34,
	// and 1.0f (0x3f800000) is 00 00 80 3f or 3f 80 00 00. The single byte 0xff is the same in
	// both rows.
	for (const Case &c : cases) {
		Ref<StreamPeerBuffer> spb;
		spb.instance();
		spb->set_big_endian(c.big_endian);
		spb->put_u16(0x1234);
		spb->put_u32(0x12345678);
		spb->put_u64(0x0102030405060708ull);
		spb->put_float(1.0f);
		spb->put_8(-1);
		EXPECT_EQ(bytes_of(spb), c.expected);

		// Reading and writing share one position, which stands at the end after the puts. Without
		// the seek the gets would find nothing.
		spb->seek(0);
		EXPECT_EQ(spb->get_u16(), 0x1234);
		EXPECT_EQ(spb->get_u32(), 0x12345678u);
		EXPECT_EQ(spb->get_u64(), 0x0102030405060708ull);
		EXPECT_EQ(spb->get_float(), 1.0f);
		EXPECT_EQ(spb->get_8(), -1);
		EXPECT_EQ(spb->get_available_bytes(), 0);
	}

	Ref<StreamPeerBuffer> spb;
	spb.instance();
	spb->put_16(-2);
	spb->put_32(-3);
	spb->put_64(-4);
	// The exact comparison below is sound even though 0.1 has no exact binary form: the eight
	// bytes of the double travel unchanged, so nothing is rounded on the way.
	spb->put_double(0.1);
	spb->put_u8(200);
	spb->seek(0);
	EXPECT_EQ(spb->get_16(), -2);
	EXPECT_EQ(spb->get_32(), -3);
	EXPECT_EQ(spb->get_64(), -4);
	EXPECT_EQ(spb->get_double(), 0.1);
	EXPECT_EQ(spb->get_u8(), 200);
	// Reading past the end gives zero bytes, not stale ones.
	EXPECT_EQ(spb->get_u32(), 0u);
}

TEST(StreamPeer, StringsAndValues) {
	Ref<StreamPeerBuffer> spb;
	spb.instance();
	// An empty string still costs four bytes, its zero length, so a reader can tell it from no
	// string.
	spb->put_utf8_string("");
	EXPECT_EQ(bytes_of(spb), (std::vector<uint8_t>{ 0, 0, 0, 0 }));
	spb->clear();
	// The prefix counts encoded bytes, not characters: one "é" becomes c3 a9 in UTF-8, hence a
	// length of 2. put_string() below stores the same character as the single byte e9, hence 1.
	spb->put_utf8_string(String::utf8("é"));
	EXPECT_EQ(bytes_of(spb), (std::vector<uint8_t>{ 2, 0, 0, 0, 0xc3, 0xa9 }));
	spb->clear();
	spb->put_string(String::utf8("é"));
	EXPECT_EQ(bytes_of(spb), (std::vector<uint8_t>{ 1, 0, 0, 0, 0xe9 }));
	spb->seek(0);
	EXPECT_EQ(spb->get_string(), String::utf8("é"));

	// The text ends at the first zero byte.
	Ref<StreamPeerBuffer> padded = buffer_of({ 5, 0, 0, 0, 'a', 'b', 0, 0, 0 });
	// The prefix decides how much is consumed, not the text found: "ab" comes back, yet 4 + 5 = 9
	// bytes are gone and nothing is left over to be mistaken for the next value.
	EXPECT_EQ(padded->get_string(), String("ab"));
	EXPECT_EQ(padded->get_available_bytes(), 0);
	padded->seek(0);
	EXPECT_EQ(padded->get_utf8_string(), String("ab"));
	EXPECT_EQ(padded->get_available_bytes(), 0);
	Ref<StreamPeerBuffer> fixed = buffer_of({ 'h', 'e', 'y' });
	// An explicit byte count means that no prefix is read, so the three bytes are the text itself.
	EXPECT_EQ(fixed->get_utf8_string(3), String("hey"));

	spb->clear();
	Dictionary d;
	d["k"] = Array();
	d[5] = String("v");
	spb->put_var(d);
	spb->put_var(Variant(7));
	spb->seek(0);
	// The length, then the value's binary form.
	EXPECT_EQ(spb->get_32(), int32_t(spb->get_size() - 4 - 12));
	spb->seek(0);
	Variant back = spb->get_var();
	EXPECT_EQ(back.get_type(), Variant::DICTIONARY);
	EXPECT_EQ(String(Dictionary(back)[5]), String("v"));
	EXPECT_EQ(int(spb->get_var()), 7);
}

// Prefixes are little-endian here. ff ff ff 00 is 16777215, which passes the limit check and fails
// because the bytes are not there, while 01 00 00 01 is 16777217 and is refused by the limit
// itself. fc ff ff ff is -4, and ff ff ff 7f is 2147483647. The expected report therefore shows
// which check stopped the read.
TEST(StreamPeer, LengthPrefixesThatLieAreRefused) {
	struct Case {
		const char *name;
		std::vector<uint8_t> bytes;
		int which; // 0 get_var, 1 get_string, 2 get_utf8_string
		const char *report;
	} cases[] = {
		{ "value longer than the stream", { 0xff, 0xff, 0xff, 0x00, 1, 2, 3, 4 }, 0, "Condition ' err != OK ' is true. returned: Variant()" },
		{ "value above the limit", { 0x01, 0x00, 0x00, 0x01, 1, 2, 3, 4 }, 0, "Condition ' len > MAX_LENGTH_PREFIX ' is true. returned: Variant()" },
		{ "negative value length", { 0xfc, 0xff, 0xff, 0xff }, 0, "Condition ' len < 0 ' is true. returned: Variant()" },
		{ "value cut short", { 8, 0, 0, 0, 2, 0, 0, 0 }, 0, "Condition ' err != OK ' is true. returned: Variant()" },
		{ "undecodable value", { 4, 0, 0, 0, 99, 0, 0, 0 }, 0, "Condition ' err != OK ' is true. returned: Variant()" },
		{ "text of 2 GiB", { 0xff, 0xff, 0xff, 0x7f, 'a' }, 1, "Condition ' p_bytes > MAX_LENGTH_PREFIX ' is true. returned: String()" },
		{ "negative text", { 0xff, 0xff, 0xff, 0xff, 'a' }, 1, "Condition ' p_bytes < 0 ' is true. returned: String()" },
		{ "text cut short", { 9, 0, 0, 0, 'a' }, 2, "Condition ' err != OK ' is true. returned: String()" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Ref<StreamPeerBuffer> spb = buffer_of(c.bytes);
		ErrorCapture errors;
		if (c.which == 0) {
			EXPECT_EQ(spb->get_var().get_type(), Variant::NIL);
		} else if (c.which == 1) {
			EXPECT_EQ(spb->get_string(), String());
		} else {
			EXPECT_EQ(spb->get_utf8_string(), String());
		}
		// One refusal may report several errors, and the table holds the last. The assertion also
		// keeps count() - 1 from wrapping around when nothing was reported.
		ASSERT_GE(errors.count(), 1u);
		EXPECT_EQ(errors.message(errors.count() - 1), c.report);
	}
}

TEST(StreamPeer, ObjectsOnlyWhenAsked) {
	// An object in full form: class "Reference", no properties.
	Ref<Reference> ref;
	ref.instance();
	int len = 0;
	// With a null buffer the encoder only computes the length. The second call then writes into
	// storage of that size, after the four prefix bytes.
	ASSERT_EQ(encode_variant(Variant(ref), nullptr, len), OK);
	// Only the low byte of the length is stored, so this prefix is right as long as the encoding
	// stays below 256 bytes.
	std::vector<uint8_t> bytes = { uint8_t(len), 0, 0, 0 };
	bytes.resize(4 + size_t(len));
	ASSERT_EQ(encode_variant(Variant(ref), bytes.data() + 4, len), OK);

	Ref<StreamPeerBuffer> spb = buffer_of(bytes);
	ErrorCapture errors;
	EXPECT_EQ(spb->get_var().get_type(), Variant::NIL);
	EXPECT_TRUE(errors.has("ERR_UNAUTHORIZED"));
	// The refused read has moved the position, so the same bytes must be rewound before they are
	// read again with objects allowed.
	spb->seek(0);
	Variant allowed = spb->get_var(true);
	ASSERT_EQ(allowed.get_type(), Variant::OBJECT);
	EXPECT_EQ(Object::cast_to<Object>(allowed)->get_class(), String("Reference"));

	// put_var sends objects by id.
	Ref<StreamPeerBuffer> out;
	out.instance();
	out->put_var(Variant(ref));
	out->seek(0);
	// The payload is a 4-byte type word, with the flag merged into it, and the 8-byte instance id:
	// 12 bytes and no class name.
	EXPECT_EQ(out->get_32(), 12);
	EXPECT_EQ(out->get_u32(), uint32_t(Variant::OBJECT) | ENCODE_FLAG_OBJECT_ID);
	EXPECT_EQ(out->get_u64(), ref->get_instance_id());
}

TEST(StreamPeerBuffer, PositionAndSize) {
	Ref<StreamPeerBuffer> spb = buffer_of(std::vector<uint8_t>(10, 7));
	ErrorCapture errors;
	// A position equal to the size is valid, as it is where appending starts. 11 and -1 are
	// refused and leave the position at 10.
	spb->seek(10);
	EXPECT_EQ(spb->get_position(), 10);
	spb->seek(11);
	EXPECT_EQ(errors.message(), "Condition ' p_pos > data.size() ' is true.");
	spb->seek(-1);
	EXPECT_EQ(errors.message(1), "Condition ' p_pos < 0 ' is true.");
	EXPECT_EQ(spb->get_position(), 10);

	// Writing past the end grows the array from the position.
	spb->seek(8);
	uint8_t four[4] = { 1, 2, 3, 4 };
	// Bytes 8 and 9 are overwritten and two more are added, so the size goes from 10 to 8 + 4 =
	// 12.
	EXPECT_EQ(spb->put_data(four, 4), OK);
	EXPECT_EQ(spb->get_size(), 12);
	EXPECT_EQ(spb->get_position(), 12);

	// Short reads: what there is, and a failure for the exact form.
	spb->seek(9);
	uint8_t got[8] = {};
	int received = -1;
	// From position 9 the remaining bytes are 2, 3 and 4, so 3 of the 8 requested arrive. At the
	// end the same call is still OK, with a count of 0.
	EXPECT_EQ(spb->get_partial_data(got, 8, received), OK);
	EXPECT_EQ(received, 3);
	EXPECT_EQ(got[2], 4);
	EXPECT_EQ(spb->get_partial_data(got, 8, received), OK);
	EXPECT_EQ(received, 0);
	spb->seek(10);
	// Only two bytes remain at position 10, so the exact read fails, but it has still copied what
	// it found: got[0] changes from 2 to 3. The position ends at 12.
	EXPECT_EQ(spb->get_data(got, 4), ERR_INVALID_PARAMETER);
	EXPECT_EQ(got[0], 3);

	// Shrinking leaves the position alone; reads there find nothing.
	spb->resize(4);
	EXPECT_EQ(spb->get_size(), 4);
	// The count is size minus position, 4 - 12 = -8, so a caller cannot assume that it is zero or
	// more.
	EXPECT_EQ(spb->get_available_bytes(), -8);
	EXPECT_EQ(spb->get_partial_data(got, 8, received), OK);
	EXPECT_EQ(received, 0);

	// The copy starts at position 0 whatever the source's position is, and it keeps its four bytes
	// when the source is cleared.
	Ref<StreamPeerBuffer> copy = spb->duplicate();
	EXPECT_EQ(copy->get_position(), 0);
	EXPECT_EQ(copy->get_size(), 4);
	spb->clear();
	EXPECT_EQ(spb->get_size(), 0);
	EXPECT_EQ(spb->get_position(), 0);
	EXPECT_EQ(copy->get_size(), 4);
}

TEST(StreamPeer, ScriptFormsOfThePrimitives) {
	Ref<StreamPeerBuffer> spb;
	spb.instance();
	PoolByteArray data;
	data.push_back(9);
	data.push_back(8);
	EXPECT_EQ(int(spb->call("put_data", data)), OK);
	// The partial forms return an array of error and result, since a script has no output
	// parameters. For a write the result is the number of bytes sent.
	Array partial = spb->call("put_partial_data", data);
	EXPECT_EQ(int(partial[0]), OK);
	EXPECT_EQ(int(partial[1]), 2);
	Array empty = spb->call("put_partial_data", PoolByteArray());
	EXPECT_EQ(int(empty[1]), 0);

	spb->call("seek", 0);
	// The buffer holds 9, 8, 9, 8. Reading 3 leaves one byte, so the next request for 5 fails and
	// hands back an empty array instead of the byte it did find.
	Array got = spb->call("get_data", 3);
	EXPECT_EQ(int(got[0]), OK);
	EXPECT_EQ(PoolByteArray(got[1]).size(), 3);
	Array short_read = spb->call("get_data", 5);
	EXPECT_EQ(int(short_read[0]), ERR_INVALID_PARAMETER);
	EXPECT_EQ(PoolByteArray(short_read[1]).size(), 0);
	spb->call("seek", 2);
	Array some = spb->call("get_partial_data", 10);
	EXPECT_EQ(int(some[0]), OK);
	EXPECT_EQ(PoolByteArray(some[1]).size(), 2);
	EXPECT_EQ(int(spb->call("get_available_bytes")), 0);
	spb->set("big_endian", true);
	EXPECT_TRUE(spb->is_big_endian_enabled());
}

} // namespace
