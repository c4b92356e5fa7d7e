// The compiler: golden dumps of a small corpus that together use every opcode
// and address type the compiler makes, the well-formedness of every compiled
// function, the compiled class, the edge cases of code generation and the
// compile errors with their lines and columns.
#include "core/io/resource_loader.h"
#include "modules/zvscript/zvscript_code_dump.h"
#include "modules/zvscript/zvscript_compiler.h"
#include "modules/zvscript/zvscript_function.h"
#include "modules/zvscript/zvscript_language.h"
#include "tests/modules/zvscript/zvscript_test_helpers.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

using namespace zvscript_test;
typedef ZVScriptFunction F;

namespace {

// What the corpus and the cases extend and load.
struct CompileHost : TestHost {
	CompileHost() {
		sources["res://test/base.zv"] = "var hp = 10\nvar mp = 2\nconst KIND = 1\nsignal hit\n";
		sources["res://test/other.zv"] = "var other = 1\n";
		global_classes["Other"] = "res://test/other.zv";
	}
};

// Every instruction decodes, jumps land on instructions, addresses stay
// inside the frame and the tables, and calls fit the call size. Records the
// opcodes and address types seen.
void check_function(const F *p_function, const ZVScript *p_script, std::set<int> &r_opcodes, std::set<int> &r_addresses, const std::string &p_where) {
	const int *code = p_function->get_code();
	const int size = p_function->get_code_size();
	ASSERT_GT(size, 0) << p_where;
	EXPECT_EQ(code[size - 1], F::OPCODE_END) << p_where;
	std::set<int> starts;
	for (int ip = 0; ip < size;) {
		const int length = F::get_instruction_size(code, size, ip);
		ASSERT_GT(length, 0) << p_where << " @" << ip;
		starts.insert(ip);
		ip += length;
	}
	const int globals = ZVScriptLanguage::get_singleton()->get_global_array_size();
	for (int ip : starts) {
		r_opcodes.insert(code[ip]);
		const char *layout = F::get_opcode_layout(code[ip]);
		int pos = ip + 1;
		int count = 0;
		auto address = [&](int p_address) {
			const int type = F::get_address_type(p_address);
			const int index = F::get_address_index(p_address);
			r_addresses.insert(type);
			switch (type) {
				case F::ADDR_TYPE_STACK:
				case F::ADDR_TYPE_STACK_VARIABLE:
					EXPECT_LT(index, p_function->get_max_stack_size()) << p_where << " @" << ip;
					break;
				case F::ADDR_TYPE_LOCAL_CONSTANT:
					EXPECT_LT(index, p_function->get_constant_count()) << p_where << " @" << ip;
					break;
				case F::ADDR_TYPE_CLASS_CONSTANT:
					EXPECT_LT(index, p_function->get_global_name_count()) << p_where << " @" << ip;
					break;
				case F::ADDR_TYPE_MEMBER:
					EXPECT_LT(index, p_script->get_member_indices().size()) << p_where << " @" << ip;
					break;
				case F::ADDR_TYPE_GLOBAL:
					EXPECT_LT(index, globals) << p_where << " @" << ip;
					break;
				case F::ADDR_TYPE_SELF:
				case F::ADDR_TYPE_CLASS:
				case F::ADDR_TYPE_NIL:
					EXPECT_EQ(index, 0) << p_where << " @" << ip;
					break;
				default:
					ADD_FAILURE() << p_where << " @" << ip << ": address type " << type;
			}
		};
		for (const char *c = layout; *c; c++) {
			const int word = code[pos];
			switch (*c) {
				case 'a':
					address(word);
					break;
				case 'j':
					EXPECT_TRUE(starts.count(word) || word == size) << p_where << " @" << ip << " jumps to " << word;
					break;
				case 'n':
					EXPECT_LT(word, p_function->get_global_name_count()) << p_where << " @" << ip;
					break;
				case '#':
					count = word;
					if (code[ip] == F::OPCODE_CALL || code[ip] == F::OPCODE_CALL_RETURN || code[ip] == F::OPCODE_CALL_BUILT_IN ||
							code[ip] == F::OPCODE_CALL_SELF_BASE || code[ip] == F::OPCODE_CONSTRUCT) {
						EXPECT_LE(count, p_function->get_call_size()) << p_where << " @" << ip;
					}
					break;
				case 'A':
					for (int k = 0; k < count; k++) {
						address(code[pos + k]);
					}
					pos += count - 1;
					break;
				case 'P':
					for (int k = 0; k < 2 * count; k++) {
						address(code[pos + k]);
					}
					pos += 2 * count - 1;
					break;
				default:
					break;
			}
			pos++;
		}
	}
	for (int i = 0; i <= p_function->get_default_argument_count() && p_function->get_default_argument_count() > 0; i++) {
		EXPECT_TRUE(starts.count(p_function->get_default_argument_addr(i))) << p_where << " default entry " << i;
	}
	EXPECT_GE(p_function->get_max_stack_size(), p_function->get_argument_count()) << p_where;
}

void check_script(const ZVScript *p_script, std::set<int> &r_opcodes, std::set<int> &r_addresses, const std::string &p_where) {
	for (const auto &E : p_script->get_member_functions()) {
		check_function(E.value(), p_script, r_opcodes, r_addresses, p_where + " " + str(E.key()));
		EXPECT_EQ(E.value()->get_script(), p_script);
	}
	for (const auto &E : p_script->get_subclasses()) {
		EXPECT_EQ(E.value()->get_owner_script(), p_script);
		check_script(E.value().ptr(), r_opcodes, r_addresses, p_where + "." + str(E.key()));
	}
}

} // namespace

// Every tests/modules/zvscript/compiler/NAME.zv compiles and dumps exactly as
// NAME.dump; names beginning "debug_" compile as for an attached debugger.
// With ZAVEL_UPDATE_DUMPS=1 the dumps are rewritten (review the diff).
TEST(ZVScriptCompiler, Corpus) {
	setup();
	const std::vector<CorpusScript> scripts = corpus("compiler");
	ASSERT_FALSE(scripts.empty());
	const bool update = getenv("ZAVEL_UPDATE_DUMPS") != nullptr;
	std::set<int> opcodes, addresses;
	for (const CorpusScript &script : scripts) {
		CompileHost host;
		ErrorCapture cap;
		const bool debug = script.name.rfind("debug_", 0) == 0;
		const CompileResult r = compile(host, script.source, "res://test/" + script.name + ".zv", debug);
		ASSERT_EQ(r.err, OK) << script.name << ": " << r.error << " at " << r.line << ":" << r.column;
		EXPECT_TRUE(r.script->is_valid()) << script.name;
		check_script(r.script.ptr(), opcodes, addresses, script.name);
		const std::string dump_path = script.path.substr(0, script.path.size() - 3) + ".dump";
		if (update) {
			ASSERT_TRUE(write_file(dump_path, r.dump)) << dump_path;
		}
		EXPECT_EQ(r.dump, read_file(dump_path)) << script.name;
		EXPECT_EQ(cap.count(), 0u) << script.name << ": " << cap.message();
	}
	// Every opcode but those this compiler never makes; every address type but
	// the named global, which no code uses.
	for (int op = 0; op < F::OPCODE_MAX; op++) {
		const bool never = op == F::OPCODE_CALL_SELF || op == F::OPCODE_ASSERT || op == F::OPCODE_BREAKPOINT;
		EXPECT_EQ(opcodes.count(op) == 0, never) << F::get_opcode_name(op);
	}
	for (int type = 0; type < F::ADDR_TYPE_MAX; type++) {
		EXPECT_EQ(addresses.count(type) == 0, type == F::ADDR_TYPE_NAMED_GLOBAL) << F::get_address_type_name(type);
	}
}

namespace {

const F *function_of(const Ref<ZVScript> &p_script, const char *p_name) {
	return p_script.is_valid() ? p_script->get_function(p_name) : nullptr;
}

// The opcodes of a function, in order.
std::vector<int> opcodes_of(const F *p_function) {
	std::vector<int> out;
	for (int ip = 0; ip < p_function->get_code_size();) {
		out.push_back(p_function->get_code()[ip]);
		const int length = F::get_instruction_size(p_function->get_code(), p_function->get_code_size(), ip);
		if (length <= 0) {
			break;
		}
		ip += length;
	}
	return out;
}

bool has_opcode(const F *p_function, int p_opcode) {
	const std::vector<int> ops = opcodes_of(p_function);
	return std::find(ops.begin(), ops.end(), p_opcode) != ops.end();
}

} // namespace

// f(a, b = 1, c = 2): entry 0 starts at the body, entry 1 at the assignment
// of c (one argument omitted), entry 2 at the assignment of b.
TEST(ZVScriptCompiler, DefaultArgumentEntries) {
	setup();
	CompileHost host;
	const CompileResult r = compile(host, "func f(a, b = 1, c = 2):\n\treturn a\n");
	ASSERT_EQ(r.err, OK) << r.error;
	const F *f = function_of(r.script, "f");
	ASSERT_TRUE(f);
	ASSERT_EQ(f->get_default_argument_count(), 2);
	const int *code = f->get_code();
	EXPECT_EQ(code[0], F::OPCODE_JUMP_TO_DEF_ARGUMENT);
	const int entry_b = f->get_default_argument_addr(2);
	const int entry_c = f->get_default_argument_addr(1);
	const int body = f->get_default_argument_addr(0);
	EXPECT_EQ(entry_b, 1);
	EXPECT_EQ(code[entry_b], F::OPCODE_ASSIGN);
	EXPECT_EQ(code[entry_b + 1], F::make_address(F::ADDR_TYPE_STACK_VARIABLE, 1));
	EXPECT_EQ(code[entry_c], F::OPCODE_ASSIGN);
	EXPECT_EQ(code[entry_c + 1], F::make_address(F::ADDR_TYPE_STACK_VARIABLE, 2));
	EXPECT_EQ(code[body], F::OPCODE_RETURN);
	EXPECT_EQ(f->get_default_argument_addr(3), -1);
	EXPECT_EQ(f->get_default_argument_addr(-1), -1);

	const CompileResult none = compile(host, "func g(a):\n\treturn a\n");
	ASSERT_EQ(none.err, OK);
	EXPECT_EQ(function_of(none.script, "g")->get_default_argument_count(), 0);
	EXPECT_FALSE(has_opcode(function_of(none.script, "g"), F::OPCODE_JUMP_TO_DEF_ARGUMENT));
}

TEST(ZVScriptCompiler, AssignmentsFollowTheTargetsType) {
	setup();
	CompileHost host;
	const CompileResult r = compile(host,
			"func typed(y):\n\tvar x: int\n\tx = y\n"
			"func untyped(y):\n\tvar x = y\n\tx = y\n");
	ASSERT_EQ(r.err, OK) << r.error;
	const F *typed = function_of(r.script, "typed");
	const F *untyped = function_of(r.script, "untyped");
	ASSERT_TRUE(typed && untyped);
	// x = y: the last assignment before END.
	const int *code = typed->get_code();
	const int last = typed->get_code_size() - 5;
	EXPECT_EQ(code[last], F::OPCODE_ASSIGN_TYPED_BUILTIN);
	EXPECT_EQ(code[last + 1], Variant::INT);
	EXPECT_FALSE(has_opcode(untyped, F::OPCODE_ASSIGN_TYPED_BUILTIN));
	EXPECT_TRUE(has_opcode(untyped, F::OPCODE_ASSIGN));
}

TEST(ZVScriptCompiler, SelfMembersWithAndWithoutGetter) {
	setup();
	CompileHost host;
	const CompileResult r = compile(host,
			"var plain = 1\nvar guarded = 2 setget , get_guarded\n"
			"func get_guarded():\n\treturn guarded\n"
			"func read_plain():\n\treturn self.plain\n"
			"func read_guarded():\n\treturn self.guarded\n");
	ASSERT_EQ(r.err, OK) << r.error;
	const F *plain = function_of(r.script, "read_plain");
	const F *guarded = function_of(r.script, "read_guarded");
	ASSERT_TRUE(plain && guarded);
	EXPECT_EQ(plain->get_code()[0], F::OPCODE_RETURN);
	EXPECT_EQ(plain->get_code()[1], F::make_address(F::ADDR_TYPE_MEMBER, 0));
	EXPECT_EQ(guarded->get_code()[0], F::OPCODE_GET_NAMED);
	EXPECT_EQ(guarded->get_code()[1], F::make_address(F::ADDR_TYPE_SELF, 0));
	EXPECT_EQ(guarded->get_global_name(guarded->get_code()[2]), "guarded");
}

// `a and b()`: when a is false the jump passes the call by.
TEST(ZVScriptCompiler, ShortCircuitSkipsTheRightOperand) {
	setup();
	CompileHost host;
	for (const char *op : { "and", "or" }) {
		const CompileResult r = compile(host, std::string("func b():\n\treturn true\nfunc f(a):\n\treturn a ") + op + " b()\n");
		ASSERT_EQ(r.err, OK) << r.error;
		const F *f = function_of(r.script, "f");
		const int *code = f->get_code();
		ASSERT_EQ(code[0], std::string(op) == "and" ? F::OPCODE_JUMP_IF_NOT : F::OPCODE_JUMP_IF);
		const int target = code[2];
		int call_at = -1;
		for (int ip = 0; ip < f->get_code_size(); ip += F::get_instruction_size(code, f->get_code_size(), ip)) {
			if (code[ip] == F::OPCODE_CALL_RETURN) {
				call_at = ip;
			}
		}
		ASSERT_GT(call_at, 0) << op;
		EXPECT_GT(target, call_at) << op;
	}
}

// for i in range(n): an int built from n is iterated, no array.
TEST(ZVScriptCompiler, CountingLoopsIterateAnInt) {
	setup();
	CompileHost host;
	const CompileResult r = compile(host, "func f(n):\n\tfor i in range(n):\n\t\tpass\n");
	ASSERT_EQ(r.err, OK) << r.error;
	const std::vector<int> ops = opcodes_of(function_of(r.script, "f"));
	const std::vector<int> expected = { F::OPCODE_CONSTRUCT, F::OPCODE_ASSIGN, F::OPCODE_ITERATE_BEGIN, F::OPCODE_JUMP, F::OPCODE_JUMP,
		F::OPCODE_ITERATE, F::OPCODE_JUMP, F::OPCODE_END };
	EXPECT_EQ(ops, expected);
	EXPECT_EQ(function_of(r.script, "f")->get_code()[1], Variant::INT);
	EXPECT_FALSE(has_opcode(function_of(r.script, "f"), F::OPCODE_CALL_BUILT_IN));
}

// A class without _init still gets an initializer assigning the member
// defaults; one extending a script calls its base's first, in a frame that
// has the slot the call writes.
TEST(ZVScriptCompiler, ImplicitInitializerAndReady) {
	setup();
	CompileHost host;
	const CompileResult r = compile(host, "extends \"base.zv\"\nvar a = 1\nonready var b = 2\n");
	ASSERT_EQ(r.err, OK) << r.error;
	const F *init = function_of(r.script, "_init");
	ASSERT_TRUE(init);
	EXPECT_EQ(r.script->get_initializer(), init);
	EXPECT_EQ(init->get_argument_count(), 0);
	EXPECT_EQ(init->get_code()[0], F::OPCODE_CALL_SELF_BASE);
	EXPECT_EQ(init->get_global_name(init->get_code()[1]), "_init");
	EXPECT_EQ(init->get_code()[3], F::make_address(F::ADDR_TYPE_STACK, 0));
	EXPECT_GE(init->get_max_stack_size(), 1);
	EXPECT_TRUE(init->get_return_type().has_type);
	EXPECT_EQ(init->get_return_type().builtin_type, Variant::NIL);
	const F *ready = function_of(r.script, "_ready");
	ASSERT_TRUE(ready);
	EXPECT_EQ(ready->get_code()[0], F::OPCODE_ASSIGN);

	// A native base has no script initializer to call; an explicit _ready runs the onready values first.
	const CompileResult native = compile(host, "var a = 1\nonready var b = 2\nfunc _ready():\n\treturn b\n");
	ASSERT_EQ(native.err, OK) << native.error;
	EXPECT_FALSE(has_opcode(function_of(native.script, "_init"), F::OPCODE_CALL_SELF_BASE));
	EXPECT_EQ(function_of(native.script, "_ready")->get_code()[0], F::OPCODE_ASSIGN);
	EXPECT_EQ(native.script->get_member_functions().size(), 2);

	// No onready member, no implicit _ready.
	const CompileResult plain = compile(host, "var a = 1\n");
	ASSERT_EQ(plain.err, OK);
	EXPECT_FALSE(function_of(plain.script, "_ready"));
}

TEST(ZVScriptCompiler, Errors) {
	setup();
	CompileHost host;
	host.global_classes["Me"] = "res://test/self.zv";
	ZVScriptLanguage::get_singleton()->add_named_global_constant("EditorOnly", 1);
	struct Case {
		const char *source;
		const char *error;
		int line;
		int column;
	} cases[] = {
		{ "class_name Me\nfunc f():\n\treturn Me", "Using own name in class file is not allowed (creates a cyclic reference)", 3, 9 },
		{ "func f():\n\tbreak", "'break'' not within loop", 2, 2 },
		{ "func f():\n\tcontinue", "'continue' not within loop", 2, 2 },
		{ "func f(v):\n\tmatch v:\n\t\t1:\n\t\t\tbreak", "'break'' not within loop", 4, 4 },
		{ "var m\nstatic func f():\n\treturn m", "Identifier not found: m", 3, 9 },
		{ "func f():\n\treturn EditorOnly", "Identifier not found: EditorOnly", 2, 9 },
		{ "var f: _File\nfunc g(v):\n\tf = v", "Invalid native class type '_File'.", 3, 2 },
		{ "func g(v):\n\treturn v as _File", "Invalid native class type '_File'.", 2, 14 },
		{ "signal a\nsignal a", "Signal 'a' redefined (in current or parent class)", 2, 0 },
		{ "extends \"base.zv\"\nsignal hit", "Signal 'hit' redefined (in current or parent class)", 2, 0 },
		{ "extends TestNode\nsignal moved(x)", "Signal 'moved' redefined (original in native class 'TestNode')", 2, 0 },
	};
	for (const Case &c : cases) {
		ErrorCapture cap;
		const CompileResult r = compile(host, c.source);
		EXPECT_NE(r.err, OK) << c.source;
		EXPECT_EQ(r.error, c.error) << c.source;
		EXPECT_EQ(r.line, c.line) << c.source;
		EXPECT_EQ(r.column, c.column) << c.source;
		EXPECT_FALSE(r.script.is_valid() && r.script->is_valid()) << c.source;
		EXPECT_EQ(cap.count(), 0u) << c.source << ": " << cap.message();
	}
	ZVScriptLanguage::get_singleton()->remove_named_global_constant("EditorOnly");
}

// An index that does not fit its address is a compile error naming the
// limit, never a wrapped address. The limit is lowered so that small scripts reach it.
TEST(ZVScriptCompiler, IndexLimits) {
	setup();
	CompileHost host;
	struct Case {
		const char *source;
		const char *error;
		int line;
	} cases[] = {
		{ "func f():\n\treturn [1, 2, 3, 4]", "Too many constants in one function (the limit is 2).", 2 },
		{ "func f():\n\tvar a\n\tvar b\n\tvar c\n\tvar d", "Too many stack slots in one function (the limit is 2).", 5 },
		{ "func f(a, b, c, d):\n\tpass", "Too many stack slots in one function (the limit is 2).", 1 },
		{ "func f(a, b):\n\treturn [a + b, a + b]", "Too many stack slots in one function (the limit is 2).", 2 },
		{ "var a\nvar b\nvar c\nvar d", "Too many member variables in one class (the limit is 2).", 4 },
		{ "const A = 1\nconst B = 2\nconst C = 3\nconst D = 4\nfunc f():\n\treturn [A, B, C, D]", "Too many names in one function (the limit is 2).", 6 },
		{ "func f():\n\treturn TestSprite", "Too many language globals (the limit is 2).", 2 },
	};
	for (const Case &c : cases) {
		const CompileResult r = compile(host, c.source, "res://test/self.zv", false, 2);
		EXPECT_EQ(r.err, ERR_COMPILATION_FAILED) << c.source;
		EXPECT_EQ(r.error, c.error) << c.source;
		EXPECT_EQ(r.line, c.line) << c.source;
	}
	// Just inside the limit (indexes 0 to 2) the same kinds of script compile.
	const CompileResult fits = compile(host, "var a\nvar b\nvar c\nfunc f(x, y):\n\treturn [1, 2, 3]", "res://test/self.zv", false, 2);
	EXPECT_EQ(fits.err, OK) << fits.error;

}

// The compiled class as the virtual machine and the script interfaces see it.
TEST(ZVScriptCompiler, CompiledClass) {
	setup();
	CompileHost host;
	const CompileResult r = compile(host,
			"tool\nextends \"base.zv\"\nsignal changed(a, b)\nconst C = 5\n"
			"export var e = 1.5\nvar t: int setget set_t, get_t\nremote var r\n"
			"class Inner extends TestNode:\n\tvar i = 1\n\tstatic func s(x: int) -> String:\n\t\treturn str(x)\n"
			"func set_t(v):\n\tt = v\nfunc get_t():\n\treturn t\n"
			"puppet func p(a: Inner, b := 2, c = Vector2()) -> int:\n\treturn b\n");
	ASSERT_EQ(r.err, OK) << r.error;
	const Ref<ZVScript> &s = r.script;
	EXPECT_TRUE(s->is_valid());
	EXPECT_TRUE(s->is_tool());
	EXPECT_TRUE(s->can_instance());
	EXPECT_EQ(str(s->get_instance_base_type()), "Reference");
	ASSERT_TRUE(s->get_base());
	EXPECT_EQ(str(s->get_base()->get_script_path()), "res://test/base.zv");
	EXPECT_TRUE(s->get_native().is_null());

	// Inherited members keep their numbers; this class's follow in order.
	const HashMap<StringName, ZVScript::MemberInfo> &m = s->get_member_indices();
	ASSERT_EQ(m.size(), 5);
	EXPECT_EQ(m.get("hp").index, 0);
	EXPECT_EQ(m.get("mp").index, 1);
	EXPECT_EQ(m.get("e").index, 2);
	EXPECT_EQ(m.get("t").index, 3);
	EXPECT_EQ(m.get("r").index, 4);
	EXPECT_EQ(str(m.get("t").setter), "set_t");
	EXPECT_EQ(str(m.get("t").getter), "get_t");
	EXPECT_EQ(m.get("t").data_type.kind, ZVScriptDataType::BUILTIN);
	EXPECT_EQ(m.get("t").data_type.builtin_type, Variant::INT);
	EXPECT_EQ(m.get("r").rpc_mode, 1);
	EXPECT_FALSE(m.get("r").data_type.has_type);

	// Property descriptions: exported, typed, untyped; base members first.
	List<PropertyInfo> props;
	s->get_script_property_list(&props);
	std::vector<std::string> names;
	for (const List<PropertyInfo>::Element *E = props.front(); E; E = E->next()) {
		names.push_back(str(E->get().name));
	}
	EXPECT_EQ(names, (std::vector<std::string>{ "hp", "mp", "e", "t", "r" }));
	EXPECT_EQ(s->get_member_info().get("e").type, Variant::REAL);
	EXPECT_EQ(s->get_member_info().get("e").usage, uint32_t(PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_SCRIPT_VARIABLE));
	EXPECT_EQ(s->get_member_info().get("t").type, Variant::INT);
	EXPECT_EQ(s->get_member_info().get("t").usage, uint32_t(PROPERTY_USAGE_SCRIPT_VARIABLE));
	EXPECT_EQ(s->get_member_info().get("r").usage, uint32_t(PROPERTY_USAGE_SCRIPT_VARIABLE | ZVSCRIPT_PROPERTY_USAGE_NIL_IS_VARIANT));
	Variant def;
	EXPECT_TRUE(s->get_property_default_value("e", def));
	EXPECT_EQ(double(def), 1.5);

	// Constants, signals (base signals too), inner classes.
	EXPECT_EQ(int(s->get_constants_map().get("C")), 5);
	EXPECT_TRUE(s->has_script_signal("changed"));
	EXPECT_TRUE(s->has_script_signal("hit"));
	EXPECT_FALSE(s->has_script_signal("nope"));
	EXPECT_EQ(s->get_signals().get("changed").size(), 2);
	ASSERT_TRUE(s->get_subclasses().has("Inner"));
	const Ref<ZVScript> inner = s->get_subclasses().get("Inner");
	EXPECT_EQ(inner->get_owner_script(), s.ptr());
	EXPECT_EQ(str(inner->get_script_class_name()), "Inner");
	EXPECT_EQ(str(inner->get_instance_base_type()), "TestNode");
	EXPECT_EQ(Ref<ZVScript>(s->get_constants_map().get("Inner")), inner);
	EXPECT_EQ(Ref<ZVScript>(s->get("Inner")), inner);
	EXPECT_EQ(int(s->get("KIND")), 1); // a constant of the base script

	// Functions: types, defaults, rpc, static, lines, tables out of range.
	const F *p = function_of(s, "p");
	ASSERT_TRUE(p);
	EXPECT_EQ(p->get_rpc_mode(), 3);
	EXPECT_EQ(p->get_argument_count(), 3);
	EXPECT_EQ(p->get_default_argument_count(), 2);
	EXPECT_EQ(p->get_argument_type(0).kind, ZVScriptDataType::ZVSCRIPT);
	EXPECT_EQ(p->get_argument_type(0).get_script(), inner.ptr());
	EXPECT_TRUE(p->get_argument_type(0).script_ref.is_null()); // of this file: not counted
	EXPECT_EQ(str(p->get_argument_type(0).native_type), "TestNode");
	EXPECT_EQ(p->get_argument_type(1).builtin_type, Variant::INT);
	EXPECT_FALSE(p->get_argument_type(2).has_type);
	EXPECT_FALSE(p->get_argument_type(9).has_type);
	EXPECT_EQ(p->get_return_type().builtin_type, Variant::INT);
	EXPECT_EQ(p->get_initial_line(), 16);
	EXPECT_EQ(p->get_line(0), 16);
	EXPECT_EQ(p->get_line(p->get_default_argument_addr(0)), 17); // the return statement
	EXPECT_EQ(str(p->get_source()), "res://test/self.zv");
	EXPECT_EQ(String(p->get_constant(99)), "<errconst>");
	EXPECT_EQ(str(p->get_global_name(99)), "<errgname>");
	const F *st = function_of(inner, "s");
	ASSERT_TRUE(st);
	EXPECT_TRUE(st->is_static());
	EXPECT_EQ(st->get_return_type().builtin_type, Variant::STRING);
	EXPECT_TRUE(s->has_method("p"));
	const MethodInfo mi = s->get_method_info("p");
	EXPECT_EQ(mi.return_val.type, Variant::INT);
	EXPECT_EQ(mi.arguments.size(), 3);
}

// The scripts of one file point at each other freely (typed members, casts)
// and still die with the last outside reference.
TEST(ZVScriptCompiler, ScriptsOfOneFileFormNoCycle) {
	setup();
	CompileHost host;
	CompileResult r = compile(host,
			"var a: A\nclass A:\n\tvar b: B\n\tfunc f(v):\n\t\treturn v as B\nclass B:\n\tvar a: A\n\tfunc g(v: A) -> A:\n\t\tvar x: A = v\n\t\treturn x\n");
	ASSERT_EQ(r.err, OK) << r.error;
	const ObjectID main_id = r.script->get_instance_id();
	const ObjectID a_id = r.script->get_subclasses().get("A")->get_instance_id();
	const ObjectID b_id = r.script->get_subclasses().get("B")->get_instance_id();
	r.script.unref();
	EXPECT_EQ(ObjectDB::get_instance(main_id), nullptr);
	EXPECT_EQ(ObjectDB::get_instance(a_id), nullptr);
	EXPECT_EQ(ObjectDB::get_instance(b_id), nullptr);

	// An inner script held alone outlives its file's main script and knows it.
	CompileResult again = compile(host, "const K = 1\nclass A:\n\tfunc f():\n\t\treturn K\n");
	ASSERT_EQ(again.err, OK) << again.error;
	const Ref<ZVScript> a = again.script->get_subclasses().get("A");
	EXPECT_EQ(a->get_owner_script(), again.script.ptr());
	again.script.unref();
	EXPECT_EQ(a->get_owner_script(), nullptr);
}

// A base that is an inner class of another file keeps that file's main script,
// where the base's code finds its outer constants.
TEST(ZVScriptCompiler, InnerBaseOfAnotherFileKeepsItsFile) {
	setup();
	CompileHost host;
	host.sources["res://test/lib.zv"] = "const K = 1\nclass Widget:\n\tfunc f():\n\t\treturn K\n";
	CompileResult r = compile(host, "extends \"lib.zv\".Widget\n");
	ASSERT_EQ(r.err, OK) << r.error;
	host.cache.clear(); // nothing but the compiled script holds the library now
	ZVScript *widget = r.script->get_base();
	ASSERT_TRUE(widget);
	ASSERT_TRUE(widget->get_owner_script());
	EXPECT_EQ(int(widget->get_owner_script()->get_constants_map().get("K")), 1);
}

// Compiling again keeping state reuses the inner scripts' objects.
TEST(ZVScriptCompiler, KeepStateReusesInnerScripts) {
	setup();
	CompileHost host;
	const std::string source = "class A:\n\tvar x = 1\nclass B:\n\tpass\n";
	ZVScriptParser parser;
	parser.set_host(&host);
	ASSERT_EQ(parser.parse(from_utf8(source)), OK);
	Ref<ZVScript> script;
	script.instance();
	ZVScriptCompiler compiler;
	ASSERT_EQ(compiler.compile(&parser, script.ptr()), OK);
	const ZVScript *a = script->get_subclasses().get("A").ptr();
	ASSERT_EQ(parser.parse(from_utf8(source + "class C:\n\tpass\n")), OK);
	ASSERT_EQ(compiler.compile(&parser, script.ptr(), true), OK);
	EXPECT_EQ(script->get_subclasses().get("A").ptr(), a);
	EXPECT_TRUE(script->get_subclasses().has("C"));
	ASSERT_EQ(compiler.compile(&parser, script.ptr(), false), OK);
	EXPECT_NE(script->get_subclasses().get("A").ptr(), a);
	EXPECT_TRUE(script->is_valid());
}

// An argument inferred from a default of no known type (null, a built-in
// call) stays untyped in the compiled function, so calls that pass it a
// value are not refused; one inferred from a typed default is typed.
TEST(ZVScriptCompiler, InferredArgumentTypes) {
	setup();
	CompileHost host;
	const CompileResult r = compile(host, "func f(a := null, b := randi(), c := 5, d := Vector2()):\n\treturn a\n");
	ASSERT_EQ(r.err, OK) << r.error;
	const F *f = function_of(r.script, "f");
	ASSERT_TRUE(f);
	EXPECT_FALSE(f->get_argument_type(0).has_type);
	EXPECT_FALSE(f->get_argument_type(1).has_type);
	EXPECT_TRUE(f->get_argument_type(2).has_type);
	EXPECT_EQ(f->get_argument_type(2).builtin_type, Variant::INT);
	EXPECT_EQ(f->get_argument_type(3).builtin_type, Variant::VECTOR2);
	EXPECT_TRUE(f->get_argument_type(0).is_type(7));
	EXPECT_TRUE(f->get_argument_type(1).is_type("text"));
}
