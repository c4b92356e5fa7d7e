// Feeds arbitrary bytes to the tokenised-script reader; whatever loads is read
// back through every getter and handed to the parser.
#include "modules/zvscript/zvscript_parser.h"
#include "modules/zvscript/zvscript_tokenizer_buffer.h"
#include "modules/zvscript/zvscript_tree_dump.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// The parser's errors are its result: a report from the script module itself
// while parsing means a check inside it failed (an index out of range, a
// token read past the end), whatever the input.
static bool parsing = false;
static void on_report(void *, const char *, const char *p_file, int, const char *, const char *, ErrorHandlerType) {
	if (parsing && p_file && strstr(p_file, "modules/zvscript/")) {
		__builtin_trap();
	}
}
static void watch_reports() {
	static ErrorHandlerList handler;
	if (!handler.errfunc) {
		handler.errfunc = on_report;
		add_error_handler(&handler);
	}
}

typedef ZVScriptTokenizer T;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	fuzz_support::setup_core_types(); // the value tables constant folding reads
	if (size > 65536) {
		return 0;
	}
	Vector<uint8_t> bytes;
	bytes.resize(int(size));
	for (size_t i = 0; i < size; i++) {
		bytes.write(int(i)) = data[i];
	}

	ZVScriptTokenizerBuffer tb;
	if (tb.set_code_buffer(bytes) != OK) {
		return 0;
	}
	for (size_t i = 0; i <= size; i++) {
		(void)tb.get_token_line();
		(void)tb.get_token_column();
		switch (tb.get_token()) {
			case T::TK_IDENTIFIER:
				(void)tb.get_token_identifier();
				break;
			case T::TK_CONSTANT:
				(void)tb.get_token_constant();
				break;
			case T::TK_BUILT_IN_TYPE:
				(void)tb.get_token_type();
				break;
			case T::TK_BUILT_IN_FUNC:
				(void)tb.get_token_built_in_func();
				break;
			case T::TK_NEWLINE:
				(void)tb.get_token_line_indent();
				break;
			default:
				break;
		}
		if (tb.is_token_literal()) {
			(void)tb.get_token_literal();
		}
		if (tb.get_token(1) == T::TK_EOF && tb.get_token() == T::TK_EOF) {
			break;
		}
		tb.advance();
	}

	watch_reports();
	ZVScriptParser parser;
	parsing = true;
	const Error err = parser.parse_bytecode(bytes, "res://fuzz", "res://fuzz/self.zvc");
	parsing = false;
	if (err == OK) {
		(void)ZVScriptTreeDump::dump(parser.get_parse_tree());
	}
	return 0;
}
