#include "core/os/os.h"
#include "tests/test_temp_dir.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <string>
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
