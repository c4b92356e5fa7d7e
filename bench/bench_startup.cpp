// Start-up cost of the real executable: time from spawning `zavel` on an empty
// project with --quit to its exit after one frame, the first-frame end it
// reports itself (asked for through ZAVEL_REPORT_FIRST_FRAME), and the peak
// resident memory of that run. The baseline is a plain C++ program's start and
// exit: this benchmark binary run with --noop, spawned the same way in the same run.
#include "bench/bench_ratio.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

std::string self_path;
std::string project_dir;

struct RunResult {
	bool ok = false;
	double seconds = 0;
	long max_rss_kb = 0;
	long first_frame_usec = 0;
};

// Spawns the program with its output in a temporary file, waits with wait4 for
// its resource usage, and pulls the first-frame line out of its output.
RunResult spawn_and_wait(const std::vector<std::string> &p_argv, int p_expected_exit) {
	RunResult result;
	char out_path[] = "/tmp/zavel-bench-XXXXXX";
	int out_fd = mkstemp(out_path);
	if (out_fd < 0) {
		return result;
	}
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
	posix_spawn_file_actions_adddup2(&actions, out_fd, 2);

	std::vector<char *> argv;
	for (const std::string &a : p_argv) {
		argv.push_back(const_cast<char *>(a.c_str()));
	}
	argv.push_back(nullptr);

	auto start = std::chrono::steady_clock::now();
	pid_t pid;
	int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
	posix_spawn_file_actions_destroy(&actions);
	if (rc == 0) {
		int status = 0;
		struct rusage usage;
		if (wait4(pid, &status, 0, &usage) == pid) {
			result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
			result.max_rss_kb = usage.ru_maxrss;
			result.ok = WIFEXITED(status) && WEXITSTATUS(status) == p_expected_exit;
		}
	}

	char buf[4096];
	ssize_t n = pread(out_fd, buf, sizeof(buf) - 1, 0);
	if (n > 0) {
		buf[n] = 0;
		const char *line = strstr(buf, "First frame ended after ");
		if (line) {
			result.first_frame_usec = atol(line + strlen("First frame ended after "));
		}
	}
	close(out_fd);
	unlink(out_path);
	return result;
}

void startup_zavel(benchmark::State &state) {
	// A pass-through argument keeps the project without a main scene running.
	std::vector<std::string> argv = { ZAVEL_BIN, "--path", project_dir, "--quit", "--bench-run" };
	setenv("ZAVEL_REPORT_FIRST_FRAME", "1", 1);
	long rss = 0, first_frame = 0;
	for (auto _ : state) {
		RunResult r = spawn_and_wait(argv, 0);
		if (!r.ok) {
			state.SkipWithError("zavel did not run the empty project to a clean exit");
			return;
		}
		state.SetIterationTime(r.seconds);
		rss = std::max(rss, r.max_rss_kb);
		first_frame = r.first_frame_usec;
	}
	state.counters["peak_rss_kb"] = double(rss);
	state.counters["first_frame_end_us"] = double(first_frame);
}

void startup_baseline(benchmark::State &state) {
	std::vector<std::string> argv = { self_path, "--noop" };
	long rss = 0;
	for (auto _ : state) {
		RunResult r = spawn_and_wait(argv, 0);
		if (!r.ok) {
			state.SkipWithError("baseline process failed");
			return;
		}
		state.SetIterationTime(r.seconds);
		rss = std::max(rss, r.max_rss_kb);
	}
	state.counters["peak_rss_kb"] = double(rss);
}

void make_empty_project() {
	char dir[] = "/tmp/zavel-bench-project-XXXXXX";
	if (!mkdtemp(dir)) {
		return;
	}
	project_dir = dir;
	FILE *f = fopen((project_dir + "/project.zavel").c_str(), "wb");
	if (f) {
		fputs("config_version=4\n\n[application]\n\nconfig/name=\"Empty\"\n", f);
		fclose(f);
	}
}

} // namespace

BENCHMARK(startup_zavel)->Name("start-up to exit, empty project, --quit [zavel]")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(startup_baseline)->Name("start-up to exit, empty project, --quit [baseline]")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char **argv) {
	if (argc > 1 && strcmp(argv[1], "--noop") == 0) {
		return 0; // The baseline: a C++ program that starts and exits.
	}
	char buf[4096];
	ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
	self_path = n > 0 ? std::string(buf, size_t(n)) : std::string(argv[0]);
	make_empty_project();
	int rc = run_benchmarks_with_ratios(argc, argv);
	unlink((project_dir + "/project.zavel").c_str());
	rmdir(project_dir.c_str());
	return rc;
}
