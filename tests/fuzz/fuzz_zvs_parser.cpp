// Parses arbitrary text as a ZVScript; a script that parses is dumped, and its
// tokenised form must parse to the very same tree.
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	fuzz_support::setup_core_types(); // the value tables constant folding reads
	if (size > 65536) {
		return 0;
	}
	String code;
	if (code.parse_utf8(reinterpret_cast<const char *>(data), int(size))) {
		code = String(reinterpret_cast<const char *>(data), int(size));
	}

	watch_reports();
	ZVScriptParser parser;
	parsing = true;
	const Error err = parser.parse(code, "res://fuzz", false, "res://fuzz/self.zv");
	const String dump = err == OK ? ZVScriptTreeDump::dump(parser.get_parse_tree()) : String();
	if (err != OK && parser.get_error().empty()) {
		__builtin_trap(); // a failure must say why
	}

	parsing = false;
	const Vector<uint8_t> bytes = ZVScriptTokenizerBuffer::parse_code_string(code);
	if (bytes.empty()) {
		return 0;
	}
	ZVScriptParser from_bytes;
	ZVScriptTokenizerBuffer check;
	if (check.set_code_buffer(bytes) != OK) {
		__builtin_trap(); // the writer's output must load
	}
	parsing = true;
	const Error err2 = from_bytes.parse_bytecode(bytes, "res://fuzz", "res://fuzz/self.zv");
	parsing = false;
	if ((err == OK) != (err2 == OK)) {
		__builtin_trap();
	}
	if (err == OK && ZVScriptTreeDump::dump(from_bytes.get_parse_tree()) != dump) {
		__builtin_trap();
	}
	if (err != OK && from_bytes.get_error() != parser.get_error()) {
		__builtin_trap(); // same tokens, same first error
	}
	return 0;
}
