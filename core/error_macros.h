// Internal checks and the error reporter. A failed check reports once, through
// `_err_print_error`, and then returns its fallback: nothing throws.
// The code texts built here are fixed: tools and tests match them exactly.
#pragma once

#include "core/typedefs.h"

// Turns a broken precondition into a report plus an early exit from the calling function.
// ERR_EXPLAIN may first store a text and raise a per-thread flag; if the check after it fails,
// _err_print_error delivers that text along with the message built from the source code. The
// families differ in how they leave: return, return a value, continue, break, abort, or just carry
// on. They have to be macros, because they leave the caller's own function or loop and record its
// name, file and line.
class String;

// The reporter casts these values straight to Logger::ErrorType, so the order here must keep
// matching that enum.
enum ErrorHandlerType {
	ERR_HANDLER_ERROR,
	ERR_HANDLER_WARNING,
	ERR_HANDLER_SCRIPT,
	ERR_HANDLER_SHADER,
};

// p_rationale is an empty string when no explanation is pending. It points into a local copy held
// by the reporter, so a handler that keeps the text must copy it. Handlers run while the global
// lock is held.
typedef void (*ErrorHandlerFunc)(void *p_userdata, const char *p_function, const char *p_file, int p_line,
		const char *p_error, const char *p_rationale, ErrorHandlerType p_type);

// Owned by the registrant; the reporter only links and unlinks it.
struct ErrorHandlerList {
	// Called without a null check, so it must be set before the node is added.
	ErrorHandlerFunc errfunc = nullptr;
	// Handed back unchanged as the first argument of errfunc.
	void *userdata = nullptr;
	// Written by add_error_handler. A node can be in the list only once, since adding it again
	// would overwrite this link.
	ErrorHandlerList *next = nullptr;
};

// The node itself is linked, not a copy, so it must stay alive until remove_error_handler has
// returned.
void add_error_handler(ErrorHandlerList *p_handler);
void remove_error_handler(ErrorHandlerList *p_handler);

// The one process-wide lock: handler lists, the last-error text, working-directory changes.
// Re-entrant, so a report made while it is held (from a handler, say) cannot deadlock.
void _global_lock();
// Each lock needs its own unlock on the same thread: after two nested locks, the first unlock
// still leaves the mutex held.
void _global_unlock();

// Holds the lock for a scope and releases it on every way out, early returns included. Copying is
// deleted because a copy would unlock a second time.
struct GlobalLock {
	GlobalLock() { _global_lock(); }
	~GlobalLock() { _global_unlock(); }
	GlobalLock(const GlobalLock &) = delete;
	GlobalLock &operator=(const GlobalLock &) = delete;
};

// Set by an explanation, cleared by the next check that passes, so an explanation
// attaches only to a failure of the check right after it. Per thread.
extern thread_local bool _err_error_exists;

// Replaces the text of any earlier explanation still pending on this thread and raises the flag.
void _err_set_last_error(const char *p_err);
void _err_set_last_error(const String &p_err);
void _err_clear_last_error();

void _err_print_error(const char *p_function, const char *p_file, int p_line, const char *p_error, ErrorHandlerType p_type = ERR_HANDLER_ERROR);
// Lets a message joined with + be passed directly; it is converted to UTF-8 and forwarded to the
// overload above.
void _err_print_error(const char *p_function, const char *p_file, int p_line, const String &p_error, ErrorHandlerType p_type = ERR_HANDLER_ERROR);
// Index and size are widened to 64 bits so that one function serves the index checks of different
// integer types. p_fatal only adds the "FATAL: " prefix; the abort is a separate call made by the
// macro.
void _err_print_index_error(const char *p_function, const char *p_file, int p_line, int64_t p_index, int64_t p_size,
		const char *p_index_str, const char *p_size_str, bool p_fatal = false);
// Reports, then aborts the process. Reserved for broken invariants, never for outside input.
[[noreturn]] void _err_crash();

#define FUNCTION_STR __FUNCTION__

// Must stand directly before its check. The argument is evaluated even when that check passes, so
// a costly message belongs inside a branch that has already failed, as in
// Engine::get_singleton_object.
#define ERR_EXPLAIN(m_string) _err_set_last_error(m_string)
#define ERR_EXPLAINC(m_string) _err_set_last_error(m_string)

// Drops only the flag and leaves the text in OS, which keeps a passing check cheap. The old text
// does no harm because the reporter reads it only while the flag is set.
#define _ERR_PASS() _err_error_exists = false

// For functions returning void. Valid indexes run from 0 to m_size - 1: with size 3, both -1 and 3
// fail, and with size 0 every index fails. The arguments are evaluated more than once, so they
// must have no side effects such as i++. The do/while (0) makes the macro a single statement,
// usable in an unbraced if/else.
#define ERR_FAIL_INDEX(m_index, m_size)                                                                         \
	do {                                                                                                        \
		if (unlikely((m_index) < 0 || (m_index) >= (m_size))) {                                                 \
			_err_print_index_error(FUNCTION_STR, __FILE__, __LINE__, m_index, m_size, _STR(m_index), _STR(m_size)); \
			return;                                                                                             \
		}                                                                                                       \
		_ERR_PASS();                                                                                            \
	} while (0)

// Same test for functions that return a value; m_retval is evaluated only on failure.
#define ERR_FAIL_INDEX_V(m_index, m_size, m_retval)                                                             \
	do {                                                                                                        \
		if (unlikely((m_index) < 0 || (m_index) >= (m_size))) {                                                 \
			_err_print_index_error(FUNCTION_STR, __FILE__, __LINE__, m_index, m_size, _STR(m_index), _STR(m_size)); \
			return m_retval;                                                                                    \
		}                                                                                                       \
		_ERR_PASS();                                                                                            \
	} while (0)

// An unsigned index cannot be below 0, so one comparison is enough. A subtraction that wraps is
// caught too: 0u - 1 becomes the largest value of its type and fails the upper bound.
#define ERR_FAIL_UNSIGNED_INDEX_V(m_index, m_size, m_retval)                                                    \
	do {                                                                                                        \
		if (unlikely((m_index) >= (m_size))) {                                                                  \
			_err_print_index_error(FUNCTION_STR, __FILE__, __LINE__, m_index, m_size, _STR(m_index), _STR(m_size)); \
			return m_retval;                                                                                    \
		}                                                                                                       \
		_ERR_PASS();                                                                                            \
	} while (0)

// Needs no return value, so it fits functions for which no fallback exists, such as those
// returning a reference. Unlike the ERR_FAIL checks, a pass leaves the explanation flag as it was.
#define CRASH_BAD_INDEX(m_index, m_size)                                                                              \
	do {                                                                                                              \
		if (unlikely((m_index) < 0 || (m_index) >= (m_size))) {                                                       \
			_err_print_index_error(FUNCTION_STR, __FILE__, __LINE__, m_index, m_size, _STR(m_index), _STR(m_size), true); \
			_err_crash();                                                                                             \
		}                                                                                                             \
	} while (0)

// Tests with !, so it also takes objects that define that operator or convert to bool.
// ERR_FAIL_NULL(p_list) reports "Parameter ' p_list ' is null."
#define ERR_FAIL_NULL(m_param)                                                                                   \
	do {                                                                                                         \
		if (unlikely(!(m_param))) {                                                                              \
			_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Parameter ' " _STR(m_param) " ' is null.");      \
			return;                                                                                              \
		}                                                                                                        \
		_ERR_PASS();                                                                                             \
	} while (0)

// The message does not mention m_retval, unlike that of ERR_FAIL_COND_V.
#define ERR_FAIL_NULL_V(m_param, m_retval)                                                                       \
	do {                                                                                                         \
		if (unlikely(!(m_param))) {                                                                              \
			_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Parameter ' " _STR(m_param) " ' is null.");      \
			return m_retval;                                                                                     \
		}                                                                                                        \
		_ERR_PASS();                                                                                             \
	} while (0)

// The condition describes the failure, not the requirement: ERR_FAIL_COND(p_size < 0) returns when
// p_size is negative. It is evaluated once. An argument that contains a macro appears in the
// report in its expanded form, because it is expanded before it is turned into text.
#define ERR_FAIL_COND(m_cond)                                                                                    \
	do {                                                                                                         \
		if (unlikely(m_cond)) {                                                                                  \
			_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition ' " _STR(m_cond) " ' is true.");       \
			return;                                                                                              \
		}                                                                                                        \
		_ERR_PASS();                                                                                             \
	} while (0)

// The report shows the source text of m_retval, not its computed value: ERR_FAIL_COND_V(n > 8, a +
// b) ends in "returned: a + b".
#define ERR_FAIL_COND_V(m_cond, m_retval)                                                                                          \
	do {                                                                                                                           \
		if (unlikely(m_cond)) {                                                                                                    \
			_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition ' " _STR(m_cond) " ' is true. returned: " _STR(m_retval)); \
			return m_retval;                                                                                                       \
		}                                                                                                                          \
		_ERR_PASS();                                                                                                               \
	} while (0)

// Not wrapped in do/while: `continue` and `break` must reach the caller's loop.
#define ERR_CONTINUE(m_cond)                                                                                          \
	if (unlikely(m_cond)) {                                                                                           \
		_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition ' " _STR(m_cond) " ' is true. Continuing..:");  \
		continue;                                                                                                     \
	} else                                                                                                            \
		_ERR_PASS()

// Leaves the innermost loop or switch, so within a switch inside a loop it ends only the switch.
// The closing else takes the caller's semicolon, and because this if already has its else, an else
// that follows belongs to the caller's own if.
#define ERR_BREAK(m_cond)                                                                                           \
	if (unlikely(m_cond)) {                                                                                         \
		_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition ' " _STR(m_cond) " ' is true. Breaking..:");  \
		break;                                                                                                      \
	} else                                                                                                          \
		_ERR_PASS()

// Nothing after a failure runs, so code below may rely on the condition being false.
#define CRASH_COND(m_cond)                                                                                           \
	do {                                                                                                             \
		if (unlikely(m_cond)) {                                                                                      \
			_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "FATAL: Condition ' " _STR(m_cond) " ' is true.");    \
			_err_crash();                                                                                            \
		}                                                                                                            \
	} while (0)

// Fails unconditionally, for a branch already known to be wrong. It needs no _ERR_PASS, because
// the reporter clears the flag itself.
#define ERR_FAIL()                                                                      \
	do {                                                                                \
		_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Method/Function Failed.");  \
		return;                                                                         \
	} while (0)

// As with ERR_FAIL_COND_V, the message carries the expression's text and the caller receives its
// value.
#define ERR_FAIL_V(m_retval)                                                                                      \
	do {                                                                                                          \
		_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Method/Function Failed, returning: " _STR(m_retval)); \
		return m_retval;                                                                                          \
	} while (0)

// The unconditional form of CRASH_COND. _err_crash is declared noreturn, so no return statement is
// needed after it.
#define CRASH_NOW()                                                                            \
	do {                                                                                       \
		_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "FATAL: Method/Function Failed.");  \
		_err_crash();                                                                          \
	} while (0)

// Reports and carries on with the next statement. A pending explanation is used up by this report
// and is then gone for the check that follows.
#define ERR_PRINT(m_string) _err_print_error(FUNCTION_STR, __FILE__, __LINE__, m_string)
// Expands to the same call as ERR_PRINT; the argument's type selects the plain-text or String
// overload.
#define ERR_PRINTS(m_string) _err_print_error(FUNCTION_STR, __FILE__, __LINE__, m_string)
// Takes the same path as an error, handlers included, with only the type changed, so a handler
// must look at p_type to tell them apart.
#define WARN_PRINT(m_string) _err_print_error(FUNCTION_STR, __FILE__, __LINE__, m_string, ERR_HANDLER_WARNING)
#define WARN_PRINTS(m_string) _err_print_error(FUNCTION_STR, __FILE__, __LINE__, m_string, ERR_HANDLER_WARNING)

#define ERR_PRINT_ONCE(m_string)         \
	do {                                 \
		static bool _first_print = true; \
		if (_first_print) {              \
			ERR_PRINT(m_string);         \
			_first_print = false;        \
		}                                \
	} while (0)

#define WARN_PRINT_ONCE(m_string)        \
	do {                                 \
		static bool _first_print = true; \
		if (_first_print) {              \
			WARN_PRINT(m_string);        \
			_first_print = false;        \
		}                                \
	} while (0)
