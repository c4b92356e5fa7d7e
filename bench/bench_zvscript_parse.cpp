// Tokenizing and parsing throughput (the static checks included) on a script
// of 10,000+ lines assembled from the parser corpus (each corpus script
// becomes an inner class), and the parser's peak memory for it. The baseline
// is a bare hand-written scan of the same text (words, numbers, strings,
// punctuation, line breaks): what reading the characters costs before any
// token record, table lookup or tree exists.
#include "bench/bench_ratio.h"
#include "bench/bench_zvscript_env.h"
#include "core/os/memory.h"
#include "modules/zvscript/zvscript_parser.h"
#include "modules/zvscript/zvscript_tokenizer_buffer.h"
#include "modules/zvscript/zvscript_tokenizer_text.h"

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

static const int TARGET_LINES = 10000;

struct Workload {
	std::string utf8;
	String code;
	std::u32string wide;
	Vector<uint8_t> bytes;
	int lines = 0;
};

static const Workload &workload() {
	static Workload w;
	if (w.lines) {
		return w;
	}
	const std::string dir = std::string(ZAVEL_SOURCE_DIR) + "/tests/modules/zvscript/parser";
	std::vector<std::string> names;
	if (DIR *d = opendir(dir.c_str())) {
		while (dirent *e = readdir(d)) {
			const std::string n = e->d_name;
			if (n.size() > 3 && n.compare(n.size() - 3, 3, ".zv") == 0) {
				names.push_back(n);
			}
		}
		closedir(d);
	}
	std::sort(names.begin(), names.end());
	struct CorpusScript {
		std::string extends; // moves to the inner class's header
		std::vector<std::string> lines;
	};
	std::vector<CorpusScript> scripts;
	for (const std::string &n : names) {
		std::ifstream f(dir + "/" + n);
		CorpusScript script;
		std::string line;
		while (std::getline(f, line)) {
			// Declarations only a main class may hold.
			if (line.rfind("tool", 0) == 0 || line.rfind("class_name", 0) == 0) {
				continue;
			}
			if (line.rfind("extends ", 0) == 0) {
				script.extends = " " + line;
				continue;
			}
			script.lines.push_back(line);
		}
		scripts.push_back(script);
	}
	// A tool script, as the corpus's exports with global hints need.
	std::string out = "tool\n";
	w.lines = 1;
	for (int part = 0; w.lines < TARGET_LINES && !scripts.empty(); part++) {
		const CorpusScript &script = scripts[size_t(part) % scripts.size()];
		out += "class Part" + std::to_string(part) + script.extends + ":\n\tpass\n";
		w.lines += 2;
		for (const std::string &line : script.lines) {
			out += (line.empty() ? "" : "\t") + line + "\n";
			w.lines++;
		}
	}
	w.utf8 = out;
	w.code.parse_utf8(out.data(), int(out.size()));
	w.wide.assign(w.code.ptr(), size_t(w.code.length()));
	w.bytes = ZVScriptTokenizerBuffer::parse_code_string(w.code);
	return w;
}

static bool parses(const Workload &p_w) {
	ZVScriptParser parser;
	return parser.parse(p_w.code) == OK;
}

static void set_rate(benchmark::State &state, int p_lines) {
	state.counters["lines/s"] = benchmark::Counter(double(p_lines), benchmark::Counter::kIsIterationInvariantRate);
}

// --- the bare scan -----------------------------------------------------------------

static bool is_word(char32_t c) {
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Counts tokens the way a minimal lexer would find them.
static int bare_scan(const std::u32string &p_text) {
	int tokens = 0;
	size_t i = 0;
	const size_t n = p_text.size();
	while (i < n) {
		const char32_t c = p_text[i];
		if (c == ' ' || c == '\t' || c == '\r') {
			i++;
		} else if (c == '#') {
			while (i < n && p_text[i] != '\n') {
				i++;
			}
		} else if (c == '"' || c == '\'') {
			i++;
			while (i < n && p_text[i] != c) {
				i += p_text[i] == '\\' ? 2 : 1;
			}
			i++;
			tokens++;
		} else if (is_word(c)) {
			while (i < n && (is_word(p_text[i]) || p_text[i] == '.')) {
				i++;
			}
			tokens++;
		} else {
			i++;
			tokens++;
		}
	}
	return tokens;
}

static void scan_baseline(benchmark::State &state) {
	const Workload &w = workload();
	for (auto _ : state) {
		benchmark::DoNotOptimize(bare_scan(w.wide));
	}
	if (bare_scan(w.wide) < w.lines) {
		state.SkipWithError("scan found too few tokens");
	}
	set_rate(state, w.lines);
}

// --- the engine --------------------------------------------------------------------

static void tokenize_zavel(benchmark::State &state) {
	const Workload &w = workload();
	int tokens = 0;
	for (auto _ : state) {
		ZVScriptTokenizerText tt;
		tt.set_code(w.code);
		tokens = 0;
		while (tt.get_token() != ZVScriptTokenizer::TK_EOF && tt.get_token() != ZVScriptTokenizer::TK_ERROR) {
			tt.advance();
			tokens++;
		}
		benchmark::DoNotOptimize(tokens);
	}
	if (tokens < w.lines) {
		state.SkipWithError("tokenizer stopped early");
	}
	set_rate(state, w.lines);
}

static void parse_zavel(benchmark::State &state) {
	const Workload &w = workload();
	if (!parses(w)) {
		state.SkipWithError("workload does not parse");
		return;
	}
	for (auto _ : state) {
		ZVScriptParser parser;
		benchmark::DoNotOptimize(parser.parse(w.code));
	}
	set_rate(state, w.lines);
}

static void parse_tokenised_zavel(benchmark::State &state) {
	const Workload &w = workload();
	ZVScriptParser check;
	if (w.bytes.empty() || check.parse_bytecode(w.bytes) != OK) {
		state.SkipWithError("tokenised workload does not parse");
		return;
	}
	for (auto _ : state) {
		ZVScriptParser parser;
		benchmark::DoNotOptimize(parser.parse_bytecode(w.bytes));
	}
	set_rate(state, w.lines);
}

static void write_tokenised_zavel(benchmark::State &state) {
	const Workload &w = workload();
	for (auto _ : state) {
		benchmark::DoNotOptimize(ZVScriptTokenizerBuffer::parse_code_string(w.code).size());
	}
	set_rate(state, w.lines);
}

BENCHMARK(tokenize_zavel)->Name("tokenize [zavel]")->Unit(benchmark::kMillisecond);
BENCHMARK(scan_baseline)->Name("tokenize [baseline]")->Unit(benchmark::kMillisecond);
BENCHMARK(parse_zavel)->Name("parse [zavel]")->Unit(benchmark::kMillisecond);
BENCHMARK(scan_baseline)->Name("parse [baseline]")->Unit(benchmark::kMillisecond);
BENCHMARK(parse_tokenised_zavel)->Name("parse tokenised [zavel]")->Unit(benchmark::kMillisecond);
BENCHMARK(scan_baseline)->Name("parse tokenised [baseline]")->Unit(benchmark::kMillisecond);
BENCHMARK(write_tokenised_zavel)->Name("write tokenised [zavel]")->Unit(benchmark::kMillisecond);

// Peak memory is measured once, before any benchmark has raised the
// allocator's high-water mark: the peak during the parse minus what was in
// use before it, and what the finished tree keeps until the parser is cleared.
static void report_memory() {
	const Workload &w = workload();
	const uint64_t before = Memory::get_mem_usage();
	const uint64_t max_before = Memory::get_mem_max_usage();
	uint64_t retained = 0;
	{
		ZVScriptParser parser;
		if (parser.parse(w.code) != OK) {
			printf("workload does not parse: %s\n", String(parser.get_error()).utf8().get_data());
			return;
		}
		retained = Memory::get_mem_usage() - before;
	}
	const uint64_t peak = Memory::get_mem_max_usage() - before;
	const uint64_t source = uint64_t(w.code.length()) * sizeof(CharType);
	printf("workload: %d lines, %d bytes of UTF-8, %llu bytes as String\n", w.lines, int(w.utf8.size()), (unsigned long long)source);
	printf("parser peak memory: %llu bytes (%.0f per line)%s; tree kept: %llu bytes (%.0f per line)\n", (unsigned long long)peak,
			double(peak) / w.lines, max_before > before + peak ? " (lower bound)" : "", (unsigned long long)retained, double(retained) / w.lines);
}

int main(int argc, char **argv) {
	BenchScriptEnvironment env; // the static checks run as part of the parse
	report_memory();
	benchmark::Initialize(&argc, argv);
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.print_ratios();
	benchmark::Shutdown();
	return 0;
}
