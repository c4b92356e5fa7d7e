/*
 * Supports the tests with singleton setup, readable failure output and recorders for errors and
 * prints. A recorder links its own handler into the engine's list on construction and unlinks it
 * on destruction; in between, a static callback turns the user data pointer back into the object
 * and appends to its vector. The signature check reads ClassDB, so install() has to run before it.
 */
#include "tests/test_utils.h"

#include "core/class_db.h"
#include "core/print_string.h"
#include "core/register_core_types.h"
#include "core/string_name.h"
#include "core/variant.h"
#include "platform/headless/os_server.h"

#include <gtest/gtest.h>

void PrintTo(const String &p_string, std::ostream *p_out) {
	*p_out << '"' << p_string.utf8().get_data() << '"';
}

void PrintTo(const StringName &p_name, std::ostream *p_out) {
	*p_out << '&' << String(p_name).utf8().get_data();
}

void PrintTo(const Variant &p_value, std::ostream *p_out) {
	*p_out << Variant::get_type_name(p_value.get_type()).utf8().get_data() << '(' << String(p_value).utf8().get_data() << ')';
}

namespace TestEnvironment {
void install() {
	// The real platform singleton, so tests see the file layer and clock the program uses.
	static OS *os = nullptr;
	if (!os) {
		os = new OS_Server();
		os->initialize_core();
	}
	// Names are set up before register_core_types().
	if (!StringName::is_configured()) {
		StringName::setup();
	}
	// This flag stays set after uninstall(), so a later install() does not register the core types
	// again.
	static bool core_registered = false;
	if (!core_registered) {
		register_core_types();
		core_registered = true;
	}
}

void uninstall() {
	unregister_core_types();
}
} // namespace TestEnvironment

void ErrorCapture::_handle(void *p_self, const char *p_function, const char *p_file, int p_line, const char *p_error,
		const char *p_rationale, ErrorHandlerType p_type) {
	// A std::string cannot be built from a null pointer, so null texts become empty; p_function
	// has no such guard and must not be null.
	static_cast<ErrorCapture *>(p_self)->reports.push_back({ p_function, p_error ? p_error : "", p_rationale ? p_rationale : "", p_type, p_file ? p_file : "", p_line });
}

std::string ErrorCapture::message(size_t p_index) const {
	if (p_index >= reports.size()) {
		return "";
	}
	const Report &r = reports[p_index];
	return r.rationale.empty() ? r.code : r.rationale;
}

bool ErrorCapture::has(const std::string &p_text) const {
	for (size_t i = 0; i < reports.size(); i++) {
		// message() hides the code when a rationale is set, so the code is searched separately.
		if (message(i).find(p_text) != std::string::npos || reports[i].code.find(p_text) != std::string::npos) {
			return true;
		}
	}
	return false;
}

ErrorCapture::ErrorCapture() {
	handler.errfunc = _handle;
	handler.userdata = this;
	add_error_handler(&handler);
}

ErrorCapture::~ErrorCapture() {
	remove_error_handler(&handler);
}

void PrintCapture::_handle(void *p_self, const String &p_string, bool p_error) {
	static_cast<PrintCapture *>(p_self)->lines.push_back(p_string.utf8().get_data());
}

bool PrintCapture::has(const std::string &p_line) const {
	for (const std::string &line : lines) {
		// The whole line must match: "Done" does not find "Done.", unlike the substring search in
		// ErrorCapture::has().
		if (line == p_line) {
			return true;
		}
	}
	return false;
}

PrintCapture::PrintCapture() {
	handler.printfunc = _handle;
	handler.userdata = this;
	add_print_handler(&handler);
}

PrintCapture::~PrintCapture() {
	remove_print_handler(&handler);
}

void expect_method_signature(const char *p_class, const char *p_method, const std::vector<std::string> &p_args,
		const std::vector<Variant> &p_defaults) {
	SCOPED_TRACE(std::string(p_class) + "." + p_method);
	List<MethodInfo> methods;
	ClassDB::get_method_list(p_class, &methods, true);
	const MethodInfo *found = nullptr;
	for (const MethodInfo &mi : methods) {
		if (mi.name == p_method) {
			found = &mi;
		}
	}
	// A failed ASSERT returns from this helper only, before found is dereferenced; the calling
	// test goes on.
	ASSERT_NE(found, nullptr);
	std::vector<std::string> args;
	for (const PropertyInfo &arg : found->arguments) {
		args.push_back(arg.name.utf8().get_data());
	}
	EXPECT_EQ(args, p_args);
	// Equal sizes keep p_defaults[i] in range below.
	ASSERT_EQ(found->default_arguments.size(), int(p_defaults.size()));
	for (int i = 0; i < found->default_arguments.size(); i++) {
		// Types are compared separately because an int 1 and a float 1.0 can compare equal as
		// Variants.
		EXPECT_EQ(found->default_arguments[i].get_type(), p_defaults[i].get_type()) << i;
		EXPECT_EQ(found->default_arguments[i], p_defaults[i]) << i;
	}
}
