#include "core/array.h"
#include "core/io/json.h"
#include "core/os/os.h"
#include "core/os/thread.h"
#include "tests/test_temp_dir.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <string>
#include <vector>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

OS &os() {
	return *OS::get_singleton();
}

void ignore_signal(int) {}

} // namespace

TEST(OS_Unix, ClockAndSleeping) {
	uint64_t a = os().get_ticks_usec();
	os().delay_usec(2000);
	uint64_t b = os().get_ticks_usec();
	EXPECT_GE(b - a, 2000u);
	EXPECT_EQ(os().get_ticks_msec(), os().get_ticks_usec() / 1000);

	// A signal in the middle of a sleep does not shorten it.
	struct sigaction sa = {};
	struct sigaction old;
	sa.sa_handler = ignore_signal;
	sigemptyset(&sa.sa_mask);
	sa.sa_flags = 0; // no SA_RESTART: the sleep really is interrupted
	ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
	struct itimerval timer = {};
	timer.it_value.tv_usec = 5000;
	timer.it_interval.tv_usec = 5000;
	ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);

	uint64_t start = os().get_ticks_usec();
	os().delay_usec(40000);
	uint64_t slept = os().get_ticks_usec() - start;

	struct itimerval off = {};
	setitimer(ITIMER_REAL, &off, nullptr);
	sigaction(SIGALRM, &old, nullptr);
	EXPECT_GE(slept, 40000u);
}

TEST(OS_Unix, ExitedChildrenAreReaped) {
	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		_exit(0);
	}
	// A zombie keeps its /proc entry until someone reaps it; the SIGCHLD handler does.
	std::string proc = "/proc/" + std::to_string(pid);
	bool gone = false;
	for (int i = 0; i < 200 && !gone; i++) {
		gone = access(proc.c_str(), F_OK) != 0;
		if (!gone) {
			os().delay_usec(5000);
		}
	}
	EXPECT_TRUE(gone);
	EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1); // nothing left to wait for
}

TEST(OS_Unix, EnvironmentWorkingDirectoryAndIdentity) {
	{
		ScopedEnv set("ZAVEL_TEST_VAR", "v\xc3\xa9");
		ScopedEnv unset("ZAVEL_TEST_UNSET", nullptr);
		EXPECT_TRUE(os().has_environment("ZAVEL_TEST_VAR"));
		EXPECT_EQ(os().get_environment("ZAVEL_TEST_VAR"), String::utf8("v\xc3\xa9"));
		EXPECT_FALSE(os().has_environment("ZAVEL_TEST_UNSET"));
		EXPECT_EQ(os().get_environment("ZAVEL_TEST_UNSET"), "");
	}

	TempDir dir;
	char cwd[4096];
	ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
	EXPECT_EQ(os().set_cwd(String::utf8(dir.get().c_str())), OK);
	char now[4096];
	ASSERT_NE(getcwd(now, sizeof(now)), nullptr);
	EXPECT_EQ(std::string(now), dir.get());
	EXPECT_EQ(os().set_cwd(String::utf8((dir / "missing").c_str())), ERR_CANT_OPEN);
	ASSERT_EQ(chdir(cwd), 0);

	EXPECT_EQ(os().get_process_id(), int(getpid()));
	EXPECT_TRUE(os().get_executable_path().ends_with("zavel_unit_tests"));

	os().set_cmdline("/bin/zavel", { "--scene", "main.tscn" });
	EXPECT_EQ(os().get_cmdline_args().size(), 2);
	EXPECT_EQ(os().get_cmdline_args()[1], "main.tscn");
	os().set_cmdline(nullptr, {});

	EXPECT_EQ(os().get_exit_code(), 0);
	os().set_exit_code(3);
	EXPECT_EQ(os().get_exit_code(), 3);
	os().set_exit_code(0);

	os().set_low_processor_usage_mode_sleep_usec(-5);
	EXPECT_EQ(os().get_low_processor_usage_mode_sleep_usec(), 0);
	os().set_low_processor_usage_mode_sleep_usec(8000);
}

TEST(OS_Unix, DateAndTimeAgreeWithTheSystem) {
	ScopedEnv tz("TZ", "UTC");
	tzset();
	time_t before = time(nullptr);
	OS::Date d = os().get_date();
	OS::Time t = os().get_time();
	uint64_t unix_time = os().get_unix_time();
	time_t after = time(nullptr);

	EXPECT_GE(unix_time, uint64_t(before));
	EXPECT_LE(unix_time, uint64_t(after));
	struct tm expected;
	gmtime_r(&before, &expected);
	EXPECT_EQ(d.year, expected.tm_year + 1900);
	EXPECT_EQ(int(d.month), expected.tm_mon + 1);
	EXPECT_EQ(d.day, expected.tm_mday);
	EXPECT_EQ(int(d.weekday), expected.tm_wday);
	EXPECT_EQ(t.hour, expected.tm_hour);
	EXPECT_EQ(os().get_time_zone_info().bias, 0);
	EXPECT_NEAR(double(os().get_system_time_msecs()) / 1000.0, double(os().get_system_time_secs()), 1.5);

	ScopedEnv tz2("TZ", "<PLUS2>-2");
	tzset();
	EXPECT_EQ(os().get_time_zone_info().bias, 120);
	EXPECT_EQ(os().get_time_zone_info().name, "PLUS2");
	tzset();
}

TEST(OS_Unix, AlertAndLastError) {
	testing::internal::CaptureStderr();
	os().alert("Something broke", "ALERT!");
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Something broke\n");

	os().set_last_error("why");
	EXPECT_STREQ(os().get_last_error(), "why");
	os().set_last_error(nullptr);
	EXPECT_STREQ(os().get_last_error(), "Unknown Error");
	os().clear_last_error();
	EXPECT_STREQ(os().get_last_error(), "");
}

// --- processes -----------------------------------------------------------------------

namespace {

// A child that prints its arguments as a JSON list, so the test sees them exactly.
const char *const PRINT_ARGV = "import sys, json; sys.stdout.write(json.dumps(sys.argv[1:]))";

struct BlockingRun {
	Error err = FAILED;
	int64_t pid = 0;
	int exit_code = -100;
	String output;
};

BlockingRun run_blocking(const String &p_path, const Vector<String> &p_args) {
	BlockingRun r;
	r.err = os().execute(p_path, p_args, true, &r.pid, &r.exit_code, &r.output);
	return r;
}

struct WorkerRuns {
	int runs = 0;
	std::vector<int> codes;
};

void run_exit_codes(void *p_ud) {
	WorkerRuns *w = static_cast<WorkerRuns *>(p_ud);
	for (int i = 0; i < w->runs; i++) {
		int code = -100;
		os().execute("sh", { "-c", "exit 7" }, true, nullptr, &code);
		w->codes.push_back(code);
	}
}

void run_signal_mask(void *p_ud) {
	*static_cast<BlockingRun *>(p_ud) = run_blocking("sh", { "-c", "grep SigBlk /proc/self/status" });
}

} // namespace

TEST(OS_Unix, ExecutePassesEveryArgumentUnchanged) {
	// Text a shell would split, expand or run: each must arrive as one argument, as is.
	const char *const args[] = {
		"two words", "it's", "\"quoted\"", "a; echo injected", "$(id)", "`id`", "back\\slash", "", "*", "|", "&&", "\xc3\xa9t\xc3\xa9",
	};
	Vector<String> argv;
	argv.push_back("-c");
	argv.push_back(PRINT_ARGV);
	for (const char *a : args) {
		argv.push_back(String::utf8(a));
	}
	BlockingRun r = run_blocking("python3", argv);
	ASSERT_EQ(r.err, OK);
	EXPECT_EQ(r.exit_code, 0);
	EXPECT_GT(r.pid, 0);

	Variant parsed;
	String err_text;
	int err_line = 0;
	ASSERT_EQ(JSON::parse(r.output, parsed, err_text, err_line), OK) << r.output.utf8().get_data();
	Array got = parsed;
	ASSERT_EQ(got.size(), int(sizeof(args) / sizeof(args[0])));
	for (int i = 0; i < got.size(); i++) {
		EXPECT_EQ(String(got[i]), String::utf8(args[i])) << i;
	}
}

TEST(OS_Unix, ExecuteReportsExitCodesOutputAndFailures) {
	BlockingRun r = run_blocking("sh", { "-c", "printf 'a\\nb'; exit 3" });
	EXPECT_EQ(r.err, OK);
	EXPECT_EQ(r.exit_code, 3);
	EXPECT_EQ(r.output, "a\nb");

	// Bytes that are not UTF-8 come back one code point each (after the decoder's report).
	{
		ErrorCapture errors;
		r = run_blocking("printf", { "\\377A" });
	}
	EXPECT_EQ(r.err, OK);
	ASSERT_EQ(r.output.length(), 2);
	EXPECT_EQ(int(r.output[0]), 0xFF);
	EXPECT_EQ(int(r.output[1]), 'A');

	// A signal ends the child: no exit code.
	r = run_blocking("sh", { "-c", "kill -9 $$" });
	EXPECT_EQ(r.err, OK);
	EXPECT_EQ(r.exit_code, -1);

	// A program that does not exist starts nothing, in either mode.
	int64_t pid = 0;
	EXPECT_EQ(os().execute("zavel-no-such-program", {}, true, &pid), ERR_FILE_NOT_FOUND);
	EXPECT_EQ(pid, 0);
	EXPECT_EQ(os().execute("zavel-no-such-program", {}, false, &pid), ERR_FILE_NOT_FOUND);
	EXPECT_EQ(pid, 0);
	TempDir dir;
	dir.write("not-executable", "#!/bin/sh\n");
	EXPECT_EQ(os().execute(String::utf8((dir / "not-executable").c_str()), {}, true), ERR_CANT_OPEN);
}

TEST(OS_Unix, BlockingRunsKeepTheirExitStatusWhileTheReaperRuns) {
	// The main thread sleeps here, so it is the one that takes SIGCHLD and reaps;
	// a blocking run on another thread must still see its own child's status.
	WorkerRuns w;
	w.runs = 8;
	Thread *t = Thread::create(run_exit_codes, &w);
	ASSERT_NE(t, nullptr);
	// Children of other code keep exiting meanwhile, each one a SIGCHLD.
	for (int i = 0; i < 8; i++) {
		int64_t pid = 0;
		ASSERT_EQ(os().execute("true", {}, false, &pid), OK);
		os().delay_usec(2000);
	}
	Thread::wait_to_finish(t);
	memdelete(t);
	ASSERT_EQ(w.codes.size(), 8u);
	for (int code : w.codes) {
		EXPECT_EQ(code, 7);
	}
}

TEST(OS_Unix, ChildrenStartWithNoSignalBlocked) {
	// Engine threads block every signal; a program started from one must not inherit that.
	BlockingRun r;
	Thread *t = Thread::create(run_signal_mask, &r);
	ASSERT_NE(t, nullptr);
	Thread::wait_to_finish(t);
	memdelete(t);
	EXPECT_EQ(r.err, OK);
	EXPECT_EQ(r.output, "SigBlk:\t0000000000000000\n");
}

TEST(OS_Unix, KillEndsAChildAndRefusesProcessGroups) {
	int64_t pid = 0;
	ASSERT_EQ(os().execute("sleep", { "30" }, false, &pid), OK);
	ASSERT_GT(pid, 0);
	EXPECT_EQ(os().kill(pid), OK);
	std::string proc = "/proc/" + std::to_string(pid);
	bool gone = false;
	for (int i = 0; i < 400 && !gone; i++) {
		gone = access(proc.c_str(), F_OK) != 0;
		if (!gone) {
			os().delay_usec(5000);
		}
	}
	EXPECT_TRUE(gone); // killed, then reaped by the SIGCHLD handler

	ErrorCapture errors;
	EXPECT_EQ(os().kill(0), ERR_INVALID_PARAMETER); // would be our own process group
	EXPECT_EQ(os().kill(-1), ERR_INVALID_PARAMETER); // would be every process we may signal
	EXPECT_EQ(errors.count(), 2u);
}

TEST(OS_Unix, ProcessorCountAndLocale) {
	EXPECT_GE(os().get_processor_count(), 1);
	struct Case {
		const char *lc_all, *lc_messages, *lang, *expected;
	} cases[] = {
		{ nullptr, nullptr, "de_DE.UTF-8", "de_DE" },
		{ nullptr, nullptr, "ca_ES@valencia", "ca_ES" },
		{ nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", "fr_FR" },
		{ "pt_BR", "fr_FR", "de_DE", "pt_BR" },
		{ nullptr, nullptr, "C.UTF-8", "en" },
		{ nullptr, nullptr, "POSIX", "en" },
		{ nullptr, nullptr, nullptr, "en" },
	};
	for (const Case &c : cases) {
		ScopedEnv a("LC_ALL", c.lc_all);
		ScopedEnv m("LC_MESSAGES", c.lc_messages);
		ScopedEnv l("LANG", c.lang);
		EXPECT_EQ(os().get_locale(), c.expected) << (c.lang ? c.lang : "(none)");
	}
}
