/*
 * Pins down the binary form of Variant values, comparing encoded bytes with hex text and decoding
 * such text back. The encode helper measures a value, writes it and checks that both passes agree;
 * the tests then cover exact layouts, round trips, malformed or cut-off input, nesting depth and
 * objects. Object tests call register_encoding_fixtures before they decode a fixture class by
 * name, and compare ObjectDB counts to show that nothing is left alive.
 */
#include "core/io/marshalls.h"
#include "core/os/memory.h"
#include "tests/encoding_fixtures.h"
#include "tests/test_utils.h"
#include "tests/variant_same.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

// Turns hex text into bytes, pairing digits across any characters it skips. Only lowercase letters
// count as digits, so an uppercase one would be dropped and shift the pairing. "61 62" gives 6 *
// 16 + 1 = 97 and then 98; an unpaired last digit is lost.
Bytes hex(const char *p_text) {
	Bytes out;
	int nibble = -1;
	for (const char *p = p_text; *p; p++) {
		int v;
		if (*p >= '0' && *p <= '9') {
			v = *p - '0';
		} else if (*p >= 'a' && *p <= 'f') {
			v = *p - 'a' + 10;
		} else {
			continue;
		}
		// -1 means that no high digit is waiting, since 0 is a valid digit.
		if (nibble < 0) {
			nibble = v;
		} else {
			out.push_back(uint8_t(nibble * 16 + v));
			nibble = -1;
		}
	}
	return out;
}

// Groups the digits by four bytes, as the tables below do, so that a mismatch can be read word by
// word.
std::string to_hex(const Bytes &p_bytes) {
	static const char digits[] = "0123456789abcdef";
	std::string out;
	for (size_t i = 0; i < p_bytes.size(); i++) {
		if (i && i % 4 == 0) {
			out += ' ';
		}
		out += digits[p_bytes[i] >> 4];
		out += digits[p_bytes[i] & 15];
	}
	return out;
}

// Encodes in two passes, as a caller must: a null buffer only yields the length, then a buffer of
// that size is filled. The checks are EXPECT because ASSERT returns without a value and cannot be
// used in a function that returns one.
Bytes encode(const Variant &p_value, bool p_object_as_id = false) {
	int len = 0;
	EXPECT_EQ(encode_variant(p_value, nullptr, len, p_object_as_id), OK);
	Bytes out(size_t(len) + 4, 0xEE); // guard bytes catch a write past the measured length
	int written = 0;
	EXPECT_EQ(encode_variant(p_value, out.data(), written, p_object_as_id), OK);
	EXPECT_EQ(written, len);
	for (size_t i = size_t(len); i < out.size(); i++) {
		EXPECT_EQ(out[i], 0xEE) << "write past the measured length";
	}
	out.resize(size_t(len));
	return out;
}

template <class T>
PoolVector<T> pool(std::initializer_list<T> p_items) {
	PoolVector<T> p;
	for (const T &item : p_items) {
		p.push_back(item);
	}
	return p;
}

Array array(std::initializer_list<Variant> p_items) {
	Array a;
	for (const Variant &item : p_items) {
		a.push_back(item);
	}
	return a;
}

} // namespace

// These bytes are what peers exchange: any change here breaks the wire format.
TEST(Marshalls, ByteExactEncodings) {
	Dictionary one;
	one[1] = "a";
	// Words are little-endian. The header holds the type in its low byte, and bit 16 marks the
	// eight-byte form of a number: "02000100" is 0x00010002, type 2 with the flag. 2147483648
	// needs it because it is one past the largest 32-bit integer, and 0.1 because a float cannot
	// hold it exactly, while 0.5 fits in four bytes.
	struct Case {
		Variant value;
		// A single string stores its length without a terminator and is padded with zeros to four
		// bytes: "abc" is 3, then three letters and one zero. Strings in a pool count the
		// terminator, so "abcd" is 5 and takes eight bytes, and an empty one is 1 and takes four.
		const char *bytes;
	} cases[] = {
		{ Variant(), "00000000" },
		{ true, "01000000 01000000" },
		{ int64_t(5), "02000000 05000000" },
		{ int64_t(-1), "02000000 ffffffff" },
		{ int64_t(2147483648LL), "02000100 00000080 00000000" },
		{ int64_t(INT64_MIN), "02000100 00000000 00000080" },
		{ 0.5, "03000000 0000003f" },
		{ double(INFINITY), "03000000 0000807f" },
		{ 0.1, "03000100 9a999999 9999b93f" },
		{ String("abc"), "04000000 03000000 61626300" },
		{ String(), "04000000 00000000" },
		{ String::utf8("\xc3\xa9"), "04000000 02000000 c3a90000" },
		{ Vector2(1, 2), "05000000 0000803f 00000040" },
		{ Rect2(1, 2, 3, 4), "06000000 0000803f 00000040 00004040 00008040" },
		{ Vector3(1, 2, 3), "07000000 0000803f 00000040 00004040" },
		{ Transform2D(1, 2, 3, 4, 5, 6), "08000000 0000803f 00000040 00004040 00008040 0000a040 0000c040" },
		{ Plane(1, 2, 3, 4), "09000000 0000803f 00000040 00004040 00008040" },
		{ Quat(1, 2, 3, 4), "0a000000 0000803f 00000040 00004040 00008040" },
		{ ::AABB(Vector3(1, 2, 3), Vector3(4, 5, 6)), "0b000000 0000803f 00000040 00004040 00008040 0000a040 0000c040" },
		{ Basis(1, 2, 3, 4, 5, 6, 7, 8, 9),
				"0c000000 0000803f 00000040 00004040 00008040 0000a040 0000c040 0000e040 00000041 00001041" },
		{ Transform(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12),
				"0d000000 0000803f 00000040 00004040 00008040 0000a040 0000c040 0000e040 00000041 00001041 "
				"00002041 00003041 00004041" },
		{ Color(1, 0, 0, 1), "0e000000 0000803f 00000000 00000000 0000803f" },
		{ NodePath("/a/b:c"), "0f000000 02000080 01000000 01000000 01000000 61000000 01000000 62000000 01000000 63000000" },
		{ RID(), "10000000" },
		{ (Object *)nullptr, "11000000 00000000" },
		{ one, "12000000 01000000 02000000 01000000 04000000 01000000 61000000" },
		{ array({ true }), "13000000 01000000 01000000 01000000" },
		{ pool<uint8_t>({ 1, 2, 3 }), "14000000 03000000 01020300" },
		{ pool<int>({ 1, -1 }), "15000000 02000000 01000000 ffffffff" },
		{ pool<real_t>({ 0.5f }), "16000000 01000000 0000003f" },
		{ pool<String>({ "abc" }), "17000000 01000000 04000000 61626300" },
		{ pool<String>({ "abcd", "" }), "17000000 02000000 05000000 61626364 00000000 01000000 00000000" },
		{ pool<Vector2>({ Vector2(1, 2) }), "18000000 01000000 0000803f 00000040" },
		{ pool<Vector3>({ Vector3(1, 2, 3) }), "19000000 01000000 0000803f 00000040 00004040" },
		{ pool<Color>({ Color(1, 0, 0, 1) }), "1a000000 01000000 0000803f 00000000 00000000 0000803f" },
	};
	for (const Case &c : cases) {
		Bytes expected = hex(c.bytes);
		Bytes got = encode(c.value);
		EXPECT_EQ(to_hex(got), to_hex(expected)) << variant_text(c.value);

		// Decoding starts from the table's bytes and not from the encoder's output, so matching
		// mistakes on both sides cannot cancel out.
		Variant back;
		int used = -1;
		// Objects allowed: the only object here is the null one.
		ASSERT_EQ(decode_variant(back, expected.data(), int(expected.size()), &used, true), OK) << c.bytes;
		EXPECT_EQ(used, int(expected.size())) << c.bytes;
		EXPECT_TRUE(variant_same(back, c.value)) << c.bytes << " decoded as " << variant_text(back);
	}
	// As an id, the null object takes the flagged header and eight zero bytes, where its full form
	// in the table has four.
	EXPECT_EQ(to_hex(encode((Object *)nullptr, true)), "11000100 00000000 00000000");
	// A NaN needs the wide form: no float is "equal" to it.
	EXPECT_EQ(encode(double(NAN))[2], 1);
}

TEST(Marshalls, EveryTypeRoundTrips) {
	Dictionary d;
	d["z"] = 1;
	d[Vector2(1, 2)] = array({ Dictionary(), PoolStringArray() });
	d[int64_t(-3)] = "last";
	// Built by appending, because a C string literal would end at the zero. The length prefix has
	// to carry the text past it.
	String with_zero = "a";
	with_zero += CharType(0);
	with_zero += "b";
	// Values at the edges of a form: INT32_MAX + 1 is the first positive integer that needs 64
	// bits, 1e300 lies beyond the range of a float and 5e-324 is the smallest positive double. The
	// sign of -0.0 and NaN need care, as == ignores the first and is false for the second.
	Variant values[] = {
		int64_t(INT64_MAX),
		int64_t(INT32_MIN),
		int64_t(INT32_MAX) + 1,
		1e300,
		-0.0,
		double(NAN),
		5e-324,
		String::utf8("\xf0\x9f\x98\x80 \xe2\x82\xac \x7f"),
		with_zero,
		NodePath(),
		NodePath("rel/path"),
		NodePath(":only:subnames"),
		d,
		array({ array({ array({}) }), Variant(), RID() }),
		pool<real_t>({ INFINITY, -0.0f, NAN }),
		pool<String>({ String::utf8("\xc3\xa9"), with_zero, "xyz" }),
		PoolColorArray(),
		pool<uint8_t>({ 9 }),
	};
	for (const Variant &v : values) {
		Bytes bytes = encode(v);
		// Nested values follow one another directly, so each must end on a four-byte boundary. The
		// pool holding a single byte takes 4 for the header, 4 for the count, 1 for the data and 3
		// for padding, which makes 12.
		EXPECT_EQ(bytes.size() % 4, 0u) << variant_text(v);
		Variant back;
		int used = -1;
		ASSERT_EQ(decode_variant(back, bytes.data(), int(bytes.size()), &used), OK) << variant_text(v);
		EXPECT_EQ(used, int(bytes.size()));
		EXPECT_TRUE(variant_same(back, v, true)) << variant_text(v) << " came back as " << variant_text(back);
	}
}

TEST(Marshalls, StringsAreUtf8AsStringWritesIt) {
	// The first values sit where UTF-8 changes length: 0x7f takes one byte, 0x80 two, 0x800 three
	// and 0x10000 four. 0x10ffff is the last Unicode code point and the two after it lie beyond,
	// where the encoder must still agree with String::utf8.
	const CharType code_points[] = { 0x7f, 0x80, 0x7ff, 0x800, 0xffff, 0x10000, 0x10ffff, 0x200000, 0x4000000 };
	String s;
	for (CharType c : code_points) {
		s += c;
	}
	Bytes bytes = encode(s);
	CharString utf8 = s.utf8();
	// The header fills bytes 0 to 3, the length bytes 4 to 7, and the text starts at 8. This must
	// be an ASSERT: with a wrong length, the memcmp below could read past the buffer.
	ASSERT_EQ(decode_uint32(bytes.data() + 4), uint32_t(utf8.length()));
	EXPECT_EQ(memcmp(bytes.data() + 8, utf8.get_data(), size_t(utf8.length())), 0);
}

TEST(Marshalls, HostileBuffersFailCleanly) {
	// Several counts are chosen to overflow. 0x20000000 Vector2 items need 0x20000000 * 4 * 2 =
	// 2^32 bytes, which is 0 in 32 bits and would pass as fitting an empty rest. A string length
	// of 0x7fffffff likewise overflows an int once its padding is added. The byte array of 5 has
	// all its data but lacks the 3 padding bytes, so it fails the later check.
	struct Case {
		const char *bytes;
		Error err;
		const char *report;
	} cases[] = {
		{ "", ERR_INVALID_DATA, "Condition ' len < 4 ' is true. returned: ERR_INVALID_DATA" },
		{ "000000", ERR_INVALID_DATA, "Condition ' len < 4 ' is true. returned: ERR_INVALID_DATA" },
		{ "1b000000", ERR_INVALID_DATA, "Condition ' (type & 0xFF) >= Variant::VARIANT_MAX ' is true. returned: ERR_INVALID_DATA" },
		{ "ff000000", ERR_INVALID_DATA, "Condition ' (type & 0xFF) >= Variant::VARIANT_MAX ' is true. returned: ERR_INVALID_DATA" },
		{ "01000000", ERR_INVALID_DATA, "Condition ' len < 4 ' is true. returned: ERR_INVALID_DATA" },
		{ "02000100 05000000", ERR_INVALID_DATA, "Condition ' len < 8 ' is true. returned: ERR_INVALID_DATA" },
		{ "05000000 0000803f", ERR_INVALID_DATA, "Condition ' len < 4 * 2 ' is true. returned: ERR_INVALID_DATA" },
		{ "0d000000 0000803f", ERR_INVALID_DATA, "Condition ' len < 4 * 12 ' is true. returned: ERR_INVALID_DATA" },
		{ "04000000 64000000 61626300", ERR_FILE_EOF, "Condition ' strlen < 0 || strlen + pad > len ' is true. returned: ERR_FILE_EOF" },
		{ "04000000 ffffffff", ERR_FILE_EOF, "Condition ' strlen < 0 || strlen + pad > len ' is true. returned: ERR_FILE_EOF" },
		{ "04000000 ffffff7f 00000000", ERR_FILE_EOF, "Condition ' strlen < 0 || strlen + pad > len ' is true. returned: ERR_FILE_EOF" },
		{ "04000000 02000000 c3280000", ERR_INVALID_DATA,
				"Condition ' str.parse_utf8((const char *)buf, strlen) ' is true. returned: ERR_INVALID_DATA" },
		{ "04000000 01000000 61", ERR_FILE_EOF, "Condition ' strlen < 0 || strlen + pad > len ' is true. returned: ERR_FILE_EOF" },
		{ "0f000000 01000000 61000000", ERR_INVALID_DATA, "Method/Function Failed, returning: ERR_INVALID_DATA" },
		{ "0f000000 ffffffff ffffffff 00000000", ERR_INVALID_DATA,
				"Condition ' namecount + subnamecount > len / 4 ' is true. returned: ERR_INVALID_DATA" },
		{ "11000000 00000000", ERR_UNAUTHORIZED, "Condition ' !p_allow_objects ' is true. returned: ERR_UNAUTHORIZED" },
		{ "11000100 0000", ERR_INVALID_DATA, "Condition ' len < 8 ' is true. returned: ERR_INVALID_DATA" },
		{ "12000000 ffffff7f", ERR_INVALID_DATA, "Condition ' count > len / 8 ' is true. returned: ERR_INVALID_DATA" },
		{ "13000000 ffffffff", ERR_INVALID_DATA, "Condition ' count > len / 4 ' is true. returned: ERR_INVALID_DATA" },
		{ "13000000 02000000 00000000", ERR_INVALID_DATA, "Condition ' count > len / 4 ' is true. returned: ERR_INVALID_DATA" },
		{ "14000000 ffffffff", ERR_INVALID_DATA, "Condition ' count < 0 || count > len ' is true. returned: ERR_INVALID_DATA" },
		{ "14000000 00000080", ERR_INVALID_DATA, "Condition ' count < 0 || count > len ' is true. returned: ERR_INVALID_DATA" },
		{ "14000000 05000000 01020304 05", ERR_INVALID_DATA, "Condition ' count + pad4(count) > len ' is true. returned: ERR_INVALID_DATA" },
		{ "15000000 01000040", ERR_INVALID_DATA, "Condition ' count < 0 || count * 4 > len ' is true. returned: ERR_INVALID_DATA" },
		{ "16000000 02000000 00000000", ERR_INVALID_DATA, "Condition ' count < 0 || count * 4 > len ' is true. returned: ERR_INVALID_DATA" },
		{ "17000000 ffffff7f", ERR_INVALID_DATA, "Condition ' count < 0 || count * 8 > len ' is true. returned: ERR_INVALID_DATA" },
		{ "17000000 01000000 00000000 00000000", ERR_INVALID_DATA, "Condition ' strlen == 0 ' is true. returned: ERR_INVALID_DATA" },
		{ "17000000 01000000 09000000 00000000", ERR_FILE_EOF, "Condition ' strlen < 0 || strlen + pad > len ' is true. returned: ERR_FILE_EOF" },
		{ "18000000 00000020", ERR_INVALID_DATA, "Condition ' count < 0 || count * 4 * 2 > len ' is true. returned: ERR_INVALID_DATA" },
		{ "19000000 01000000 00000000", ERR_INVALID_DATA, "Condition ' count < 0 || count * 4 * 3 > len ' is true. returned: ERR_INVALID_DATA" },
		{ "1a000000 ffffffff", ERR_INVALID_DATA, "Condition ' count < 0 || count * 4 * 4 > len ' is true. returned: ERR_INVALID_DATA" },
		// A dictionary whose value is missing.
		{ "12000000 01000000 01000000 01000000", ERR_INVALID_DATA, "Condition ' len < 4 ' is true. returned: ERR_INVALID_DATA" },
	};
	// This is a peak and not the current use, so even a large block that is freed again before the
	// loop ends can show up in it.
	uint64_t peak_before = Memory::get_mem_max_usage();
	for (const Case &c : cases) {
		Bytes bytes = hex(c.bytes);
		// v and used get values that no decoding here would give, because a failed call must leave
		// both outputs as they were.
		Variant v = "untouched";
		int used = -1;
		// A new capture for each case keeps an earlier case's report from satisfying this one.
		ErrorCapture cap;
		// The argument that allows objects is left out, and the null object in the table relies on
		// that to be refused.
		EXPECT_EQ(decode_variant(v, bytes.data(), int(bytes.size()), &used), c.err) << c.bytes;
		EXPECT_TRUE(cap.has(c.report)) << c.bytes << ": " << cap.message();
		EXPECT_TRUE(variant_same(v, "untouched")) << c.bytes;
		EXPECT_EQ(used, -1) << c.bytes;
	}
	// Counts of two billion never turn into allocations.
	EXPECT_LT(Memory::get_mem_max_usage() - peak_before, uint64_t(1 << 20));
}

TEST(Marshalls, DeepNestingIsRefused) {
	const int levels = 100000;
	Bytes bytes;
	// Each level is an array header with a count of 1, so the next level is its only element.
	// 100000 levels take just 800000 bytes.
	for (int i = 0; i < levels; i++) {
		Bytes level = hex("13000000 01000000");
		bytes.insert(bytes.end(), level.begin(), level.end());
	}
	// A nil closes the innermost array, which makes the buffer complete: depth is the only reason
	// left to refuse it.
	Bytes nil = hex("00000000");
	bytes.insert(bytes.end(), nil.begin(), nil.end());
	Variant v;
	ErrorCapture cap;
	EXPECT_EQ(decode_variant(v, bytes.data(), int(bytes.size())), ERR_INVALID_DATA);
	EXPECT_TRUE(cap.has("Condition ' p_depth > ENCODE_MAX_DEPTH ' is true. returned: ERR_INVALID_DATA"));

	// The encoder refuses the same depth, so a cycle is an error rather than a crash.
	Array cycle;
	// The array now contains itself and has no end, so even the measuring pass has to stop at the
	// depth limit.
	cycle.push_back(cycle);
	int len = 0;
	EXPECT_EQ(encode_variant(cycle, nullptr, len), ERR_INVALID_DATA);
	// Emptying the array drops its reference to itself; otherwise it would never be freed.
	cycle.clear();
}

TEST(Marshalls, EveryTruncationFails) {
	// The dictionary mixes nested containers, padded strings, a padded byte array and an
	// eight-byte integer key, so that the cuts land in many kinds of field.
	Dictionary d;
	d["path"] = NodePath("/root/x:y");
	d["list"] = array({ 1, 2.5, "text", pool<String>({ "a", "bc" }), pool<uint8_t>({ 1, 2, 3, 4, 5 }) });
	d[int64_t(1) << 40] = Transform();
	Bytes bytes = encode(d);
	for (size_t cut = 0; cut < bytes.size(); cut++) {
		// The prefix is copied into a vector of its own, so its storage ends at the cut and the
		// decoder cannot quietly find the remaining bytes behind it.
		Bytes prefix(bytes.begin(), bytes.begin() + long(cut));
		Variant v;
		ErrorCapture cap;
		Error err = decode_variant(v, prefix.data(), int(prefix.size()));
		// The code depends on where the cut falls: a string that runs past the end gives
		// ERR_FILE_EOF, a missing fixed-size field ERR_INVALID_DATA.
		EXPECT_TRUE(err == ERR_INVALID_DATA || err == ERR_FILE_EOF) << cut << ": " << int(err);
	}
}

TEST(Marshalls, NodePathExtraSubname) {
	// Flag bit 1: one subname follows the counted ones.
	Bytes bytes = hex("0f000000 01000080 00000000 03000000 01000000 61000000 01000000 70000000");
	// The words read: one name with the top bit set, no counted subnames, flags 3, then "a" and
	// "p". Flag bit 0 makes the path absolute and bit 1 announces "p", which gives "/a:p".
	Variant v;
	ASSERT_EQ(decode_variant(v, bytes.data(), int(bytes.size())), OK);
	EXPECT_EQ(String(NodePath(v)), "/a:p");
}

TEST(Marshalls, ObjectsTravelAsIds) {
	Ref<Reference> obj;
	obj.instance();
	Bytes bytes = encode(Variant(obj), true);
	// Four bytes of header and eight of instance id; neither the class name nor the properties are
	// sent.
	ASSERT_EQ(bytes.size(), 12u);
	EXPECT_EQ(decode_uint32(bytes.data()), uint32_t(Variant::OBJECT) | ENCODE_FLAG_OBJECT_ID);
	EXPECT_EQ(int64_t(decode_uint64(bytes.data() + 4)), obj->get_instance_id());

	// Decoding gives the id only, whether or not objects are allowed.
	Variant v;
	ASSERT_EQ(decode_variant(v, bytes.data(), int(bytes.size())), OK);
	// The result is a new EncodedObjectAsID holding the number, not a reference to obj.
	Ref<EncodedObjectAsID> id = v;
	ASSERT_TRUE(id.is_valid());
	EXPECT_EQ(id->get_object_id(), obj->get_instance_id());
}

TEST(Marshalls, ScalarHelpers) {
	uint8_t buf[16];
	EXPECT_EQ(encode_uint16(0xBEEF, buf), 2u);
	// The low byte comes first, so 0xBEEF is stored as ef, be.
	EXPECT_EQ(to_hex(Bytes(buf, buf + 2)), "efbe");
	EXPECT_EQ(decode_uint16(buf), 0xBEEF);
	EXPECT_EQ(encode_uint32(0x01020304, buf), 4u);
	EXPECT_EQ(to_hex(Bytes(buf, buf + 4)), "04030201");
	EXPECT_EQ(decode_uint32(buf), 0x01020304u);
	EXPECT_EQ(encode_uint64(0x0102030405060708ULL, buf), 8u);
	EXPECT_EQ(to_hex(Bytes(buf, buf + 8)), "08070605 04030201");
	EXPECT_EQ(decode_uint64(buf), 0x0102030405060708ULL);
	EXPECT_EQ(encode_float(-2.0f, buf), 4u);
	EXPECT_EQ(to_hex(Bytes(buf, buf + 4)), "000000c0");
	EXPECT_EQ(decode_float(buf), -2.0f);
	EXPECT_EQ(encode_double(0.1, buf), 8u);
	EXPECT_EQ(to_hex(Bytes(buf, buf + 8)), "9a999999 9999b93f");
	EXPECT_EQ(decode_double(buf), 0.1);

	// With a null buffer the call only measures: three letters and the terminator make 4.
	EXPECT_EQ(encode_cstring("abc", nullptr), 4);
	EXPECT_EQ(encode_cstring("abc", buf), 4);
	EXPECT_EQ(to_hex(Bytes(buf, buf + 4)), "61626300");
	String s;
	int used = 0;
	// The length given is the whole buffer, which still holds bytes from the earlier calls after
	// the terminator. Decoding must stop at the first zero and report 4 bytes used.
	ASSERT_EQ(decode_cstring(buf, 16, s, &used), OK);
	EXPECT_EQ(s, "abc");
	EXPECT_EQ(used, 4);
	ErrorCapture cap;
	EXPECT_EQ(decode_cstring(buf, 3, s, &used), ERR_INVALID_DATA); // no terminator within the length
}

TEST(Marshalls, ObjectsInFullForm) {
	register_encoding_fixtures();
	// Taken before store exists, so the last check can demand that every object made here is gone.
	int objects = ObjectDB::get_object_count();
	Ref<ProbeStore> store;
	store.instance();
	store->level = 3;
	store->label = "ab";
	// Class name, property count, then each stored property by name, the (null) script last.
	const char *bytes = "11000000 0a000000 50726f62 6553746f 72650000 03000000"
						"05000000 6c657665 6c000000 02000000 03000000"
						"05000000 6c616265 6c000000 04000000 02000000 61620000"
						"06000000 73637269 70740000 11000000 00000000";
	EXPECT_EQ(to_hex(encode(Variant(store))), to_hex(hex(bytes)));

	Bytes data = hex(bytes);
	Variant v;
	{
		ErrorCapture cap;
		EXPECT_EQ(decode_variant(v, data.data(), int(data.size())), ERR_UNAUTHORIZED);
		EXPECT_EQ(ObjectDB::get_object_count(), objects + 1); // nothing was built
	}
	int used = 0;
	ASSERT_EQ(decode_variant(v, data.data(), int(data.size()), &used, true), OK);
	EXPECT_EQ(used, int(data.size()));
	Ref<ProbeStore> back = v;
	ASSERT_TRUE(back.is_valid());
	EXPECT_EQ(back->level, 3);
	EXPECT_EQ(back->label, "ab");
	// v and back both refer to the decoded object, and store to the first one. All three must let
	// go before the count can return to its starting value.
	v = Variant();
	back = Ref<ProbeStore>();
	store = Ref<ProbeStore>();
	EXPECT_EQ(ObjectDB::get_object_count(), objects);
}

TEST(Marshalls, DecodedObjectsNeverGetAScript) {
	register_encoding_fixtures();
	// ProbeStore { "script": InertScript {}, "level": 2 }
	Bytes data = hex("11000000 0a000000 50726f62 6553746f 72650000 02000000"
					 "06000000 73637269 70740000 11000000 0b000000 496e6572 74536372 69707400 00000000"
					 "05000000 6c657665 6c000000 02000000 02000000");
	Variant v;
	// level comes after the script in the data, so it reads correctly only if the decoder steps
	// over exactly the script's bytes.
	ASSERT_EQ(decode_variant(v, data.data(), int(data.size()), nullptr, true), OK);
	Ref<ProbeStore> store = v;
	ASSERT_TRUE(store.is_valid());
	EXPECT_EQ(store->get_script().get_reference(), nullptr);
	EXPECT_EQ(store->level, 2);

	// A script alone is not built either: its stored form is read past, and gives no object.
	int objects = ObjectDB::get_object_count();
	// The stored script takes 4 bytes of header, 4 of name length, 12 of padded name and 4 of
	// property count, 24 in all. The trailing ffffffff belongs to no value and must stay unread.
	Bytes script = hex("11000000 0b000000 496e6572 74536372 69707400 00000000 ffffffff");
	int used = 0;
	ASSERT_EQ(decode_variant(v, script.data(), int(script.size()), &used, true), OK);
	EXPECT_EQ(used, 24);
	EXPECT_EQ(v.get_type(), Variant::OBJECT);
	// The type is still OBJECT, so a caller has to test the pointer as well.
	EXPECT_EQ(v.operator Object *(), nullptr);
	EXPECT_EQ(ObjectDB::get_object_count(), objects);
}

TEST(Marshalls, ObjectFailuresLeaveNothingBehind) {
	register_encoding_fixtures();
	int objects = ObjectDB::get_object_count();
	// "Nope" fails on the missing object although its property count is absent too, so the object
	// is created before the count is read. The other cases therefore fail with an object already
	// made, which the decoder has to release again.
	struct Case {
		const char *bytes;
		Error err;
		const char *report;
	} cases[] = {
		{ "11000000 04000000 4e6f7065", ERR_UNAVAILABLE, "Condition ' !obj ' is true. returned: ERR_UNAVAILABLE" },
		// A plain object and a Reference, each cut short inside its properties.
		{ "11000000 09000000 50726f62 654e6f64 65000000 01000000 05000000 6c657665 6c000000 02000000", ERR_INVALID_DATA,
				"Condition ' len < 4 ' is true. returned: ERR_INVALID_DATA" },
		{ "11000000 0a000000 50726f62 6553746f 72650000 ffffff7f", ERR_INVALID_DATA,
				"Condition ' count < 0 || count > len / 8 ' is true. returned: ERR_INVALID_DATA" },
		{ "11000000 0a000000 50726f62 6553746f 72650000", ERR_INVALID_DATA,
				"Condition ' len < 4 ' is true. returned: ERR_INVALID_DATA" },
	};
	for (const Case &c : cases) {
		Bytes data = hex(c.bytes);
		Variant v;
		ErrorCapture cap;
		EXPECT_EQ(decode_variant(v, data.data(), int(data.size()), nullptr, true), c.err) << c.bytes;
		EXPECT_TRUE(cap.has(c.report)) << c.bytes << ": " << cap.message();
	}
	// ProbeNode is not reference counted, so only an explicit delete on the failure path can bring
	// this back to 0.
	EXPECT_EQ(ProbeNode::alive, 0);
	EXPECT_EQ(ObjectDB::get_object_count(), objects);

	// A plain object that decodes belongs to the caller.
	Bytes node = hex("11000000 09000000 50726f62 654e6f64 65000000 01000000 05000000 6c657665 6c000000 02000000 09000000");
	Variant v;
	ASSERT_EQ(decode_variant(v, node.data(), int(node.size()), nullptr, true), OK);
	ProbeNode *obj = Object::cast_to<ProbeNode>(v.operator Object *());
	ASSERT_TRUE(obj);
	EXPECT_EQ(obj->level, 9);
	// Since v holds no counted reference, it will not free the object when it goes out of scope,
	// and the memdelete below has to.
	EXPECT_FALSE(v.is_ref());
	memdelete(obj);
}
