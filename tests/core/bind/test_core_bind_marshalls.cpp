// Marshalls as a script sees it: base64 of bytes, text and values, checked
// against Python's base64 module, and what text that is not base64 gives.
#include "tests/core/bind/bind_test_helpers.h"
#include "tests/test_utils.h"
#include "tests/variant_same.h"

#include <gtest/gtest.h>

#include <sstream>

using BindTest::call;

namespace {

// Holds the engine scope and the singleton; a missing singleton ends the test in SetUp.
class MarshallsBind : public ::testing::Test {
protected:
	BindTest::EngineScope scope;
	Object *marshalls = nullptr;

	void SetUp() override {
		marshalls = BindTest::singleton("Marshalls");
		ASSERT_NE(marshalls, nullptr);
	}
};

// Reads two hex digits per byte, so "01020304" gives 1, 2, 3, 4 and an empty string gives no
// bytes. The loop condition leaves out a last odd digit, and a pair such as "zz" would make
// std::stoi throw.
PoolByteArray from_hex(const std::string &p_hex) {
	PoolByteArray bytes;
	for (size_t i = 0; i + 1 < p_hex.size(); i += 2) {
		bytes.push_back(uint8_t(std::stoi(p_hex.substr(i, 2), nullptr, 16)));
	}
	return bytes;
}

} // namespace

TEST_F(MarshallsBind, BytesAndTextAgreeWithTheStandardVectors) {
	// Three bytes fill one group of four characters; the fourth byte starts another, with two
	// characters and two padding signs.
	EXPECT_EQ(BindTest::text(call(marshalls, "raw_to_base64", { PoolByteArray(from_hex("01020304")) })), "AQIDBA==");
	PoolByteArray back = call(marshalls, "base64_to_raw", { "AQIDBA==" });
	EXPECT_TRUE(variant_same(back, from_hex("01020304")));

	// Lengths 0 to 6 go through each remainder of division by 3, and so each amount of padding.
	// The last row is three characters but five bytes in UTF-8, and it is the bytes that are
	// encoded.
	const char *const vectors[][2] = {
		{ "", "" }, { "f", "Zg==" }, { "fo", "Zm8=" }, { "foo", "Zm9v" }, { "foob", "Zm9vYg==" }, { "fooba", "Zm9vYmE=" }, { "foobar", "Zm9vYmFy" },
		{ "\xc3\xa9t\xc3\xa9", "w6l0w6k=" },
	};
	for (const auto &v : vectors) {
		EXPECT_EQ(BindTest::text(call(marshalls, "utf8_to_base64", { String::utf8(v[0]) })), v[1]);
		EXPECT_EQ(BindTest::text(call(marshalls, "base64_to_utf8", { v[1] })), v[0]);
	}
	// Text ends at the first zero byte.
	EXPECT_EQ(BindTest::text(call(marshalls, "base64_to_utf8", { "YWIAY2Q=" })), "ab");
}

TEST_F(MarshallsBind, RandomBytesAgreeWithPython) {
	// The seed is fixed, so each run compares the same bytes. Empty values are printed as '-'
	// because the stream extraction below skips blank fields and would pair the wrong columns.
	const std::string out = BindTest::run_python(
			"import base64, random\n"
			"random.seed(3)\n"
			"for n in list(range(0, 40)) + [255, 256, 257, 4096, 65537]:\n"
			"    b = bytes(random.getrandbits(8) for _ in range(n))\n"
			"    print(b.hex() or '-', base64.b64encode(b).decode() or '-')\n");
	std::istringstream in(out);
	std::string hex, b64;
	int lines = 0;
	while (in >> hex >> b64) {
		hex = hex == "-" ? "" : hex;
		b64 = b64 == "-" ? "" : b64;
		PoolByteArray bytes = from_hex(hex);
		// Stops at the first mismatch and prints the length in bytes, two hex digits each.
		ASSERT_EQ(BindTest::text(call(marshalls, "raw_to_base64", { bytes })), b64) << hex.size() / 2;
		PoolByteArray back = call(marshalls, "base64_to_raw", { String(b64.c_str()) });
		ASSERT_TRUE(variant_same(back, bytes)) << hex.size() / 2;
		lines++;
	}
	// Lengths 0 to 39 and five larger ones make 45 lines. Without this check a Python that failed
	// to start would leave the loop empty and the test green.
	EXPECT_EQ(lines, 45) << "python3 did not produce the reference";
}

TEST_F(MarshallsBind, TextThatIsNotBase64DecodesToNothing) {
	// Covers foreign characters, padding inside the text, surplus padding and a last group of one
	// character, whose 6 bits are less than a byte. Padding must be whole or absent: "Zg=" fails
	// with one of its two signs, while "Zm8" below passes with none.
	for (const char *bad : { "Zm9v!", "Zm9v Zm9v", "Zg=a", "Zg=", "Z", "Zm9vY", "====", "Zm9v====", "Z===", "w6l0w6k=\n" }) {
		SCOPED_TRACE(bad);
		EXPECT_EQ(PoolByteArray(call(marshalls, "base64_to_raw", { bad })).size(), 0);
		EXPECT_EQ(BindTest::text(call(marshalls, "base64_to_utf8", { bad })), "");
		// Created after the two calls above, so it watches base64_to_variant alone.
		ErrorCapture errors;
		EXPECT_EQ(call(marshalls, "base64_to_variant", { bad }).get_type(), Variant::NIL);
		EXPECT_TRUE(errors.has("Condition ' err != OK ' is true. returned: Variant()"));
	}
	// A last group may leave out its padding.
	EXPECT_EQ(BindTest::text(call(marshalls, "base64_to_utf8", { "Zm8" })), "fo");
}

TEST_F(MarshallsBind, ValuesRoundTripAndObjectsDecodeOnlyWhenAsked) {
	Dictionary d;
	d["pos"] = Vector3(1, 2, 3);
	d["names"] = PoolStringArray();
	// Needs more than 32 bits, so a cut to int on the way would show. The cast comes before the
	// shift because shifting a plain int by 40 is undefined.
	d["n"] = int64_t(1) << 40;
	String text = call(marshalls, "variant_to_base64", { d });
	EXPECT_TRUE(variant_same(call(marshalls, "base64_to_variant", { text }), d, true));

	REF obj = BindTest::make("JSONParseResult");
	// A value to recognise the object by after decoding.
	obj->set("error_line", 9);
	String encoded = call(marshalls, "variant_to_base64", { obj });
	{
		// The block ends this capture before the permitted decoding below.
		ErrorCapture errors;
		EXPECT_EQ(call(marshalls, "base64_to_variant", { encoded }).get_type(), Variant::NIL);
		EXPECT_TRUE(errors.has("Condition ' err != OK ' is true. returned: Variant()"));
	}
	// The second argument allows objects. decoded has to stay in scope while made is used, since
	// made is a bare pointer and holds no reference of its own.
	Variant decoded = call(marshalls, "base64_to_variant", { encoded, true });
	Object *made = decoded;
	ASSERT_NE(made, nullptr);
	EXPECT_EQ(int(made->get("error_line")), 9);
}
