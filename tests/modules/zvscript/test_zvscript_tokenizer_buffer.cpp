#include "core/io/marshalls.h"
#include "core/os/memory.h"
#include "core/reference.h"
#include "modules/zvscript/zvscript_tokenizer_buffer.h"
#include "modules/zvscript/zvscript_tokenizer_text.h"
#include "tests/modules/zvscript/zvscript_test_helpers.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zvscript_test;
typedef ZVScriptTokenizer T;
typedef ZVScriptTokenizerBuffer B;

namespace {

// A tokenised file written by hand, field by field.
struct Bytes {
	std::vector<uint8_t> data;

	Bytes &u8(uint8_t p_value) {
		data.push_back(p_value);
		return *this;
	}
	// p_count bytes that un-scramble to the letter 'a'.
	Bytes &letters(int p_count) {
		for (int i = 0; i < p_count; i++) {
			u8(uint8_t('a' ^ B::IDENTIFIER_SCRAMBLE));
		}
		return *this;
	}
	Bytes &u32(uint32_t p_value) {
		for (int i = 0; i < 4; i++) {
			data.push_back(uint8_t(p_value >> (8 * i)));
		}
		return *this;
	}
	Bytes &header(uint32_t p_identifiers, uint32_t p_constants, uint32_t p_lines, uint32_t p_tokens, uint32_t p_version = 13) {
		data = { 'Z', 'V', 'S', 'C' };
		return u32(p_version).u32(p_identifiers).u32(p_constants).u32(p_lines).u32(p_tokens);
	}
	// An identifier entry as the writer makes it.
	Bytes &identifier(const char *p_name) {
		const uint32_t len = uint32_t(strlen(p_name));
		const uint32_t padded = (len + 1 + 3) & ~3u;
		u32(padded);
		for (uint32_t i = 0; i < padded; i++) {
			u8(uint8_t((i < len ? uint8_t(p_name[i]) : 0) ^ B::IDENTIFIER_SCRAMBLE));
		}
		return *this;
	}
	Vector<uint8_t> vec() const {
		Vector<uint8_t> v;
		v.resize(int(data.size()));
		for (size_t i = 0; i < data.size(); i++) {
			v.write(int(i)) = data[i];
		}
		return v;
	}
};

Error load(const Bytes &p_bytes, B &r_tokenizer) {
	return r_tokenizer.set_code_buffer(p_bytes.vec());
}

std::vector<uint8_t> std_bytes(const Vector<uint8_t> &p_bytes) {
	return std::vector<uint8_t>(p_bytes.ptr(), p_bytes.ptr() + p_bytes.size());
}

} // namespace

TEST(ZVScriptTokenizerBuffer, VersionsAndHeader) {
	setup();
	B tb;
	Bytes minimal;
	minimal.header(0, 0, 0, 1).u8(T::TK_EOF);
	EXPECT_EQ(load(minimal, tb), OK);
	EXPECT_EQ(tb.get_token(), T::TK_EOF);

	Bytes old = minimal;
	old.header(0, 0, 0, 1, 0).u8(T::TK_EOF);
	EXPECT_EQ(load(old, tb), OK);

	ErrorCapture cap;
	Bytes newer;
	newer.header(0, 0, 0, 1, 14).u8(T::TK_EOF);
	EXPECT_EQ(load(newer, tb), ERR_INVALID_DATA);
	EXPECT_TRUE(cap.has("version > BYTECODE_VERSION"));

	Bytes magic = minimal;
	magic.data[3] = 'D';
	EXPECT_EQ(load(magic, tb), ERR_INVALID_DATA);
	Bytes short_header;
	short_header.header(0, 0, 0, 0);
	short_header.data.pop_back();
	EXPECT_EQ(load(short_header, tb), ERR_INVALID_DATA);
}

TEST(ZVScriptTokenizerBuffer, LyingCountsAndLengths) {
	setup();
	struct Case {
		const char *what;
		Bytes bytes;
		Error expected;
	};
	std::vector<Case> cases;
	// An identifier length must fit in what follows its own 4 bytes.
	{
		Bytes b;
		b.header(1, 0, 0, 0).u32(8).letters(8);
		cases.push_back({ "N equal to the bytes after it", b, OK });
	}
	for (uint32_t extra : { 1u, 3u, 4u }) {
		Bytes b;
		b.header(1, 0, 0, 0).u32(8 + extra).letters(8);
		cases.push_back({ "N past the end", b, ERR_INVALID_DATA });
	}
	{
		Bytes b;
		b.header(1, 0, 0, 0).u32(0);
		cases.push_back({ "N of zero", b, ERR_INVALID_DATA });
	}
	{
		Bytes b;
		b.header(1, 0, 0, 0).u8(4);
		cases.push_back({ "truncated N", b, ERR_INVALID_DATA });
	}
	{
		Bytes b;
		b.header(1, 0, 0, 0).u32(4).u8(0xFF ^ B::IDENTIFIER_SCRAMBLE).u8(0xFE ^ B::IDENTIFIER_SCRAMBLE).u8(0xFF ^ B::IDENTIFIER_SCRAMBLE).u8(0);
		cases.push_back({ "identifier that is not UTF-8", b, ERR_INVALID_DATA });
	}
	{
		// 8 * L wraps to 0 in 32 bits.
		Bytes b;
		b.header(0, 0, 0x20000000, 0);
		cases.push_back({ "line count whose byte size wraps", b, ERR_INVALID_DATA });
	}
	{
		Bytes b;
		b.header(0, 0, 2, 0).u32(0).u32(1).u32(1);
		cases.push_back({ "line table one word short", b, ERR_INVALID_DATA });
	}
	{
		Bytes b;
		b.header(0xFFFFFFFF, 0, 0, 0);
		cases.push_back({ "huge identifier count", b, ERR_INVALID_DATA });
	}
	{
		Bytes b;
		b.header(0, 0, 0, 0xFFFFFFFF).u8(T::TK_EOF);
		cases.push_back({ "huge token count", b, ERR_INVALID_DATA });
	}
	{
		Bytes b;
		b.header(0, 0, 0, 1).u8(0x80 | T::TK_NEWLINE).u8(0).u8(0);
		cases.push_back({ "four-byte token cut short", b, ERR_INVALID_DATA });
	}
	{
		Bytes b;
		b.header(0, 0xFFFFFFFF, 0, 0);
		cases.push_back({ "constants that are not there", b, ERR_INVALID_DATA });
	}
	{
		Bytes b;
		b.header(0, 0, 0, 1).u8(T::TK_NEWLINE);
		cases.push_back({ "stream not ending in EOF", b, ERR_INVALID_DATA });
	}
	// Tokens a real script cannot hold.
	for (uint32_t word : { 98u, 127u, uint32_t(T::TK_ERROR), uint32_t(T::TK_IDENTIFIER), uint32_t(T::TK_CONSTANT),
				 uint32_t(T::TK_BUILT_IN_TYPE) | (27u << 8), uint32_t(T::TK_BUILT_IN_TYPE), uint32_t(T::TK_BUILT_IN_FUNC) | (82u << 8) }) {
		Bytes b;
		b.header(0, 0, 0, 1);
		if (word < 256) {
			b.u8(uint8_t(word));
		} else {
			b.u32(word | 0x80);
		}
		cases.push_back({ "token outside its tables", b, ERR_INVALID_DATA });
	}

	for (const Case &c : cases) {
		ErrorCapture cap;
		const uint64_t before = Memory::get_mem_max_usage();
		B tb;
		EXPECT_EQ(load(c.bytes, tb), c.expected) << c.what;
		// Nothing is sized from a claimed count.
		EXPECT_LT(Memory::get_mem_max_usage() - before, 1u << 16) << c.what;
		// The value decoder reports its own failures, or not; the rest are checks of the reader.
		if (c.expected != OK && std::string(c.what) != "constants that are not there") {
			EXPECT_GE(cap.count(), 1u) << c.what;
		}
	}
}

TEST(ZVScriptTokenizerBuffer, Truncations) {
	setup();
	// Every proper prefix of a real tokenised script is refused cleanly; the
	// whole of it loads. A failed load keeps nothing of the partial tables.
	const Vector<uint8_t> full = ZVScriptTokenizerBuffer::parse_code_string(
			"extends Node\nvar speed = 2.5\nfunc f(a):\n\tif a > 1:\n\t\treturn \"big\"\n\treturn a\n");
	ASSERT_FALSE(full.empty());
	ErrorCapture cap;
	for (int len = 0; len < full.size(); len++) {
		Vector<uint8_t> part = full;
		part.resize(len);
		B tb;
		EXPECT_NE(tb.set_code_buffer(part), OK) << len;
		EXPECT_EQ(tb.get_token(), T::TK_EOF) << len;
	}
	B tb;
	EXPECT_EQ(tb.set_code_buffer(full), OK);
	EXPECT_EQ(tb.get_token(), T::TK_KW_EXTENDS);
}

TEST(ZVScriptTokenizerBuffer, TokenWordForms) {
	setup();
	// Payload-free tokens take one byte; others four with bit 7 set.
	const std::vector<uint8_t> bytes = std_bytes(ZVScriptTokenizerBuffer::parse_code_string("a b"));
	const std::vector<uint8_t> expected = {
		'Z', 'V', 'S', 'C', 13, 0, 0, 0, // magic, version
		2, 0, 0, 0, 0, 0, 0, 0, // 2 identifiers, no constants
		1, 0, 0, 0, 3, 0, 0, 0, // 1 line entry, 3 tokens
		4, 0, 0, 0, 'a' ^ B::IDENTIFIER_SCRAMBLE, B::IDENTIFIER_SCRAMBLE, B::IDENTIFIER_SCRAMBLE, B::IDENTIFIER_SCRAMBLE,
		4, 0, 0, 0, 'b' ^ B::IDENTIFIER_SCRAMBLE, B::IDENTIFIER_SCRAMBLE, B::IDENTIFIER_SCRAMBLE, B::IDENTIFIER_SCRAMBLE,
		0, 0, 0, 0, 1, 0, 0, 0, // token 0 is on line 1
		0x01, // identifier 0: the word 1, one byte
		0x81, 0x01, 0x00, 0x00, // identifier 1: the word 0x101, four bytes
		0x60, // TK_EOF
	};
	EXPECT_EQ(bytes, expected);
}

TEST(ZVScriptTokenizerBuffer, Queries) {
	setup();
	Bytes b;
	b.header(1, 0, 2, 4).identifier("x");
	b.u32(2).u32(7 | (9u << 24)); // out of order: token 2 on line 7, column 9
	b.u32(0).u32(3);
	b.u8(T::TK_IDENTIFIER).u8(T::TK_NEWLINE).u32(T::TK_NEWLINE | (5u << 8) | 0x80).u8(T::TK_EOF);
	B tb;
	ASSERT_EQ(load(b, tb), OK);

	EXPECT_EQ(str(tb.get_token_identifier()), "x");
	EXPECT_EQ(tb.get_token_line(), 3);
	EXPECT_EQ(tb.get_token_column(), 0);
	EXPECT_EQ(tb.get_token_line(1), 3);
	EXPECT_EQ(tb.get_token_line(2), 7);
	EXPECT_EQ(tb.get_token_column(2), 9);
	EXPECT_EQ(tb.get_token_line_indent(2), 5);
	EXPECT_EQ(tb.get_token_line(-1), -1); // before every entry
	EXPECT_EQ(tb.get_token(10), T::TK_EOF);
	EXPECT_EQ(tb.get_token(-1), T::TK_EOF);

	ErrorCapture cap;
	EXPECT_TRUE(tb.get_token_identifier(10) == StringName());
	EXPECT_EQ(tb.get_token_constant(0).get_type(), Variant::NIL); // payload 0, no constants
	EXPECT_EQ(str(tb.get_token_error()), "");
	EXPECT_EQ(cap.count(), 3u);

	cap.clear();
	tb.advance(4);
	EXPECT_EQ(cap.count(), 1u);
	EXPECT_EQ(tb.get_token(), T::TK_IDENTIFIER); // did not move
	tb.advance(3);
	EXPECT_EQ(tb.get_token(), T::TK_EOF);

	// A load replaces every table and starts over at token 0.
	Bytes other;
	other.header(0, 0, 0, 2).u8(T::TK_KW_PASS).u8(T::TK_EOF);
	ASSERT_EQ(load(other, tb), OK);
	EXPECT_EQ(tb.get_token(), T::TK_KW_PASS);
	EXPECT_EQ(tb.get_token_line(), -1);
}

TEST(ZVScriptTokenizerBuffer, WriterRefusesScanErrors) {
	setup();
	ErrorCapture cap;
	EXPECT_TRUE(ZVScriptTokenizerBuffer::parse_code_string("var x = @y").empty());
	EXPECT_EQ(cap.count(), 1u);
}

// Text and tokenised forms of every corpus script give the same tokens: kinds,
// payloads, indentation and lines (the tokenised form keeps no columns).
TEST(ZVScriptTokenizerBuffer, CorpusRoundTrip) {
	setup();
	const std::vector<CorpusScript> scripts = corpus();
	ASSERT_FALSE(scripts.empty());
	for (const CorpusScript &script : scripts) {
		const String source = from_utf8(script.source);
		const Vector<uint8_t> bytes = ZVScriptTokenizerBuffer::parse_code_string(source);
		ASSERT_FALSE(bytes.empty()) << script.name;
		B tb;
		ASSERT_EQ(tb.set_code_buffer(bytes), OK) << script.name;
		ZVScriptTokenizerText tt;
		tt.set_code(source);
		int count = 0;
		while (true) {
			ASSERT_EQ(token_text(tb), token_text(tt)) << script.name << " token " << count;
			ASSERT_EQ(tb.get_token_line(), tt.get_token_line()) << script.name << " token " << count;
			if (tt.get_token() == T::TK_EOF) {
				break;
			}
			tb.advance();
			tt.advance();
			count++;
		}
		// Identifiers are not stored in plain text.
		const std::string raw(reinterpret_cast<const char *>(bytes.ptr()), size_t(bytes.size()));
		EXPECT_EQ(raw.find("_ready"), std::string::npos) << script.name;
	}
}

// The tokenised bytes of a small script, every field in place.
TEST(ZVScriptTokenizerBuffer, PinnedBytes) {
	setup();
	const std::vector<uint8_t> bytes = std_bytes(ZVScriptTokenizerBuffer::parse_code_string("extends Node\nfunc f():\n\treturn \"hi\" + str(12)\n"));
	const uint8_t S = B::IDENTIFIER_SCRAMBLE;
	const std::vector<uint8_t> expected = {
		'Z', 'V', 'S', 'C', 13, 0, 0, 0, // magic, version
		2, 0, 0, 0, 2, 0, 0, 0, // identifiers, constants
		4, 0, 0, 0, 18, 0, 0, 0, // line entries, tokens
		// "Node" and "f", each with its 0 and padding, scrambled
		8, 0, 0, 0, 'N' ^ S, 'o' ^ S, 'd' ^ S, 'e' ^ S, S, S, S, S,
		4, 0, 0, 0, 'f' ^ S, S, S, S,
		// "hi": STRING header, length, bytes padded to 4; 12: INT header, 32-bit value
		4, 0, 0, 0, 2, 0, 0, 0, 'h', 'i', 0, 0,
		2, 0, 0, 0, 12, 0, 0, 0,
		// line table: the first token of each line (line breaks carry the next line)
		0, 0, 0, 0, 1, 0, 0, 0,
		2, 0, 0, 0, 2, 0, 0, 0,
		8, 0, 0, 0, 3, 0, 0, 0,
		16, 0, 0, 0, 4, 0, 0, 0,
		// extends, Node, NEWLINE, func, f, (, ), :, NEWLINE (indent 1), return, "hi", +, str, (, 12, ), NEWLINE, EOF
		51, 1, 89, 48, 0x81, 0x01, 0x00, 0x00, 80, 81, 86, 0x80 | 89, 0x01, 0x00, 0x00,
		46, 2, 16, 0x80 | 5, 54, 0x00, 0x00, 80, 0x80 | 2, 0x01, 0x00, 0x00, 81, 89, 96,
	};
	EXPECT_EQ(bytes, expected);
}

TEST(ZVScriptTokenizerBuffer, ConstantsAreLiteralsOnly) {
	setup();
	// A constant table entry followed by a constant token and EOF.
	auto file = [](const Variant &p_value, bool p_object_as_id) {
		int len = 0;
		EXPECT_EQ(encode_variant(p_value, nullptr, len, p_object_as_id), OK);
		std::vector<uint8_t> value(static_cast<size_t>(len), 0);
		EXPECT_EQ(encode_variant(p_value, value.data(), len, p_object_as_id), OK);
		Bytes b;
		b.header(0, 1, 0, 2);
		b.data.insert(b.data.end(), value.begin(), value.end());
		b.u8(T::TK_CONSTANT).u8(T::TK_EOF);
		return b;
	};
	Ref<Reference> object = Ref<Reference>(memnew(Reference));
	Array array;
	array.push_back(1);
	struct Case {
		const char *what;
		Bytes bytes;
		Error expected;
	} cases[] = {
		{ "int", file(7, false), OK },
		{ "string", file("text", false), OK },
		{ "node path", file(NodePath("a/b"), false), OK },
		{ "object in full", file(object, false), ERR_UNAUTHORIZED },
		{ "object as id", file(object, true), ERR_INVALID_DATA },
		{ "array", file(array, false), ERR_INVALID_DATA },
		{ "vector", file(Vector2(1, 2), false), ERR_INVALID_DATA },
	};
	for (const Case &c : cases) {
		ErrorCapture cap;
		B tb;
		EXPECT_EQ(load(c.bytes, tb), c.expected) << c.what;
	}
}
