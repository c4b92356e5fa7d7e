// Shared helpers for unit tests: the test environment and a capture of error
// reports, so tests can assert on the exact texts the engine reports.
#pragma once

#include "core/error_macros.h"
#include "core/print_string.h"

#include <ostream>
#include <string>
#include <vector>

class String;
class StringName;
class Variant;

// Readable values in GoogleTest failure messages.
void PrintTo(const String &p_string, std::ostream *p_out);
void PrintTo(const StringName &p_name, std::ostream *p_out);
void PrintTo(const Variant &p_value, std::ostream *p_out);

// Checks what a script sees of p_class.p_method: its argument names and its
// defaults, each of the same type and value.
void expect_method_signature(const char *p_class, const char *p_method, const std::vector<std::string> &p_args,
		const std::vector<Variant> &p_defaults);

namespace TestEnvironment {
// Creates the process-wide singletons tests need, the core classes among them; idempotent.
void install();
// Frees what install() registered, so the leak checker sees only real leaks.
void uninstall();
} // namespace TestEnvironment

// Collects every error report made while it lives.
class ErrorCapture {
	ErrorHandlerList handler;

	static void _handle(void *p_self, const char *p_function, const char *p_file, int p_line, const char *p_error,
			const char *p_rationale, ErrorHandlerType p_type);

public:
	struct Report {
		std::string function;
		std::string code;
		std::string rationale;
		ErrorHandlerType type;
		std::string file; // where the report says it comes from
		int line = 0;
	};
	std::vector<Report> reports;

	// The message as the loggers show it: the rationale when set, else the code.
	std::string message(size_t p_index = 0) const;
	bool has(const std::string &p_text) const;
	size_t count() const { return reports.size(); }
	void clear() { reports.clear(); }

	ErrorCapture();
	~ErrorCapture();
};

// Collects every printed line (print_line and print_error) while it lives.
class PrintCapture {
	PrintHandlerList handler;

	static void _handle(void *p_self, const String &p_string, bool p_error);

public:
	std::vector<std::string> lines;

	bool has(const std::string &p_line) const;

	PrintCapture();
	~PrintCapture();
};
