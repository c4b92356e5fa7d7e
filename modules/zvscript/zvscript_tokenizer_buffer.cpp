// Writer and reader of the tokenised script form. The reader builds its tables
// from what the bytes really hold (never from the header's counts), accepts
// only literal values as constants, and checks every token's payload, so a
// parser fed from a lying file meets only tokens a real script could produce.
#include "modules/zvscript/zvscript_tokenizer_buffer.h"

#include "core/hash_map.h"
#include "core/io/marshalls.h"
#include "core/map.h"
#include "modules/zvscript/zvscript_functions.h"
#include "modules/zvscript/zvscript_tokenizer_text.h"

#include <cstring>

// Converts scripts between source text and a compact byte form. parse_code_string runs a
// ZVScriptTokenizerText to its end, collecting names, constants, line changes and token words,
// then measures them and writes them in that order after the header. set_code_buffer reads the
// sections in the same order into local tables and installs them only when its checks pass. The
// getters then read those tables relative to the cursor, which advance moves. A token word holds
// the kind in its low TOKEN_BITS bits and a payload above them, whose meaning depends on the kind.
static constexpr int HEADER_SIZE = 24;

// An empty vector means failure. Success is never empty, because the header is always written and
// the loop ends only after storing TK_EOF.
Vector<uint8_t> ZVScriptTokenizerBuffer::parse_code_string(const String &p_code) {
	HashMap<StringName, uint32_t> identifier_map;
	HashMap<Variant, uint32_t, VariantHasher, VariantComparator> constant_map;
	Vector<LineEntry> line_entries;
	Vector<uint32_t> token_words;

	ZVScriptTokenizerText tt;
	tt.set_code(p_code);
	int last_line = -1;
	while (true) {
		const int line = tt.get_token_line();
		if (line != last_line) {
			// Lines beyond 24 bits would be stored wrong: refuse rather than lie.
			ERR_FAIL_COND_V(uint32_t(line) > LINE_MASK, Vector<uint8_t>());
			line_entries.push_back({ uint32_t(token_words.size()), uint32_t(line) });
			last_line = line;
		}

		const Token kind = tt.get_token();
		uint32_t payload = 0;
		switch (kind) {
			case TK_IDENTIFIER: {
				const StringName name = tt.get_token_identifier();
				const uint32_t *idx = identifier_map.getptr(name);
				if (idx) {
					payload = *idx;
				} else {
					// The size before the insertion is the new number, so the names a, b, a get
					// payloads 0, 1, 0. Constants are numbered the same way.
					payload = uint32_t(identifier_map.size());
					identifier_map.insert(name, payload);
				}
			} break;
			case TK_CONSTANT: {
				const Variant &value = tt.get_token_constant();
				const uint32_t *idx = constant_map.getptr(value);
				if (idx) {
					payload = *idx;
				} else {
					payload = uint32_t(constant_map.size());
					constant_map.insert(value, payload);
				}
			} break;
			case TK_BUILT_IN_TYPE:
				payload = uint32_t(tt.get_token_type());
				break;
			case TK_BUILT_IN_FUNC:
				payload = uint32_t(tt.get_token_built_in_func());
				break;
			case TK_NEWLINE:
				// The indentation travels with the newline, as the whitespace itself is not
				// stored.
				payload = uint32_t(tt.get_token_line_indent());
				break;
			case TK_ERROR:
				ERR_FAIL_V(Vector<uint8_t>());
			default:
				break;
		}
		ERR_FAIL_COND_V(payload > MAX_PAYLOAD, Vector<uint8_t>());
		token_words.push_back(uint32_t(kind) | (payload << TOKEN_BITS));
		if (kind == TK_EOF) {
			break;
		}
		tt.advance();
	}

	// Sizes first, so the buffer is allocated once.
	int size = HEADER_SIZE;
	Vector<CharString> names;
	for (const StringName *k = identifier_map.next(nullptr); k; k = identifier_map.next(k)) {
		CharString cs = String(*k).utf8();
		// Four bytes of length, then the text with at least one zero, rounded up to a multiple of
		// 4: 3 characters take 4 bytes, 4 take 8.
		size += 4 + ((cs.length() + 1 + 3) & ~3);
		names.push_back(cs);
	}
	Vector<int> constant_sizes;
	for (const Variant *k = constant_map.next(nullptr); k; k = constant_map.next(k)) {
		int len = 0;
		// With no buffer, encode_variant only measures. The sizes are used again by position in
		// the writing loop, so constant_map must not change between the two walks.
		Error err = encode_variant(*k, nullptr, len, true);
		ERR_FAIL_COND_V(err != OK, Vector<uint8_t>());
		constant_sizes.push_back(len);
		size += len;
	}
	size += line_entries.size() * 8;
	for (int i = 0; i < token_words.size(); i++) {
		// A word with payload 0 takes one byte and any other takes four: identifier 0 costs 1
		// byte, identifier 1 costs 4. The writing loop must use the same test.
		size += token_words[i] <= TOKEN_MASK ? 1 : 4;
	}

	Vector<uint8_t> buf;
	ERR_FAIL_COND_V(buf.resize(size) != OK, Vector<uint8_t>());
	uint8_t *w = buf.ptrw();
	// The tag and five 32-bit numbers fill the header: 4 + 5 * 4 = 24 bytes.
	memcpy(w, "ZVSC", 4);
	encode_uint32(BYTECODE_VERSION, w + 4);
	encode_uint32(uint32_t(names.size()), w + 8);
	encode_uint32(uint32_t(constant_sizes.size()), w + 12);
	encode_uint32(uint32_t(line_entries.size()), w + 16);
	encode_uint32(uint32_t(token_words.size()), w + 20);
	w += HEADER_SIZE;

	for (int i = 0; i < names.size(); i++) {
		const CharString &cs = names[i];
		const int len = cs.length();
		const int padded = (len + 1 + 3) & ~3;
		w += encode_uint32(uint32_t(padded), w);
		for (int j = 0; j < padded; j++) {
			// The zero padding goes through the same XOR as the text, so the reader can undo the
			// whole block without knowing the real length.
			const uint8_t c = j < len ? uint8_t(cs.get_data()[j]) : 0;
			*w++ = c ^ IDENTIFIER_SCRAMBLE;
		}
	}
	int ci = 0;
	for (const Variant *k = constant_map.next(nullptr); k; k = constant_map.next(k), ci++) {
		int len = constant_sizes[ci];
		Error err = encode_variant(*k, w, len, true);
		ERR_FAIL_COND_V(err != OK, Vector<uint8_t>());
		w += len;
	}
	for (int i = 0; i < line_entries.size(); i++) {
		w += encode_uint32(line_entries[i].token, w);
		w += encode_uint32(line_entries[i].line_word, w);
	}
	for (int i = 0; i < token_words.size(); i++) {
		const uint32_t word = token_words[i];
		if (word <= TOKEN_MASK) {
			*w++ = uint8_t(word);
		} else {
			// The low byte is written first, so the mark lands in the first byte, where the reader
			// looks to tell a four-byte word from a single byte.
			w += encode_uint32(word | TOKEN_BYTE_MASK, w);
		}
	}
	// The measuring and writing passes must agree to the byte; a change to one section's layout
	// has to be made in both.
	ERR_FAIL_COND_V(w != buf.ptr() + size, Vector<uint8_t>());
	return buf;
}

// Everything is decoded into local tables first, so a refused buffer leaves the current tables and
// cursor as they were.
Error ZVScriptTokenizerBuffer::set_code_buffer(const Vector<uint8_t> &p_buffer) {
	const uint8_t *buf = p_buffer.ptr();
	const int total_len = p_buffer.size();
	ERR_FAIL_COND_V(total_len < HEADER_SIZE || memcmp(buf, "ZVSC", 4) != 0, ERR_INVALID_DATA);

	const uint32_t version = decode_uint32(buf + 4);
	// Only newer versions are refused; an older number goes through the same checks as the current
	// one.
	ERR_FAIL_COND_V(version > BYTECODE_VERSION, ERR_INVALID_DATA);
	const uint32_t identifier_count = decode_uint32(buf + 8);
	const uint32_t constant_count = decode_uint32(buf + 12);
	const uint32_t line_count = decode_uint32(buf + 16);
	const uint32_t token_count = decode_uint32(buf + 20);

	// Tables grow as entries are really read: the counts above are claims.
	Vector<StringName> new_identifiers;
	Vector<Variant> new_constants;
	Vector<LineEntry> new_lines;
	Vector<uint32_t> new_tokens;

	const uint8_t *b = buf + HEADER_SIZE;
	uint32_t remaining = uint32_t(total_len - HEADER_SIZE);

	Vector<char> name_bytes;
	for (uint32_t i = 0; i < identifier_count; i++) {
		ERR_FAIL_COND_V(remaining < 4, ERR_INVALID_DATA);
		const uint32_t len = decode_uint32(b);
		b += 4;
		remaining -= 4;
		// A length of 0 would make len - 1 below wrap around. The upper bound also keeps the cast
		// to int in range, since remaining comes from an int size.
		ERR_FAIL_COND_V(len < 1 || len > remaining, ERR_INVALID_DATA);
		ERR_FAIL_COND_V(name_bytes.resize(int(len)) != OK, ERR_OUT_OF_MEMORY);
		char *nb = name_bytes.ptrw();
		for (uint32_t j = 0; j < len; j++) {
			nb[j] = char(b[j] ^ IDENTIFIER_SCRAMBLE);
		}
		// The last byte is forced to zero, so parse_utf8 stops inside the block even if the stored
		// text has no terminator.
		nb[len - 1] = 0;
		String name;
		// parse_utf8 returns true on failure.
		ERR_FAIL_COND_V(name.parse_utf8(nb), ERR_INVALID_DATA);
		new_identifiers.push_back(name);
		b += len;
		remaining -= len;
	}

	for (uint32_t i = 0; i < constant_count; i++) {
		Variant value;
		int used = 0;
		Error err = decode_variant(value, b, int(remaining), &used, false);
		if (err != OK) {
			return err;
		}
		ERR_FAIL_COND_V(used <= 0 || uint32_t(used) > remaining, ERR_INVALID_DATA);
		// Only literals are ever written: an object (even one sent as an id) or
		// a container here is not a script's.
		const Variant::Type type = value.get_type();
		ERR_FAIL_COND_V(type != Variant::NIL && type != Variant::BOOL && type != Variant::INT && type != Variant::REAL &&
						type != Variant::STRING && type != Variant::NODE_PATH,
				ERR_INVALID_DATA);
		new_constants.push_back(value);
		b += used;
		remaining -= uint32_t(used);
	}

	// Division, not 8 * L: a 32-bit product would wrap for a lying L.
	ERR_FAIL_COND_V(line_count > remaining / 8, ERR_INVALID_DATA);
	bool sorted = true;
	for (uint32_t i = 0; i < line_count; i++) {
		const LineEntry entry = { decode_uint32(b), decode_uint32(b + 4) };
		// _line_entry's binary search needs strictly rising token indices. {0, 1}, {5, 2}, {5, 3}
		// trips this check, and the rebuild below leaves {0, 1}, {5, 3}.
		if (!new_lines.empty() && entry.token <= new_lines[new_lines.size() - 1].token) {
			sorted = false;
		}
		new_lines.push_back(entry);
		b += 8;
		remaining -= 8;
	}
	if (!sorted) {
		// Out of order or repeated entries: the last one for a token index wins.
		Map<uint32_t, uint32_t> by_token;
		for (int i = 0; i < new_lines.size(); i++) {
			by_token[new_lines[i].token] = new_lines[i].line_word;
		}
		new_lines.clear();
		for (Map<uint32_t, uint32_t>::Element *E = by_token.front(); E; E = E->next()) {
			new_lines.push_back({ E->key(), E->value() });
		}
	}

	for (uint32_t i = 0; i < token_count; i++) {
		ERR_FAIL_COND_V(remaining < 1, ERR_INVALID_DATA);
		uint32_t word;
		if (*b & TOKEN_BYTE_MASK) {
			ERR_FAIL_COND_V(remaining < 4, ERR_INVALID_DATA);
			word = decode_uint32(b) & ~TOKEN_BYTE_MASK;
			b += 4;
			remaining -= 4;
		} else {
			word = *b;
			b += 1;
			remaining -= 1;
		}
		// The writer never stores these: refusing them here keeps the parser's
		// table lookups in range.
		const uint32_t kind = word & TOKEN_MASK;
		const uint32_t payload = word >> TOKEN_BITS;
		ERR_FAIL_COND_V(kind >= TK_MAX || kind == TK_ERROR, ERR_INVALID_DATA);
		// The identifier and constant tables are complete by now, so payloads are compared with
		// the entries really read.
		ERR_FAIL_COND_V(kind == TK_IDENTIFIER && payload >= uint32_t(new_identifiers.size()), ERR_INVALID_DATA);
		ERR_FAIL_COND_V(kind == TK_CONSTANT && payload >= uint32_t(new_constants.size()), ERR_INVALID_DATA);
		// No type word names Nil: code 0 has no name to give back.
		ERR_FAIL_COND_V(kind == TK_BUILT_IN_TYPE && (payload == Variant::NIL || payload >= Variant::VARIANT_MAX), ERR_INVALID_DATA);
		ERR_FAIL_COND_V(kind == TK_BUILT_IN_FUNC && payload >= ZVScriptFunctions::FUNC_MAX, ERR_INVALID_DATA);
		new_tokens.push_back(word);
	}
	// The parser stops at TK_EOF and never reads past it; a stream that ends
	// without one would leave it re-reading the last token forever.
	ERR_FAIL_COND_V(!new_tokens.empty() && new_tokens[new_tokens.size() - 1] != uint32_t(TK_EOF), ERR_INVALID_DATA);

	identifiers = new_identifiers;
	constants = new_constants;
	lines = new_lines;
	tokens = new_tokens;
	token = 0;
	return OK;
}

// Reports nothing when the offset leaves the stream, unlike the payload getters, so callers may
// look around freely. The sum is 64-bit so that a large offset cannot overflow.
bool ZVScriptTokenizerBuffer::_word(int p_offset, uint32_t &r_word) const {
	const int64_t idx = int64_t(token) + p_offset;
	if (idx < 0 || idx >= tokens.size()) {
		return false;
	}
	r_word = tokens[int(idx)];
	return true;
}

const ZVScriptTokenizerBuffer::LineEntry *ZVScriptTokenizerBuffer::_line_entry(int p_offset) const {
	const int64_t idx = int64_t(token) + p_offset;
	// The entry with the greatest token index not above idx.
	int lo = 0;
	int hi = lines.size();
	// With entries at tokens 0, 4 and 9 and idx 6: mid 1 (4 <= 6) sets lo to 2, mid 2 (9 > 6) sets
	// hi to 2, and entry 1 is returned. If idx lies before the first entry, lo stays 0 and the
	// result is null.
	while (lo < hi) {
		const int mid = lo + (hi - lo) / 2;
		if (int64_t(lines[mid].token) <= idx) {
			lo = mid + 1;
		} else {
			hi = mid;
		}
	}
	return lo == 0 ? nullptr : &lines[lo - 1];
}

// Both ends of the stream read as TK_EOF, and so does a tokenizer with no tokens.
ZVScriptTokenizer::Token ZVScriptTokenizerBuffer::get_token(int p_offset) const {
	uint32_t word;
	if (!_word(p_offset, word)) {
		return TK_EOF;
	}
	return Token(word & TOKEN_MASK);
}

// The kind is not checked here, so call get_token first. On a TK_NEWLINE with indentation 1 this
// would return identifier 1, if there is one, as the payload is just a number.
StringName ZVScriptTokenizerBuffer::get_token_identifier(int p_offset) const {
	const int idx = token + p_offset;
	ERR_FAIL_INDEX_V(idx, tokens.size(), StringName());
	const uint32_t id = tokens[idx] >> TOKEN_BITS;
	ERR_FAIL_UNSIGNED_INDEX_V(id, uint32_t(identifiers.size()), StringName());
	return identifiers[int(id)];
}

// The reference points into the constant table and must not be kept across a set_code_buffer call
// that replaces it. The static nil gives failures something lasting to refer to.
const Variant &ZVScriptTokenizerBuffer::get_token_constant(int p_offset) const {
	static const Variant nil;
	const int idx = token + p_offset;
	ERR_FAIL_INDEX_V(idx, tokens.size(), nil);
	const uint32_t id = tokens[idx] >> TOKEN_BITS;
	ERR_FAIL_UNSIGNED_INDEX_V(id, uint32_t(constants.size()), nil);
	return constants[int(id)];
}

// NIL means failure: set_code_buffer refuses a type token with that code.
Variant::Type ZVScriptTokenizerBuffer::get_token_type(int p_offset) const {
	const int idx = token + p_offset;
	ERR_FAIL_INDEX_V(idx, tokens.size(), Variant::NIL);
	const uint32_t type = tokens[idx] >> TOKEN_BITS;
	ERR_FAIL_UNSIGNED_INDEX_V(type, uint32_t(Variant::VARIANT_MAX), Variant::NIL);
	return Variant::Type(type);
}

// FUNC_MAX stands for no function; get_token_literal tests for it.
int ZVScriptTokenizerBuffer::get_token_built_in_func(int p_offset) const {
	const int idx = token + p_offset;
	ERR_FAIL_INDEX_V(idx, tokens.size(), ZVScriptFunctions::FUNC_MAX);
	const uint32_t func = tokens[idx] >> TOKEN_BITS;
	ERR_FAIL_UNSIGNED_INDEX_V(func, uint32_t(ZVScriptFunctions::FUNC_MAX), ZVScriptFunctions::FUNC_MAX);
	return int(func);
}

// Meaningful only on TK_NEWLINE; on an identifier the same bits are its table number.
int ZVScriptTokenizerBuffer::get_token_line_indent(int p_offset) const {
	const int idx = token + p_offset;
	ERR_FAIL_INDEX_V(idx, tokens.size(), 0);
	return int(tokens[idx] >> TOKEN_BITS);
}

// An offset past the end gives the last entry's line rather than an error; -1 means that no entry
// covers the token.
int ZVScriptTokenizerBuffer::get_token_line(int p_offset) const {
	const LineEntry *entry = _line_entry(p_offset);
	return entry ? int(entry->line_word & LINE_MASK) : -1;
}

// parse_code_string stores the line number alone in line_word and adds no column.
int ZVScriptTokenizerBuffer::get_token_column(int p_offset) const {
	const LineEntry *entry = _line_entry(p_offset);
	return entry ? int(entry->line_word >> COLUMN_SHIFT) : -1;
}

// set_code_buffer refuses TK_ERROR, so no token here carries a message and asking for one is
// reported.
String ZVScriptTokenizerBuffer::get_token_error(int p_offset) const {
	ERR_FAIL_V(String());
}

// The cursor may rest on the last token but not pass it, and a refused move leaves it in place.
// With 5 tokens and the cursor on 3, advancing by 1 works and by 2 fails. Negative amounts step
// back under the same check.
void ZVScriptTokenizerBuffer::advance(int p_amount) {
	ERR_FAIL_INDEX(int64_t(token) + p_amount, int64_t(tokens.size()));
	token += p_amount;
}
