// The static checks: scripts and the first error each must produce (text,
// line, column), and scripts that must pass them. The engine they run in is
// the TestHost of zvscript_test_helpers: TestNode and TestSprite from the
// class registry, a few classes known by name, and script files in memory.
#include "modules/zvscript/zvscript_tree_dump.h"
#include "tests/modules/zvscript/zvscript_test_helpers.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

using namespace zvscript_test;

namespace {

// One script and the result it must give. In a passing row line and column are not read, so those
// rows hold 0, 0. Positions start at 1 and a tab counts as one column: in
// "\tprint(undefined_name)" the tab is column 1 and the name starts at column 8.
struct CheckCase {
	const char *source;
	const char *error; // nullptr: the script passes
	int line;
	int column;
};

void check(TestHost &p_host, const CheckCase *p_cases, size_t p_count, const std::string &p_self_path = "res://test/self.zv") {
	for (size_t i = 0; i < p_count; i++) {
		const CheckCase &c = p_cases[i];
		ErrorCapture cap;
		const ParseResult r = parse(p_host, c.source, p_self_path);
		// A row that must pass compares the error code alone; the message and position go into the
		// failure text to show what was refused. The continue keeps the null error away from the
		// comparisons below.
		if (!c.error) {
			EXPECT_EQ(r.err, OK) << c.source << "\n-> " << r.error << " at " << r.line << ":" << r.column;
			continue;
		}
		// The source is streamed into each expectation because nothing else in the failure output
		// tells which row of the array failed.
		EXPECT_EQ(r.err, ERR_PARSE_ERROR) << c.source;
		EXPECT_EQ(r.error, c.error) << c.source;
		EXPECT_EQ(r.line, c.line) << c.source;
		EXPECT_EQ(r.column, c.column) << c.source;
	}
}

// Takes the array itself, since the count comes from sizeof; a pointer would compile and give a
// wrong count. The script path stays at the default of check().
#define CHECK_CASES(m_host, m_cases) check(m_host, m_cases, sizeof(m_cases) / sizeof(m_cases[0]))

// Script files the inheritance cases load.
struct FilesHost : TestHost {
	// Fills the lookup tables inherited from TestHost: script text by path, and paths by global
	// class name and by autoload name. The tests' expected messages quote these names and paths,
	// so a change here has to be matched in the rows.
	FilesHost() {
		// Lies in the same directory as the default self path, so rows reach it as "base.zv" or
		// "./base.zv". Its variable, constant and nested classes are what derived scripts inherit,
		// redeclare or name as types.
		sources["res://test/base.zv"] = "var hp = 1\nconst KIND = 2\nsignal hit\nclass Part:\n\tclass Bit:\n\t\tpass\n";
		// Alias holds another script, so Lib.Alias.Part has to be followed through a constant into
		// base.zv, while Lib.Widget.Part stays inside this file.
		sources["res://lib.zv"] = "class Widget:\n\tclass Part:\n\t\tvar size = 1\nconst Alias = preload(\"res://test/base.zv\")\n";
		// This file and the next extend each other; the end of the Inheritance test loads the pair
		// to get a cycle between files.
		sources["res://a.zv"] = "extends \"res://b.zv\"\n";
		sources["res://b.zv"] = "extends \"res://a.zv\"\n";
		sources["res://game.zv"] = "var score = 0\n";
		global_classes["Lib"] = "res://lib.zv";
		// Gone and Bad fail in different ways. As a type or a value, Gone gives "its script could
		// not be loaded" and Bad gives "could not be fully loaded"; after extends both give the
		// second text.
		global_classes["Gone"] = "res://gone.zv";
		global_classes["Bad"] = "res://broken.zv";
		global_classes["Tex"] = "res://icon.png";
		// The leading star decides whether the autoload's name can be used as a value. Game has it
		// and Game.score passes; Nothing lacks it and is reported as not declared. Broken has it
		// too, but its script does not load fully, which gets an error of its own.
		autoloads["Game"] = "*res://game.zv";
		autoloads["Broken"] = "*broken.zv";
		autoloads["Nothing"] = "res://nothing.zv";
		// Makes TestSprite a singleton as well as a registered class, so the rows cover the name
		// in both roles: as a base after extends and as a value in an expression.
		singletons.insert("TestSprite");
	}
};

} // namespace

TEST(ZVScriptChecks, Inheritance) {
	setup();
	FilesHost host;
	// A bad base of the main class is reported at 1:1, that of an inner class at the class's name,
	// such as 2:7 for A in the row with K. When A and B extend each other the error lands on B at
	// 3:7. A missing subclass is quoted with its whole path when the base is a global class
	// (Lib.Widget.Nope), but by its last name when the base is a file (Nope).
	const CheckCase cases[] = {
		{ "extends \"missing.zv\"", "Could not load base class: res://test/missing.zv", 1, 1 },
		{ "extends \"res://icon.png\"", "Could not load base class: res://icon.png", 1, 1 },
		{ "extends \"res://broken.zv\"", "Script not fully loaded (cyclic preload?): res://broken.zv", 1, 1 },
		{ "extends \"base.zv\".Nope", "Could not find subclass: Nope", 1, 1 },
		{ "extends \"base.zv\".Part.Nope", "Could not find subclass: Nope", 1, 1 },
		{ "extends Bad", "Class 'Bad' could not be fully loaded (script error or cyclic dependency).", 1, 1 },
		{ "extends Gone", "Class 'Gone' could not be fully loaded (script error or cyclic dependency).", 1, 1 },
		{ "extends Lib.Nope", "Could not find subclass: Lib.Nope", 1, 1 },
		{ "extends Lib.Widget.Nope", "Could not find subclass: Lib.Widget.Nope", 1, 1 },
		{ "extends Foo", "Unknown class: 'Foo'", 1, 1 },
		{ "extends Foo.Bar", "Invalid inheritance (unknown class + subclasses)", 1, 1 },
		// A main class cannot extend one of its own inner classes.
		{ "extends Inner\nclass Inner:\n\tpass", "Unknown class: 'Inner'", 1, 1 },
		{ "class A extends B:\n\tpass\nclass B extends A:\n\tpass", "Cyclic inheritance.", 3, 7 },
		{ "class A extends A:\n\tpass", "Cyclic inheritance.", 1, 7 },
		{ "const K = 5\nclass A extends K:\n\tpass", "Constant is not a class: K", 2, 7 },
		{ "class A:\n\tclass B:\n\t\tpass\nclass C extends A.Nope:\n\tpass", "Invalid inheritance (unknown class + subclasses)", 4, 7 },

		{ "extends \"base.zv\"", nullptr, 0, 0 },
		{ "extends \"./base.zv\".Part.Bit", nullptr, 0, 0 },
		{ "extends Lib.Widget.Part", nullptr, 0, 0 },
		{ "extends Lib.Alias.Part", nullptr, 0, 0 },
		{ "extends TestSprite", nullptr, 0, 0 },
		{ "extends Object", nullptr, 0, 0 },
		// An inner class may extend one declared later, or a script held by a constant.
		{ "class A extends B:\n\tpass\nclass B:\n\tpass", nullptr, 0, 0 },
		{ "class A:\n\tclass B:\n\t\tpass\nclass C extends A.B:\n\tpass", nullptr, 0, 0 },
		{ "const S = preload(\"base.zv\")\nclass A extends S.Part:\n\tpass", nullptr, 0, 0 },
	};
	CHECK_CASES(host, cases);

	// Relative base paths need an absolute directory to start from.
	ErrorCapture cap;
	const ParseResult relative = parse(host, "extends \"base.zv\"", "self.zv");
	EXPECT_EQ(relative.error, "Could not resolve relative path for parent class: base.zv");

	// A cycle of base files: the script reached again is still compiling.
	Variant a;
	bool invalid = false;
	// The load returns OK even though the script is broken; the failure comes back through the
	// invalid flag, so both have to be checked.
	ASSERT_EQ(host.load_resource("res://a.zv", a, invalid), OK);
	EXPECT_TRUE(invalid);
	// Loading a.zv needs b.zv, whose base is a.zv again, still compiling: that gives the message
	// naming a.zv. With b.zv failed, a.zv cannot use it as its base, which gives the message
	// naming b.zv.
	EXPECT_TRUE(cap.has("Parse Error: Script not fully loaded (cyclic preload?): res://a.zv"));
	EXPECT_TRUE(cap.has("Parse Error: Script not fully loaded (cyclic preload?): res://b.zv"));
}

TEST(ZVScriptChecks, TypeNames) {
	setup();
	FilesHost host;
	// The position is that of the declared name for variables and constants, and of the function's
	// name for its argument and return types, but of the type itself after "as" (2:14). The base
	// in the message is where the lookup stopped: 'self' for a first name, then the file name or
	// inner class for a later part. Unlike extends, two classes may name each other as member
	// types.
	const CheckCase cases[] = {
		{ "var n: Nonexistent", "Identifier 'Nonexistent' is not a valid type (not a script or class), or could not be found on base 'self'.", 1, 5 },
		{ "var n: Lib.Nope", "Identifier 'Nope' is not a valid type (not a script or class), or could not be found on base 'lib.zv'.", 1, 5 },
		{ "class A:\n\tpass\nvar n: A.Nope", "Identifier 'Nope' is not a valid type (not a script or class), or could not be found on base 'A'.", 3, 5 },
		{ "var n: Gone", "Class 'Gone' was found in global scope but its script could not be loaded.", 1, 5 },
		{ "var n: Bad", "Class 'Bad' could not be fully loaded (script error or cyclic dependency).", 1, 5 },
		{ "func f(a: Nope):\n\tpass", "Identifier 'Nope' is not a valid type (not a script or class), or could not be found on base 'self'.", 1, 6 },
		{ "func f() -> Nope:\n\treturn 1", "Identifier 'Nope' is not a valid type (not a script or class), or could not be found on base 'self'.", 1, 6 },
		{ "func f():\n\tvar x: Nope", "Identifier 'Nope' is not a valid type (not a script or class), or could not be found on base 'self'.", 2, 6 },
		{ "func f(a):\n\treturn a as Nope", "Identifier 'Nope' is not a valid type (not a script or class), or could not be found on base 'self'.", 2, 14 },
		{ "const C: Nope = 1", "Identifier 'Nope' is not a valid type (not a script or class), or could not be found on base 'self'.", 1, 7 },

		{ "var n: Lib", nullptr, 0, 0 },
		{ "var n: Lib.Widget.Part", nullptr, 0, 0 },
		{ "var n: Lib.Alias", nullptr, 0, 0 },
		{ "var n: Tex", "Class 'Tex' was found in global scope but its script could not be loaded.", 1, 5 }, // its file is no script
		{ "class A:\n\tclass B:\n\t\tpass\nvar n: A.B", nullptr, 0, 0 },
		{ "class A:\n\tvar b: C\nclass C:\n\tvar a: A", nullptr, 0, 0 },
		{ "const S = preload(\"base.zv\")\nvar n: S.Part.Bit", nullptr, 0, 0 },
		{ "class A extends \"base.zv\":\n\tvar p: Part", nullptr, 0, 0 }, // through the base script's constants
		{ "const S = preload(\"base.zv\")\nclass A:\n\tclass B:\n\t\tvar p: S.Part", nullptr, 0, 0 }, // an enclosing class's constant
	};
	CHECK_CASES(host, cases);

	// The script's own global class names its main class, also inside an inner class.
	host.global_classes["Me"] = "res://test/self.zv";
	// The path just registered for Me equals the default self path of check(), so the name refers
	// to the script being parsed.
	const CheckCase own[] = {
		{ "class_name Me\nvar m: Me\nclass Inner:\n\tvar m: Me", nullptr, 0, 0 },
	};
	CHECK_CASES(host, own);
	const ParseResult r = parse(host, "class_name Me\nclass Inner:\n\tvar m: Me\n");
	ASSERT_EQ(r.err, OK) << r.error;
	EXPECT_NE(r.dump.find("var m: Me @3"), std::string::npos) << r.dump;
}

TEST(ZVScriptChecks, Identifiers) {
	setup();
	FilesHost host;
	const CheckCase cases[] = {
		{ "func f():\n\tprint(undefined_name)", "Identifier 'undefined_name' is not declared in the current scope.", 2, 8 },
		{ "var a = b", "Identifier 'b' is not declared in the current scope.", 1, 9 },
		// A local is visible only after its declaration, in its block and below.
		{ "func f():\n\tprint(y)\n\tvar y = 1", "Identifier 'y' is not declared in the current scope.", 2, 8 },
		{ "func f():\n\tif true:\n\t\tprint(y)\n\tvar y = 1", "Identifier 'y' is not declared in the current scope.", 3, 9 },
		{ "func f():\n\tif true:\n\t\tvar y = 1\n\tprint(y)", "Identifier 'y' is not declared in the current scope.", 4, 8 },
		{ "func f():\n\tvar z = z", "Identifier 'z' is not declared in the current scope.", 2, 10 },
		{ "func f():\n\tfor i in 3:\n\t\tpass\n\treturn i", "Identifier 'i' is not declared in the current scope.", 4, 9 },
		{ "func f():\n\tvar d = [x]", "Identifier 'x' is not declared in the current scope.", 2, 11 },
		{ "func f():\n\tvar d = {1: x}", "Identifier 'x' is not declared in the current scope.", 2, 14 },
		{ "func f():\n\treturn 1 if x else 2", "Identifier 'x' is not declared in the current scope.", 2, 14 },
		{ "func f():\n\treturn Broken", "Couldn't fully load singleton script 'Broken' (possible cyclic reference or parse error).", 2, 9 },
		{ "func f():\n\treturn Nothing", "Identifier 'Nothing' is not declared in the current scope.", 2, 9 },
		{ "func f():\n\treturn Gone", "Class 'Gone' was found in global scope but its script could not be loaded.", 2, 9 },
		{ "func f():\n\treturn Bad", "Class 'Bad' could not be fully loaded (script error or cyclic dependency).", 2, 9 },
		{ "func f():\n\tfunc_name()\nfunc g():\n\treturn f", "Identifier 'f' is not declared in the current scope.", 4, 9 },

		{ "var m = 1\nfunc f():\n\tprint(m)\n\tvar m = 2\n\tprint(m)", nullptr, 0, 0 },
		{ "func f():\n\tvar y = 1\n\tif true:\n\t\tprint(y)", nullptr, 0, 0 },
		{ "func f(a, b = a):\n\treturn b", nullptr, 0, 0 },
		{ "func f():\n\tfor i in 3:\n\t\tprint(i)", nullptr, 0, 0 },
		{ "func f():\n\tfor i in range(2, 8, 2):\n\t\tprint(i)", nullptr, 0, 0 },
		{ "func f(v):\n\tmatch v:\n\t\t[var a, 1]:\n\t\t\treturn a\n\t\tvar b:\n\t\t\treturn b", nullptr, 0, 0 },
		{ "func f():\n\treturn [OK, PI, TestNode, Game.score, TestSprite]", nullptr, 0, 0 },
		{ "extends TestNode\nfunc f():\n\treturn [position, speed, NOTIFY_MOVED]", nullptr, 0, 0 },
		{ "extends \"base.zv\"\nfunc f():\n\treturn [hp, KIND, Part]", nullptr, 0, 0 },
		{ "const A = 1\nclass Inner:\n\tfunc f():\n\t\treturn [A, Inner, Other]\nclass Other:\n\tpass", nullptr, 0, 0 },
		{ "class_name Me2\nfunc f():\n\treturn Me2", nullptr, 0, 0 }, // refused by the compiler, not here
	};
	CHECK_CASES(host, cases);
}

TEST(ZVScriptChecks, YieldArguments) {
	setup();
	TestHost host;
	// An argument is refused when its known type is wrong; one of unknown type passes, as with the
	// untyped o and s. A null first argument passes too, and so does a yield without arguments.
	// The error stands at the yield, not at the argument: 2:10 in "\tvar x = yield(self, [])".
	const CheckCase cases[] = {
		{ "func f():\n\tyield(5, \"done\")", "First argument of 'yield()' must be an object.", 2, 2 },
		{ "func f():\n\tvar s: String = \"x\"\n\tyield(s, \"done\")", "First argument of 'yield()' must be an object.", 3, 2 },
		{ "func f():\n\tvar s = \"x\"\n\tyield(s, \"done\")", nullptr, 0, 0 }, // s is untyped
		{ "func f():\n\tyield(self, 5)", "Second argument of 'yield()' must be a string.", 2, 2 },
		{ "func f():\n\tvar x = yield(self, [])", "Second argument of 'yield()' must be a string.", 2, 10 },

		{ "extends TestNode\nfunc f():\n\tyield(get_node(\"x\"), \"done\")", nullptr, 0, 0 },
		{ "func f(o, s):\n\tyield(o, s)", nullptr, 0, 0 },
		{ "func f():\n\tyield(null, \"x\")", nullptr, 0, 0 },
		{ "func f():\n\tyield(instance_from_id(1), \"x\")", nullptr, 0, 0 },
		{ "func f():\n\tyield()", nullptr, 0, 0 },
	};
	CHECK_CASES(host, cases);
}

TEST(ZVScriptChecks, ClassLevel) {
	setup();
	FilesHost host;
	const CheckCase cases[] = {
		{ "extends TestNode\nvar position", "Member 'position' already exists in parent class.", 2, 5 },
		{ "extends TestNode\nvar NOTIFY_MOVED = 1", "Member 'NOTIFY_MOVED' already exists in parent class.", 2, 5 },
		{ "extends TestNode\nconst speed = 1", "Member 'speed' already exists in parent class.", 2, 7 },
		{ "extends \"base.zv\"\nvar hp", "Member 'hp' already exists in parent class.", 2, 5 },
		{ "extends \"base.zv\"\nconst KIND = 1", "Member 'KIND' already exists in parent class.", 2, 7 },
		{ "class A:\n\tvar x\nclass B extends A:\n\tvar x", "Member 'x' already exists in parent class.", 4, 6 },
		{ "var v setget set_v\nfunc set_v(a, b):\n\tpass", "Setter function needs to receive exactly 1 argument. See 'set_v()' definition at line 2.", 1, 5 },
		{ "var v setget set_v\nfunc set_v():\n\tpass", "Setter function needs to receive exactly 1 argument. See 'set_v()' definition at line 2.", 1, 5 },
		{ "var v setget set_v\nstatic func set_v(a):\n\tpass", "Setter can't be a static function. See 'set_v()' definition at line 2.", 1, 5 },
		{ "var v setget set_v", "Setter function is not defined.", 1, 5 },
		{ "var v setget , get_v\nfunc get_v(a):\n\tpass", "Getter function can't receive arguments. See 'get_v()' definition at line 2.", 1, 5 },
		{ "\nvar v setget , get_v\n\n\nstatic func get_v():\n\tpass", "Getter can't be a static function. See 'get_v()' definition at line 5.", 2, 5 },
		{ "var v setget , get_v", "Getter function is not defined.", 1, 5 },
		{ "var v setget set_v, get_v\nfunc set_v(a):\n\tpass", "Getter function is not defined.", 1, 5 },
		// Functions of base classes are not searched.
		{ "class A:\n\tfunc set_v(a):\n\t\tpass\nclass B extends A:\n\tvar v setget set_v", "Setter function is not defined.", 5, 6 },

		{ "var v setget set_v, get_v\nfunc set_v(a):\n\tpass\nfunc get_v():\n\treturn 1", nullptr, 0, 0 },
		{ "extends TestNode\nvar position2\nfunc position():\n\tpass", nullptr, 0, 0 },
	};
	CHECK_CASES(host, cases);
}

TEST(ZVScriptChecks, ReturnsAndConstants) {
	setup();
	TestHost host;
	// A missing return is reported at the function's name (1:6), a wrong one at the return
	// statement. An if covers all paths when it has an else and each branch returns; a loop or a
	// match counts as returning when the body shown returns, without proof that it runs. A yield
	// alone does not stand in for the return. Assignments to constants are reported at the
	// operator: column 9 in "\tself.A = 2". The type of a value is not compared with the declared
	// one, so "text" for an int passes.
	const CheckCase cases[] = {
		{ "func _init() -> int:\n\treturn 1", "Constructor cannot return a value.", 1, 6 },
		{ "func f() -> int:\n\tpass", "Non-void function must return a value in all possible paths.", 1, 6 },
		{ "func f(c) -> int:\n\tif c:\n\t\treturn 1", "Non-void function must return a value in all possible paths.", 1, 6 },
		{ "func f(c) -> int:\n\tif c:\n\t\treturn 1\n\telif c:\n\t\treturn 2", "Non-void function must return a value in all possible paths.", 1, 6 },
		{ "func f(c) -> int:\n\tif c:\n\t\treturn 1\n\telse:\n\t\tpass", "Non-void function must return a value in all possible paths.", 1, 6 },
		{ "func f() -> int:\n\tyield()", "Non-void function must return a value in all possible paths.", 1, 6 },
		{ "func f(v) -> int:\n\tmatch v:\n\t\t1:\n\t\t\tpass", "Non-void function must return a value in all possible paths.", 1, 6 },
		{ "func f() -> int:\n\treturn", "Non-void function must return a value.", 2, 2 },
		{ "func f() -> void:\n\treturn 1", "Void function cannot return a value.", 2, 2 },
		{ "func f(c) -> void:\n\tif c:\n\t\treturn\n\treturn c", "Void function cannot return a value.", 4, 2 },
		{ "const A = 1\nfunc f():\n\tA = 2", "Cannot assign a new value to a constant.", 3, 4 },
		{ "const A = 1\nfunc f():\n\tA += 2", "Cannot assign a new value to a constant.", 3, 4 },
		{ "enum {RED, BLUE}\nfunc f():\n\tBLUE = 2", "Cannot assign a new value to a constant.", 3, 7 },
		{ "const A = 1\nfunc f():\n\tself.A = 2", "Cannot assign a new value to a constant.", 3, 9 },
		{ "func f():\n\tOK = 1", "Cannot assign a new value to a constant.", 2, 5 },
		{ "class Inner:\n\tpass\nfunc f():\n\tInner = 1", "Cannot assign a new value to a constant.", 4, 8 },
		{ "const A = 1\nclass Inner:\n\tfunc f():\n\t\tA = 2", "Cannot assign a new value to a constant.", 4, 5 },

		{ "var x: int = \"text\"\nfunc f() -> int:\n\treturn \"a\"", nullptr, 0, 0 },
		{ "func f(c) -> int:\n\tif c:\n\t\treturn 1\n\telse:\n\t\treturn 2", nullptr, 0, 0 },
		{ "func f(c) -> int:\n\tif c:\n\t\treturn 1\n\telif c:\n\t\treturn 2\n\telse:\n\t\treturn 3", nullptr, 0, 0 },
		{ "func f() -> int:\n\twhile true:\n\t\treturn 1", nullptr, 0, 0 },
		{ "func f() -> int:\n\tfor i in 3:\n\t\treturn 1", nullptr, 0, 0 },
		{ "func f(v) -> int:\n\tmatch v:\n\t\t1:\n\t\t\treturn 1", nullptr, 0, 0 },
		// The yield clears the return type, so the bare return is not checked.
		{ "func f() -> int:\n\tyield()\n\treturn", nullptr, 0, 0 },
		{ "func f() -> void:\n\treturn", nullptr, 0, 0 },
		{ "func _init() -> void:\n\tpass", nullptr, 0, 0 },
		{ "func f():\n\treturn 1", nullptr, 0, 0 },
		{ "var v\nfunc f():\n\tv = 2\n\tself.v = 3", nullptr, 0, 0 },
		{ "enum E {A, B}\nfunc f():\n\treturn E.A", nullptr, 0, 0 },
	};
	CHECK_CASES(host, cases);
}

// Types that only the tree shows: resolved declarations, inferred arguments,
// the default a typed member starts with, and d["key"] as a named access.
TEST(ZVScriptChecks, ResolvedTypesInTheTree) {
	setup();
	TestHost host;
	// Each script here passes the checks, so an error code would tell nothing about the types; the
	// expected text is looked up in the tree dump instead.
	struct Case {
		const char *source;
		const char *expected; // a line of the dump
	} cases[] = {
		{ "func f(a := 5):\n\tpass", "func f(a := int) @1" },
		{ "func f(a := 5.0, b := \"s\", c := Vector2()):\n\tpass", "func f(a := float, b := String, c := Vector2) @1" },
		// A default typed void (null, a built-in call) leaves the argument untyped.
		{ "func f(a := null):\n\tpass", "func f(a :=) @1" },
		{ "func f(a := randi()):\n\tpass", "func f(a :=) @1" },
		{ "func f(a := TestNode):\n\tpass", "func f(a := native class TestNode) @1" },
		{ "class Inner:\n\tpass\nvar i: Inner", "var i: Inner @3" },
		{ "func f(d):\n\treturn d[\"key\"]", "      operator index_named" },
		{ "func f() -> int:\n\tyield()\n\treturn 1", "func f() @1 yields" },
	};
	for (const Case &c : cases) {
		const ParseResult r = parse(host, c.source);
		// Unlike the expectations in check(), this ends the whole test at the first script that
		// fails to parse.
		ASSERT_EQ(r.err, OK) << c.source << ": " << r.error;
		// The added newline pins the end of the line, so "func f(a :=) @1" cannot match a line
		// that goes on, for instance with " yields". The start is not pinned: leading spaces in
		// the expected text set the least indentation, not the exact one.
		EXPECT_NE(r.dump.find(std::string(c.expected) + "\n"), std::string::npos) << c.source << "\n" << r.dump;
	}

	// A typed member without a value starts at its type's default, assigned
	// before any other member; containers are built per instance.
	const ParseResult r = parse(host, "var a = 1\nvar b: int\nvar c: Array\nvar d: TestNode\n");
	ASSERT_EQ(r.err, OK) << r.error;
	// The defaults come in reverse order of declaration, c before b, and both ahead of a's own
	// value. The int starts from a constant, the Array from a call. The member d, typed with a
	// class, gets no entry among these three.
	const std::string expected = "  initializer\n"
								 "    operator init_assign\n"
								 "      identifier c\n"
								 "      operator call\n"
								 "        type Array\n"
								 "    operator init_assign\n"
								 "      identifier b\n"
								 "      constant int 0\n"
								 "    operator init_assign\n"
								 "      identifier a\n"
								 "      constant int 1\n";
	// The fragment fixes the start of the initializer and the order of its first three
	// assignments; what may follow them is not compared.
	EXPECT_NE(r.dump.find(expected), std::string::npos) << r.dump;
}

// The checks report through their result only; the first error wins, with
// the statements of a block checked before its nested blocks.
TEST(ZVScriptChecks, FirstErrorWins) {
	setup();
	TestHost host;
	ErrorCapture cap;
	const ParseResult r = parse(host, "func f():\n\tif true:\n\t\tprint(x)\n\tprint(y)\n");
	EXPECT_EQ(r.error, "Identifier 'y' is not declared in the current scope.");
	EXPECT_EQ(r.line, 4);
	const ParseResult s = parse(host, "var n: Nope\nfunc f():\n\tprint(x)\n");
	EXPECT_EQ(s.line, 1);
	// The capture spans both parses, so a count of zero shows that neither reported its error
	// outside the result. Loading a script file differs: the Inheritance test finds "Parse Error"
	// messages in its capture after load_resource.
	EXPECT_EQ(cap.count(), 0u) << cap.message();
}
