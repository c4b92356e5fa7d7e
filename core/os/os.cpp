// OS base: logger ownership, printing and the last-error text.
#include "core/os/os.h"

#include "core/error_macros.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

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
	last_error = strdup(p_error);
}

void OS::clear_last_error() {
	GlobalLock lock;
	if (last_error) {
		free(last_error);
	}
	last_error = nullptr;
}

OS::OS() {
	singleton = this;
	_set_logger(new CompositeLogger({ new StdLogger() }));
}

OS::~OS() {
	_set_logger(nullptr);
	clear_last_error();
	if (singleton == this) {
		singleton = nullptr;
	}
}
