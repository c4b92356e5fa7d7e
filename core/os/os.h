// The platform singleton's abstract interface. Platforms (OS_Unix, OS_Server)
// fill in clocks, paths and processes; the logging road lives here so that
// every layer can report before any platform exists.
#pragma once

#include "core/error_list.h"
#include "core/io/logger.h"
#include "core/typedefs.h"

class OS {
	static OS *singleton;

	CompositeLogger *_logger = nullptr;
	char *last_error = nullptr;
	bool _verbose_stdout = false;

protected:
	void _set_logger(CompositeLogger *p_logger);

public:
	static OS *get_singleton();

	void print(const char *p_format, ...) __attribute__((format(printf, 2, 3)));
	void printerr(const char *p_format, ...) __attribute__((format(printf, 2, 3)));
	void print_error(const char *p_function, const char *p_file, int p_line, const char *p_code, const char *p_rationale, Logger::ErrorType p_type = Logger::ERR_ERROR);
	void add_logger(Logger *p_logger);

	// The pending explanation, valid until the next set or clear; "" when none.
	const char *get_last_error() const;
	void set_last_error(const char *p_error);
	void clear_last_error();

	void set_stdout_verbose(bool p_enabled) { _verbose_stdout = p_enabled; }
	bool is_stdout_verbose() const { return _verbose_stdout; }

	OS();
	virtual ~OS();
};
