/*
 * Checks the text form of Variant values in both directions: VariantWriter turns a value into text
 * and VariantParser turns text back into a value. Value tests go through small helpers, written()
 * for output and the parse functions for input, the latter handing back status, value, message and
 * line together as a Parsed. Tag and assignment tests call the parser directly, because there a
 * single stream and line counter can run on over several calls. Object and input event tests must
 * register their classes before parsing, since the text refers to a class by its name.
 */
#include "core/os/file_access.h"
#include "core/variant_parser.h"
#include "tests/encoding_fixtures.h"
#include "tests/test_temp_dir.h"
#include "tests/test_utils.h"
#include "tests/variant_same.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string str(const String &p_text) {
	return p_text.utf8().get_data();
}

std::string written(const Variant &p_value) {
	String text;
	VariantWriter::write_to_string(p_value, text);
	return str(text);
}

// Outcome of one parse. The value is meaningful when err is OK, the error text when it is not;
// line is where the parser's counter stood when it returned.
struct Parsed {
	Error err;
	Variant value;
	std::string error_text;
	int line;
};

// Reads one value from a fresh stream and ignores whatever follows it, which is why "1E3" can
// succeed as 1 with "E3" left over. The line has to be set before the call because the parser
// counts on from the number it is given.
Parsed parse_text(const String &p_text) {
	VariantParser::StreamString ss(p_text);
	Parsed p;
	String err_text;
	p.line = 1;
	p.err = VariantParser::parse(&ss, p.value, err_text, p.line);
	p.error_text = str(err_text);
	return p;
}

Parsed parse_utf8(const char *p_text) {
	return parse_text(String::utf8(p_text));
}

// The element type is named at the call, as in pool<real_t>({ 0.5f }), because it decides which
// pool array type the Variant will hold.
template <class T>
PoolVector<T> pool(std::initializer_list<T> p_items) {
	PoolVector<T> p;
	for (const T &item : p_items) {
		p.push_back(item);
	}
	return p;
}

Array array(std::initializer_list<Variant> p_items) {
	Array a;
	for (const Variant &item : p_items) {
		a.push_back(item);
	}
	return a;
}

// Built piece by piece because a C string literal would end at the zero. The result has three
// characters: 'a', zero, 'b'.
String with_zero() {
	String s = "a";
	s += CharType(0);
	s += "b";
	return s;
}

} // namespace

// Nothing is said here about what the text looks like, only that reading it restores the same type
// and value; WrittenForms pins the spelling.
TEST(VariantParser, EveryTypeRoundTripsThroughText) {
	// Uses a vector, a string, an integer and a real as keys, and nests containers inside values,
	// so keys too must come back with their types.
	Dictionary nested;
	nested[Vector2(1, 2)] = array({ 1, "two", Variant() });
	nested["k"] = Dictionary();
	Dictionary dict;
	dict["b"] = 1;
	dict[2] = nested;
	dict[0.5] = PoolStringArray();
	Transform2D t2(0.1f, Vector2(3, -4.5f));
	Basis basis(0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f);
	// Numbers sit at the ends of their ranges or need more than six digits, as 123456789.0 does.
	// 16777217.0f is 2^24 + 1, which a float cannot hold, so the value under test is really
	// 16777216.
	Variant values[] = {
		Variant(),
		true,
		false,
		int64_t(0),
		int64_t(-1),
		int64_t(INT64_MAX),
		int64_t(INT64_MIN),
		0.5,
		123456789.0,
		3.14159265,
		0.1,
		1e20,
		1e-300,
		5e-324, // the smallest subnormal
		1.7976931348623157e308,
		double(INFINITY),
		double(-INFINITY),
		double(NAN),
		String(),
		String("quote \" backslash \\ newline \n tab \t"),
		String::utf8("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"),
		String("bell \a vtab \v"),
		with_zero(),
		Vector2(0.1f, 1.0f / 3.0f),
		Rect2(1, 2, 3e-7f, 16777217.0f),
		Vector3(-0.0f, 1e30f, 1e-30f),
		t2,
		Plane(Vector3(0, 1, 0), 2.5f),
		Quat(0.1f, 0.2f, 0.3f, 0.9f),
		::AABB(Vector3(1, 2, 3), Vector3(4, 5, 6)),
		basis,
		Transform(basis, Vector3(7, 8, 9)),
		Color(1, 0.5f, 0.25f, 0.1f),
		Vector2(INFINITY, NAN),
		NodePath("/root/a b/c:d:e"),
		NodePath(String("a\"b\\c\ad")),
		NodePath(),
		RID(),
		dict,
		array({ 1, array({ 2, array({}) }), "x" }),
		Array(),
		pool<uint8_t>({ 0, 1, 255 }),
		pool<int>({ INT32_MIN, -1, 0, INT32_MAX }),
		pool<real_t>({ 0.1f, -2.5f, INFINITY, NAN }),
		pool<String>({ "", "a\"b", "new\nline", "\a\v\?\'", with_zero() }),
		pool<Vector2>({ Vector2(1, 2), Vector2(0.3f, 0.7f) }),
		pool<Vector3>({ Vector3(1, 2, 3) }),
		pool<Color>({ Color(0.1f, 0.2f, 0.3f, 0.4f), Color() }),
		PoolByteArray(),
	};
	for (const Variant &v : values) {
		std::string text = written(v);
		Parsed p = parse_text(String::utf8(text.c_str()));
		EXPECT_EQ(p.err, OK) << text << " -> " << p.error_text;
		// NaN never equals itself under ==, so with NaN among the values the comparison has to go
		// through variant_same.
		EXPECT_TRUE(variant_same(p.value, v)) << variant_text(v) << " read back as " << variant_text(p.value);
	}
}

// Pins the exact characters the writer produces, down to the spaces inside brackets and the line
// breaks in dictionaries.
TEST(VariantParser, WrittenForms) {
	Dictionary dict;
	dict["b"] = 1;
	// Inserted after "b" but expected first in the text, so the output does not follow insertion
	// order.
	dict[2] = "x";
	// A newline stays raw inside a plain string but becomes \n inside PoolStringArray, and
	// negative zero loses its sign. 0.3f + 0.6f lands one float above 0.9f, so it takes eight
	// digits, 0.90000004, to tell the two apart, while 0.9f itself needs one.
	struct Case {
		Variant value;
		const char *text;
	} cases[] = {
		{ Variant(), "null" },
		{ true, "true" },
		{ int64_t(-42), "-42" },
		// Reals: the six-digit form wherever it reads back exactly.
		{ 1.0, "1.0" },
		{ 0.5, "0.5" },
		{ 100000.0, "100000.0" },
		{ 1e6, "1e+06" },
		{ 1e20, "1e+20" },
		{ 1e-7, "1e-07" },
		{ 0.1, "0.1" },
		{ -0.0, "0.0" },
		// ...and exactly as many digits as needed otherwise.
		{ 123456789.0, "123456789.0" },
		{ 3.14159265, "3.14159265" },
		{ 0.1 + 0.2, "0.30000000000000004" },
		{ double(INFINITY), "inf.0" },
		{ double(-INFINITY), "-inf.0" },
		{ double(NAN), "nan.0" },
		{ String("a\"b\\c\nd"), "\"a\\\"b\\\\c\nd\"" },
		{ with_zero(), "\"a\\u0000b\"" },
		{ Vector2(1, 0.1f), "Vector2( 1, 0.1 )" },
		// Components are floats: exact as floats, in as few digits as that needs.
		{ Vector2(16777216.0f, 0.9f), "Vector2( 16777216, 0.9 )" },
		{ Vector2(0.3f + 0.6f, INFINITY), "Vector2( 0.90000004, inf.0 )" },
		{ Rect2(1, 2, 3, 4), "Rect2( 1, 2, 3, 4 )" },
		{ Transform2D(), "Transform2D( 1, 0, 0, 1, 0, 0 )" },
		{ Basis(1, 2, 3, 4, 5, 6, 7, 8, 9), "Basis( 1, 2, 3, 4, 5, 6, 7, 8, 9 )" },
		{ Transform(Basis(), Vector3(7, 8, 9)), "Transform( 1, 0, 0, 0, 1, 0, 0, 0, 1, 7, 8, 9 )" },
		{ ::AABB(Vector3(1, 2, 3), Vector3(4, 5, 6)), "AABB( 1, 2, 3, 4, 5, 6 )" },
		{ Color(1, 0.5f, 0, 1), "Color( 1, 0.5, 0, 1 )" },
		{ NodePath("a/b:c"), "NodePath(\"a/b:c\")" },
		{ NodePath(String("q\"\a")), "NodePath(\"q\\\"\\a\")" },
		{ RID(), "RID()" },
		{ dict, "{\n2: \"x\",\n\"b\": 1\n}" },
		{ Dictionary(), "{\n\n}" },
		{ array({ 1, "a" }), "[ 1, \"a\" ]" },
		{ Array(), "[  ]" },
		{ pool<uint8_t>({ 1, 255 }), "PoolByteArray( 1, 255 )" },
		{ PoolIntArray(), "PoolIntArray(  )" },
		{ pool<real_t>({ 0.5f, 0.1f }), "PoolRealArray( 0.5, 0.1 )" },
		{ pool<String>({ "a", "b\n\"" }), "PoolStringArray( \"a\", \"b\\n\\\"\" )" },
		{ pool<Vector2>({ Vector2(1, 2), Vector2(3, 4) }), "PoolVector2Array( 1, 2, 3, 4 )" },
		{ pool<Color>({ Color(1, 0, 0, 1) }), "PoolColorArray( 1, 0, 0, 1 )" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(written(c.value), c.text) << variant_text(c.value);
	}
	// get_construct_string must give the same text as the writer.
	EXPECT_EQ(str(Variant(Vector2(1, 2)).get_construct_string()), "Vector2( 1, 2 )");

	// Objects: null and freed ones write null, others their class and stored properties.
	EXPECT_EQ(written((Object *)nullptr), "null");
	// Declared outside the block so that it outlives the object it refers to.
	Variant freed;
	{
		Ref<Reference> ref;
		ref.instance();
		EXPECT_EQ(written(Variant(ref)), "Object(Reference,\"script\":null)\n");
		Object *plain = memnew(Object);
		// A plain Object is not reference counted, so this Variant does not keep it alive. After
		// the memdelete the writer has to notice that the object is gone and write null instead of
		// following the pointer.
		freed = Variant(plain);
		memdelete(plain);
	}
	EXPECT_EQ(written(freed), "null");
}

// Covers input the writer itself would not produce: older type names such as Matrix32 and Rect3,
// loose spacing, trailing commas, comments and numbers out of range.
TEST(VariantParser, ReadForms) {
	// Narrowing follows fixed rules: 18446744073709551617 is 2^64 + 1 and wraps to 1, byte 300
	// becomes 300 - 256 = 44, byte -1 becomes 255, and 2.9 is cut to 2. An int element of 1e30
	// gives 0. RID(5) yields the plain integer 5, while RID() yields an empty RID.
	struct Case {
		const char *text;
		Variant value;
	} cases[] = {
		{ "1", int64_t(1) },
		{ "-12", int64_t(-12) },
		{ "-", int64_t(0) },
		{ "1.0", 1.0 },
		{ "1e3", 1000.0 },
		{ "2.5e-1", 0.25 },
		{ "1.", 1.0 },
		{ "1E3", int64_t(1) }, // an upper-case E ends the number
		{ "18446744073709551617", int64_t(1) }, // integers wrap
		{ "1e400", double(INFINITY) },
		{ "-1e400", double(-INFINITY) },
		{ "1e-400", 0.0 },
		{ "inf.0", double(INFINITY) },
		{ "-inf.0", double(-INFINITY) },
		{ "nan.0", double(NAN) },
		{ "-nan.0", double(NAN) },
		{ "true", true },
		{ "nil", Variant() },
		{ "\"\\u00e9\\t\\\\\\q\"", String::utf8("\xc3\xa9\t\\q") },
		{ "\"\\a\\v\\b\\f\\r\"", String("\a\v\b\f\r") },
		{ "#ff0000", Color(1, 0, 0, 1) },
		{ "#80ff000080", Color() }, // not a colour length: reported, black
		{ "Vector2(1,2)", Vector2(1, 2) },
		{ " Vector2 ( 1 , 2 ) ", Vector2(1, 2) },
		{ "Vector2(inf.0, -inf.0)", Vector2(INFINITY, -INFINITY) },
		{ "Matrix32(1, 0, 0, 1, 5, 6)", Transform2D(1, 0, 0, 1, 5, 6) },
		{ "Rect3(1, 2, 3, 4, 5, 6)", ::AABB(Vector3(1, 2, 3), Vector3(4, 5, 6)) },
		{ "Matrix3(1, 0, 0, 0, 1, 0, 0, 0, 1)", Basis() },
		{ "Plane(0, 1, 0, 3)", Plane(Vector3(0, 1, 0), 3) },
		{ "Quat(0, 0, 0, 1)", Quat() },
		{ "Color(1, 0, 0, 0.5)", Color(1, 0, 0, 0.5f) },
		{ "ByteArray(1, 300, -1)", pool<uint8_t>({ 1, 44, 255 }) },
		{ "IntArray(1, 2.9, 1e30)", pool<int>({ 1, 2, 0 }) },
		{ "FloatArray(1, 2.5)", pool<real_t>({ 1, 2.5f }) },
		{ "Vector2Array(1, 2, 3)", pool<Vector2>({ Vector2(1, 2) }) }, // the trailing half is dropped
		{ "Vector3Array()", PoolVector3Array() },
		{ "ColorArray(1, 0, 0, 1)", pool<Color>({ Color(1, 0, 0, 1) }) },
		{ "StringArray(\"a\", \"b\")", pool<String>({ "a", "b" }) },
		{ "PoolStringArray()", PoolStringArray() },
		{ "NodePath(\"/a:b\")", NodePath("/a:b") },
		{ "RID(5)", int64_t(5) },
		{ "RID()", RID() },
		{ "[1, 2, ]", array({ int64_t(1), int64_t(2) }) },
		{ "[]", Array() },
		{ "; a comment\n[\n1 ; another\n]", array({ int64_t(1) }) },
	};
	for (const Case &c : cases) {
		// Some input, such as the colour of the wrong length, reports an error and still parses as
		// OK, so the report is captured apart from the returned status.
		ErrorCapture cap;
		Parsed p = parse_utf8(c.text);
		EXPECT_EQ(p.err, OK) << c.text << ": " << p.error_text;
		EXPECT_TRUE(variant_same(p.value, c.value)) << c.text << " gave " << variant_text(p.value);
	}

	Parsed p = parse_utf8("{ \"a\": 1, 2: [3], }");
	ASSERT_EQ(p.err, OK);
	Dictionary d = p.value;
	// Two entries show that the trailing comma adds none. The size is checked before the lookups
	// because [] on a non-const Dictionary inserts a missing key.
	EXPECT_EQ(d.size(), 2);
	EXPECT_TRUE(variant_same(d["a"], int64_t(1)));
	EXPECT_TRUE(variant_same(d[int64_t(2)], array({ int64_t(3) })));
}

TEST(VariantParser, ErrorsCarryTheirMessageAndLine) {
	// Far more open brackets than the nesting limit allows. The parser must give up at the limit:
	// had it read to the end of the text, the error would be the end-of-file one instead.
	String deep;
	for (int i = 0; i < 5000; i++) {
		deep += "[";
	}
	struct Case {
		String text;
		Error err;
		const char *message;
		int line;
	} cases[] = {
		{ "", ERR_FILE_EOF, "", 1 },
		{ "Vector2(1)", ERR_PARSE_ERROR, "Expected 2 arguments for constructor", 1 },
		{ "Transform(1, 2)", ERR_PARSE_ERROR, "Expected 12 arguments for constructor", 1 },
		{ "Vector2(1,)", ERR_PARSE_ERROR, "Expected float in constructor", 1 },
		{ "Vector2 1", ERR_PARSE_ERROR, "Expected '(' in constructor", 1 },
		{ "Vector2(1 2)", ERR_PARSE_ERROR, "Expected ',' or ')' in constructor", 1 },
		{ "Vector2(1,", ERR_PARSE_ERROR, "Expected float in constructor", 1 },
		{ "[1 2]", ERR_PARSE_ERROR, "Expected ','", 1 },
		{ "[1,\n2,\n", ERR_FILE_CORRUPT, "Unexpected End of File while parsing array", 3 },
		{ "{1 2}", ERR_PARSE_ERROR, "Expected ':'", 1 },
		{ "{1: 2 3}", ERR_PARSE_ERROR, "Expected '}' or ','", 1 },
		{ "{1:", ERR_FILE_CORRUPT, "Unexpected End of File while parsing dictionary", 1 },
		{ "\"abc\n", ERR_PARSE_ERROR, "Unterminated String", 2 },
		{ "\"\\u12g4\"", ERR_PARSE_ERROR, "Malformed hex constant in string", 1 },
		{ "@", ERR_PARSE_ERROR, "Unexpected character.", 1 },
		{ "foo", ERR_PARSE_ERROR, "Unexpected identifier: 'foo'.", 1 },
		{ "inf", ERR_PARSE_ERROR, "Unexpected identifier: 'inf'.", 1 },
		{ "]", ERR_PARSE_ERROR, "Expected value, got ']'.", 1 },
		{ "[,]", ERR_PARSE_ERROR, "Expected value, got ','.", 1 },
		{ "NodePath(1)", ERR_PARSE_ERROR, "Expected string as argument for NodePath()", 1 },
		{ "NodePath \"a\"", ERR_PARSE_ERROR, "Expected '('", 1 },
		{ "NodePath(\"a\"", ERR_PARSE_ERROR, "Expected ')'", 1 },
		{ "RID(\"x\")", ERR_PARSE_ERROR, "Expected number as argument", 1 },
		{ "PoolStringArray(1)", ERR_PARSE_ERROR, "Expected string", 1 },
		{ "PoolStringArray(\"a\" \"b\")", ERR_PARSE_ERROR, "Expected ',' or ')'", 1 },
		{ "PoolIntArray(\"a\")", ERR_PARSE_ERROR, "Expected float in constructor", 1 },
		{ "Resource(1)", ERR_PARSE_ERROR, "Expected string as argument for Resource().", 1 },
		{ "\n; comment [\n\n[1 2]", ERR_PARSE_ERROR, "Expected ','", 4 },
		{ deep, ERR_PARSE_ERROR, "Values nested too deep", 1 },
	};
	for (const Case &c : cases) {
		Parsed p = parse_text(c.text);
		// Cut to 40 characters so that a failure of the deep case does not print 5000 brackets.
		EXPECT_EQ(p.err, c.err) << str(c.text).substr(0, 40);
		EXPECT_EQ(p.error_text, c.message) << str(c.text).substr(0, 40);
		EXPECT_EQ(p.line, c.line) << str(c.text).substr(0, 40);
	}
}

TEST(VariantParser, CyclesAreWrittenCutOffAndReadBack) {
	// The writer cuts a cycle where the reader's nesting limit would refuse it,
	// so the text still loads.
	Array a;
	a.push_back(1);
	// Arrays are shared by reference, so the second element is the array itself and not a copy of
	// it.
	a.push_back(a);
	ErrorCapture cap;
	String text;
	VariantWriter::write_to_string(a, text);
	EXPECT_TRUE(cap.has("Max recursion reached"));
	a.clear(); // break the cycle so the array can be freed
	Parsed p = parse_text(text);
	ASSERT_EQ(p.err, OK) << p.error_text;
	Variant v = p.value;
	int depth = 0;
	while (v.get_type() == Variant::ARRAY) {
		// Holds a reference to the current array, which keeps it alive while v is overwritten with
		// one of its own elements.
		Array level = v;
		ASSERT_EQ(level.size(), 2);
		v = level[1];
		depth++;
	}
	// The count includes the outermost array, so there are MAX_NESTING more inside it. The
	// innermost one holds null at the place where the writer stopped.
	EXPECT_EQ(depth, VariantParser::MAX_NESTING + 1);
	EXPECT_EQ(v.get_type(), Variant::NIL);
}

TEST(VariantParser, Tags) {
	// The last field is the expected tag name when err is OK and the expected message otherwise.
	// With simple set, the whole bracket is one name: spaces inside it stay and those at its edges
	// go, unless quotes protect them, and a quoted name may contain ']'. Without it, a name may be
	// joined by '.' or ':' and must be followed by key=value pairs.
	struct Case {
		const char *text;
		bool simple;
		Error err;
		const char *name_or_message;
	} cases[] = {
		{ "[node name=\"A\" index=3]", false, OK, "node" },
		{ "[a.b:c d=1]", false, OK, "a.b:c" },
		{ "[  my section  ]", true, OK, "my section" },
		{ "[\"a]b\" ]", true, OK, "a]b" },
		{ "[\" edge \"]", true, OK, " edge " },
		{ "x", false, ERR_PARSE_ERROR, "Expected '['" },
		{ "[1]", false, ERR_PARSE_ERROR, "Expected identifier (tag name)" },
		{ "[a b]", false, ERR_PARSE_ERROR, "Expected '='" },
		{ "[a 1=2]", false, ERR_PARSE_ERROR, "Expected Identifier" },
		{ "[a. b]", false, OK, "a.b" },
		{ "[a.1]", false, ERR_PARSE_ERROR, "Expected Identifier" },
		{ "[a b=", false, ERR_FILE_CORRUPT, "Unexpected End of File while parsing tag: a" },
		{ "[a b=1", false, ERR_FILE_CORRUPT, "Unexpected End of File while parsing tag: a" },
		{ "[abc", true, ERR_FILE_CORRUPT, "Unexpected EOF while parsing simple tag" },
		{ "[\"abc\" x]", true, ERR_PARSE_ERROR, "Expected ']'" },
	};
	for (const Case &c : cases) {
		VariantParser::StreamString ss(c.text);
		VariantParser::Tag tag;
		String err_text;
		int line = 1;
		Error err = VariantParser::parse_tag(&ss, line, err_text, tag, nullptr, c.simple);
		EXPECT_EQ(err, c.err) << c.text;
		EXPECT_EQ(str(err == OK ? tag.name : err_text), c.name_or_message) << c.text;
	}

	// Field values use the full value syntax, so the comma, space and brackets inside Vector2(1,
	// 2) must not end the field or the tag.
	VariantParser::StreamString ss("[node name=\"A\" index=3 pos=Vector2(1, 2)]");
	VariantParser::Tag tag;
	String err_text;
	int line = 1;
	ASSERT_EQ(VariantParser::parse_tag(&ss, line, err_text, tag), OK);
	EXPECT_EQ(tag.fields.size(), 3);
	EXPECT_TRUE(variant_same(tag.fields["name"], "A"));
	EXPECT_TRUE(variant_same(tag.fields["index"], int64_t(3)));
	EXPECT_TRUE(variant_same(tag.fields["pos"], Vector2(1, 2)));
}

// Reads a settings-style text item by item, each call returning either a section or one
// assignment.
TEST(VariantParser, TagOrAssignmentLines) {
	// An unquoted key loses its inner spaces, so "k e y" becomes "key", while a quoted key may
	// hold '=' and ';' or be empty. A bracket opens a tag at the start of an item but belongs to
	// the key in "a[1]".
	const char *text = "; header comment\n"
					   "[section]\n"
					   "plain = 5\n"
					   "k e y=\"spaces vanish\"\n"
					   "\"a=b;c\" = 1 ; trailing comment\n"
					   "a[1]=2\n"
					   "\"\"=3\n";
	VariantParser::StreamString ss(text);
	struct Expect {
		bool is_tag;
		const char *name;
		Variant value;
		int line;
	} expected[] = {
		{ true, "section", Variant(), 2 },
		{ false, "plain", int64_t(5), 3 },
		{ false, "key", "spaces vanish", 4 },
		{ false, "a=b;c", int64_t(1), 5 },
		{ false, "a[1]", int64_t(2), 6 },
		{ false, "", int64_t(3), 7 },
	};
	int line = 1;
	for (const Expect &e : expected) {
		// Fresh outputs on each pass, so that nothing left by the previous item can satisfy a
		// check.
		VariantParser::Tag tag;
		String assign;
		Variant value;
		String err_text;
		bool is_tag = false;
		ASSERT_EQ(VariantParser::parse_tag_assign_eof(&ss, line, err_text, tag, assign, value, nullptr, true, &is_tag), OK)
				<< e.name << ": " << str(err_text);
		EXPECT_EQ(is_tag, e.is_tag) << e.name;
		EXPECT_EQ(str(is_tag ? tag.name : assign), e.name);
		if (!e.is_tag) {
			EXPECT_TRUE(variant_same(value, e.value)) << e.name;
		}
		EXPECT_EQ(line, e.line) << e.name;
	}
	VariantParser::Tag tag;
	String assign;
	Variant value;
	String err_text;
	// Running out of items shows up as ERR_FILE_EOF, which is how a reading loop knows it is done.
	EXPECT_EQ(VariantParser::parse_tag_assign_eof(&ss, line, err_text, tag, assign, value), ERR_FILE_EOF);

	VariantParser::StreamString bad("\"unterminated = 1");
	EXPECT_EQ(VariantParser::parse_tag_assign_eof(&bad, line, err_text, tag, assign, value), ERR_PARSE_ERROR);
	EXPECT_EQ(str(err_text), "Error reading quoted string");
}

TEST(VariantParser, FileStreamDecodesUtf8) {
	TempDir dir;
	// A string with a raw UTF-8 character and an escaped one, and an unquoted UTF-8 key.
	dir.write("v.txt", "cl\xc3\xa9=\"\xc3\xa9\\u20ac\"\n[sec\xc3\xa9]\n");
	Error err;
	FileAccessRef f = FileAccess::open(String::utf8((dir / "v.txt").c_str()), FileAccess::READ, &err);
	ASSERT_TRUE(bool(f));
	VariantParser::StreamFile sf;
	// The stream gets a bare pointer and f keeps ownership, so f must stay open for as long as sf
	// is read.
	sf.f = f.get();
	int line = 1;
	VariantParser::Tag tag;
	String assign;
	Variant value;
	String err_text;
	ASSERT_EQ(VariantParser::parse_tag_assign_eof(&sf, line, err_text, tag, assign, value, nullptr, true), OK);
	EXPECT_EQ(str(assign), "cl\xc3\xa9");
	EXPECT_EQ(str(value), "\xc3\xa9\xe2\x82\xac");
	ASSERT_EQ(VariantParser::parse_tag_assign_eof(&sf, line, err_text, tag, assign, value, nullptr, true), OK);
	EXPECT_EQ(str(tag.name), "sec\xc3\xa9");
}

TEST(VariantParser, RealTextIsShortestExact) {
	// Doubles and floats across magnitudes: the text reads back exactly and is never
	// longer than the plain shortest form would need.
	double doubles[] = { 1.0 / 3.0, 2.0 / 3.0, 1e-310, 9007199254740993.0, 123.456, 1e15 + 0.3, -7.25e-9, 6.02214076e23 };
	for (double d : doubles) {
		String text = VariantWriter::real_to_text(d, false);
		Parsed p = parse_text(text);
		EXPECT_EQ(double(p.value), d) << str(text);
		// 24 is the longest a double can need: a sign, 17 digits, a point and an exponent such as
		// e+308, so 1 + 17 + 1 + 5.
		EXPECT_LE(text.length(), 24) << str(text);
	}
	float floats[] = { 0.1f, 1.0f / 3.0f, 16777217.0f, 3.4028235e38f, 1.4e-45f, -2.5f };
	for (float f : floats) {
		// The flag asks for float precision, which lets 0.1f come out as 0.1 and not with the
		// extra digits its value has as a double.
		String text = VariantWriter::real_to_text(f, true);
		Parsed p = parse_text(text);
		// The parser produces doubles, so the value is narrowed to float before comparing; only
		// then does it have to match exactly.
		EXPECT_EQ(float(double(p.value)), f) << str(text);
		// The same sum for a float: a sign, 9 digits, a point and an exponent such as e+38 make
		// 15.
		EXPECT_LE(text.length(), 15) << str(text);
	}
}

// --- objects -------------------------------------------------------------------

namespace {

// Like parse_text, but the policy has to be set on the stream before parsing starts, since it
// decides which classes the text may create.
Parsed parse_with_policy(const char *p_text, VariantParser::ObjectPolicy p_policy) {
	VariantParser::StreamString ss(String::utf8(p_text));
	ss.object_policy = p_policy;
	Parsed p;
	String err_text;
	p.line = 1;
	p.err = VariantParser::parse(&ss, p.value, err_text, p.line);
	p.error_text = str(err_text);
	return p;
}

} // namespace

TEST(VariantParser, ObjectsRoundTrip) {
	// The parser finds ProbeStore by name, so the class has to be registered before its text can
	// be read.
	register_encoding_fixtures();
	Ref<ProbeStore> store;
	store.instance();
	store->level = 3;
	store->label = "a \"b\"";
	std::string text = written(Variant(store));
	EXPECT_EQ(text, "Object(ProbeStore,\"level\":3,\"label\":\"a \\\"b\\\"\",\"script\":null)\n");

	Parsed p = parse_text(String::utf8(text.c_str()));
	ASSERT_EQ(p.err, OK) << p.error_text;
	Ref<ProbeStore> back = p.value;
	ASSERT_TRUE(back.is_valid());
	// Reading must build a new object and not find its way back to the one that was written.
	EXPECT_NE(back.ptr(), store.ptr());
	EXPECT_EQ(back->level, 3);
	EXPECT_EQ(back->label, "a \"b\"");
}

TEST(VariantParser, ObjectPolicyAndScripts) {
	register_encoding_fixtures();
	// Taken before any object is made, so that the count at the end can show that everything built
	// here was freed.
	int objects = ObjectDB::get_object_count();

	// Settings and outside text build References only, and refuse before building.
	Parsed refused = parse_with_policy("Object(ProbeNode,\"level\":1)", VariantParser::OBJECTS_REFERENCES_ONLY);
	EXPECT_EQ(refused.err, ERR_PARSE_ERROR);
	EXPECT_EQ(refused.error_text, "Can't instance Object() of type: ProbeNode");
	EXPECT_EQ(ProbeNode::alive, 0);

	Parsed node = parse_with_policy("Object(ProbeNode,\"level\":7)", VariantParser::OBJECTS_ANY);
	ASSERT_EQ(node.err, OK) << node.error_text;
	ProbeNode *obj = Object::cast_to<ProbeNode>(node.value.operator Object *());
	ASSERT_TRUE(obj);
	EXPECT_EQ(obj->level, 7);
	// ProbeNode is not a Reference, so the Variant does not own it and the test has to free it.
	// This must happen before the final count.
	memdelete(obj);

	// Whatever the policy, text never attaches a script.
	Ref<InertScript> control;
	control.instance();
	Ref<ProbeStore> plain;
	plain.instance();
	plain->set("script", control);
	ASSERT_TRUE(plain->get_script().get_reference() != nullptr); // an ordinary set would attach it
	// The property after the script must still arrive, which shows that the script is dropped
	// without ending the parse or disturbing what follows.
	for (VariantParser::ObjectPolicy policy : { VariantParser::OBJECTS_ANY, VariantParser::OBJECTS_REFERENCES_ONLY }) {
		Parsed p = parse_with_policy("Object(ProbeStore,\"script\":Object(InertScript,),\"level\":2)", policy);
		ASSERT_EQ(p.err, OK) << p.error_text;
		Ref<ProbeStore> store = p.value;
		ASSERT_TRUE(store.is_valid());
		EXPECT_EQ(store->get_script().get_reference(), nullptr);
		EXPECT_EQ(store->level, 2);
	}
	// Both references are let go first, or these two objects would still be counted below.
	plain = Ref<ProbeStore>();
	control = Ref<InertScript>();
	EXPECT_EQ(ObjectDB::get_object_count(), objects);
}

TEST(VariantParser, ObjectErrorsLeaveNothingBehind) {
	register_encoding_fixtures();
	int objects = ObjectDB::get_object_count();
	// The texts break off at different stages: at the class name, at a property name, between
	// properties and inside a nested value. Wherever that happens, an object already created must
	// be released.
	struct Case {
		const char *text;
		Error err;
		const char *message;
	} cases[] = {
		{ "Object(1)", ERR_PARSE_ERROR, "Expected identifier with type of object" },
		{ "Object(Nope,)", ERR_PARSE_ERROR, "Can't instance Object() of type: Nope" },
		{ "Object(InertScript", ERR_PARSE_ERROR, "Expected ',' after object type" },
		{ "Object(ProbeStore,1)", ERR_PARSE_ERROR, "Expected property name as string" },
		{ "Object(ProbeStore,\"level\" 1)", ERR_PARSE_ERROR, "Expected ':'" },
		{ "Object(ProbeStore,\"level\":1 \"label\")", ERR_PARSE_ERROR, "Expected '}' or ','" },
		{ "Object(ProbeStore,\"level\":", ERR_FILE_CORRUPT, "Unexpected End of File while parsing Object()" },
		{ "Object(ProbeStore,\"level\":1,", ERR_FILE_CORRUPT, "Unexpected End of File while parsing Object()" },
		{ "Object(ProbeStore,\"level\":[1,)", ERR_PARSE_ERROR, "Expected value, got ')'." },
	};
	for (const Case &c : cases) {
		Parsed p = parse_utf8(c.text);
		EXPECT_EQ(p.err, c.err) << c.text;
		EXPECT_EQ(p.error_text, c.message) << c.text;
	}
	// No reference count would free a half-built ProbeNode, so the parser itself has to delete it
	// when the text ends early. The alive counter below would show one that was left over.
	Parsed any = parse_with_policy("Object(ProbeNode,\"level\":1", VariantParser::OBJECTS_ANY);
	EXPECT_EQ(any.err, ERR_FILE_CORRUPT);
	Parsed unknown = parse_with_policy("Object(Nope,)", VariantParser::OBJECTS_ANY);
	EXPECT_EQ(unknown.error_text, "Can't instance Object() of type: Nope");
	EXPECT_EQ(ProbeNode::alive, 0);
	EXPECT_EQ(ObjectDB::get_object_count(), objects);
}

// --- legacy input events ---------------------------------------------------------

namespace {

// Stand-ins for the input layer's event classes: they keep whatever is set.
class LegacyEvent : public Reference {
	ZCLASS(LegacyEvent, Reference);

public:
	// Keyed by String, so both _set and _get convert the StringName before using it.
	Dictionary props;

protected:
	// Accepts any name, so a test can look up exactly what the parser set, even though no
	// properties are declared.
	bool _set(const StringName &p_name, const Variant &p_value) {
		props[String(p_name)] = p_value;
		return true;
	}
	// Returns false for a name that was never set, so that a missing property is not mistaken for
	// one holding null.
	bool _get(const StringName &p_name, Variant &r_ret) const {
		const Variant *v = props.getptr(String(p_name));
		if (v) {
			r_ret = *v;
		}
		return v != nullptr;
	}
};

// This class and the three after it add nothing but their class name, which the parser needs to
// create the event and the test compares.
class InputEventKey : public LegacyEvent {
	ZCLASS(InputEventKey, LegacyEvent);
};
class InputEventMouseButton : public LegacyEvent {
	ZCLASS(InputEventMouseButton, LegacyEvent);
};
class InputEventJoypadButton : public LegacyEvent {
	ZCLASS(InputEventJoypadButton, LegacyEvent);
};
class InputEventJoypadMotion : public LegacyEvent {
	ZCLASS(InputEventJoypadMotion, LegacyEvent);
};

// Stands in for the real key table. An unknown name gives 0, and the parser stores that as the
// scancode without raising an error, as the "Nope" case shows.
int64_t lookup_key(const String &p_name) {
	return p_name == "Escape" ? 0x1000001 : (p_name == "A" ? 65 : 0);
}

} // namespace

TEST(VariantParser, LegacyInputEvents) {
	// Registration lasts for the whole process, so a repeated run must not register the classes a
	// second time. The base class goes first because the others derive from it.
	if (!ClassDB::class_exists("InputEventKey")) {
		ClassDB::register_class<LegacyEvent>();
		ClassDB::register_class<InputEventKey>();
		ClassDB::register_class<InputEventMouseButton>();
		ClassDB::register_class<InputEventJoypadButton>();
		ClassDB::register_class<InputEventJoypadMotion>();
	}
	// The lookup is global to the parser, not tied to a stream, so it is taken out again at the
	// end of the test.
	VariantParser::set_key_name_lookup(lookup_key);
	// A number is used directly as the scancode and a bare name goes through the lookup. Modifier
	// letters may be in either case and any order: "sCm" sets shift, control and meta and leaves
	// alt false. With no letters control is still stored, as false. The axis sign is stored as a
	// real, so -1 becomes -1.0.
	struct Case {
		const char *text;
		const char *type;
		std::vector<std::pair<const char *, Variant>> props;
	} cases[] = {
		{ "InputEvent(KEY, Escape)", "InputEventKey", { { "scancode", int64_t(0x1000001) }, { "control", false } } },
		{ "InputEvent( KEY, 65, sCm )", "InputEventKey",
				{ { "scancode", int64_t(65) }, { "control", true }, { "alt", false }, { "shift", true }, { "meta", true } } },
		{ "InputEvent(KEY, Nope)", "InputEventKey", { { "scancode", int64_t(0) } } },
		{ "InputEvent(MBUTTON, 2)", "InputEventMouseButton", { { "button_index", int64_t(2) } } },
		{ "InputEvent(JBUTTON, 5)", "InputEventJoypadButton", { { "button_index", int64_t(5) } } },
		{ "InputEvent(JAXIS, 1, -1)", "InputEventJoypadMotion", { { "axis", int64_t(1) }, { "axis_value", -1.0 } } },
	};
	for (const Case &c : cases) {
		Parsed p = parse_utf8(c.text);
		ASSERT_EQ(p.err, OK) << c.text << ": " << p.error_text;
		// Only borrowed: the Variant in p holds the reference, so obj is valid until the end of
		// this pass.
		Object *obj = p.value;
		ASSERT_TRUE(obj) << c.text;
		EXPECT_EQ(obj->get_class(), c.type);
		for (const auto &prop : c.props) {
			EXPECT_TRUE(variant_same(obj->get(prop.first), prop.second)) << c.text << " " << prop.first;
		}
	}
	Parsed none = parse_utf8("InputEvent(NONE)");
	EXPECT_EQ(none.err, OK);
	// NONE gives a Variant of object type that holds no object, which is not the same as a null
	// Variant.
	EXPECT_EQ(none.value.get_type(), Variant::OBJECT);
	EXPECT_EQ(none.value.get_validated_object(), nullptr);

	// Key names must be bare identifiers, so a quoted "A" is refused. All of these are parse
	// errors, and the messages are compared in full.
	struct Bad {
		const char *text;
		const char *message;
	} bad[] = {
		{ "InputEvent(TOUCH, 1)", "Invalid input event type." },
		{ "InputEvent(KEY, \"A\")", "Expected string or integer for keycode" },
		{ "InputEvent(KEY, A, 1)", "Expected identifier with modifier flas" },
		{ "InputEvent(KEY, A B)", "Expected ')' or modifier flags." },
		{ "InputEvent(MBUTTON, x)", "Expected button index" },
		{ "InputEvent(JAXIS, x)", "Expected axis index" },
		{ "InputEvent(JAXIS, 1 1)", "Expected ',' after axis index" },
		{ "InputEvent(JAXIS, 1, x)", "Expected axis sign" },
		{ "InputEvent(JAXIS, 1, 1, 1)", "Expected ')' for jaxis" },
	};
	for (const Bad &b : bad) {
		Parsed p = parse_utf8(b.text);
		EXPECT_EQ(p.err, ERR_PARSE_ERROR) << b.text;
		EXPECT_EQ(p.error_text, b.message) << b.text;
	}
	VariantParser::set_key_name_lookup(nullptr);
}
