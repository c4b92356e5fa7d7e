// Output sinks. Every printed line and every error report reaches OS's
// CompositeLogger, which fans it out to the loggers it owns.
#pragma once

#include "core/typedefs.h"

#include <cstdarg>
#include <vector>

class FileAccess;

class Logger {
protected:
	bool should_log(bool p_err);

public:
	enum ErrorType {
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

class CompositeLogger : public Logger {
	std::vector<Logger *> loggers;

public:
	void logv(const char *p_format, va_list p_list, bool p_err) override;
	void log_error(const char *p_function, const char *p_file, int p_line, const char *p_code, const char *p_rationale, ErrorType p_type = ERR_ERROR) override;
	void add_logger(Logger *p_logger);
	explicit CompositeLogger(std::vector<Logger *> p_loggers = {});
	~CompositeLogger() override;
};
