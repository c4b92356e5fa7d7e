// Scans arbitrary text as ZVScript, reading every token through every getter
// and window offset. Whatever scans without an error must tokenise, and the
// tokenised form must give back the same tokens.
#include "modules/zvscript/zvscript_tokenizer_buffer.h"
#include "modules/zvscript/zvscript_tokenizer_text.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>

typedef ZVScriptTokenizer T;

static bool same_token(const T &p_a, const T &p_b) {
	if (p_a.get_token() != p_b.get_token() || p_a.get_token_line() != p_b.get_token_line()) {
		return false;
	}
	switch (p_a.get_token()) {
		case T::TK_IDENTIFIER:
			return p_a.get_token_identifier() == p_b.get_token_identifier();
		case T::TK_CONSTANT:
			return p_a.get_token_constant().hash_compare(p_b.get_token_constant()) &&
					p_a.get_token_constant().get_type() == p_b.get_token_constant().get_type();
		case T::TK_BUILT_IN_TYPE:
			return p_a.get_token_type() == p_b.get_token_type();
		case T::TK_BUILT_IN_FUNC:
			return p_a.get_token_built_in_func() == p_b.get_token_built_in_func();
		case T::TK_NEWLINE:
			return p_a.get_token_line_indent() == p_b.get_token_line_indent();
		default:
			return true;
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	fuzz_support::setup_core_types(); // the value tables constant folding reads
	if (size > 65536) {
		return 0;
	}
	String code;
	if (code.parse_utf8(reinterpret_cast<const char *>(data), int(size))) {
		code = String(reinterpret_cast<const char *>(data), int(size)); // not UTF-8: one code point per byte
	}

	ZVScriptTokenizerText tt;
	tt.set_code(code);
	bool scan_error = false;
	for (size_t i = 0; i <= size + 1; i++) {
		for (int offset = -3; offset <= 3; offset++) {
			(void)tt.get_token_line(offset);
			(void)tt.get_token_column(offset);
			if (tt.is_token_literal(offset)) {
				(void)tt.get_token_literal(offset);
			}
		}
		const T::Token token = tt.get_token();
		if (token == T::TK_ERROR) {
			scan_error = true;
			break;
		}
		if (token == T::TK_EOF) {
			break;
		}
		tt.advance();
	}

	const Vector<uint8_t> bytes = ZVScriptTokenizerBuffer::parse_code_string(code);
	if (bytes.empty()) {
		if (!scan_error) {
			__builtin_trap(); // scanned cleanly but did not tokenise
		}
		return 0;
	}
	ZVScriptTokenizerBuffer tb;
	if (tb.set_code_buffer(bytes) != OK) {
		__builtin_trap();
	}
	tt.set_code(code);
	for (size_t i = 0; i <= size + 1; i++) {
		if (!same_token(tt, tb)) {
			__builtin_trap();
		}
		if (tt.get_token() == T::TK_EOF) {
			break;
		}
		tt.advance();
		tb.advance();
	}
	return 0;
}
