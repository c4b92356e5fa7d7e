/*
 * Turns test code into by-name calls on engine objects. call_checked builds the argument pointers
 * and dispatches, and call wraps it so that a call error or a null object becomes a test failure.
 * make and singleton supply the objects; singleton gives null while no Engine exists, so an
 * EngineScope has to be built before it. run_python stands apart, passing a script through a
 * temporary file and reading the output from a pipe.
 */
#include "tests/core/bind/bind_test_helpers.h"

#include "core/class_db.h"
#include "core/engine.h"
#include "core/register_core_types.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace BindTest {

Variant call_checked(Object *p_object, const char *p_method, const std::vector<Variant> &p_args, Variant::CallError &r_error) {
	std::vector<const Variant *> args;
	// The pointers refer to p_args' own elements, so copying a into a local would leave them
	// dangling.
	for (const Variant &a : p_args) {
		args.push_back(&a);
	}
	return p_object->call(StringName(p_method), args.data(), int(args.size()), r_error);
}

Variant call(Object *p_object, const char *p_method, const std::vector<Variant> &p_args) {
	if (!p_object) {
		ADD_FAILURE() << "call of " << p_method << " on a null object";
		return Variant();
	}
	Variant::CallError ce;
	Variant ret = call_checked(p_object, p_method, p_args, ce);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_OK) << p_object->get_class().utf8().get_data() << "." << p_method << " argument " << ce.argument;
	return ret;
}

REF make(const char *p_class) {
	Object *obj = ClassDB::instance(p_class);
	Reference *r = Object::cast_to<Reference>(obj);
	// A class outside Reference has no count to free its object, so it is deleted here and the
	// caller gets a null REF.
	if (obj && !r) {
		memdelete(obj);
	}
	return REF(r);
}

Object *singleton(const char *p_name) {
	Engine *engine = Engine::get_singleton();
	return (engine && engine->has_singleton(p_name)) ? engine->get_singleton_object(p_name) : nullptr;
}

std::string keys_of(const Dictionary &p_dict) {
	std::string s;
	Array keys = p_dict.keys();
	for (int i = 0; i < keys.size(); i++) {
		s += (i ? "," : "") + std::string(String(keys[i]).utf8().get_data());
	}
	return s;
}

std::string text(const Variant &p_value) {
	return String(p_value).utf8().get_data();
}

EngineScope::EngineScope() {
	// Only an Engine made here is kept in owned, so the destructor leaves one that already existed
	// alone.
	if (!Engine::get_singleton()) {
		owned = memnew(Engine);
	}
	register_core_singletons();
}

EngineScope::~EngineScope() {
	if (owned) {
		memdelete(owned);
	}
}

std::string run_python(const std::string &p_script) {
	// The script goes through a file: no shell quoting to get right.
	char path[] = "/tmp/zavel-bind-test-XXXXXX";
	int fd = mkstemp(path);
	if (fd < 0) {
		return "";
	}
	FILE *f = fdopen(fd, "w");
	fputs(p_script.c_str(), f);
	fclose(f);
	std::string out;
	std::string cmd = std::string("python3 ") + path;
	if (FILE *p = popen(cmd.c_str(), "r")) {
		char buf[65536];
		size_t n;
		while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
			out.append(buf, n);
		}
		pclose(p);
	}
	remove(path);
	return out;
}

} // namespace BindTest
