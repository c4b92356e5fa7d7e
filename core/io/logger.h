// Output sinks. Every printed line and every error report reaches OS's
// CompositeLogger, which fans it out to the loggers it owns. A logger that
// formats twice must work on a fresh copy of the argument list each time.
#pragma once

#include "core/typedefs.h"
#include "core/ustring.h"

#include <cstdarg>
#include <vector>

class FileAccess;

class Logger {
protected:
	bool should_log(bool p_err);

public:
	// Fixed underlying type: a report may carry a number outside the list.
	enum ErrorType : int {
		ERR_ERROR,
		ERR_WARNING,
		ERR_SCRIPT,
		ERR_SHADER
	};

	virtual void logv(const char *p_format, va_list p_list, bool p_err) = 0;
	virtual void log_error(const char *p_function, const char *p_file, int p_line, const char *p_code, const char *p_rationale, ErrorType p_type = ERR_ERROR);

	void logf(const char *p_format, ...) __attribute__((format(printf, 2, 3)));
	void logf_error(const char *p_format, ...) __attribute__((format(printf, 2, 3)));

	virtual ~Logger();
};

// Lines to standard output, errors to standard error.
class StdLogger : public Logger {
public:
	void logv(const char *p_format, va_list p_list, bool p_err) override;
	~StdLogger() override;
};

// Standard streams, with error reports as coloured two-line ANSI reports. The
// escape sequences are written whether or not the stream is a terminal, so
// captured output looks the same everywhere.
class UnixTerminalLogger : public StdLogger {
public:
	void log_error(const char *p_function, const char *p_file, int p_line, const char *p_code, const char *p_rationale, ErrorType p_type = ERR_ERROR) override;
	~UnixTerminalLogger() override;
};

// A log file that is started afresh on every run. The previous log is kept as
// base name + "-YYYY-MM-DD-HH-MM-SS" (local time) + extension, and only files of
// exactly that form are pruned, oldest first, down to max_files - 1 backups.
class RotatedFileLogger : public Logger {
	String base_path;
	int max_files;
	FileAccess *file = nullptr;

	void close_file();
	void clear_old_backups();
	void rotate_file();
	bool is_backup_name(const String &p_name) const;

public:
	void logv(const char *p_format, va_list p_list, bool p_err) override;

	// A maximum below 1 counts as 1: no backups.
	RotatedFileLogger(const String &p_base_path, int p_max_files = 10);
	~RotatedFileLogger() override;
};

class CompositeLogger : public Logger {
	std::vector<Logger *> loggers;

public:
	void logv(const char *p_format, va_list p_list, bool p_err) override;
	void log_error(const char *p_function, const char *p_file, int p_line, const char *p_code, const char *p_rationale, ErrorType p_type = ERR_ERROR) override;
	void add_logger(Logger *p_logger);
	explicit CompositeLogger(std::vector<Logger *> p_loggers = {});
	~CompositeLogger() override;
};
