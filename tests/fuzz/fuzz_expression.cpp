// Parses arbitrary text as an expression with three input names, then runs it
// twice: without a base object, and with a fresh object as base (which the
// text may free). Inputs cover numbers, text, containers and an object. A
// report from the evaluator itself means one of its own checks failed
// ("Parser bug..."), whatever the input.
#include "core/math/expression.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

static bool watching = false;
static void on_report(void *, const char *, const char *p_file, int, const char *, const char *, ErrorHandlerType) {
	if (watching && p_file && strstr(p_file, "core/math/expression")) {
		__builtin_trap();
	}
}
static void watch_reports() {
	static ErrorHandlerList handler;
	if (!handler.errfunc) {
		handler.errfunc = on_report;
		add_error_handler(&handler);
	}
}

static Array make_inputs(Object *p_object) {
	Array inputs;
	inputs.push_back(3);
	inputs.push_back(-2.5);
	inputs.push_back("text");
	Array inner;
	inner.push_back(1);
	inner.push_back("x");
	Dictionary d;
	d["k"] = Vector2(1, 2);
	d[7] = inner;
	Array nested = inner.duplicate();
	nested.push_back(d);
	inputs.push_back(nested);
	inputs.push_back(Vector2(4, 5));
	inputs.push_back(p_object);
	return inputs;
}

// Runs the parsed expression once; frees the object unless the text already did.
static void run(Expression *p_expression, bool p_with_base) {
	Object *object = memnew(Object);
	const ObjectID id = object->get_instance_id();
	Variant result = p_expression->execute(make_inputs(object), p_with_base ? object : nullptr, false);
	if (p_expression->has_execute_failed() && p_expression->get_error_text().empty()) {
		__builtin_trap(); // a failure must say why
	}
	result = Variant();
	if (ObjectDB::get_instance(id)) {
		memdelete(object);
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	fuzz_support::setup_core_types();
	if (size > 4096) {
		return 0; // one-line expressions: longer texts only slow the search down
	}
	String text;
	if (text.parse_utf8(reinterpret_cast<const char *>(data), int(size))) {
		text = String(reinterpret_cast<const char *>(data), int(size)); // not UTF-8: one code point per byte
	}
	watch_reports();

	Ref<Expression> e;
	e.instance();
	Vector<String> names;
	names.push_back("a");
	names.push_back("b");
	names.push_back("c");
	watching = true;
	const Error err = e->parse(text, names);
	watching = false;
	if (err != OK) {
		if (err != ERR_INVALID_PARAMETER || e->get_error_text().empty()) {
			__builtin_trap();
		}
		return 0;
	}
	watching = true;
	run(e.ptr(), false);
	run(e.ptr(), true);
	watching = false;
	return 0;
}
