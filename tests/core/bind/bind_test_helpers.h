// Calls into the script-facing services the way a script makes them: objects
// made or found by name, methods called by name through the class registry
// with Variant arguments, properties set and read by name.
#pragma once

#include "core/reference.h"
#include "core/variant.h"

#include <vector>
#include <string>

class Engine;

namespace BindTest {

// Calls p_method by name; a call error fails the test (it names the method).
Variant call(Object *p_object, const char *p_method, const std::vector<Variant> &p_args = {});
// The same call, handing back its call error instead of checking it.
Variant call_checked(Object *p_object, const char *p_method, const std::vector<Variant> &p_args, Variant::CallError &r_error);
inline Variant call(const REF &p_object, const char *p_method, const std::vector<Variant> &p_args = {}) {
	return call(p_object.ptr(), p_method, p_args);
}

// ClassDB::instance(p_class) as a counted reference; null when the class cannot be made.
REF make(const char *p_class);
// A singleton from Engine's list, by the name scripts use ("OS", "JSON", ...).
Object *singleton(const char *p_name);

// Dictionary keys in their order, as one "a,b,c" string.
std::string keys_of(const Dictionary &p_dict);
// The text of a value's printed form.
std::string text(const Variant &p_value);

// Makes an Engine (when none exists) with the core singletons in its list for
// the lifetime of the scope, as start-up has them.
class EngineScope {
	Engine *owned = nullptr;

public:
	EngineScope();
	~EngineScope();
	EngineScope(const EngineScope &) = delete;
	EngineScope &operator=(const EngineScope &) = delete;
};

// Runs python3 with a script and gives back its standard output; empty when it
// could not run (the caller fails the test on that).
std::string run_python(const std::string &p_script);

} // namespace BindTest
