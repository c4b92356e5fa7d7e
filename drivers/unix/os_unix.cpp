// OS_Unix over clock_gettime, nanosleep, localtime_r, sigaction and friends.
#include "drivers/unix/os_unix.h"

#include "core/error_macros.h"
#include "core/os/project_paths.h"
#include "drivers/unix/dir_access_unix.h"
#include "drivers/unix/file_access_unix.h"
#include "drivers/unix/ip_unix.h"
#include "drivers/unix/net_socket_posix.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

// Reaps every child that has exited, so processes started by scripts never
// linger as zombies. errno belongs to the interrupted code and is restored.
static void handle_sigchld(int p_sig) {
	int saved_errno = errno;
	while (waitpid(pid_t(-1), nullptr, WNOHANG) > 0) {
	}
	errno = saved_errno;
}

OS_Unix::OS_Unix() {
	_set_logger(new CompositeLogger({ new UnixTerminalLogger() }));
}

void OS_Unix::initialize_core() {
	FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_RESOURCES);
	FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_USERDATA);
	FileAccess::make_default<FileAccessUnix>(FileAccess::ACCESS_FILESYSTEM);
	DirAccess::make_default<DirAccessUnix>(DirAccess::ACCESS_RESOURCES);
	DirAccess::make_default<DirAccessUnix>(DirAccess::ACCESS_USERDATA);
	DirAccess::make_default<DirAccessUnix>(DirAccess::ACCESS_FILESYSTEM);
	NetSocketPosix::make_default();
	IP_Unix::make_default();

	struct timespec tv_now = { 0, 0 };
	ERR_FAIL_COND(clock_gettime(CLOCK_MONOTONIC_RAW, &tv_now) != 0);
	ticks_start = uint64_t(tv_now.tv_nsec) / 1000 + uint64_t(tv_now.tv_sec) * 1000000;

	struct sigaction sa;
	sa.sa_handler = &handle_sigchld;
	sigemptyset(&sa.sa_mask);
	sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
	if (sigaction(SIGCHLD, &sa, nullptr) == -1) {
		perror("ERROR sigaction() failed:");
	}
}

void OS_Unix::finalize_core() {
}

void OS_Unix::alert(const String &p_alert, const String &p_title) {
	fprintf(stderr, "ERROR: %s\n", p_alert.utf8().get_data());
}

String OS_Unix::get_environment(const String &p_var) const {
	const char *value = getenv(p_var.utf8().get_data());
	if (!value) {
		return "";
	}
	return String::utf8(value);
}

bool OS_Unix::has_environment(const String &p_var) const {
	return getenv(p_var.utf8().get_data()) != nullptr;
}

int OS_Unix::get_process_id() const {
	return getpid();
}

Error OS_Unix::set_cwd(const String &p_cwd) {
	if (chdir(p_cwd.utf8().get_data()) != 0) {
		return ERR_CANT_OPEN;
	}
	return OK;
}

String OS_Unix::get_executable_path() const {
	// The kernel knows the real binary even when argv[0] is a bare name.
	char buf[4096];
	ssize_t len = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
	if (len <= 0) {
		return OS::get_executable_path();
	}
	buf[len] = 0;
	String path;
	if (path.parse_utf8(buf)) {
		return OS::get_executable_path();
	}
	return path;
}

// --- time ----------------------------------------------------------------------------

static struct tm _broken_down_now(bool p_utc) {
	time_t t = time(nullptr);
	struct tm lt;
	if (p_utc) {
		gmtime_r(&t, &lt);
	} else {
		localtime_r(&t, &lt);
	}
	return lt;
}

OS::Date OS_Unix::get_date(bool p_utc) const {
	struct tm lt = _broken_down_now(p_utc);
	Date ret;
	ret.year = 1900 + lt.tm_year;
	ret.month = Month(lt.tm_mon + 1);
	ret.day = lt.tm_mday;
	ret.weekday = Weekday(lt.tm_wday);
	ret.dst = lt.tm_isdst > 0;
	return ret;
}

OS::Time OS_Unix::get_time(bool p_utc) const {
	struct tm lt = _broken_down_now(p_utc);
	Time ret;
	ret.hour = lt.tm_hour;
	ret.min = lt.tm_min;
	ret.sec = lt.tm_sec;
	return ret;
}

OS::TimeZoneInfo OS_Unix::get_time_zone_info() const {
	struct tm lt = _broken_down_now(false);
	char name[64];
	if (strftime(name, sizeof(name), "%Z", &lt) == 0) {
		name[0] = 0;
	}
	TimeZoneInfo ret;
	ret.name = String::utf8(name);
	ret.bias = int(lt.tm_gmtoff / 60);
	return ret;
}

uint64_t OS_Unix::get_unix_time() const {
	return uint64_t(time(nullptr));
}

uint64_t OS_Unix::get_system_time_secs() const {
	struct timeval tv;
	gettimeofday(&tv, nullptr);
	return uint64_t(tv.tv_sec);
}

uint64_t OS_Unix::get_system_time_msecs() const {
	struct timeval tv;
	gettimeofday(&tv, nullptr);
	return uint64_t(tv.tv_sec) * 1000 + uint64_t(tv.tv_usec) / 1000;
}

uint64_t OS_Unix::get_ticks_usec() const {
	struct timespec tv_now = { 0, 0 };
	ERR_FAIL_COND_V(clock_gettime(CLOCK_MONOTONIC_RAW, &tv_now) != 0, 0);
	uint64_t longtime = uint64_t(tv_now.tv_nsec) / 1000 + uint64_t(tv_now.tv_sec) * 1000000;
	return longtime - ticks_start;
}

void OS_Unix::delay_usec(uint32_t p_usec) const {
	struct timespec rem = { time_t(p_usec / 1000000), long(p_usec % 1000000) * 1000 };
	// A signal cuts the sleep short; nanosleep leaves what is left in rem.
	while (nanosleep(&rem, &rem) == -1 && errno == EINTR) {
	}
}

// --- directories ---------------------------------------------------------------------

String OS_Unix::get_user_data_dir() const {
	String appname = get_safe_dir_name(ProjectPaths::get_app_name());
	if (appname == "") {
		return ProjectPaths::get_resource_path();
	}
	if (ProjectPaths::get_use_custom_user_dir()) {
		String custom_dir = get_safe_dir_name(ProjectPaths::get_custom_user_dir_name(), true);
		if (custom_dir == "") {
			custom_dir = appname;
		}
		return get_data_path().plus_file(custom_dir);
	}
	return get_data_path().plus_file("zavel").plus_file("app_userdata").plus_file(appname);
}

String OS_Unix::get_resource_dir() const {
	return ProjectPaths::get_resource_path();
}

Error OS_Unix::execute(const String &p_path, const Vector<String> &p_arguments, bool p_blocking, int64_t *r_child_id, int *r_exitcode) {
	// Everything the child needs is built before fork: only async-signal-safe
	// calls may run between fork and exec in a threaded process.
	Vector<CharString> cs;
	cs.push_back(p_path.utf8());
	for (int i = 0; i < p_arguments.size(); i++) {
		cs.push_back(p_arguments[i].utf8());
	}
	Vector<char *> argv;
	for (int i = 0; i < cs.size(); i++) {
		argv.push_back(const_cast<char *>(cs[i].get_data()));
	}
	argv.push_back(nullptr);

	pid_t pid = fork();
	ERR_FAIL_COND_V(pid < 0, ERR_CANT_FORK);
	if (pid == 0) {
		execvp(argv[0], argv.ptrw());
		_exit(255); // exec failed; never return into the parent's code.
	}
	if (p_blocking) {
		int status = 0;
		pid_t rpid;
		do {
			rpid = waitpid(pid, &status, 0);
		} while (rpid < 0 && errno == EINTR);
		if (r_exitcode) {
			*r_exitcode = (rpid == pid && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
		}
	} else if (r_child_id) {
		*r_child_id = pid;
	}
	return OK;
}
