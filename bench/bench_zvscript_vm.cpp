// The virtual machine against Lua 5.4 and Python 3: the same seven programs
// (bench/programs/NAME.zv, .lua, .py) run by `zavel -s`, `lua5.4` and
// `python3` as processes in the same run, each program's output checked equal
// to Lua's. Times are the processes' CPU time (user + system, from wait4), the
// least of the repetitions; memory is the peak resident size. Both are also
// given above each interpreter's empty run (start-up and fixed size), since a
// whole-process figure is dominated by the executable's own size for short
// programs. Targets: ZVScript no slower than Lua and at most a third of
// Python's time; peak memory at most 1.5 times Lua's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

const char *const programs[] = { "fib", "loop", "nbody", "matrix_norm", "binarytrees", "dictionary", "methods" };

struct Language {
	const char *tag;
	const char *extension;
};
const Language languages[] = { { "zavel", "zv" }, { "lua", "lua" }, { "python", "py" } };

std::string project_dir;
std::string time_bin = "/usr/bin/time";
std::string lua_bin = "/usr/bin/lua5.4";
std::string python_bin = "/usr/bin/python3";

struct RunResult {
	bool ok = false;
	double cpu_seconds = 0;
	long max_rss_kb = 0;
	std::string output;
};

// Runs p_argv in p_dir with its standard output in p_out_fd and waits: its CPU
// seconds and peak resident size, or false when it did not exit cleanly.
bool spawn(const std::vector<std::string> &p_argv, const char *p_dir, int p_out_fd, double &r_cpu, long &r_rss_kb) {
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	if (p_out_fd >= 0) {
		posix_spawn_file_actions_adddup2(&actions, p_out_fd, 1);
	}
	if (p_dir) {
		posix_spawn_file_actions_addchdir_np(&actions, p_dir);
	}
	std::vector<char *> argv;
	for (const std::string &a : p_argv) {
		argv.push_back(const_cast<char *>(a.c_str()));
	}
	argv.push_back(nullptr);
	pid_t pid;
	bool ok = false;
	if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
		int status = 0;
		struct rusage usage;
		if (wait4(pid, &status, 0, &usage) == pid) {
			r_cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
			r_rss_kb = usage.ru_maxrss;
			ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
		}
	}
	posix_spawn_file_actions_destroy(&actions);
	return ok;
}

// A child's peak resident size counts the image it was started from (the
// pages of the process that forked it), so each program is started by GNU
// time, a small process, which reports the peak; the CPU time, which the wait
// here reports for time and everything it waited for, is the program's.
RunResult spawn_and_wait(const std::vector<std::string> &p_argv) {
	RunResult result;
	char out_path[] = "/tmp/zavel-vm-bench-XXXXXX";
	char figures_path[] = "/tmp/zavel-vm-bench-figures-XXXXXX";
	int out_fd = mkstemp(out_path);
	int figures_fd = mkstemp(figures_path);
	if (out_fd < 0 || figures_fd < 0) {
		return result;
	}
	close(figures_fd);
	std::vector<std::string> argv = { time_bin, "-f", "%M", "-o", figures_path };
	argv.insert(argv.end(), p_argv.begin(), p_argv.end());
	long unused_rss;
	if (spawn(argv, project_dir.c_str(), out_fd, result.cpu_seconds, unused_rss)) {
		FILE *f = fopen(figures_path, "rb");
		if (f) {
			result.ok = fscanf(f, "%ld", &result.max_rss_kb) == 1;
			fclose(f);
		}
	}
	unlink(figures_path);
	struct stat st;
	if (fstat(out_fd, &st) == 0 && st.st_size > 0) {
		result.output.resize(size_t(st.st_size));
		if (pread(out_fd, &result.output[0], result.output.size(), 0) != ssize_t(result.output.size())) {
			result.output.clear();
		}
	}
	close(out_fd);
	unlink(out_path);
	return result;
}

std::vector<std::string> command(const std::string &p_tag, const std::string &p_program) {
	if (p_tag == "zavel") {
		return { ZAVEL_BIN, "--path", project_dir, "-s", "res://" + p_program + ".zv" };
	}
	if (p_tag == "lua") {
		return { lua_bin, p_program + ".lua" };
	}
	return { python_bin, p_program + ".py" };
}

std::map<std::string, std::string> expected; // program -> Lua's output

struct Figures {
	double cpu = 0; // the least of the repetitions
	long rss_kb = 0;
	bool ok = false;
};
std::map<std::string, Figures> figures; // "program/language"

// One repetition runs the program in each language in turn, so that a change
// in the machine's load falls on all three alike; the benchmark's own time is
// ZVScript's.
const char *const order[] = { "lua", "zavel", "python" }; // Lua first: its output is what the others must print

void run_program(benchmark::State &state, std::string p_program) {
	for (auto _ : state) {
		double zavel_cpu = 0;
		for (const char *tag : order) {
			Figures &f = figures[p_program + "/" + tag];
			RunResult r = spawn_and_wait(command(tag, p_program));
			if (!r.ok) {
				state.SkipWithError((std::string(tag) + ": the program failed").c_str());
				return;
			}
			if (p_program != "empty") {
				auto it = expected.find(p_program);
				if (it == expected.end()) {
					expected[p_program] = r.output;
				} else if (it->second != r.output) {
					state.SkipWithError((std::string(tag) + ": output differs from Lua's: " + r.output.substr(0, 200)).c_str());
					return;
				}
			}
			f.cpu = f.ok ? std::min(f.cpu, r.cpu_seconds) : r.cpu_seconds;
			f.rss_kb = std::max(f.rss_kb, r.max_rss_kb);
			f.ok = true;
			if (!strcmp(tag, "zavel")) {
				zavel_cpu = r.cpu_seconds;
			}
		}
		state.SetIterationTime(zavel_cpu);
	}
	const Figures &z = figures[p_program + "/zavel"];
	const Figures &l = figures[p_program + "/lua"];
	const Figures &y = figures[p_program + "/python"];
	if (z.ok && l.ok && y.ok) {
		state.counters["z/lua"] = z.cpu / l.cpu;
		state.counters["z/py"] = z.cpu / y.cpu;
		state.counters["rss/lua"] = double(z.rss_kb) / double(l.rss_kb);
	}
}

bool copy_file(const std::string &p_from, const std::string &p_to) {
	FILE *in = fopen(p_from.c_str(), "rb");
	if (!in) {
		return false;
	}
	FILE *out = fopen(p_to.c_str(), "wb");
	if (!out) {
		fclose(in);
		return false;
	}
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof(buf), in)) > 0) {
		fwrite(buf, 1, n, out);
	}
	fclose(in);
	fclose(out);
	return true;
}

// A project holding the programs, and the empty programs of each language.
bool make_project() {
	char dir[] = "/tmp/zavel-vm-bench-project-XXXXXX";
	if (!mkdtemp(dir)) {
		return false;
	}
	project_dir = dir;
	FILE *f = fopen((project_dir + "/project.zavel").c_str(), "wb");
	if (!f) {
		return false;
	}
	fputs("config_version=4\n\n[application]\n\nconfig/name=\"VM benchmark\"\n", f);
	fclose(f);
	const std::string source = std::string(ZAVEL_SOURCE_DIR) + "/bench/programs/";
	for (const char *p : programs) {
		for (const Language &l : languages) {
			const std::string name = std::string(p) + "." + l.extension;
			if (!copy_file(source + name, project_dir + "/" + name)) {
				fprintf(stderr, "missing %s\n", (source + name).c_str());
				return false;
			}
		}
	}
	const char *empty[] = { "extends MainLoop\n\nfunc _idle(_delta):\n\treturn true\n", "", "" };
	for (int i = 0; i < 3; i++) {
		FILE *e = fopen((project_dir + "/empty." + languages[i].extension).c_str(), "wb");
		if (!e) {
			return false;
		}
		fputs(empty[i], e);
		fclose(e);
	}
	return true;
}

void remove_project() {
	for (const char *p : programs) {
		for (const Language &l : languages) {
			unlink((project_dir + "/" + p + "." + l.extension).c_str());
		}
	}
	for (const Language &l : languages) {
		unlink((project_dir + "/empty." + l.extension).c_str());
	}
	unlink((project_dir + "/project.zavel").c_str());
	rmdir(project_dir.c_str());
}

void print_summary() {
	auto get = [](const std::string &p_program, const char *p_tag) -> const Figures & { return figures[p_program + "/" + p_tag]; };
	const Figures &ez = get("empty", "zavel");
	const Figures &el = get("empty", "lua");
	const Figures &ep = get("empty", "python");
	printf("\nEmpty runs: zavel %.3f s %ld KB, lua %.3f s %ld KB, python %.3f s %ld KB\n", ez.cpu, ez.rss_kb, el.cpu, el.rss_kb, ep.cpu,
			ep.rss_kb);
	printf("\nCPU seconds (least of the repetitions), whole process and above the empty run:\n");
	printf("%-12s %8s %8s %8s | %8s %8s | %8s %8s | %s\n", "program", "zavel", "lua", "python", "z/lua", "z/py", "z/lua-0", "z/py-0", "targets");
	bool all = true;
	for (const char *p : programs) {
		const Figures &z = get(p, "zavel");
		const Figures &l = get(p, "lua");
		const Figures &y = get(p, "python");
		if (!z.ok || !l.ok || !y.ok) {
			printf("%-12s (not measured)\n", p);
			all = false;
			continue;
		}
		const double zl = z.cpu / l.cpu;
		const double zp = z.cpu / y.cpu;
		const double zl0 = (z.cpu - ez.cpu) / std::max(1e-6, l.cpu - el.cpu);
		const double zp0 = (z.cpu - ez.cpu) / std::max(1e-6, y.cpu - ep.cpu);
		const bool met = zl <= 1.0 && zp <= 1.0 / 3.0;
		const bool met0 = zl0 <= 1.0 && zp0 <= 1.0 / 3.0;
		all = all && met;
		printf("%-12s %8.3f %8.3f %8.3f | %8.2f %8.2f | %8.2f %8.2f | %s%s\n", p, z.cpu, l.cpu, y.cpu, zl, zp, zl0, zp0, met ? "met" : "MISSED",
				met0 ? "" : " (above empty: missed)");
	}
	printf("\nPeak resident memory (KB), whole process and above the empty run:\n");
	printf("%-12s %8s %8s %8s | %8s | %8s %8s %8s | %8s | %s\n", "program", "zavel", "lua", "python", "z/lua", "zavel-0", "lua-0", "py-0", "z/lua-0",
			"target (1.5x)");
	for (const char *p : programs) {
		const Figures &z = get(p, "zavel");
		const Figures &l = get(p, "lua");
		const Figures &y = get(p, "python");
		if (!z.ok || !l.ok || !y.ok) {
			continue;
		}
		const long z0 = z.rss_kb - ez.rss_kb;
		const long l0 = l.rss_kb - el.rss_kb;
		const long y0 = y.rss_kb - ep.rss_kb;
		const double ratio = double(z.rss_kb) / double(l.rss_kb);
		const double ratio0 = double(std::max(z0, 1L)) / double(std::max(l0, 1L));
		printf("%-12s %8ld %8ld %8ld | %8.2f | %8ld %8ld %8ld | %8.2f | %s / %s\n", p, z.rss_kb, l.rss_kb, y.rss_kb, ratio, z0, l0, y0, ratio0,
				ratio <= 1.5 ? "met" : "MISSED", ratio0 <= 1.5 || z0 < 1024 ? "met above empty" : "MISSED above empty");
	}
	printf("\n%s\n", all ? "All time targets met." : "Some time targets missed.");
}

} // namespace

int main(int argc, char **argv) {
	if (const char *lua = getenv("ZAVEL_BENCH_LUA")) {
		lua_bin = lua;
	}
	if (const char *py = getenv("ZAVEL_BENCH_PYTHON")) {
		python_bin = py;
	}
	if (access(lua_bin.c_str(), X_OK) != 0 || access(python_bin.c_str(), X_OK) != 0 || access(time_bin.c_str(), X_OK) != 0) {
		fprintf(stderr, "needs %s, %s and %s (tools/setup.sh installs them)\n", lua_bin.c_str(), python_bin.c_str(), time_bin.c_str());
		return 1;
	}
	if (!make_project()) {
		fprintf(stderr, "cannot make the benchmark project\n");
		return 1;
	}
	const int repetitions = getenv("ZAVEL_BENCH_REPETITIONS") ? std::max(1, atoi(getenv("ZAVEL_BENCH_REPETITIONS"))) : 5;
	// Named under the file's subject, so that `tools/bench.sh zvscript_vm` selects them.
	benchmark::RegisterBenchmark("zvscript_vm/empty", run_program, std::string("empty"))->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(repetitions);
	for (const char *p : programs) {
		benchmark::RegisterBenchmark((std::string("zvscript_vm/") + p).c_str(), run_program, std::string(p))->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(repetitions);
	}
	benchmark::Initialize(&argc, argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	print_summary();
	remove_project();
	return 0;
}
