// OS base: logger ownership, printing and the last-error text.
#include "core/os/os.h"

#include "core/error_macros.h"
#include "core/os/dir_access.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

// Sends output and error reports to one owned composite logger, and keeps the last-error text as a
// heap copy behind GlobalLock. The constructor publishes the instance and installs a first logger;
// while there is no logger, printing does nothing. The other methods answer feature queries, clean
// up directory names, hold the command line and give fallbacks for a platform to override: process
// calls return an error, and the data, config, cache and user directories are the working
// directory.
OS *OS::singleton = nullptr;

OS *OS::get_singleton() {
	return singleton;
}

void OS::print(const char *p_format, ...) {
	va_list argp;
	va_start(argp, p_format);
	if (_logger) {
		_logger->logv(p_format, argp, false);
	}
	va_end(argp);
}

void OS::printerr(const char *p_format, ...) {
	va_list argp;
	va_start(argp, p_format);
	if (_logger) {
		_logger->logv(p_format, argp, true);
	}
	va_end(argp);
}

void OS::print_error(const char *p_function, const char *p_file, int p_line, const char *p_code, const char *p_rationale, Logger::ErrorType p_type) {
	if (_logger) {
		_logger->log_error(p_function, p_file, p_line, p_code, p_rationale, p_type);
	}
}

void OS::add_logger(Logger *p_logger) {
	if (!_logger) {
		_logger = new CompositeLogger({ p_logger });
	} else {
		_logger->add_logger(p_logger);
	}
}

// Takes ownership of p_logger. The old composite is deleted before the new one is stored, so the
// current one must not be passed in; null leaves the OS without output.
void OS::_set_logger(CompositeLogger *p_logger) {
	if (_logger) {
		delete _logger;
	}
	_logger = p_logger;
}

const char *OS::get_last_error() const {
	GlobalLock lock;
	return last_error ? last_error : "";
}

void OS::set_last_error(const char *p_error) {
	GlobalLock lock;
	if (!p_error) {
		p_error = "Unknown Error";
	}
	if (last_error) {
		free(last_error);
	}
	// strdup takes its memory straight from the C library, past the counters in Memory, so the
	// text has to go back through free and not memfree.
	last_error = strdup(p_error);
}

void OS::clear_last_error() {
	GlobalLock lock;
	if (last_error) {
		free(last_error);
	}
	last_error = nullptr;
}

bool OS::has_feature(const String &p_feature) {
	if (p_feature == get_name()) {
		return true;
	}
	// This runtime is always a release build of a standalone program.
	if (p_feature == "release" || p_feature == "standalone") {
		return true;
	}
	if (sizeof(void *) == 8 && p_feature == "64") {
		return true;
	}
	if (sizeof(void *) == 4 && p_feature == "32") {
		return true;
	}
#if defined(__x86_64__)
	if (p_feature == "x86_64") {
		return true;
	}
#endif
	// Tags matched above never reach the platform, which can therefore add features but not deny
	// those.
	return _check_internal_feature_support(p_feature);
}

Error OS::set_cwd(const String &p_cwd) {
	return ERR_CANT_OPEN;
}

String OS::get_executable_path() const {
	return _execpath;
}

void OS::clear_cmdline() {
	_execpath = String();
	_cmdline.clear();
}

Error OS::execute(const String &p_path, const Vector<String> &p_arguments, bool p_blocking, int64_t *r_child_id, int *r_exitcode,
		String *r_pipe) {
	return ERR_UNAVAILABLE;
}

Error OS::kill(int64_t p_pid) {
	return ERR_UNAVAILABLE;
}

void OS::set_restart_on_exit(bool p_restart, const Vector<String> &p_restart_arguments) {
	restart_on_exit = p_restart;
	restart_commandline = p_restart_arguments;
}

String OS::get_resource_dir() const {
	return String();
}

void OS::set_cmdline(const char *p_execpath, const Vector<String> &p_args) {
	_execpath = p_execpath ? String::utf8(p_execpath) : String();
	_cmdline = p_args;
}

String OS::get_data_path() const {
	return ".";
}

String OS::get_config_path() const {
	return ".";
}

String OS::get_cache_path() const {
	return ".";
}

String OS::get_user_data_dir() const {
	return ".";
}

void OS::ensure_user_data_dir() {
	String dd = get_user_data_dir();
	DirAccess *da = DirAccess::open(dd);
	if (da) {
		memdelete(da);
		return;
	}
	da = DirAccess::create(DirAccess::ACCESS_FILESYSTEM);
	ERR_FAIL_COND(!da);
	Error err = da->make_dir_recursive(dd);
	// Deleted before the error check, because ERR_FAIL_COND leaves the function when it fires.
	memdelete(da);
	if (err != OK) {
		ERR_EXPLAIN("Error attempting to create data dir: " + dd);
		ERR_FAIL_COND(err != OK);
	}
}

String OS::get_safe_dir_name(const String &p_dir_name, bool p_allow_dir_separator) const {
	static const char *const invalid_chars[] = { ":", "*", "?", "\"", "<", ">", "|" };
	// Backslashes become slashes first, so the last step treats both alike: "a\b:c" gives "a-b-c",
	// or "a/b-c" when separators are allowed, in which case ".." is replaced instead.
	String safe_dir_name = p_dir_name.replace("\\", "/").strip_edges();
	for (const char *invalid : invalid_chars) {
		safe_dir_name = safe_dir_name.replace(invalid, "-");
	}
	safe_dir_name = safe_dir_name.replace(p_allow_dir_separator ? ".." : "/", "-");
	return safe_dir_name;
}

OS::OS() {
	singleton = this;
	_set_logger(new CompositeLogger({ new StdLogger() }));
}

OS::~OS() {
	_set_logger(nullptr);
	clear_last_error();
	// A later OS instance may have taken over as singleton, and destroying this one must not
	// unregister it.
	if (singleton == this) {
		singleton = nullptr;
	}
}
