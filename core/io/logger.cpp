// Logger base, the standard-stream and terminal loggers, the rotating file
// logger and the composite that owns the others.
#include "core/io/logger.h"

#include "core/error_macros.h"
#include "core/os/dir_access.h"
#include "core/os/file_access.h"
#include "core/os/memory.h"
#include "core/os/os.h"
#include "core/os/project_paths.h"
#include "core/print_string.h"

#include <cstdio>

// Two separate switches: with p_err set only _print_error_enabled counts, otherwise only
// _print_line_enabled.
bool Logger::should_log(bool p_err) {
	return (!p_err || _print_error_enabled) && (p_err || _print_line_enabled);
}

// Plain two-line report for loggers without a form of their own. Both lines go through logf_error
// to the virtual logv, so a subclass that supplies only logv gets error reports too. An unlisted
// p_type is reported separately, and the message still goes out labelled as an error.
void Logger::log_error(const char *p_function, const char *p_file, int p_line, const char *p_code, const char *p_rationale, ErrorType p_type) {
	if (!should_log(true)) {
		return;
	}
	const char *err_type = "**ERROR**";
	switch (p_type) {
		case ERR_ERROR:
			err_type = "**ERROR**";
			break;
		case ERR_WARNING:
			err_type = "**WARNING**";
			break;
		case ERR_SCRIPT:
			err_type = "**SCRIPT ERROR**";
			break;
		case ERR_SHADER:
			err_type = "**SHADER ERROR**";
			break;
		default:
			_err_print_error("log_error", "core/io/logger.cpp", __LINE__, "Unknown error type");
			break;
	}
	// A null or empty rationale is replaced by p_code; the second line prints p_code in either
	// case.
	const char *err_details = (p_rationale && *p_rationale) ? p_rationale : p_code;
	logf_error("%s: %s\n", err_type, err_details);
	logf_error("   At: %s:%i:%s() - %s\n", p_file, p_line, p_function, p_code);
}

void Logger::logf(const char *p_format, ...) {
	if (!should_log(false)) {
		return;
	}
	va_list argp;
	// The list must stay open until logv returns, since logv reads the arguments from it.
	va_start(argp, p_format);
	logv(p_format, argp, false);
	va_end(argp);
}

void Logger::logf_error(const char *p_format, ...) {
	if (!should_log(true)) {
		return;
	}
	va_list argp;
	va_start(argp, p_format);
	logv(p_format, argp, true);
	va_end(argp);
}

Logger::~Logger() {}

// Standard output is flushed after each call because it may be fully buffered when it is a pipe or
// a file; standard error is not fully buffered by default.
void StdLogger::logv(const char *p_format, va_list p_list, bool p_err) {
	if (!should_log(p_err)) {
		return;
	}
	if (p_err) {
		vfprintf(stderr, p_format, p_list);
	} else {
		vprintf(p_format, p_list);
		fflush(stdout);
	}
}

StdLogger::~StdLogger() {}

// --- UnixTerminalLogger ----------------------------------------------------------

void UnixTerminalLogger::log_error(const char *p_function, const char *p_file, int p_line, const char *p_code, const char *p_rationale, ErrorType p_type) {
	if (!should_log(true)) {
		return;
	}
	const char *err_details = (p_rationale && *p_rationale) ? p_rationale : p_code;

	// Bold colour for the kind, bold for the message, plain colour for the place.
	switch (p_type) {
		case ERR_WARNING:
			logf_error("\33[1;33mWARNING: %s: \33[0m\33[1m%s\n", p_function, err_details);
			logf_error("\33[0;33m   At: %s:%i.\33[0m\n", p_file, p_line);
			break;
		case ERR_SCRIPT:
			logf_error("\33[1;35mSCRIPT ERROR: %s: \33[0m\33[1m%s\n", p_function, err_details);
			logf_error("\33[0;35m   At: %s:%i.\33[0m\n", p_file, p_line);
			break;
		case ERR_SHADER:
			logf_error("\33[1;36mSHADER ERROR: %s: \33[0m\33[1m%s\n", p_function, err_details);
			logf_error("\33[0;36m   At: %s:%i.\33[0m\n", p_file, p_line);
			break;
		// Shares its branch with default, so a type outside the list is still shown, in red.
		case ERR_ERROR:
		default:
			logf_error("\33[1;31mERROR: %s: \33[0m\33[1m%s\n", p_function, err_details);
			logf_error("\33[0;31m   At: %s:%i.\33[0m\n", p_file, p_line);
			break;
	}
}

UnixTerminalLogger::~UnixTerminalLogger() {}

// --- RotatedFileLogger -----------------------------------------------------------

// Lines up to this size are formatted on the stack.
static const int LOG_STATIC_BUFFER_SIZE = 512;

// Rotation happens during construction, so the previous log is set aside before the first line is
// written. rotate_file reads base_path and max_files, which must be set by then.
RotatedFileLogger::RotatedFileLogger(const String &p_base_path, int p_max_files) :
		base_path(p_base_path.simplify_path()),
		max_files(p_max_files > 0 ? p_max_files : 1) {
	rotate_file();
}

RotatedFileLogger::~RotatedFileLogger() {
	close_file();
}

// May be called repeatedly: the pointer is cleared after deletion, and both rotate_file and the
// destructor rely on that.
void RotatedFileLogger::close_file() {
	if (file) {
		memdelete(file);
		file = nullptr;
	}
}

// Matches the whole name, so that pruning leaves a neighbour such as app-notes.log alone. For
// app.log the length must be 3 + 20 + 4 = 27.
bool RotatedFileLogger::is_backup_name(const String &p_name) const {
	String basename = base_path.get_file().get_basename();
	String extension = base_path.get_extension();
	// "-YYYY-MM-DD-HH-MM-SS": a dash before each of six digit groups.
	static const char stamp_shape[] = "-dddd-dd-dd-dd-dd-dd";
	const int stamp_len = int(sizeof(stamp_shape)) - 1;

	int expected = basename.length() + stamp_len + (extension.empty() ? 0 : extension.length() + 1);
	// With the exact length settled first, the indexing below stays inside the name.
	if (p_name.length() != expected || !p_name.begins_with(basename)) {
		return false;
	}
	for (int i = 0; i < stamp_len; i++) {
		CharType c = p_name[basename.length() + i];
		if (stamp_shape[i] == '-' ? c != '-' : (c < '0' || c > '9')) {
			return false;
		}
	}
	if (extension.empty()) {
		return true;
	}
	return p_name.substr(basename.length() + stamp_len) == "." + extension;
}

void RotatedFileLogger::clear_old_backups() {
	// The live log takes one of the max_files places: a maximum of 10 leaves 9 backups, so if 11
	// are found the 2 oldest go.
	int max_backups = max_files - 1;

	DirAccess *da = DirAccess::open(base_path.get_base_dir());
	if (!da) {
		return;
	}

	// Names are gathered before any file is removed, so the directory is not changed while it is
	// being listed.
	Vector<String> backups;
	if (da->list_dir_begin() == OK) {
		String f = da->get_next();
		while (f != String()) {
			if (!da->current_is_dir() && is_backup_name(f)) {
				backups.push_back(f);
			}
			f = da->get_next();
		}
		da->list_dir_end();
	}

	if (backups.size() > max_backups) {
		// The stamps sort by time, so plain string order puts the oldest first.
		String *w = backups.ptrw();
		for (int i = 1; i < backups.size(); i++) {
			String v = w[i];
			int j = i - 1;
			while (j >= 0 && v < w[j]) {
				w[j + 1] = w[j];
				j--;
			}
			w[j + 1] = v;
		}
		int to_delete = backups.size() - max_backups;
		for (int i = 0; i < to_delete; i++) {
			da->remove(backups[i]);
		}
	}
	memdelete(da);
}

// The order matters: close the old handle, copy the existing log to its backup name, prune with
// the new backup counted, and only then open for writing, which discards the old content.
void RotatedFileLogger::rotate_file() {
	close_file();

	if (FileAccess::exists(base_path)) {
		// With a single file allowed there is neither a copy nor any pruning; the old log is
		// simply overwritten.
		if (max_files > 1) {
			OS::Date date = OS::get_singleton()->get_date();
			OS::Time time = OS::get_singleton()->get_time();
			char timestamp[64];
			// Zero padding gives stamps a fixed length, which is_backup_name tests, and makes
			// string order equal time order, which clear_old_backups sorts by.
			snprintf(timestamp, sizeof(timestamp), "-%04d-%02d-%02d-%02d-%02d-%02d",
					date.year, int(date.month), date.day, time.hour, time.min, time.sec);

			String backup_name = base_path.get_basename() + timestamp;
			if (base_path.get_extension() != String()) {
				backup_name += "." + base_path.get_extension();
			}

			DirAccess *da = DirAccess::open(base_path.get_base_dir());
			if (da) {
				da->copy(base_path, backup_name);
				memdelete(da);
			}
			clear_old_backups();
		}
	} else {
		// Through the native path, so missing parents of the user data directory
		// itself are made too: the log may start before anything else created it.
		DirAccess *da = DirAccess::create(DirAccess::ACCESS_FILESYSTEM);
		if (da) {
			da->make_dir_recursive(ProjectPaths::globalize_path(base_path.get_base_dir()));
			memdelete(da);
		}
	}

	// file may be null afterwards if opening fails; logv then drops its lines.
	file = FileAccess::open(base_path, FileAccess::WRITE);
}

// Formats into the stack buffer and again on the heap only if the text did not fit. vsnprintf
// returns the full length without the zero, so 511 fits and 512 needs a block of 513. Each attempt
// works on its own copy because formatting consumes the list.
void RotatedFileLogger::logv(const char *p_format, va_list p_list, bool p_err) {
	if (!should_log(p_err) || !file) {
		return;
	}

	char static_buf[LOG_STATIC_BUFFER_SIZE];
	char *buf = static_buf;

	va_list attempt;
	va_copy(attempt, p_list);
	int len = vsnprintf(buf, LOG_STATIC_BUFFER_SIZE, p_format, attempt);
	va_end(attempt);
	if (len < 0) {
		return;
	}
	if (len >= LOG_STATIC_BUFFER_SIZE) {
		buf = static_cast<char *>(memalloc(size_t(len) + 1));
		if (!buf) {
			return;
		}
		va_copy(attempt, p_list);
		vsnprintf(buf, size_t(len) + 1, p_format, attempt);
		va_end(attempt);
	}

	// len leaves out the terminating zero, so none gets into the file.
	file->store_buffer(reinterpret_cast<const uint8_t *>(buf), len);
	if (buf != static_buf) {
		memfree(buf);
	}
	// Errors are flushed at once so that a crash right after them does not lose them; ordinary
	// lines can wait.
	if (p_err) {
		file->flush();
	}
}

// --- CompositeLogger ------------------------------------------------------------

CompositeLogger::CompositeLogger(std::vector<Logger *> p_loggers) :
		loggers(std::move(p_loggers)) {
}

void CompositeLogger::logv(const char *p_format, va_list p_list, bool p_err) {
	if (!should_log(p_err)) {
		return;
	}
	for (Logger *logger : loggers) {
		// Each logger consumes its own copy of the argument list.
		va_list list_copy;
		va_copy(list_copy, p_list);
		logger->logv(p_format, list_copy, p_err);
		va_end(list_copy);
	}
}

// Forwards the whole report rather than using the base version, which would flatten it through
// logv and lose the terminal logger's colours.
void CompositeLogger::log_error(const char *p_function, const char *p_file, int p_line, const char *p_code, const char *p_rationale, ErrorType p_type) {
	if (!should_log(true)) {
		return;
	}
	for (Logger *logger : loggers) {
		logger->log_error(p_function, p_file, p_line, p_code, p_rationale, p_type);
	}
}

// Takes ownership: the destructor deletes the logger, so it must come from new, be added only once
// and not be deleted elsewhere.
void CompositeLogger::add_logger(Logger *p_logger) {
	loggers.push_back(p_logger);
}

CompositeLogger::~CompositeLogger() {
	for (Logger *logger : loggers) {
		delete logger;
	}
}
