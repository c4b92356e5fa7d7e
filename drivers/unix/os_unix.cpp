// OS_Unix over clock_gettime, nanosleep, localtime_r, sigaction, fork and exec and friends.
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
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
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

int OS_Unix::get_processor_count() const {
	// The affinity mask, not the machine's count: a container or taskset may allow fewer.
	cpu_set_t set;
	CPU_ZERO(&set);
	if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) {
		return CPU_COUNT(&set);
	}
	long n = sysconf(_SC_NPROCESSORS_ONLN);
	return n > 0 ? int(n) : 1;
}

String OS_Unix::get_locale() const {
	// The variables that choose the language of messages, strongest first.
	static const char *const vars[] = { "LC_ALL", "LC_MESSAGES", "LANG" };
	for (const char *var : vars) {
		String value = get_environment(var);
		if (value.empty()) {
			continue;
		}
		// "en_US.UTF-8@euro" names the language and country "en_US".
		int cut = value.find_char('.');
		int at = value.find_char('@');
		if (at != -1 && (cut == -1 || at < cut)) {
			cut = at;
		}
		if (cut != -1) {
			value = value.substr(0, cut);
		}
		if (value.empty() || value == "C" || value == "POSIX") {
			return "en";
		}
		return value;
	}
	return "en";
}

String OS_Unix::get_unique_id() const {
	// systemd and D-Bus keep the machine's id as 32 hex digits on one line.
	static const char *const files[] = { "/etc/machine-id", "/var/lib/dbus/machine-id" };
	for (const char *file : files) {
		FILE *f = fopen(file, "r");
		if (!f) {
			continue;
		}
		char buf[64] = {};
		bool read = fgets(buf, sizeof(buf), f) != nullptr;
		fclose(f);
		String id = read ? String(buf).strip_edges() : String();
		if (!id.empty()) {
			return id;
		}
	}
	return "";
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

// --- processes -----------------------------------------------------------------------

// Ends a child copy of this process at once. The raw call, not _exit: runtime
// layers that wrap _exit may take locks that some other thread held when the
// copy was made, and wait for them forever.
[[noreturn]] static void exit_child(int p_status) {
	syscall(SYS_exit_group, p_status);
	__builtin_unreachable();
}

// The child between fork and exec. A threaded process may only make
// async-signal-safe calls here, so everything was prepared before the fork. A
// failed exec sends its errno through the error pipe, which a successful exec
// closes (it is close-on-exec) without writing.
[[noreturn]] static void exec_child(char *const *p_argv, int p_out_fd, int p_err_fd) {
	// Engine threads block every signal; the program must start with none blocked.
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
	if (p_out_fd == STDOUT_FILENO) {
		fcntl(p_out_fd, F_SETFD, 0); // the pipe landed on 1 itself: keep it open across exec
	} else if (p_out_fd >= 0) {
		dup2(p_out_fd, STDOUT_FILENO); // the duplicate is not close-on-exec
	}
	execvp(p_argv[0], p_argv);
	int err = errno;
	ssize_t written = write(p_err_fd, &err, sizeof(err));
	(void)written;
	exit_child(127);
}

// A copy of this process that sends no SIGCHLD when it ends. The SIGCHLD handler
// reaps every child it can see with waitpid(-1), and a child that sends no signal
// is invisible to that call (only __WCLONE waits for such children). exec would
// turn it back into an ordinary child, so it never execs: it only starts the
// program and watches it (see run_watcher). Like fork otherwise: nothing shared.
static pid_t clone_without_exit_signal() {
	return pid_t(syscall(SYS_clone, 0L, nullptr, nullptr, nullptr, 0L));
}

// fork without the fork handlers, which a copy of a threaded process must not
// run (they take locks some other thread may have held at the copy).
static pid_t clone_as_fork() {
	return pid_t(syscall(SYS_clone, long(SIGCHLD), nullptr, nullptr, nullptr, 0L));
}

static ssize_t read_retrying(int p_fd, void *p_buf, size_t p_len) {
	size_t done = 0;
	while (done < p_len) {
		ssize_t n = read(p_fd, static_cast<uint8_t *>(p_buf) + done, p_len - done);
		if (n < 0 && errno == EINTR) {
			continue;
		}
		if (n <= 0) {
			break;
		}
		done += size_t(n);
	}
	return ssize_t(done);
}

static void write_retrying(int p_fd, const void *p_buf, size_t p_len) {
	ssize_t n;
	do {
		n = write(p_fd, p_buf, p_len);
	} while (n < 0 && errno == EINTR);
}

static void close_fd(int &r_fd) {
	if (r_fd >= 0) {
		close(r_fd);
		r_fd = -1;
	}
}

static void close_pipe(int p_fds[2]) {
	close_fd(p_fds[0]);
	close_fd(p_fds[1]);
}

// The watcher of a blocking run, in the copy made by clone_without_exit_signal:
// it starts the program as its own child, waits for it and sends the program's
// id and then its wait status up the status pipe. Its own SIGCHLD goes back to
// the default, so the inherited handler cannot take the status first.
[[noreturn]] static void run_watcher(char *const *p_argv, int p_out_fd, int p_err_fd, int p_status_fd) {
	struct sigaction sa = {};
	sa.sa_handler = SIG_DFL;
	sigemptyset(&sa.sa_mask);
	sigaction(SIGCHLD, &sa, nullptr);

	pid_t pid = clone_as_fork();
	if (pid == 0) {
		exec_child(p_argv, p_out_fd, p_err_fd);
	}
	// Only the program may hold these now: the parent sees their end when it does.
	close(p_err_fd);
	if (p_out_fd >= 0) {
		close(p_out_fd);
	}
	int32_t id = int32_t(pid);
	write_retrying(p_status_fd, &id, sizeof(id));
	if (pid > 0) {
		int status = 0;
		pid_t rpid;
		do {
			rpid = waitpid(pid, &status, 0);
		} while (rpid < 0 && errno == EINTR);
		int32_t sent = rpid == pid ? int32_t(status) : -1;
		write_retrying(p_status_fd, &sent, sizeof(sent));
	}
	exit_child(0);
}

// Reads the whole pipe; bytes that are not UTF-8 become one code point each.
static String read_output(int p_fd) {
	Vector<uint8_t> bytes;
	uint8_t buf[4096];
	ssize_t n;
	while (true) {
		n = read(p_fd, buf, sizeof(buf));
		if (n < 0 && errno == EINTR) {
			continue;
		}
		if (n <= 0) {
			break;
		}
		int at = bytes.size();
		if (bytes.resize(at + int(n)) != OK) {
			break; // out of memory: keep what came so far
		}
		memcpy(bytes.ptrw() + at, buf, size_t(n));
	}
	String text;
	if (bytes.size() && text.parse_utf8(reinterpret_cast<const char *>(bytes.ptr()), bytes.size())) {
		Vector<CharType> latin1;
		latin1.resize(bytes.size());
		CharType *w = latin1.ptrw();
		for (int i = 0; i < bytes.size(); i++) {
			w[i] = CharType(bytes[i]);
		}
		text = String();
		text.append(latin1.ptr(), latin1.size());
	}
	return text;
}

Error OS_Unix::execute(const String &p_path, const Vector<String> &p_arguments, bool p_blocking, int64_t *r_child_id, int *r_exitcode,
		String *r_pipe) {
	// Everything the children need is built before the copy: the argument list
	// goes to exec as it is, word for word, with no shell to reinterpret it.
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
	char *const *child_argv = argv.ptrw(); // taken now: the child must not touch the allocator

	const bool capture = p_blocking && r_pipe;
	int err_pipe[2] = { -1, -1 };
	int out_pipe[2] = { -1, -1 };
	int status_pipe[2] = { -1, -1 };
	bool piped = pipe2(err_pipe, O_CLOEXEC) == 0;
	piped = piped && (!capture || pipe2(out_pipe, O_CLOEXEC) == 0);
	piped = piped && (!p_blocking || pipe2(status_pipe, O_CLOEXEC) == 0);
	if (!piped) {
		close_pipe(err_pipe);
		close_pipe(out_pipe);
		close_pipe(status_pipe);
		ERR_FAIL_V(ERR_CANT_FORK);
	}

	// A program that runs on by itself is an ordinary child, left to the SIGCHLD
	// handler; a blocking run goes through a watcher that keeps its status.
	pid_t forked = p_blocking ? clone_without_exit_signal() : fork();
	if (forked == 0) {
		if (p_blocking) {
			close(status_pipe[0]);
			run_watcher(child_argv, out_pipe[1], err_pipe[1], status_pipe[1]);
		}
		exec_child(child_argv, out_pipe[1], err_pipe[1]);
	}
	close_fd(err_pipe[1]);
	close_fd(out_pipe[1]);
	close_fd(status_pipe[1]);
	if (forked < 0) {
		close_pipe(err_pipe);
		close_pipe(out_pipe);
		close_pipe(status_pipe);
		ERR_FAIL_V(ERR_CANT_FORK);
	}

	pid_t pid = forked;
	if (p_blocking) {
		int32_t id = -1;
		if (read_retrying(status_pipe[0], &id, sizeof(id)) != ssize_t(sizeof(id))) {
			id = -1;
		}
		pid = pid_t(id);
	}
	// The error pipe ends at exec: empty when the program started.
	int child_errno = 0;
	const ssize_t got = pid > 0 ? read_retrying(err_pipe[0], &child_errno, sizeof(child_errno)) : 0;
	close_pipe(err_pipe);

	Error err = OK;
	if (pid <= 0) {
		err = ERR_CANT_FORK;
	} else if (got > 0) {
		err = child_errno == ENOENT ? ERR_FILE_NOT_FOUND : ERR_CANT_OPEN;
	}
	if (capture) {
		String text = read_output(out_pipe[0]);
		if (err == OK) {
			*r_pipe = text;
		}
	}
	close_pipe(out_pipe);

	int status = -1;
	if (p_blocking) {
		int32_t sent = -1;
		if (pid > 0 && read_retrying(status_pipe[0], &sent, sizeof(sent)) == ssize_t(sizeof(sent))) {
			status = int(sent);
		}
		close_pipe(status_pipe);
		pid_t rpid;
		do {
			rpid = waitpid(forked, nullptr, __WCLONE);
		} while (rpid < 0 && errno == EINTR);
	}
	if (err != OK) {
		return err;
	}
	if (p_blocking && r_exitcode) {
		*r_exitcode = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
	}
	if (r_child_id) {
		*r_child_id = pid;
	}
	return OK;
}

Error OS_Unix::kill(int64_t p_pid) {
	ERR_FAIL_COND_V(p_pid <= 0 || p_pid > INT32_MAX, ERR_INVALID_PARAMETER);
	return ::kill(pid_t(p_pid), SIGKILL) == 0 ? OK : FAILED;
}
