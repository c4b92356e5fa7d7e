// The virtual machine: scripts compiled from source and run, checked by what
// they return. Cases are tables of (source, call, expected value); the
// failure paths check the call error and the reported text.
#include "core/class_db.h"
#include "modules/zvscript/zvscript.h"
#include "modules/zvscript/zvscript_function.h"
#include "modules/zvscript/zvscript_function_state.h"
#include "modules/zvscript/zvscript_instance.h"
#include "modules/zvscript/zvscript_language.h"
#include "modules/zvscript/zvscript_vm.h"
#include "tests/modules/zvscript/zvscript_test_helpers.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

using namespace zvscript_test;

namespace {

// Compiles source text against a TestHost, makes an instance and calls a method on it by name, the
// way engine code would. Each test gets a new fixture and so a new host, and scripts preloaded in
// one test are not seen by the next.
class ZVScriptVMTest : public ::testing::Test {
protected:
	TestHost host;

	// GoogleTest runs this before every test, so within one process the same class is registered
	// many times and the registration has to bear being repeated.
	void SetUp() override {
		setup();
		ClassDB::register_virtual_class<ZVScriptFunctionState>();
	}

	// Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. A
	// failed compile is therefore recorded but the script is still handed back, and callers must
	// check it before making an instance.
	Ref<ZVScript> make(const std::string &p_source) {
		CompileResult r = compile(host, p_source);
		EXPECT_EQ(r.err, OK) << r.error << " at " << r.line;
		return r.script;
	}

	// A new instance of the script (a Reference unless it extends something else).
	Variant instance(const Ref<ZVScript> &p_script) {
		Variant::CallError err;
		// If the script extends Reference, the instance lives as long as some Variant or Ref holds
		// it. One that extends MainLoop is not counted, so the tests that make such an instance
		// free it themselves, or let the script do it.
		Variant v = p_script->_new(nullptr, 0, err);
		EXPECT_EQ(err.error, Variant::CallError::CALL_OK);
		return v;
	}

	Variant call(const Variant &p_object, const char *p_method, const std::vector<Variant> &p_args, Variant::CallError &r_err) {
		// Holds pointers into p_args, not copies, so p_args must stay unchanged until the call
		// returns.
		std::vector<const Variant *> args;
		for (const Variant &a : p_args) {
			args.push_back(&a);
		}
		// Yields null once the object has been freed, so a stale Variant ends in a failed
		// expectation and a nil result instead of a call through a dangling pointer.
		Object *obj = p_object.get_validated_object();
		EXPECT_TRUE(obj);
		return obj ? obj->call(p_method, args.data(), int(args.size()), r_err) : Variant();
	}

	Variant run_on(const Ref<ZVScript> &p_script, const char *p_method) {
		Variant obj = instance(p_script);
		Variant::CallError err;
		// The call error is dropped here and the instance goes away on return, so callers judge by
		// the value alone, and that value must not need its owner.
		return call(obj, p_method, {}, err);
	}

	Variant run(const std::string &p_source, const char *p_method = "f", const std::vector<Variant> &p_args = {}) {
		Ref<ZVScript> s = make(p_source);
		if (s.is_null() || !s->is_valid()) {
			// A text that no row expects, so a source that fails to compile shows up as a plain
			// mismatch in the table and the remaining rows still run.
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

// The construct form keeps types apart: a string comes back in quotes and a whole float in an
// array keeps its ".0". So sqrt(16) must read 4.0 while abs(-16) reads 16, and a wrong result type
// fails even when the value is right.
std::string text(const Variant &p_value) {
	return str(p_value.get_construct_string());
}

TEST_F(ZVScriptVMTest, FunctionsReturnWhatTheyCompute) {
	// The loop over a changing array looks at the size again before each step. Popping at x == 2
	// removes the 4, leaving 1, 2, 3; the array b grows until it holds three items, giving 10, 20,
	// 30; clearing c inside the first pass leaves just the 7. In the logic row a is 0, so g() is
	// skipped and called stays 0.
	const Case cases[] = {
		{ "int arithmetic", "func f():\n\treturn 7 * 6 - 2 / 1 + 10 % 4\n", "42" },
		{ "float arithmetic", "func f():\n\tvar a = 1.5\n\treturn a * 2 + 0.25\n", "3.25" },
		{ "mixed", "func f():\n\tvar a = 3\n\treturn a / 2.0\n", "1.5" },
		{ "integer division by zero is nil", "func f():\n\tvar a = 0\n\treturn 5 / a\n", "null" },
		{ "comparison", "func f():\n\tvar a = 3\n\treturn [a < 4, a <= 3, a > 3, a >= 4, a == 3.0, a != 3]\n", "[ true, true, false, false, true, false ]" },
		{ "strings", "func f():\n\tvar s = \"a\"\n\treturn s + \"b\" + str(1)\n", "\"ab1\"" },
		{ "bitwise", "func f():\n\tvar a = -6\n\tvar b = 3\n\treturn [a & b, a | b, a ^ b, a << 1, b >> 1]\n", "[ 2, -5, -7, -12, 1 ]" },
		{ "negation and not", "func f():\n\tvar a = 2\n\treturn [-a, -2.5, not a, not 0]\n", "[ -2, -2.5, false, true ]" },
		{ "while loop", "func f():\n\tvar i = 0\n\tvar t = 0\n\twhile i < 10:\n\t\tt += i\n\t\ti += 1\n\treturn t\n", "45" },
		{ "for over an int", "func f():\n\tvar t = []\n\tfor x in 3:\n\t\tt.append(x)\n\treturn t\n", "[ 0, 1, 2 ]" },
		{ "for over range", "func f():\n\tvar t = 0\n\tfor x in range(10000):\n\t\tt = t + x % 7\n\treturn t\n", "29994" },
		{ "for over range with step", "func f():\n\tvar t = []\n\tfor x in range(5, 0, -2):\n\t\tt.append(x)\n\treturn t\n", "[ 5, 3, 1 ]" },
		{ "for over an empty array", "func f():\n\tvar t = 1\n\tfor x in []:\n\t\tt = 2\n\treturn t\n", "1" },
		{ "for over an array", "func f():\n\tvar t = \"\"\n\tfor x in [\"a\", \"b\"]:\n\t\tt += x\n\treturn t\n", "\"ab\"" },
		{ "for over an array that changes", "func f():\n\tvar r = []\n\tvar a = [1, 2, 3, 4]\n\tfor x in a:\n\t\tr.append(x)\n\t\tif x == 2:\n\t\t\ta.pop_back()\n"
											"\tvar b = [1]\n\tfor x in b:\n\t\tr.append(x * 10)\n\t\tif b.size() < 3:\n\t\t\tb.append(x + 1)\n"
											"\tvar c = [7, 8]\n\tfor x in c:\n\t\tr.append(x)\n\t\tc.clear()\n\treturn r\n",
				"[ 1, 2, 3, 10, 20, 30, 7 ]" },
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
		// Temporaries are handed over to callees and new arrays; locals, loop
		// containers and the links of an assigned index chain must stay intact.
		{ "temporaries handed over", "func id(x):\n\treturn x\nfunc pair(a, b):\n\treturn [a, b]\nfunc f():\n\tvar a = [1]\n"
									 "\treturn [pair(id(a), id([2])), pair([3], a), a, id(a[0]), [id(a), id(a)]]\n",
				"[ [ [ 1 ], [ 2 ] ], [ [ 3 ], [ 1 ] ], [ 1 ], 1, [ [ 1 ], [ 1 ] ] ]" },
		// A value assigned from a temporary moves; one assigned from a local
		// (here through the ternary's result) is copied and stays.
		{ "assigned temporaries", "func id(x):\n\treturn x\nfunc f():\n\tvar a = id([1, 2])\n\tvar b = a if a.size() > 1 else id([0])\n"
								  "\tvar s = 0\n\tfor v in id(a):\n\t\ts += v\n\tmatch id(b):\n\t\t[1, 2]:\n\t\t\ts += 10\n"
								  "\tvar c = b\n\tc = id(c)\n\treturn [a, b, c, s]\n",
				"[ [ 1, 2 ], [ 1, 2 ], [ 1, 2 ], 13 ]" },
		{ "temporary containers and chains", "func id(x):\n\treturn x\nfunc f():\n\tvar t = []\n\tfor x in id([id([1]), id(2)]):\n"
											  "\t\tt.append(id([x, id(x)]))\n\tvar b = {\"k\": [Vector2(1, 2)]}\n\tb.k[0].x = id(id(b.k[0]).y + 5)\n\treturn [t, b]\n",
				"[ [ [ [ 1 ], [ 1 ] ], [ 2, 2 ] ], {\n\"k\": [ Vector2( 7, 2 ) ]\n} ]" },
	};
	// Every row compiles its own script and makes a new instance, so members such as count and
	// called start from their initial values whatever ran before. The range row sums x % 7: 1428
	// full cycles of 21 make 29988, and the last four numbers add 0 + 1 + 2 + 3, giving 29994.
	for (const Case &c : cases) {
		EXPECT_EQ(text(run(c.source)), c.expected) << c.label;
	}
}


// A recorder the tests connect signals to.
class VMTestRecorder : public Object {
	ZCLASS(VMTestRecorder, Object);

protected:
	// Binding gives the method a name the engine can look up, which connect needs because it is
	// handed the string "record" and not a C++ pointer.
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("record", "value"), &VMTestRecorder::record);
	}

public:
	// One entry for each emission, in order. Tests clear it between cases, so a size of 1 means
	// exactly one emission since then.
	std::vector<Variant> values;
	void record(const Variant &p_value) { values.push_back(p_value); }
};

class ZVScriptVMStateTest : public ZVScriptVMTest {
protected:
	// The base SetUp goes first because it calls setup(), on which the class registration below it
	// relies.
	void SetUp() override {
		ZVScriptVMTest::SetUp();
		ClassDB::register_class<VMTestRecorder>();
	}
};

TEST_F(ZVScriptVMTest, CallEntryChecksCountAndTypes) {
	struct EntryCase {
		const char *label;
		const char *source;
		std::vector<Variant> args;
		Variant::CallError::Error error;
		// What this holds depends on the error. For a bad type it is the index of the offending
		// argument, counted from 0. For a wrong count it is the limit that was missed: f(a, b = 2)
		// needs at least 1 and takes at most 2.
		int argument;
		Variant::Type expected;
		const char *result;
	};
	const EntryCase cases[] = {
		{ "one of two with a default", "func f(a, b = 2):\n\treturn [a, b]\n", { 1 }, Variant::CallError::CALL_OK, 0, Variant::NIL, "[ 1, 2 ]" },
		{ "too few", "func f(a, b = 2):\n\treturn [a, b]\n", {}, Variant::CallError::CALL_TOO_FEW_ARGUMENTS, 1, Variant::NIL, "null" },
		{ "too many", "func f(a, b = 2):\n\treturn [a, b]\n", { 1, 2, 3 }, Variant::CallError::CALL_TOO_MANY_ARGUMENTS, 2, Variant::NIL, "null" },
		{ "converted to int", "func f(x: int):\n\treturn x\n", { 2.5 }, Variant::CallError::CALL_OK, 0, Variant::NIL, "2" },
		{ "not an int", "func f(x: int):\n\treturn x\n", { "a" }, Variant::CallError::CALL_INVALID_ARGUMENT, 0, Variant::INT, "null" },
		{ "second argument typed", "func f(a, s: String):\n\treturn s\n", { 1, Vector2() }, Variant::CallError::CALL_INVALID_ARGUMENT, 1, Variant::STRING, "null" },
		{ "not an object of the class", "func f(r: Reference):\n\treturn r\n", { 5 }, Variant::CallError::CALL_INVALID_ARGUMENT, 0, Variant::OBJECT, "null" },
		{ "null for a class", "func f(r: Reference):\n\treturn r\n", { Variant() }, Variant::CallError::CALL_OK, 0, Variant::NIL, "null" },
	};
	for (const EntryCase &c : cases) {
		Ref<ZVScript> s = make(c.source);
		ASSERT_TRUE(s.is_valid() && s->is_valid()) << c.label;
		Variant obj = instance(s);
		Variant::CallError err;
		Variant ret = call(obj, "f", c.args, err);
		EXPECT_EQ(err.error, c.error) << c.label;
		// The expected type has a meaning only for a type mismatch, and after a successful call
		// neither field is looked at, so the values in those rows are fillers.
		if (c.error == Variant::CallError::CALL_INVALID_ARGUMENT) {
			EXPECT_EQ(err.argument, c.argument) << c.label;
			EXPECT_EQ(err.expected, c.expected) << c.label;
		} else if (c.error != Variant::CallError::CALL_OK) {
			EXPECT_EQ(err.argument, c.argument) << c.label;
		}
		EXPECT_EQ(text(ret), c.result) << c.label;
	}
}

TEST_F(ZVScriptVMTest, BuiltInsFromScripts) {
	// A built-in that fails makes its error text the return value of f, and the call itself still
	// counts as CALL_OK, which run() insists on. That is why some rows expect a quoted message.
	// Among the values, wrapi(-1, 0, 3) wraps to 2, an empty range such as wrapi(5, 2, 2) gives
	// its lower bound, and parse_json turns whole numbers into floats.
	const Case cases[] = {
		{ "range down", "func f():\n\treturn range(5, 0, -2)\n", "[ 5, 3, 1 ]" },
		{ "range that cannot reach", "func f():\n\treturn range(0, 5, -1)\n", "[  ]" },
		{ "range step zero", "func f():\n\tvar z = 0\n\treturn range(0, 5, z)\n", "\"Step argument is zero!\"" },
		{ "range of n", "func f():\n\tvar n = 4\n\treturn range(n)\n", "[ 0, 1, 2, 3 ]" },
		{ "wrapi", "func f():\n\tvar a = -1\n\treturn [wrapi(a, 0, 3), wrapi(5, 2, 2)]\n", "[ 2, 2 ]" },
		{ "Color8", "func f():\n\tvar r = 255\n\treturn Color8(r, 0, 0)\n", "Color( 1, 0, 0, 1 )" },
		{ "convert bad type", "func f():\n\tvar t = 99\n\treturn convert(1, t)\n", "\"Invalid type argument to convert(), use TYPE_* constants.\"" },
		{ "len of an object", "func f():\n\treturn len(self)\n", "\"Object can't provide a length.\"" },
		{ "str2var refuses objects", "func f():\n\tvar t = \"Object(Reference, \\\"a\\\": 1)\"\n\treturn str2var(t)\n",
				"\"Parse error at line 1: Can't build objects from text here: 'Object'.\"" },
		{ "str2var values", "func f():\n\tvar t = \"[1, Vector2(1, 2), {\\\"a\\\": true}]\"\n\treturn str2var(t)\n", "[ 1, Vector2( 1, 2 ), {\n\"a\": true\n} ]" },
		{ "var2str", "func f():\n\tvar v = [1, \"x\"]\n\treturn var2str(v)\n", "\"[ 1, \\\"x\\\" ]\"" },
		{ "bytes round trip", "func f():\n\tvar v = [1, 2.5, \"s\"]\n\treturn bytes2var(var2bytes(v))\n", "[ 1, 2.5, \"s\" ]" },
		{ "bytes2var garbage", "func f():\n\tvar b = PoolByteArray([1, 2])\n\treturn bytes2var(b)\n", "\"Not enough bytes for decoding bytes, or invalid format.\"" },
		{ "json", "func f():\n\tvar t = \"{\\\"a\\\": [1, 2]}\"\n\treturn [parse_json(t), validate_json(t), to_json([1, \"b\"]), parse_json(\"{\")]\n",
				"[ {\n\"a\": [ 1.0, 2.0 ]\n}, \"\", \"[1,\\\"b\\\"]\", null ]" },
		{ "validate json error", "func f():\n\treturn validate_json(\"[1,\")\n", "\"0:Expected value, got EOF\"" },
		{ "hash", "func f():\n\tvar s = \"abc\"\n\treturn hash(s) == \"abc\".hash()\n", "true" },
		{ "typeof and type_exists", "func f():\n\tvar v = 2.0\n\treturn [typeof(v), type_exists(\"Reference\"), type_exists(\"Nope\")]\n", "[ 3, true, false ]" },
		{ "instance_from_id", "func f():\n\treturn instance_from_id(get_instance_id()) == self\n", "true" },
		{ "is_instance_valid", "func f():\n\tvar o = Reference.new()\n\treturn [is_instance_valid(o), is_instance_valid(5)]\n", "[ true, false ]" },
		{ "weakref", "func f():\n\tvar o = Reference.new()\n\tvar w = weakref(o)\n\tvar alive = w.get_ref() == o\n\to = null\n\treturn [alive, w.get_ref()]\n",
				"[ true, null ]" },
		{ "ColorN", "func f():\n\treturn ColorN(\"red\", 0.5)\n", "Color( 1, 0, 0, 0.5 )" },
		{ "get_stack", "func f():\n\treturn get_stack()\n", "[  ]" },
		{ "random seeded", "func f():\n\tseed(5)\n\tvar a = randi()\n\tseed(5)\n\treturn a == randi()\n", "true" },
		{ "rand_seed", "func f():\n\tvar r = rand_seed(7)\n\treturn [r.size(), typeof(r[0]), typeof(r[1])]\n", "[ 2, 2, 2 ]" },
		{ "randf in range", "func f():\n\tvar x = randf()\n\tvar y = rand_range(2, 3)\n\treturn [x >= 0 and x <= 1, y >= 2 and y <= 3]\n", "[ true, true ]" },
		{ "math on variables", "func f():\n\tvar x = 16\n\treturn [sqrt(x), abs(-x), floor(2.5), ceil(2.5), max(x, 3), clamp(x, 0, 10)]\n",
				"[ 4.0, 16, 2.0, 3.0, 16, 10 ]" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(text(run(c.source)), c.expected) << c.label;
	}
}

TEST_F(ZVScriptVMTest, InstanceDictionaries) {
	host.sources["res://test/point.zv"] = "var x = 1\nvar y = 2\nclass Inner:\n\tvar z = 3\n";
	Ref<ZVScript> s = make("const Point = preload(\"res://test/point.zv\")\n"
						   "func f():\n\tvar p = Point.new()\n\tp.x = 10\n\tvar d = inst2dict(p)\n\tvar q = dict2inst(d)\n"
						   "\tvar inner = inst2dict(Point.Inner.new())\n\treturn [d, q.x, q.y, inner[\"@subpath\"]]\n"
						   "func g():\n\treturn [inst2dict(5), dict2inst({}), inst2dict(self)]\n");
	ASSERT_TRUE(s->is_valid());
	// Gives the preloaded script a resource path, which inst2dict stores under "@path". The script
	// under test gets none, and so inst2dict(self) in g is refused as not based on a resource
	// file.
	host.cache["res://test/point.zv"]->set_path("res://test/point.zv");
	Variant obj = instance(s);
	Variant::CallError err;
	// dict2inst loads through the resource loader, which this test has no loader for:
	// the failure text is what comes back.
	Variant ret = call(obj, "f", {}, err);
	const Array r = ret;
	// Items 1 and 2 come from q, the result of dict2inst, and are left unchecked; the first and
	// last items cover inst2dict for a top-level class and for an inner one.
	ASSERT_EQ(r.size(), 4);
	EXPECT_EQ(text(r[0]), "{\n\"@path\": \"res://test/point.zv\",\n\"@subpath\": NodePath(\"\"),\n\"x\": 10,\n\"y\": 2\n}");
	EXPECT_EQ(text(r[3]), "NodePath(\"Inner\")");
	ret = call(obj, "g", {}, err);
	EXPECT_EQ(text(ret), "[ null, \"Invalid instance dictionary format (missing @path)\", \"Not based on a resource file\" ]");
}

TEST_F(ZVScriptVMStateTest, YieldResumesWithTheValuePassedIn) {
	Ref<ZVScript> s = make("func f():\n\tvar s = yield()\n\treturn s * 2\n"
						   "func twice():\n\tvar a = yield()\n\tvar b = yield()\n\treturn a + b\n");
	Variant obj = instance(s);
	Variant::CallError err;
	// A function that yields returns a state object in place of its result. The caller holds the
	// suspended call through it and continues it with resume.
	Ref<ZVScriptFunctionState> st = call(obj, "f", {}, err);
	ASSERT_TRUE(st.is_valid());
	VMTestRecorder *rec = memnew(VMTestRecorder);
	st->connect("completed", rec, "record");
	EXPECT_TRUE(st->is_valid());
	// The extended check also asks whether the script instance still exists. The two forms agree
	// here, but after the owner is freed or loses its script the extended form turns false, as a
	// later test shows.
	EXPECT_TRUE(st->is_valid(true));
	// The argument becomes the value of the yield() expression, so s is 5 and the function returns
	// 10. That result goes both to the caller of resume and to the listeners of "completed".
	EXPECT_EQ(text(st->resume(5)), "10");
	EXPECT_FALSE(st->is_valid());
	ASSERT_EQ(rec->values.size(), 1u);
	EXPECT_EQ(text(rec->values[0]), "10");

	// Resuming again: the function has completed.
	{
		ErrorCapture cap;
		EXPECT_EQ(text(st->resume(1)), "null");
		ASSERT_EQ(cap.count(), 1u);
		EXPECT_EQ(cap.reports[0].code, "Condition ' !function ' is true. returned: Variant()");
	}

	// Yielding twice: the second state carries on, completed is emitted on the first.
	rec->values.clear();
	Ref<ZVScriptFunctionState> first = call(obj, "twice", {}, err);
	first->connect("completed", rec, "record");
	// The function runs on with a = 3 and yields again, so resume returns a new state instead of a
	// result. A listener knows only the first state, so the final 3 + 4 = 7 is emitted there, and
	// nothing is emitted while the second state is pending.
	Ref<ZVScriptFunctionState> second = first->resume(3);
	ASSERT_TRUE(second.is_valid());
	EXPECT_EQ(second->get_first_state(), first);
	EXPECT_TRUE(rec->values.empty());
	EXPECT_EQ(text(second->resume(4)), "7");
	ASSERT_EQ(rec->values.size(), 1u);
	EXPECT_EQ(text(rec->values[0]), "7");
	memdelete(rec);
}

TEST_F(ZVScriptVMStateTest, YieldAcrossFramesAndSignals) {
	Ref<ZVScript> s = make("signal none\nsignal one(a)\nsignal two(a, b)\n"
						   "var inner\n"
						   "func g():\n\tvar r = yield()\n\treturn r + 1\n"
						   "func f():\n\tinner = g()\n\tvar v = yield(inner, \"completed\")\n\treturn v * 10\n"
						   "func wait(sig):\n\tvar v = yield(self, sig)\n\treturn [v]\n"
						   "func on_nothing():\n\tvar v = yield(null, \"x\")\n\treturn 1\n");
	Variant obj = instance(s);
	Object *o = obj.get_validated_object();
	Variant::CallError err;
	// f calls g, which yields at once; f keeps that state in inner and then waits for its
	// "completed" signal. Two calls are now suspended, one waiting for the other.
	Ref<ZVScriptFunctionState> outer = call(obj, "f", {}, err);
	ASSERT_TRUE(outer.is_valid());
	Ref<ZVScriptFunctionState> inner = o->get("inner");
	ASSERT_TRUE(inner.is_valid());
	VMTestRecorder *rec = memnew(VMTestRecorder);
	outer->connect("completed", rec, "record");
	// Resuming g with 4 makes it return 4 + 1 = 5. Its completion wakes f inside this same call,
	// and f returns 5 * 10 = 50, so the recorder has its value before resume comes back.
	EXPECT_EQ(text(inner->resume(4)), "5");
	ASSERT_EQ(rec->values.size(), 1u);
	EXPECT_EQ(text(rec->values[0]), "50"); // the outer function went on with inner's result

	// The value of a yield on a signal depends on how many arguments the signal carries: none
	// gives null, one gives the argument itself, and two arrive together as an array. The script
	// wraps the value in a list, which explains the extra brackets.
	const struct {
		const char *signal;
		std::vector<Variant> args;
		const char *value;
	} signals[] = {
		{ "none", {}, "[ null ]" },
		{ "one", { 7 }, "[ 7 ]" },
		{ "two", { 1, "b" }, "[ [ 1, \"b\" ] ]" },
	};
	for (const auto &sc : signals) {
		rec->values.clear();
		Ref<ZVScriptFunctionState> st = call(obj, "wait", { sc.signal }, err);
		ASSERT_TRUE(st.is_valid()) << sc.signal;
		st->connect("completed", rec, "record");
		std::vector<const Variant *> argp;
		for (const Variant &a : sc.args) {
			argp.push_back(&a);
		}
		o->emit_signal(sc.signal, argp.data(), int(argp.size()));
		ASSERT_EQ(rec->values.size(), 1u) << sc.signal;
		EXPECT_EQ(text(rec->values[0]), sc.value) << sc.signal;
		// One shot: a second emission resumes nothing.
		o->emit_signal(sc.signal, argp.data(), int(argp.size()));
		EXPECT_EQ(rec->values.size(), 1u) << sc.signal;
	}
	// Nothing to wait for: the function stops.
	EXPECT_EQ(text(call(obj, "on_nothing", {}, err)), "null");
	memdelete(rec);
}

// A suspended call belongs to a script instance, not merely to the object that carried it. The
// three blocks free the owner, swap its instance and leave it alone. The script extends MainLoop,
// which is not reference counted, so the test can destroy the owner while the state still exists.
TEST_F(ZVScriptVMStateTest, ResumingAfterTheInstanceIsGoneRunsNothing) {
	const char *source = "extends MainLoop\nvar count = 0\nfunc f():\n\tyield()\n\tcount += 1\n\tprint(\"resumed\")\n\treturn count\n";
	Ref<ZVScript> s = make(source);
	ASSERT_TRUE(s->is_valid());

	// The owner freed.
	{
		Variant obj = instance(s);
		Object *o = obj.get_validated_object();
		Variant::CallError err;
		Ref<ZVScriptFunctionState> st = call(obj, "f", {}, err);
		ASSERT_TRUE(st.is_valid());
		memdelete(o);
		EXPECT_FALSE(st->is_valid(true));
		PrintCapture out;
		// Both effects matter: a null result shows that resume gave up, and the empty print
		// capture shows that no line after the yield ran first.
		EXPECT_EQ(text(st->resume()), "null");
		EXPECT_TRUE(out.lines.empty());
	}
	// The owner alive, its script detached, then attached again: a new instance.
	{
		Variant obj = instance(s);
		Object *o = obj.get_validated_object();
		Variant::CallError err;
		Ref<ZVScriptFunctionState> st = call(obj, "f", {}, err);
		ASSERT_TRUE(st.is_valid());
		// Detaching the script ends its instance, and attaching it again builds another on the
		// same object. Comparing owners would not notice the swap, so the state has to recognise
		// its own instance.
		o->set_script(RefPtr());
		o->set_script(s.get_ref_ptr());
		ASSERT_TRUE(o->get_script_instance());
		EXPECT_FALSE(st->is_valid(true));
		PrintCapture out;
		EXPECT_EQ(text(st->resume()), "null");
		EXPECT_TRUE(out.lines.empty());
		// The new instance still has its initial value, so the old call did not write into members
		// that are not its own.
		EXPECT_EQ(text(o->get("count")), "0");
		memdelete(o);
	}
	// Still the same instance: it runs.
	{
		Variant obj = instance(s);
		Object *o = obj.get_validated_object();
		Variant::CallError err;
		Ref<ZVScriptFunctionState> st = call(obj, "f", {}, err);
		EXPECT_TRUE(st->is_valid(true));
		PrintCapture out;
		// The counterpart of the two blocks above: with its instance intact the function
		// continues, raises count from 0 to 1 and prints one line.
		EXPECT_EQ(text(st->resume()), "1");
		EXPECT_EQ(out.lines.size(), 1u);
		memdelete(o);
	}
}

TEST_F(ZVScriptVMTest, FreeingTheOwnerWhileItsFunctionRuns) {
	// The function goes on with its own slots and members after its owner is freed.
	Ref<ZVScript> s = make("extends MainLoop\nvar m = 1\nfunc f():\n\tfree()\n\tm += 1\n\tvar a = [m]\n\treturn a\n");
	Variant obj = instance(s);
	Variant::CallError err;
	// The member m goes from 1 to 2 after free() has already destroyed the object, so the member
	// storage has to outlast the owner until f returns.
	EXPECT_EQ(text(call(obj, "f", {}, err)), "[ 2 ]");
	EXPECT_EQ(obj.get_validated_object(), nullptr);
}

// Runaway recursion ends in a script error at the call that went too deep, and
// every frame of the chain returns; the native stack never runs out, neither
// for direct calls nor through engine calls by name.
struct DepthResult {
	std::string ret;
	std::vector<ErrorCapture::Report> reports;
	// The argument of the last call that got as far as writing the member deepest. Counting starts
	// at 0, so a chain of 50 running calls leaves 49.
	int depth_reached = 0;
};

// Makes its own instance and its own error capture, so that the main thread and a second thread
// can run the same script with separate results. The reports are copied out before the capture
// goes out of scope.
DepthResult run_deep(const Ref<ZVScript> &p_script, const char *p_method) {
	DepthResult r;
	ErrorCapture cap;
	Variant::CallError err;
	Variant obj;
	{
		Variant::CallError e;
		obj = p_script->_new(nullptr, 0, e);
	}
	Object *o = obj.get_validated_object();
	const Variant zero = 0;
	const Variant *args[1] = { &zero };
	r.ret = text(o->call(p_method, args, 1, err));
	r.reports = cap.reports;
	r.depth_reached = int(o->get("deepest"));
	return r;
}

// A pthread entry function takes a single pointer, so the input and the result share one record.
// It lives on the stack of the test, which is sound because the test joins the thread before
// leaving that scope.
struct ThreadRun {
	Ref<ZVScript> script;
	const char *method;
	DepthResult result;
};

void *thread_main(void *p_arg) {
	ThreadRun *run = static_cast<ThreadRun *>(p_arg);
	run->result = run_deep(run->script, run->method);
	return nullptr;
}

TEST_F(ZVScriptVMTest, CallDepthLimitStopsTheChain) {
	Ref<ZVScript> s = make("var deepest = 0\nvar after = 0\n"
						   "func direct(n):\n\tdeepest = n\n\tvar r = direct(n + 1)\n\tafter += 1\n\treturn r\n"
						   "func by_name(n):\n\tdeepest = n\n\tvar r = call(\"by_name\", n + 1)\n\tafter += 1\n\treturn r\n"
						   "func twice(n):\n\tdeepest = n\n\ttwice(n + 1)\n\ttwice(n + 1)\n\treturn 1\n");
	ASSERT_TRUE(s->is_valid());
	// Each frame of twice would call itself a second time if its first call merely failed and let
	// it go on. Every level would then double the work and overflow again, so a single report
	// shows that the error ends every frame of the chain, not just the deepest. by_name takes the
	// longer way through the engine's call(), which uses native stack as well.
	const char *const methods[] = { "direct", "by_name", "twice" };
	for (const char *m : methods) {
		// The main thread.
		DepthResult r = run_deep(s, m);
		EXPECT_EQ(r.ret, "null") << m;
		ASSERT_GE(r.reports.size(), 1u) << m;
		EXPECT_EQ(r.reports[0].code, "Stack overflow (stack size: 1024). Check for infinite recursion in your script.") << m;
		EXPECT_EQ(r.reports[0].type, ERR_HANDLER_SCRIPT) << m;
		EXPECT_EQ(r.reports[0].file, "res://test/self.zv") << m;
		EXPECT_EQ(r.reports[0].function, m) << m;
		EXPECT_EQ(r.reports.size(), 1u) << m; // reported once; the chain unwinds silently
		// The exact depth is left open: more than a hundred nested calls must fit, and the limit
		// in the message must not be exceeded.
		EXPECT_GT(r.depth_reached, 100) << m;
		EXPECT_LE(r.depth_reached, 1024) << m;

		// A thread with a 512 KiB stack.
		ThreadRun run{ s, m, {} };
		pthread_attr_t attr;
		pthread_attr_init(&attr);
		// On this small stack the script error must come before the native stack is used up. The
		// depth reached is not checked for the thread, only that the chain ends with the same
		// message and a null result.
		pthread_attr_setstacksize(&attr, 512 * 1024);
		pthread_t thread;
		// Asserted, because without a started thread the handle is not set and joining it would be
		// undefined.
		ASSERT_EQ(pthread_create(&thread, &attr, thread_main, &run), 0);
		pthread_join(thread, nullptr);
		pthread_attr_destroy(&attr);
		EXPECT_EQ(run.result.ret, "null") << m;
		ASSERT_GE(run.result.reports.size(), 1u) << m;
		EXPECT_EQ(run.result.reports[0].code, "Stack overflow (stack size: 1024). Check for infinite recursion in your script.") << m;
	}
	// The limit comes from the language's setting; after the chain ends, calls run again.
	ZVScriptLanguage::get_singleton()->set_max_call_stack(50);
	DepthResult r = run_deep(s, "direct");
	// With a limit of 50, the calls with n from 0 to 49 run and the one with n = 50 is refused
	// before it can write deepest.
	EXPECT_EQ(r.depth_reached, 49);
	EXPECT_EQ(r.reports.size(), 1u);
	// The limit sits on the language singleton, so leaving it at 50 would carry over into whatever
	// runs next.
	ZVScriptLanguage::get_singleton()->set_max_call_stack(1024);
	EXPECT_EQ(text(run("func f():\n\treturn 3\n")), "3");
}

TEST_F(ZVScriptVMTest, ErrorsNameTheScriptLine) {
	Ref<ZVScript> s = make("func f():\n\tvar a = 1\n\tpush_error(\"bad \" + str(a))\n\tpush_warning(\"careful\")\n\treturn .missing_parent()\n"
						   "func g():\n\treturn 2\n");
	ASSERT_TRUE(s->is_valid());
	Variant obj = instance(s);
	ErrorCapture cap;
	Variant::CallError err;
	EXPECT_EQ(text(call(obj, "f", {}, err)), "null"); // a parent call found nowhere stops the function
	// Only push_error and push_warning are reported; the failed parent call ends f with null and
	// adds no report of its own.
	ASSERT_EQ(cap.count(), 2u);
	EXPECT_EQ(cap.reports[0].code, "bad 1");
	EXPECT_EQ(cap.reports[0].type, ERR_HANDLER_ERROR);
	EXPECT_EQ(cap.reports[0].function, "f");
	EXPECT_EQ(cap.reports[0].file, "res://test/self.zv");
	// Lines count from 1 at the func line: the variable is on 2, push_error on 3 and push_warning
	// on 4.
	EXPECT_EQ(cap.reports[0].line, 3);
	EXPECT_EQ(cap.reports[1].code, "careful");
	EXPECT_EQ(cap.reports[1].type, ERR_HANDLER_WARNING);
	EXPECT_EQ(cap.reports[1].line, 4);
	EXPECT_EQ(text(call(obj, "g", {}, err)), "2");
}

TEST_F(ZVScriptVMTest, ClassConstantsHoldNoCycle) {
	// A class naming itself, and a static function making its own class, run
	// and then go away with their script: nothing holds the script but its users.
	ObjectID id = 0;
	{
		Ref<ZVScript> s = make("class C:\n\tvar v = 5\n\tfunc make():\n\t\treturn C.new()\n\tstatic func build():\n\t\treturn new()\n"
							   "func f():\n\tvar c = C.new()\n\treturn [c.make().v, C.build().v]\n");
		ASSERT_TRUE(s->is_valid());
		// Keeps the id and not a Ref, since a reference held for the final check would itself keep
		// the script alive.
		id = s->get_instance_id();
		EXPECT_EQ(text(run_on(s, "f")), "[ 5, 5 ]");
		// The host's cache may hold references to scripts as well. It is emptied before s leaves
		// the scope, so whatever still keeps the script alive after that would have to be a cycle.
		host.cache.clear();
	}
	EXPECT_EQ(ObjectDB::get_instance(id), nullptr);
}

TEST_F(ZVScriptVMTest, CachedSitesStayBoundedOverALongRun) {
	// One member site and one call site see a dozen classes, many times over;
	// then one class, through many changes of the script tables. The caches
	// must neither grow with the accesses nor give up on the single class.
	std::string source;
	// Twelve classes of the same shape, where class Ci has v = i and g() returns it, so one object
	// adds 2 * i to the total and each class is a different case for the same access site.
	for (int i = 0; i < 12; i++) {
		source += "class C" + std::to_string(i) + ":\n\tvar v = " + std::to_string(i) + "\n\tfunc g():\n\t\treturn v\n";
	}
	// total holds a single member access, o.v, and a single call, o.g(), so all objects of the
	// list pass through the same two sites.
	source += "func total(list):\n\tvar t = 0\n\tfor o in list:\n\t\tt += o.v + o.g()\n\treturn t\n";
	source += "func many():\n\tvar list = []\n\tfor i in 50:\n";
	for (int i = 0; i < 12; i++) {
		source += "\t\tlist.append(C" + std::to_string(i) + ".new())\n";
	}
	source += "\treturn total(list)\nfunc one():\n\treturn total([C3.new()])\n";
	Ref<ZVScript> s = make(source);
	ASSERT_TRUE(s->is_valid());
	EXPECT_EQ(text(run_on(s, "many")), "6600"); // 50 * 2 * (0 + ... + 11)
	const ZVScriptVM::Prepared *p = ZVScriptVM::prepare(s->get_function("total"));
	ASSERT_EQ(p->member_site_count, 1);
	ASSERT_EQ(p->call_site_count, 1);
	// Each site was reached 600 times, by 50 objects of each of the 12 classes, so a bound of 12
	// allows at most one record per class and fails if records pile up with the accesses.
	EXPECT_LE(p->member_records.size(), 12);
	EXPECT_LE(p->call_records.size(), 12);

	// Compiled anew so that its sites start without the records that the run of many left behind.
	Ref<ZVScript> single = make(source);
	for (int i = 0; i < 20; i++) {
		// Announces a change to the script tables before every run, so what the sites remember
		// from the round before may no longer be used. The answer must stay right all the same:
		// one object of C3 gives 3 + 3 = 6.
		ZVScriptFunction::scripts_changed();
		EXPECT_EQ(text(run_on(single, "one")), "6");
	}
	const ZVScriptVM::Prepared *q = ZVScriptVM::prepare(single->get_function("total"));
	// If each of the 20 announced changes counted as a miss, the sites would look as if they saw
	// many classes. The bound of 1 requires that a site which meets one class is still treated as
	// such after the last round.
	EXPECT_LE(q->member_sites[0].misses.load(), 1);
	EXPECT_LE(q->call_sites[0].misses.load(), 1);
}

} // namespace
