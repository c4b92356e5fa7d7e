// Compile throughput on a script of 10,000+ lines, against parsing the same
// script alone (tokenizer, parser and static checks) in the same run, and the
// peak memory of each. The workload is generated: inner classes of game-like
// code (members with setget, signals, loops, matches, index chains, calls),
// each class a little different so that no table is reused by accident.
#include "bench/bench_ratio.h"
#include "bench/bench_zvscript_env.h"
#include "core/os/memory.h"
#include "modules/zvscript/zvscript_compiler.h"
#include "modules/zvscript/zvscript_function.h"

#include <string>

// A floor, not an exact size: workload() adds whole classes until the count reaches it. Each class
// is 70 lines and the header is 2, so 143 classes give 2 + 143 * 70 = 10012 lines.
static const int TARGET_LINES = 10000;
// Must be kept in step with the functions written in part_source(), since compiled_right() rejects
// a class whose function count differs.
static const int FUNCTIONS_PER_PART = 8; // seven written, plus the implicit _init

// Built once and shared by the memory report and the benchmarks. The line count scales the rates
// and per-line figures, and the class count is what compiled_right() expects to find.
struct Workload {
	String code;
	int lines = 0;
	int parts = 0;
};

// Returns the source of one inner class, numbered p_n, with one newline per appended piece. The
// bodies are only compiled here, not called, so they need to pass the static checks but need not
// compute anything useful.
static std::string part_source(int p_n) {
	const std::string n = std::to_string(p_n);
	std::string s;
	s += "class Part" + n + ":\n";
	s += "\tsignal changed" + n + "(value)\n";
	// Cycles through 10 to 59, so part 57 gets 57 % 50 + 10 = 17.
	s += "\tconst LIMIT = " + std::to_string(p_n % 50 + 10) + "\n";
	s += "\tenum State {IDLE, RUNNING, DONE}\n";
	s += "\texport var speed = " + n + ".5\n";
	s += "\tvar health: int = 100 setget set_health, get_health\n";
	s += "\tvar items = []\n";
	s += "\tvar table = {}\n";
	s += "\tvar position = Vector2(" + n + ", 2)\n";
	// This onready initializer is why compiled_right() expects a _ready function although none is
	// written in the class.
	s += "\tonready var label = \"part " + n + "\"\n";
	s += "\n";
	s += "\tfunc set_health(v):\n";
	s += "\t\thealth = clamp(v, 0, 100)\n";
	s += "\t\temit_signal(\"changed" + n + "\", health)\n";
	s += "\n";
	s += "\tfunc get_health():\n";
	s += "\t\treturn health\n";
	s += "\n";
	s += "\tfunc update(delta: float) -> float:\n";
	s += "\t\tvar total = 0.0\n";
	s += "\t\tfor i in range(LIMIT):\n";
	s += "\t\t\ttotal += i * delta\n";
	s += "\t\t\tif i % 3 == 0:\n";
	s += "\t\t\t\tcontinue\n";
	s += "\t\t\telif i > 40:\n";
	s += "\t\t\t\tbreak\n";
	s += "\t\twhile total > 1000.0:\n";
	s += "\t\t\ttotal /= 2\n";
	s += "\t\tposition.x += total\n";
	s += "\t\tposition.y = position.x * 0.5 - speed\n";
	s += "\t\treturn total\n";
	s += "\n";
	s += "\tfunc classify(v) -> String:\n";
	// One branch for each pattern form: literal, array with bindings, dictionary with a binding,
	// named constant and wildcard.
	s += "\t\tmatch v:\n";
	s += "\t\t\t0:\n";
	s += "\t\t\t\treturn \"zero\"\n";
	s += "\t\t\t[var a, var b]:\n";
	s += "\t\t\t\treturn str(a) + str(b)\n";
	s += "\t\t\t{\"kind\": var k}:\n";
	s += "\t\t\t\treturn \"kind \" + str(k)\n";
	s += "\t\t\tState.RUNNING:\n";
	s += "\t\t\t\treturn \"running\"\n";
	s += "\t\t\t_:\n";
	s += "\t\t\t\treturn \"other\"\n";
	s += "\t\treturn \"\"\n";
	s += "\n";
	s += "\tfunc fill(n):\n";
	s += "\t\titems.clear()\n";
	s += "\t\tfor i in n:\n";
	// The factor cycles through 2 to 8; part 57 multiplies by 57 % 7 + 2 = 3.
	s += "\t\t\titems.append(i * " + std::to_string(p_n % 7 + 2) + ")\n";
	s += "\t\t\ttable[str(i)] = {\"index\": i, \"double\": i * 2, \"name\": \"item%d\" % i}\n";
	s += "\t\tvar total = 0\n";
	s += "\t\tfor item in items:\n";
	s += "\t\t\ttotal += item\n";
	s += "\t\titems[0] = total\n";
	s += "\t\ttable[\"0\"][\"index\"] += 1\n";
	s += "\t\treturn total if total > 10 else -total\n";
	s += "\n";
	s += "\tfunc chain(a, b = 2, c := 3.0):\n";
	s += "\t\tvar s = self\n";
	s += "\t\tvar result = a and b or not c\n";
	s += "\t\tvar casted = a as int\n";
	s += "\t\tvar is_ok = s is Reference and a is int\n";
	s += "\t\tvar arr = [a, b, c, [a, b], {a: b}]\n";
	s += "\t\treturn [result, casted, is_ok, arr, sqrt(abs(a)), max(a, b)]\n";
	s += "\n";
	s += "\tstatic func make(n):\n";
	s += "\t\tvar x = n * n + " + n + "\n";
	s += "\t\treturn make(x - 1) if x > 100 else x\n";
	s += "\n";
	return s;
}

static const Workload &workload() {
	static Workload w;
	// A nonzero line count marks the text as already built. It is set only when the loop below
	// finishes, so later calls return the same object without rebuilding it.
	if (w.lines) {
		return w;
	}
	std::string out = "extends Reference\n\n";
	while (true) {
		// The whole text is recounted before each new class. That cost stays out of the timings
		// because report_memory() makes the first call, before the benchmarks run.
		int lines = 0;
		for (char c : out) {
			lines += c == '\n';
		}
		if (lines >= TARGET_LINES) {
			w.lines = lines;
			break;
		}
		// The post-increment numbers classes from 0 and leaves parts equal to how many were added.
		out += part_source(w.parts++);
	}
	w.code.parse_utf8(out.data(), int(out.size()));
	return w;
}

static void set_rate(benchmark::State &state, int p_lines) {
	// The value given is the lines handled in one iteration; the library multiplies it by the
	// iteration count and divides by the elapsed time. At 20 ms per iteration, 10012 lines show as
	// about 500,600 lines/s.
	state.counters["lines/s"] = benchmark::Counter(double(p_lines), benchmark::Counter::kIsIterationInvariantRate);
}

// The compiled workload is what it should be: every class, every function, code in each.
static bool compiled_right(const Workload &p_w, const Ref<ZVScript> &p_script) {
	if (!p_script->is_valid() || p_script->get_subclasses().size() != p_w.parts) {
		return false;
	}
	for (const auto &E : p_script->get_subclasses()) {
		const Ref<ZVScript> &part = E.value();
		// The extra one is _ready, so each class must hold nine functions: seven written, _init
		// and _ready.
		if (part->get_member_functions().size() != FUNCTIONS_PER_PART + 1 || !part->get_function("_ready")) {
			return false;
		}
		for (const auto &F : part->get_member_functions()) {
			if (F.value()->get_code_size() < 2) {
				return false;
			}
		}
	}
	return true;
}

static void parse_only(benchmark::State &state) {
	const Workload &w = workload();
	for (auto _ : state) {
		// A new parser for each iteration, so building and freeing the tree are both part of the
		// measured time.
		ZVScriptParser parser;
		if (parser.parse(w.code) != OK) {
			state.SkipWithError(parser.get_error().utf8().get_data());
			return;
		}
	}
	set_rate(state, w.lines);
}

static void parse_and_compile(benchmark::State &state) {
	const Workload &w = workload();
	Ref<ZVScript> last;
	for (auto _ : state) {
		ZVScriptParser parser;
		if (parser.parse(w.code) != OK) {
			state.SkipWithError(parser.get_error().utf8().get_data());
			return;
		}
		Ref<ZVScript> script;
		script.instance();
		ZVScriptCompiler compiler;
		if (compiler.compile(&parser, script.ptr()) != OK) {
			state.SkipWithError(compiler.get_error().utf8().get_data());
			return;
		}
		// Keeps the newest script alive for the check after the loop. The assignment also drops
		// the previous script inside the timed region, which compile_only() avoids by pausing the
		// timer.
		last = script;
	}
	if (!compiled_right(w, last)) {
		state.SkipWithError("the compiled workload is incomplete");
	}
	set_rate(state, w.lines);
}

// The compiler alone, the parse done beforehand each time.
static void compile_only(benchmark::State &state) {
	const Workload &w = workload();
	Ref<ZVScript> last;
	for (auto _ : state) {
		state.PauseTiming();
		ZVScriptParser parser;
		const Error parsed = parser.parse(w.code);
		// Created while the timer is paused, so that allocating the empty script is not counted as
		// compiling.
		Ref<ZVScript> script;
		script.instance();
		state.ResumeTiming();
		if (parsed != OK) {
			state.SkipWithError("workload does not parse");
			return;
		}
		ZVScriptCompiler compiler;
		if (compiler.compile(&parser, script.ptr()) != OK) {
			state.SkipWithError(compiler.get_error().utf8().get_data());
			return;
		}
		state.PauseTiming();
		last = script; // freeing the previous script is not compiling
		state.ResumeTiming();
	}
	// Only the last result is inspected, after the loop, so the check adds nothing to the measured
	// time.
	if (!compiled_right(w, last)) {
		state.SkipWithError("the compiled workload is incomplete");
	}
	set_rate(state, w.lines);
}

// Each measured benchmark has a baseline with the same name before the bracket, which is why
// parse_only is registered twice.
BENCHMARK(parse_and_compile)->Name("parse+compile [zavel]")->Unit(benchmark::kMillisecond);
BENCHMARK(parse_only)->Name("parse+compile [baseline]")->Unit(benchmark::kMillisecond);
BENCHMARK(compile_only)->Name("compile only [zavel]")->Unit(benchmark::kMillisecond);
BENCHMARK(parse_only)->Name("compile only [baseline]")->Unit(benchmark::kMillisecond);

// Peak memory, measured before any benchmark has raised the allocator's
// high-water mark: the parse alone, then parse and compile, each as the peak
// above what was in use before it (a peak that does not pass the mark left
// by the one before is only known as a lower bound); and what the compiled
// scripts keep once the tree is gone.
static void report_memory() {
	const Workload &w = workload();
	uint64_t parse_peak = 0;
	bool parse_exact = true;
	{
		// Sampled after workload() has built the text, so the source itself is not charged to the
		// parse.
		const uint64_t before = Memory::get_mem_usage();
		const uint64_t max_before = Memory::get_mem_max_usage();
		ZVScriptParser parser;
		if (parser.parse(w.code) != OK) {
			printf("workload does not parse: %s\n", parser.get_error().utf8().get_data());
			return;
		}
		parse_peak = Memory::get_mem_max_usage() - before;
		parse_exact = Memory::get_mem_max_usage() > max_before;
	}
	uint64_t compile_peak = 0;
	bool compile_exact = true;
	uint64_t kept = 0;
	{
		const uint64_t before = Memory::get_mem_usage();
		const uint64_t max_before = Memory::get_mem_max_usage();
		// Declared outside the inner block so that it outlives the parser and the compiler; what
		// is still in use after that block is then the compiled script without the tree.
		Ref<ZVScript> script;
		script.instance();
		{
			ZVScriptParser parser;
			// The result goes unchecked because the same text has already parsed in the block
			// above, which returns on failure.
			parser.parse(w.code);
			ZVScriptCompiler compiler;
			if (compiler.compile(&parser, script.ptr()) != OK || !compiled_right(w, script)) {
				printf("workload does not compile: %s\n", compiler.get_error().utf8().get_data());
				return;
			}
		}
		// Reading the peak after the tree is freed loses nothing, as the high-water mark does not
		// fall when memory is released.
		compile_peak = Memory::get_mem_max_usage() - before;
		compile_exact = Memory::get_mem_max_usage() > max_before;
		kept = Memory::get_mem_usage() - before;
	}
	printf("workload: %d lines in %d inner classes\n", w.lines, w.parts);
	printf("peak memory: parse %llu bytes (%.0f per line)%s, parse+compile %llu bytes (%.0f per line)%s, ratio %.2f\n",
			(unsigned long long)parse_peak, double(parse_peak) / w.lines, parse_exact ? "" : " (lower bound)", (unsigned long long)compile_peak,
			double(compile_peak) / w.lines, compile_exact ? "" : " (lower bound)", parse_peak ? double(compile_peak) / double(parse_peak) : 0.0);
	printf("compiled scripts keep %llu bytes (%.0f per line)\n", (unsigned long long)kept, double(kept) / w.lines);
}

int main(int argc, char **argv) {
	// Comes first because parsing needs the registered core types and the default parser host it
	// installs. As the first local, it is also destroyed last, after the reporter.
	BenchScriptEnvironment env;
	report_memory();
	benchmark::Initialize(&argc, argv);
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	// The ratios need the finished runs, so they are printed only after all benchmarks have
	// reported.
	reporter.print_ratios();
	benchmark::Shutdown();
	return 0;
}
