// The error reporter: every failed check ends here and goes to OS's loggers and
// then to each registered error handler.
#include "core/error_macros.h"

#include "core/os/os.h"
#include "core/ustring.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

// Keeps the pending explanation and turns each failure into a single report. The explanation's
// text is stored in OS and this per-thread flag says whether it still applies. _err_print_error
// reads both under the global lock, writes to OS or, before OS exists, to stderr, calls the
// handlers, then clears the explanation.
thread_local bool _err_error_exists = false;

static ErrorHandlerList *error_handler_list = nullptr;

static std::recursive_mutex &global_mutex() {
	// Built on first use, so code that runs during static initialization can already lock it.
	static std::recursive_mutex mutex;
	return mutex;
}

void _global_lock() {
	global_mutex().lock();
}

void _global_unlock() {
	global_mutex().unlock();
}

void add_error_handler(ErrorHandlerList *p_handler) {
	GlobalLock lock;
	// Linked at the head, so the newest handler is called first.
	p_handler->next = error_handler_list;
	error_handler_list = p_handler;
}

void remove_error_handler(ErrorHandlerList *p_handler) {
	GlobalLock lock;
	ErrorHandlerList *prev = nullptr;
	ErrorHandlerList *l = error_handler_list;
	while (l) {
		if (l == p_handler) {
			// The head has no predecessor, so the list pointer itself moves on. A handler that is
			// not in the list changes nothing.
			if (prev) {
				prev->next = l->next;
			} else {
				error_handler_list = l->next;
			}
			break;
		}
		prev = l;
		l = l->next;
	}
}

void _err_set_last_error(const char *p_err) {
	if (OS::get_singleton()) {
		OS::get_singleton()->set_last_error(p_err);
	}
	_err_error_exists = true;
}

void _err_set_last_error(const String &p_err) {
	// The temporary UTF-8 buffer lives until the end of this statement, long enough for the call.
	_err_set_last_error(p_err.utf8().get_data());
}

void _err_clear_last_error() {
	if (OS::get_singleton()) {
		OS::get_singleton()->clear_last_error();
	}
	_err_error_exists = false;
}

void _err_print_error(const char *p_function, const char *p_file, int p_line, const char *p_error, ErrorHandlerType p_type) {
	GlobalLock lock;
	OS *os = OS::get_singleton();
	// Copy: a handler may set a new explanation while we still use this one.
	std::string rationale = (_err_error_exists && os) ? os->get_last_error() : "";
	if (os) {
		os->print_error(p_function, p_file, p_line, p_error, rationale.c_str(), Logger::ErrorType(p_type));
	} else {
		fprintf(stderr, "ERROR: %s: %s\n   At: %s:%i.\n", p_function, rationale.empty() ? p_error : rationale.c_str(), p_file, p_line);
	}
	for (ErrorHandlerList *l = error_handler_list; l; l = l->next) {
		l->errfunc(l->userdata, p_function, p_file, p_line, p_error, rationale.c_str(), p_type);
	}
	// Cleared only after the handlers have run, so the explanation cannot attach itself to the
	// next report.
	if (_err_error_exists) {
		if (os) {
			os->clear_last_error();
		}
		_err_error_exists = false;
	}
}

void _err_print_error(const char *p_function, const char *p_file, int p_line, const String &p_error, ErrorHandlerType p_type) {
	_err_print_error(p_function, p_file, p_line, p_error.utf8().get_data(), p_type);
}

void _err_print_index_error(const char *p_function, const char *p_file, int p_line, int64_t p_index, int64_t p_size,
		const char *p_index_str, const char *p_size_str, bool p_fatal) {
	char buf[512];
	// Index 5 in a list of 3 gives "Index i=5 out of size (n=3)" when the arguments were written i
	// and n. Longer text is cut to fit the buffer.
	snprintf(buf, sizeof(buf), "%sIndex %s=%lld out of size (%s=%lld)", p_fatal ? "FATAL: " : "", p_index_str,
			(long long)p_index, p_size_str, (long long)p_size);
	_err_print_error(p_function, p_file, p_line, buf);
}

void _err_crash() {
	// abort does not have to flush stdio buffers, so pending output could be lost without these
	// calls.
	fflush(stdout);
	fflush(stderr);
	abort();
}

const char *error_name(Error p_error) {
	switch (p_error) {
#define ZAVEL_ERROR_NAME(m_name, m_value, m_visible) \
	case m_name:                                     \
		return #m_name;
		ZAVEL_ERROR_LIST(ZAVEL_ERROR_NAME)
#undef ZAVEL_ERROR_NAME
	}
	return "";
}
