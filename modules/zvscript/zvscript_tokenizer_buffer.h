// The tokenised form of a script (".zvc", magic "ZVSC"): writing it from source
// text and reading it back as a token stream. Every count and length in the
// bytes is checked against the bytes that are really there before it is used.
//
//   offset  size  field (u32 little-endian unless noted)
//   0       4     magic "ZVSC"
//   4       4     version (written 13; anything above is refused)
//   8       4     identifier count I
//   12      4     constant count C
//   16      4     line entry count L
//   20      4     token count T
//   24      ...   I identifiers: length N, then N bytes XOR IDENTIFIER_SCRAMBLE
//                 (UTF-8, a 0 byte, zero padding to a multiple of 4)
//   ...     ...   C constants in the binary value encoding, back to back
//   ...     8*L   line entries: token index, line word (line 0-23, column 24-31)
//   ...     ...   T tokens: a word below 256 as one byte; any other as four
//                 bytes little-endian with bit 7 of the first byte set
#pragma once

#include "core/vector.h"
#include "modules/zvscript/zvscript_tokenizer.h"

class ZVScriptTokenizerBuffer : public ZVScriptTokenizer {
public:
	static constexpr uint32_t BYTECODE_VERSION = 13;
	static constexpr uint8_t IDENTIFIER_SCRAMBLE = 0xB6;
	// Token word: kind in bits 0-7, payload in bits 8-31.
	static constexpr int TOKEN_BITS = 8;
	static constexpr uint32_t TOKEN_MASK = (1 << TOKEN_BITS) - 1;
	static constexpr uint32_t TOKEN_BYTE_MASK = 0x80;
	static constexpr uint32_t MAX_PAYLOAD = (1 << 24) - 1;
	static constexpr uint32_t LINE_MASK = (1 << 24) - 1;
	static constexpr int COLUMN_SHIFT = 24;

private:
	struct LineEntry {
		uint32_t token;
		uint32_t line_word;
	};

	Vector<StringName> identifiers;
	Vector<Variant> constants;
	Vector<LineEntry> lines; // sorted by token index, one entry per index
	Vector<uint32_t> tokens;
	int token = 0;

	bool _word(int p_offset, uint32_t &r_word) const;
	const LineEntry *_line_entry(int p_offset) const;

public:
	Error set_code_buffer(const Vector<uint8_t> &p_buffer);
	// Tokenises source text; an empty result means the text did not scan (or
	// one of its values cannot be stored).
	static Vector<uint8_t> parse_code_string(const String &p_code);

	const Variant &get_token_constant(int p_offset = 0) const override;
	Token get_token(int p_offset = 0) const override;
	StringName get_token_identifier(int p_offset = 0) const override;
	int get_token_built_in_func(int p_offset = 0) const override;
	Variant::Type get_token_type(int p_offset = 0) const override;
	int get_token_line(int p_offset = 0) const override;
	int get_token_column(int p_offset = 0) const override;
	int get_token_line_indent(int p_offset = 0) const override;
	String get_token_error(int p_offset = 0) const override;
	void advance(int p_amount = 1) override;
};
