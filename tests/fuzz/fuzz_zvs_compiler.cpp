// Parses, checks and compiles arbitrary text as a ZVScript. A script the
// checks accept must compile or fail with a message, and compiled code must
// be well formed: every instruction decodes, every jump lands on one.
#include "modules/zvscript/zvscript.h"
#include "modules/zvscript/zvscript_compiler.h"
#include "modules/zvscript/zvscript_function.h"
#include "modules/zvscript/zvscript_language.h"
#include "modules/zvscript/zvscript_parser.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>

// A report from the script module itself means a check inside it failed.
static bool compiling = false;
// Reports of the script kind pass, since arbitrary text is expected to cause them. Other reports
// count only while compiling is set and when their path lies in the module.
static void on_report(void *, const char *, const char *p_file, int, const char *, const char *, ErrorHandlerType p_type) {
	if (compiling && p_type != ERR_HANDLER_SCRIPT && p_file && strstr(p_file, "modules/zvscript/")) {
		__builtin_trap();
	}
}

static void setup() {
	fuzz_support::setup_core_types();
	static ErrorHandlerList handler;
	if (!handler.errfunc) {
		handler.errfunc = on_report;
		add_error_handler(&handler);
	}
	// Built after the core types and, as a static, destroyed before them, so the language is
	// deleted while the core classes are still registered.
	struct Language {
		ZVScriptLanguage *language;
		Language() {
			language = memnew(ZVScriptLanguage);
			language->init();
		}
		~Language() { memdelete(language); }
	};
	static Language language;
}

// The first pass steps from instruction to instruction and notes where each begins; the second
// checks jump operands against that set. They cannot be merged, because a jump may point forward.
static void check_function(const ZVScriptFunction *p_function) {
	const int *code = p_function->get_code();
	const int size = p_function->get_code_size();
	std::set<int> starts;
	for (int ip = 0; ip < size;) {
		const int length = ZVScriptFunction::get_instruction_size(code, size, ip);
		// A length of 0 or less would keep ip from advancing.
		if (length <= 0) {
			__builtin_trap();
		}
		starts.insert(ip);
		ip += length;
	}
	for (int ip : starts) {
		int pos = ip + 1;
		int count = 0;
		for (const char *c = ZVScriptFunction::get_opcode_layout(code[ip]); *c; c++, pos++) {
			// A target equal to size is accepted too: it is the position just past the last
			// instruction.
			if (*c == 'j' && !starts.count(code[pos]) && code[pos] != size) {
				__builtin_trap();
			}
			if (*c == '#') {
				count = code[pos];
			} else if (*c == 'A') {
				// The loop adds one word itself, hence the - 1: with a count of 3, A moves 2 + 1
				// words and P moves 5 + 1. A count of 0 moves none.
				pos += count - 1;
			} else if (*c == 'P') {
				pos += 2 * count - 1;
			}
		}
	}
}

// Recurses so that functions of nested classes are checked as well.
static void check_script(const ZVScript *p_script) {
	for (const auto &E : p_script->get_member_functions()) {
		check_function(E.value());
	}
	for (const auto &E : p_script->get_subclasses()) {
		check_script(E.value().ptr());
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	setup();
	if (size > 65536) {
		return 0;
	}
	String code;
	if (code.parse_utf8(reinterpret_cast<const char *>(data), int(size))) {
		code = String(reinterpret_cast<const char *>(data), int(size));
	}
	ZVScriptParser parser;
	// The flag outlives this call, so each way out below clears it.
	compiling = true;
	// Text that does not parse is an ordinary outcome and ends the run quietly.
	if (parser.parse(code, "res://fuzz", false, "res://fuzz/self.zv") != OK) {
		compiling = false;
		return 0;
	}
	Ref<ZVScript> script;
	script.instance();
	script->set_script_path("res://fuzz/self.zv");
	ZVScriptCompiler compiler;
	const Error err = compiler.compile(&parser, script.ptr());
	compiling = false;
	if (err != OK) {
		if (compiler.get_error().empty()) {
			__builtin_trap(); // a failure must say why
		}
		return 0;
	}
	check_script(script.ptr());
	return 0;
}
