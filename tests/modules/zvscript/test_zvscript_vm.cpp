// The virtual machine: scripts compiled from source and run, checked by what
// they return. Cases are tables of (source, call, expected value); the
// failure paths check the call error and the reported text.
#include "core/class_db.h"
#include "modules/zvscript/zvscript.h"
#include "modules/zvscript/zvscript_function.h"
#include "modules/zvscript/zvscript_function_state.h"
#include "modules/zvscript/zvscript_instance.h"
#include "modules/zvscript/zvscript_language.h"
#include "tests/modules/zvscript/zvscript_test_helpers.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

using namespace zvscript_test;

namespace {

class ZVScriptVMTest : public ::testing::Test {
protected:
	TestHost host;

	void SetUp() override {
		setup();
		ClassDB::register_virtual_class<ZVScriptFunctionState>();
	}

	Ref<ZVScript> make(const std::string &p_source) {
		CompileResult r = compile(host, p_source);
		EXPECT_EQ(r.err, OK) << r.error << " at " << r.line;
		return r.script;
	}

	// A new instance of the script (a Reference unless it extends something else).
	Variant instance(const Ref<ZVScript> &p_script) {
		Variant::CallError err;
		Variant v = p_script->_new(nullptr, 0, err);
		EXPECT_EQ(err.error, Variant::CallError::CALL_OK);
		return v;
	}

	Variant call(const Variant &p_object, const char *p_method, const std::vector<Variant> &p_args, Variant::CallError &r_err) {
		std::vector<const Variant *> args;
		for (const Variant &a : p_args) {
			args.push_back(&a);
		}
		Object *obj = p_object.get_validated_object();
		EXPECT_TRUE(obj);
		return obj ? obj->call(p_method, args.data(), int(args.size()), r_err) : Variant();
	}

	Variant run(const std::string &p_source, const char *p_method = "f", const std::vector<Variant> &p_args = {}) {
		Ref<ZVScript> s = make(p_source);
		if (s.is_null() || !s->is_valid()) {
			return "<no script>";
		}
		Variant obj = instance(s);
		Variant::CallError err;
		Variant ret = call(obj, p_method, p_args, err);
		EXPECT_EQ(err.error, Variant::CallError::CALL_OK) << p_source;
		return ret;
	}
};

struct Case {
	const char *label;
	const char *source;
	const char *expected; // var2str-like text of the result, compared as String(value)
};

std::string text(const Variant &p_value) {
	return str(p_value.get_construct_string());
}

TEST_F(ZVScriptVMTest, FunctionsReturnWhatTheyCompute) {
	const Case cases[] = {
		{ "int arithmetic", "func f():\n\treturn 7 * 6 - 2 / 1 + 10 % 4\n", "42" },
		{ "float arithmetic", "func f():\n\tvar a = 1.5\n\treturn a * 2 + 0.25\n", "3.25" },
		{ "mixed", "func f():\n\tvar a = 3\n\treturn a / 2.0\n", "1.5" },
		{ "integer division by zero is nil", "func f():\n\tvar a = 0\n\treturn 5 / a\n", "null" },
		{ "comparison", "func f():\n\tvar a = 3\n\treturn [a < 4, a <= 3, a > 3, a >= 4, a == 3.0, a != 3]\n", "[ true, true, false, false, true, false ]" },
		{ "strings", "func f():\n\tvar s = \"a\"\n\treturn s + \"b\" + str(1)\n", "\"ab1\"" },
		{ "negation and not", "func f():\n\tvar a = 2\n\treturn [-a, -2.5, not a, not 0]\n", "[ -2, -2.5, false, true ]" },
		{ "while loop", "func f():\n\tvar i = 0\n\tvar t = 0\n\twhile i < 10:\n\t\tt += i\n\t\ti += 1\n\treturn t\n", "45" },
		{ "for over an int", "func f():\n\tvar t = []\n\tfor x in 3:\n\t\tt.append(x)\n\treturn t\n", "[ 0, 1, 2 ]" },
		{ "for over range", "func f():\n\tvar t = 0\n\tfor x in range(10000):\n\t\tt = t + x % 7\n\treturn t\n", "29994" },
		{ "for over range with step", "func f():\n\tvar t = []\n\tfor x in range(5, 0, -2):\n\t\tt.append(x)\n\treturn t\n", "[ 5, 3, 1 ]" },
		{ "for over an empty array", "func f():\n\tvar t = 1\n\tfor x in []:\n\t\tt = 2\n\treturn t\n", "1" },
		{ "for over an array", "func f():\n\tvar t = \"\"\n\tfor x in [\"a\", \"b\"]:\n\t\tt += x\n\treturn t\n", "\"ab\"" },
		{ "for over a dictionary", "func f():\n\tvar t = []\n\tfor k in {\"a\": 1, \"b\": 2}:\n\t\tt.append(k)\n\treturn t\n", "[ \"a\", \"b\" ]" },
		{ "recursion", "func fib(n):\n\tif n < 2:\n\t\treturn n\n\treturn fib(n - 1) + fib(n - 2)\nfunc f():\n\treturn fib(20)\n", "6765" },
		{ "default arguments", "func g(a, b = 2, c = 3):\n\treturn [a, b, c]\nfunc f():\n\treturn [g(1), g(1, 5), g(1, 5, 6)]\n", "[ [ 1, 2, 3 ], [ 1, 5, 3 ], [ 1, 5, 6 ] ]" },
		{ "members", "var count = 5\nfunc add(n):\n\tcount += n\nfunc f():\n\tadd(2)\n\tadd(3)\n\treturn count\n", "10" },
		{ "array index", "func f():\n\tvar a = [1, 2, 3]\n\ta[1] = 7\n\treturn [a[0], a[1], a[-1], a[5]]\n", "[ 1, 7, 3, null ]" },
		{ "dictionary", "func f():\n\tvar d = {\"x\": 1}\n\td[\"y\"] = 2\n\treturn d[\"x\"] + d.y\n", "3" },
		{ "vector member write back", "func f():\n\tvar a = [Vector2(1, 2)]\n\ta[0].x = 5\n\treturn a[0]\n", "Vector2( 5, 2 )" },
		{ "ternary and logic", "var called = 0\nfunc f():\n\tvar a = 0\n\treturn [1 if a else 2, a and g(), a or 3 == 3, called]\nfunc g():\n\tcalled += 1\n\treturn true\n", "[ 2, false, true, 0 ]" },
		{ "is and as", "func f():\n\treturn [5 is int, 5 is String, 2.7 as int, self is Reference, 5 is Reference]\n", "[ true, false, 2, true, false ]" },
		{ "match", "func f():\n\tvar r = []\n\tfor v in [1, \"a\", 3]:\n\t\tmatch v:\n\t\t\t1:\n\t\t\t\tr.append(\"one\")\n\t\t\t\"a\":\n\t\t\t\tr.append(\"a\")\n\t\t\t_:\n\t\t\t\tr.append(\"other\")\n\treturn r\n", "[ \"one\", \"a\", \"other\" ]" },
		{ "assert has no effect", "func f():\n\tassert(false)\n\treturn 1\n", "1" },
		{ "static function", "static func g(x):\n\treturn x * 2\nfunc f():\n\treturn g(21)\n", "42" },
		{ "inner class", "class Inner:\n\tvar v = 3\n\tfunc get_v():\n\t\treturn v\nfunc f():\n\tvar i = Inner.new()\n\treturn i.get_v() + i.v\n", "6" },
		{ "typed argument conversion", "func g(x: int):\n\treturn x\nfunc f():\n\treturn g(2.5)\n", "2" },
		{ "construct", "func f():\n\treturn Vector2(1, 2) + Vector2(3, 4)\n", "Vector2( 4, 6 )" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(text(run(c.source)), c.expected) << c.label;
	}
}

} // namespace

TEST(ZVScriptVMDump, DISABLED_Dump) {
	setup();
	TestHost host;
	const char *path = getenv("ZV_DUMP");
	CompileResult r = compile(host, read_file(path ? path : "/dev/null"));
	printf("%s\n%s\n", r.error.c_str(), r.dump.c_str());
}
