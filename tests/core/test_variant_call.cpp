#include "core/object.h"
#include "core/variant.h"
#include "tests/test_utils.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::string describe(const Variant &p_v) {
	return std::string(Variant::get_type_name(p_v.get_type()).utf8().get_data()) + "(" + String(p_v).utf8().get_data() + ")";
}

std::string text(const String &p_s) {
	return p_s.utf8().get_data();
}

Array arr(std::initializer_list<Variant> p_values) {
	Array a;
	for (const Variant &v : p_values) {
		a.push_back(v);
	}
	return a;
}

template <class T>
PoolVector<T> pool(std::initializer_list<T> p_values) {
	PoolVector<T> p;
	for (const T &v : p_values) {
		p.push_back(v);
	}
	return p;
}

bool same(const Variant &p_a, const Variant &p_b) {
	return p_a.get_type() == p_b.get_type() && p_a == p_b;
}

Variant call(Variant &p_self, const char *p_method, const Array &p_args, Variant::CallError &r_error) {
	std::vector<const Variant *> ptrs;
	for (int i = 0; i < p_args.size(); i++) {
		ptrs.push_back(&p_args[i]);
	}
	return p_self.call(p_method, ptrs.data(), int(ptrs.size()), r_error);
}

class VariantCallTest : public ::testing::Test {
protected:
};

} // namespace

// The methods scripts can call on each type, by name.
TEST_F(VariantCallTest, EveryTypeHasItsMethods) {
	struct Case {
		Variant::Type type;
		const char *names;
	} cases[] = {
		{ Variant::STRING, "begins_with, bigrams, c_escape, c_unescape, capitalize, casecmp_to, dedent, empty, ends_with, erase, find, find_last, findn, format, get_base_dir, get_basename, get_extension, get_file, hash, hex_to_int, insert, is_abs_path, is_rel_path, is_subsequence_of, is_subsequence_ofi, is_valid_float, is_valid_hex_number, is_valid_html_color, is_valid_identifier, is_valid_integer, is_valid_ip_address, json_escape, left, length, lstrip, match, matchn, md5_buffer, md5_text, nocasecmp_to, ord_at, pad_decimals, pad_zeros, percent_decode, percent_encode, plus_file, replace, replacen, rfind, rfindn, right, rsplit, rstrip, sha256_buffer, sha256_text, similarity, split, split_floats, strip_edges, substr, to_ascii, to_float, to_int, to_lower, to_upper, to_utf8, trim_prefix, trim_suffix, xml_escape, xml_unescape" },
		{ Variant::VECTOR2, "abs, angle, angle_to, angle_to_point, aspect, bounce, ceil, clamped, cross, cubic_interpolate, distance_squared_to, distance_to, dot, floor, is_normalized, length, length_squared, linear_interpolate, normalized, project, reflect, rotated, round, slerp, slide, snapped, tangent" },
		{ Variant::VECTOR3, "abs, angle_to, bounce, ceil, cross, cubic_interpolate, distance_squared_to, distance_to, dot, floor, inverse, is_normalized, length, length_squared, linear_interpolate, max_axis, min_axis, normalized, outer, project, reflect, rotated, round, slerp, slide, snapped, to_diagonal_matrix" },
		{ Variant::RECT2, "abs, clip, encloses, expand, get_area, grow, grow_individual, grow_margin, has_no_area, has_point, intersects, merge" },
		{ Variant::TRANSFORM2D, "affine_inverse, basis_xform, basis_xform_inv, get_origin, get_rotation, get_scale, interpolate_with, inverse, orthonormalized, rotated, scaled, translated, xform, xform_inv" },
		{ Variant::PLANE, "center, distance_to, get_any_point, has_point, intersect_3, intersects_ray, intersects_segment, is_point_over, normalized, project" },
		{ Variant::QUAT, "cubic_slerp, dot, get_euler, inverse, is_normalized, length, length_squared, normalized, set_axis_angle, set_euler, slerp, slerpni, xform" },
		{ Variant::AABB, "encloses, expand, get_area, get_endpoint, get_longest_axis, get_longest_axis_index, get_longest_axis_size, get_shortest_axis, get_shortest_axis_index, get_shortest_axis_size, get_support, grow, has_no_area, has_no_surface, has_point, intersection, intersects, intersects_plane, intersects_segment, merge" },
		{ Variant::BASIS, "determinant, get_euler, get_orthogonal_index, get_scale, inverse, orthonormalized, rotated, scaled, slerp, tdotx, tdoty, tdotz, transposed, xform, xform_inv" },
		{ Variant::TRANSFORM, "affine_inverse, interpolate_with, inverse, looking_at, orthonormalized, rotated, scaled, translated, xform, xform_inv" },
		{ Variant::COLOR, "blend, contrasted, darkened, from_hsv, gray, inverted, lightened, linear_interpolate, to_abgr32, to_abgr64, to_argb32, to_argb64, to_html, to_rgba32, to_rgba64" },
		{ Variant::NODE_PATH, "get_as_property_path, get_concatenated_subnames, get_name, get_name_count, get_subname, get_subname_count, is_absolute, is_empty" },
		{ Variant::_RID, "get_id" },
		{ Variant::DICTIONARY, "clear, duplicate, empty, erase, get, has, has_all, hash, keys, size, values" },
		{ Variant::ARRAY, "append, back, bsearch, bsearch_custom, clear, count, duplicate, empty, erase, find, find_last, front, has, hash, insert, invert, max, min, pop_back, pop_front, push_back, push_front, remove, resize, rfind, shuffle, size, sort, sort_custom" },
		{ Variant::POOL_BYTE_ARRAY, "append, append_array, compress, decompress, get_string_from_ascii, get_string_from_utf8, insert, invert, push_back, remove, resize, set, size, subarray" },
		{ Variant::POOL_STRING_ARRAY, "append, append_array, insert, invert, join, push_back, remove, resize, set, size" },
		{ Variant::POOL_INT_ARRAY, "append, append_array, insert, invert, push_back, remove, resize, set, size" },
		{ Variant::POOL_REAL_ARRAY, "append, append_array, insert, invert, push_back, remove, resize, set, size" },
		{ Variant::POOL_VECTOR2_ARRAY, "append, append_array, insert, invert, push_back, remove, resize, set, size" },
		{ Variant::POOL_VECTOR3_ARRAY, "append, append_array, insert, invert, push_back, remove, resize, set, size" },
		{ Variant::POOL_COLOR_ARRAY, "append, append_array, insert, invert, push_back, remove, resize, set, size" },
	};
	for (const Case &c : cases) {
		Variant value;
		Variant::CallError ce;
		value = Variant::construct(c.type, nullptr, 0, ce);
		List<MethodInfo> methods;
		value.get_method_list(&methods);
		std::vector<std::string> got;
		for (const List<MethodInfo>::Element *e = methods.front(); e; e = e->next()) {
			got.push_back(text(e->get().name));
			// Names, types and defaults agree for every entry.
			const StringName name = e->get().name;
			EXPECT_EQ(Variant::get_method_argument_names(c.type, name).size(), Variant::get_method_argument_types(c.type, name).size()) << got.back();
			EXPECT_LE(Variant::get_method_default_arguments(c.type, name).size(), Variant::get_method_argument_types(c.type, name).size());
			EXPECT_TRUE(value.has_method(name));
		}
		std::sort(got.begin(), got.end());
		std::string joined;
		for (const std::string &n : got) {
			joined += (joined.empty() ? "" : ", ") + n;
		}
		EXPECT_EQ(joined, c.names) << Variant::get_type_name(c.type).utf8().get_data();
	}
	EXPECT_FALSE(Variant(5).has_method("find"));
	EXPECT_FALSE(Variant().has_method("size"));
}

TEST_F(VariantCallTest, CallsByName) {
	Dictionary d;
	d["a"] = 1;
	struct Case {
		Variant self;
		const char *method;
		Array args;
		Variant expected;
	} cases[] = {
		{ "hello", "find", arr({ "l" }), 2 },
		{ "hello", "find", arr({ "l", 3 }), 3 },
		{ "hello", "find", arr({ "l", "3" }), 3 }, // a numeric string converts to int
		{ "hello", "rfind", arr({ "l" }), 3 },
		{ "hello", "begins_with", arr({ "he" }), true },
		{ "a,b,,c", "split", arr({ ",", false }), pool<String>({ "a", "b", "c" }) },
		{ "a,b,,c", "split", arr({ ",", true, 1 }), pool<String>({ "a", "b,,c" }) },
		{ "1.5,2", "split_floats", arr({ "," }), pool<real_t>({ 1.5, 2 }) },
		{ "abc", "substr", arr({ 1, 1 }), "b" },
		{ "abc", "casecmp_to", arr({ "abd" }), -1 },
		{ " x ", "strip_edges", arr({ false }), " x" },
		{ "abc", "to_upper", arr({}), "ABC" },
		{ "abc", "ord_at", arr({ 1 }), 98 },
		{ "0x1F", "hex_to_int", arr({}), 31 },
		{ "a", "hash", arr({}), int64_t(5381 * 33 + 'a') },
		{ "A\xE9", "to_ascii", arr({}), pool<uint8_t>({ 65, 0xE9 }) },
		{ String::utf8("\xC3\xA9"), "to_utf8", arr({}), pool<uint8_t>({ 0xC3, 0xA9 }) },
		{ "{a}!", "format", arr({ d }), "1!" },
		{ "abc", "md5_text", arr({}), "900150983cd24fb0d6963f7d28e17f72" },
		{ Vector2(3, 4), "length", arr({}), 5.0 },
		{ Vector2(1, 2), "dot", arr({ Vector2(3, 4) }), 11.0 },
		{ Vector2(1.26, -3.7), "snapped", arr({ Vector2(0.5, 0) }), Vector2(1.5, -3.7) },
		{ Vector3(7, 8, 9), "snapped", arr({ Vector3(5, 5, 0) }), Vector3(5, 10, 9) },
		{ Vector3(1, 5, 3), "max_axis", arr({}), 1 },
		{ Vector3(1, 2, 3), "outer", arr({ Vector3(1, 0, 0) }), Basis(1, 0, 0, 2, 0, 0, 3, 0, 0) },
		{ Rect2(0, 0, 2, 2), "has_point", arr({ Vector2(1, 1) }), true },
		{ Rect2(0, 0, 2, 2), "grow_margin", arr({ 1, 2 }), Rect2(0, -2, 2, 4) },
		{ Rect2(0, 0, 2, 2), "intersects", arr({ Rect2(2, 0, 1, 1), true }), true },
		{ Transform2D(0, Vector2(10, 0)), "xform", arr({ Vector2(1, 2) }), Vector2(11, 2) },
		{ Transform2D(0, Vector2(10, 0)), "xform", arr({ Rect2(0, 0, 1, 1) }), Rect2(10, 0, 1, 1) },
		{ Transform2D(0, Vector2(10, 0)), "get_origin", arr({}), Vector2(10, 0) },
		{ Transform(Basis(), Vector3(1, 0, 0)), "xform", arr({ Vector3(1, 2, 3) }), Vector3(2, 2, 3) },
		{ Transform(Basis(), Vector3(0, 1, 0)), "xform", arr({ Plane(0, 1, 0, 0) }), Plane(0, 1, 0, 1) },
		{ Transform(Basis(), Vector3(1, 1, 1)), "xform_inv", arr({ ::AABB(Vector3(1, 1, 1), Vector3(1, 1, 1)) }), ::AABB(Vector3(), Vector3(1, 1, 1)) },
		{ Plane(0, 1, 0, 0), "intersects_ray", arr({ Vector3(0, 1, 0), Vector3(0, -1, 0) }), Vector3(0, 0, 0) },
		{ Plane(0, 1, 0, 0), "intersects_ray", arr({ Vector3(0, 1, 0), Vector3(1, 0, 0) }), Variant() },
		{ Plane(0, 1, 0, 0), "has_point", arr({ Vector3(5, 0, 5) }), true },
		{ ::AABB(Vector3(), Vector3(1, 1, 1)), "get_endpoint", arr({ 7 }), Vector3(1, 1, 1) },
		{ ::AABB(Vector3(), Vector3(1, 1, 1)), "intersects_segment", arr({ Vector3(-1, 0.5, 0.5), Vector3(2, 0.5, 0.5) }), true },
		{ Quat(), "xform", arr({ Vector3(1, 2, 3) }), Vector3(1, 2, 3) },
		{ Basis(2, 0, 0, 0, 2, 0, 0, 0, 2), "determinant", arr({}), 8.0 },
		{ Color(1, 0, 0), "to_html", arr({ false }), "ff0000" },
		{ Color(1, 0, 0), "to_rgba32", arr({}), int64_t(0xff0000ff) },
		{ Color(0, 0, 0), "from_hsv", arr({ 0, 1, 1 }), Color(1, 0, 0, 1) },
		{ NodePath("a/b:c"), "get_name", arr({ 1 }), "b" },
		{ NodePath("a/b:c"), "get_subname_count", arr({}), 1 },
		{ RID(), "get_id", arr({}), 0 },
		{ d, "get", arr({ "missing" }), Variant() },
		{ d, "get", arr({ "missing", 5 }), 5 },
		{ d, "has", arr({ "a" }), true },
		{ d, "keys", arr({}), arr({ "a" }) },
		{ arr({ 3, 1, 2 }), "find", arr({ 1 }), 1 },
		{ arr({ 3, 1, 2 }), "max", arr({}), 3 },
		{ arr({ 1, 2, 2 }), "bsearch", arr({ 2, false }), 3 },
		{ arr({ 1, 2 }), "sort", arr({}), Variant() },
		{ pool<String>({ "a", "b" }), "join", arr({ "," }), "a,b" },
		{ pool<uint8_t>({ 0xC3, 0xA9 }), "get_string_from_utf8", arr({}), String::utf8("\xC3\xA9") },
		{ pool<uint8_t>({ 'h', 'i', 0, 'x' }), "get_string_from_ascii", arr({}), "hi" },
		{ pool<uint8_t>({ 1, 2, 3, 4 }), "subarray", arr({ 1, -2 }), pool<uint8_t>({ 2, 3 }) },
		{ pool<int>({ 1, 2 }), "size", arr({}), 2 },
		{ pool<int>({ 1, 2 }), "insert", arr({ 5, 9 }), int(ERR_INVALID_PARAMETER) },
	};
	for (const Case &c : cases) {
		Variant self = c.self;
		Variant::CallError ce;
		Variant got = call(self, c.method, c.args, ce);
		EXPECT_EQ(ce.error, Variant::CallError::CALL_OK) << describe(c.self) << "." << c.method;
		EXPECT_TRUE(same(got, c.expected)) << describe(c.self) << "." << c.method << " gave " << describe(got);
	}
}

TEST_F(VariantCallTest, MutatingMethodsChangeTheCalledValue) {
	struct Case {
		Variant self;
		const char *method;
		Array args;
		Variant after;
	} cases[] = {
		{ "hello", "erase", arr({ 1, 2 }), "hlo" },
		{ pool<int>({ 1 }), "append", arr({ 5 }), pool<int>({ 1, 5 }) },
		{ pool<int>({ 1 }), "push_back", arr({ 2.7 }), pool<int>({ 1, 2 }) },
		{ pool<String>({ "a" }), "append_array", arr({ pool<String>({ "b" }) }), pool<String>({ "a", "b" }) },
		{ pool<Vector2>({ Vector2(), Vector2(1, 1) }), "invert", arr({}), pool<Vector2>({ Vector2(1, 1), Vector2() }) },
		{ pool<Color>({ Color() }), "set", arr({ 0, Color(1, 1, 1) }), pool<Color>({ Color(1, 1, 1) }) },
		{ pool<real_t>({ 1, 2 }), "remove", arr({ 0 }), pool<real_t>({ 2 }) },
		{ pool<uint8_t>({}), "resize", arr({ 2 }), pool<uint8_t>({ 0, 0 }) },
		{ arr({ 3, 1, 2 }), "sort", arr({}), arr({ 1, 2, 3 }) },
		{ arr({ 1 }), "push_front", arr({ "x" }), arr({ "x", 1 }) },
		{ Quat(1, 0, 0, 0), "set_euler", arr({ Vector3() }), Quat() },
	};
	for (const Case &c : cases) {
		Variant self = c.self;
		Variant alias = self; // a copy: it keeps the old pool or string
		Variant::CallError ce;
		Variant got = call(self, c.method, c.args, ce);
		EXPECT_EQ(ce.error, Variant::CallError::CALL_OK) << c.method;
		EXPECT_EQ(got.get_type(), Variant::NIL) << c.method;
		EXPECT_TRUE(same(self, c.after)) << c.method << " left " << describe(self);
		if (c.self.get_type() != Variant::ARRAY) {
			EXPECT_TRUE(same(alias, c.self)) << c.method << " changed a copy: " << describe(alias);
		}
	}
	// The fixed-argument form stops at the first NIL argument.
	Variant s = "abcb";
	EXPECT_TRUE(same(s.call("find", "b", 2), 3));
}

TEST_F(VariantCallTest, CallErrors) {
	Object *obj = memnew(Object);
	struct Case {
		Variant self;
		const char *method;
		Array args;
		Variant::CallError::Error error;
		int argument;
		Variant::Type expected;
		const char *message;
	} cases[] = {
		{ "abc", "nope", arr({}), Variant::CallError::CALL_INVALID_METHOD, 0, Variant::NIL, "Method not found." },
		{ Variant(), "size", arr({}), Variant::CallError::CALL_INVALID_METHOD, 0, Variant::NIL, "Method not found." },
		{ "abc", "find", arr({}), Variant::CallError::CALL_TOO_FEW_ARGUMENTS, 1, Variant::NIL, "Method expected 1 arguments, but called with 0." },
		{ "abc", "substr", arr({ 1 }), Variant::CallError::CALL_TOO_FEW_ARGUMENTS, 2, Variant::NIL, "Method expected 2 arguments, but called with 1." },
		{ "abc", "find", arr({ "a", 0, 1 }), Variant::CallError::CALL_TOO_MANY_ARGUMENTS, 2, Variant::NIL, "Method expected 2 arguments, but called with 3." },
		{ "abc", "find", arr({ "a", Vector2() }), Variant::CallError::CALL_INVALID_ARGUMENT, 1, Variant::INT, "Cannot convert argument 2 from Vector2 to int." },
		{ "abc", "find", arr({ Variant(obj) }), Variant::CallError::CALL_INVALID_ARGUMENT, 0, Variant::STRING, "Cannot convert argument 1 from Object to String." },
		{ Vector2(), "dot", arr({ 5 }), Variant::CallError::CALL_INVALID_ARGUMENT, 0, Variant::VECTOR2, "Cannot convert argument 1 from int to Vector2." },
		{ Transform2D(), "xform", arr({ Vector3() }), Variant::CallError::CALL_INVALID_ARGUMENT, 0, Variant::VECTOR2, "Cannot convert argument 1 from Vector3 to Vector2." },
		{ Variant(static_cast<Object *>(nullptr)), "anything", arr({}), Variant::CallError::CALL_INSTANCE_IS_NULL, 0, Variant::NIL, "Instance is null" },
		{ Variant(obj), "anything", arr({}), Variant::CallError::CALL_INVALID_METHOD, 0, Variant::NIL, "Method not found." },
	};
	for (const Case &c : cases) {
		Variant self = c.self;
		Variant::CallError ce;
		Variant got = call(self, c.method, c.args, ce);
		EXPECT_EQ(ce.error, c.error) << describe(c.self) << "." << c.method;
		EXPECT_EQ(got.get_type(), Variant::NIL);
		if (c.error != Variant::CallError::CALL_INVALID_METHOD && c.error != Variant::CallError::CALL_INSTANCE_IS_NULL) {
			EXPECT_EQ(ce.argument, c.argument) << c.method;
		}
		if (c.error == Variant::CallError::CALL_INVALID_ARGUMENT) {
			EXPECT_EQ(ce.expected, c.expected) << c.method;
		}
		std::vector<const Variant *> ptrs;
		for (int i = 0; i < c.args.size(); i++) {
			ptrs.push_back(&c.args[i]);
		}
		EXPECT_EQ(text(Variant::get_call_error_text(obj, c.method, ptrs.data(), int(ptrs.size()), ce)),
				std::string("'Object::") + c.method + "': " + c.message);
	}

	Variant::CallError ce;
	ce.error = Variant::CallError::CALL_INVALID_ARGUMENT;
	ce.argument = 1;
	ce.expected = Variant::INT;
	const Variant one = 1;
	const Variant *args[1] = { &one };
	EXPECT_EQ(text(Variant::get_call_error_text(obj, "f", args, 1, ce)), "'Object::f': Cannot convert argument 2 from [missing argptr, type unknown] to int.");
	ce.error = Variant::CallError::CALL_OK;
	EXPECT_EQ(text(Variant::get_call_error_text(obj, "f", nullptr, 0, ce)), "'Object::f': Call OK");

	// A missing argument array is an error, not a null dereference.
	Variant s = "abc";
	s.call("find", nullptr, 1, ce);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_INVALID_ARGUMENT);
	memdelete(obj);
}

TEST_F(VariantCallTest, MethodIntrospection) {
	bool has_return = true;
	EXPECT_EQ(Variant::get_method_return_type(Variant::STRING, "find", &has_return), Variant::INT);
	EXPECT_TRUE(has_return);
	EXPECT_EQ(Variant::get_method_return_type(Variant::STRING, "erase", &has_return), Variant::NIL);
	EXPECT_FALSE(has_return);
	Variant::get_method_return_type(Variant::ARRAY, "sort", &has_return); // returns the array itself in C++
	EXPECT_FALSE(has_return);
	Variant::get_method_return_type(Variant::POOL_INT_ARRAY, "push_back", &has_return);
	EXPECT_FALSE(has_return);
	EXPECT_EQ(Variant::get_method_return_type(Variant::STRING, "split"), Variant::POOL_STRING_ARRAY);
	EXPECT_EQ(Variant::get_method_return_type(Variant::STRING, "split_floats"), Variant::POOL_REAL_ARRAY);
	EXPECT_EQ(Variant::get_method_return_type(Variant::STRING, "md5_buffer"), Variant::POOL_BYTE_ARRAY);
	EXPECT_EQ(Variant::get_method_return_type(Variant::NODE_PATH, "get_name"), Variant::STRING);
	EXPECT_TRUE(Variant::is_method_const(Variant::STRING, "find"));
	EXPECT_FALSE(Variant::is_method_const(Variant::STRING, "erase"));
	EXPECT_FALSE(Variant::is_method_const(Variant::STRING, "nope"));

	Vector<StringName> names = Variant::get_method_argument_names(Variant::STRING, "split");
	ASSERT_EQ(names.size(), 3);
	EXPECT_EQ(String(names[0]), "divisor");
	EXPECT_EQ(String(names[2]), "maxsplit");
	Vector<Variant::Type> types = Variant::get_method_argument_types(Variant::STRING, "split");
	ASSERT_EQ(types.size(), 3);
	EXPECT_EQ(types[0], Variant::STRING);
	EXPECT_EQ(types[1], Variant::BOOL);
	EXPECT_EQ(types[2], Variant::INT);
	Vector<Variant> defaults = Variant::get_method_default_arguments(Variant::STRING, "split");
	ASSERT_EQ(defaults.size(), 2);
	EXPECT_TRUE(same(defaults[0], true));
	EXPECT_TRUE(same(defaults[1], 0));
	Vector<Variant::Type> custom = Variant::get_method_argument_types(Variant::ARRAY, "sort_custom");
	ASSERT_EQ(custom.size(), 2);
	EXPECT_EQ(custom[0], Variant::OBJECT);
	EXPECT_EQ(custom[1], Variant::STRING);
}

TEST_F(VariantCallTest, Construction) {
	struct Case {
		Variant::Type type;
		Array args;
		bool strict;
		Variant expected;
		Variant::CallError::Error error;
		int argument;
		Variant::Type expected_type;
	} cases[] = {
		{ Variant::VECTOR2, arr({}), true, Vector2(), Variant::CallError::CALL_OK, 0, Variant::NIL },
		{ Variant::VECTOR2, arr({ 1, 2.5 }), true, Vector2(1, 2.5), Variant::CallError::CALL_OK, 0, Variant::NIL },
		{ Variant::VECTOR2, arr({ "1", 2 }), true, Vector2(1, 2), Variant::CallError::CALL_OK, 0, Variant::NIL },
		{ Variant::VECTOR2, arr({ "x" }), true, Variant(), Variant::CallError::CALL_INVALID_METHOD, 0, Variant::NIL },
		{ Variant::VECTOR2, arr({ "x" }), false, Vector2(), Variant::CallError::CALL_OK, 0, Variant::NIL },
		{ Variant::VECTOR2, arr({ Vector3(1, 2, 3) }), false, Vector2(1, 2), Variant::CallError::CALL_OK, 0, Variant::NIL },
		{ Variant::VECTOR2, arr({ Vector2(3, 4) }), true, Vector2(3, 4), Variant::CallError::CALL_OK, 0, Variant::NIL },
		{ Variant::VECTOR2, arr({ Vector2(), 1 }), true, Variant(), Variant::CallError::CALL_INVALID_ARGUMENT, 0, Variant::REAL },
		{ Variant::COLOR, arr({ "#ff0000" }), true, Color(1, 0, 0), Variant::CallError::CALL_OK, 0, Variant::NIL },
		{ Variant::COLOR, arr({ int64_t(0x00ff00ff) }), true, Color(0, 1, 0), Variant::CallError::CALL_OK, 0, Variant::NIL },
		{ Variant::COLOR, arr({ 1.0 }), true, Variant(), Variant::CallError::CALL_INVALID_METHOD, 0, Variant::NIL },
		{ Variant::COLOR, arr({ 255.0 }), false, Color(0, 0, 0, 1), Variant::CallError::CALL_OK, 0, Variant::NIL },
		{ Variant::COLOR, arr({ 1, 0.5, 0 }), true, Color(1, 0.5, 0, 1), Variant::CallError::CALL_OK, 0, Variant::NIL },
		{ Variant::INT, arr({ "12abc" }), false, 12, Variant::CallError::CALL_OK, 0, Variant::NIL },
		{ Variant::INT, arr({ Vector2() }), true, Variant(), Variant::CallError::CALL_INVALID_METHOD, 0, Variant::NIL },
		{ Variant::STRING, arr({ Vector2(1, 2) }), true, "(1, 2)", Variant::CallError::CALL_OK, 0, Variant::NIL },
		{ Variant::QUAT, arr({ Vector3() }), true, Quat(), Variant::CallError::CALL_OK, 0, Variant::NIL },
		// Strict goes to the Euler constructor; loose takes the conversion, which has no Vector3 source.
		{ Variant::QUAT, arr({ Vector3(0, Math_PI, 0) }), true, Quat(Vector3(0, Math_PI, 0)), Variant::CallError::CALL_OK, 0, Variant::NIL },
		{ Variant::QUAT, arr({ Vector3(0, Math_PI, 0) }), false, Quat(), Variant::CallError::CALL_OK, 0, Variant::NIL },
		{ Variant::QUAT, arr({ Vector3(0, 1, 0), 0 }), true, Quat(), Variant::CallError::CALL_OK, 0, Variant::NIL },
		{ Variant::BASIS, arr({ Vector3(1, 0, 0), Vector3(0, 2, 0), Vector3(0, 0, 3) }), true, Basis(1, 0, 0, 0, 2, 0, 0, 0, 3), Variant::CallError::CALL_OK, 0, Variant::NIL },
		{ Variant::BASIS, arr({ Vector3() }), true, Basis(), Variant::CallError::CALL_OK, 0, Variant::NIL }, // Euler angles
		{ Variant::PLANE, arr({ Vector3(0, 1, 0), 2 }), true, Plane(0, 1, 0, 2), Variant::CallError::CALL_OK, 0, Variant::NIL },
		{ Variant::PLANE, arr({ Vector3(), "x", 1.0 }), true, Variant(), Variant::CallError::CALL_INVALID_ARGUMENT, 1, Variant::VECTOR3 },
		{ Variant::RECT2, arr({ 1, 2, 3 }), true, Variant(), Variant::CallError::CALL_INVALID_METHOD, 0, Variant::NIL },
		{ Variant::RECT2, arr({ 1, 2, 3, 4 }), true, Rect2(1, 2, 3, 4), Variant::CallError::CALL_OK, 0, Variant::NIL },
		{ Variant::TRANSFORM2D, arr({ 0, Vector2(2, 3) }), true, Transform2D(1, 0, 0, 1, 2, 3), Variant::CallError::CALL_OK, 0, Variant::NIL },
		{ Variant::TRANSFORM, arr({ Basis(), Vector3(1, 2, 3) }), true, Transform(Basis(), Vector3(1, 2, 3)), Variant::CallError::CALL_OK, 0, Variant::NIL },
		{ Variant::TRANSFORM, arr({ Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1), Vector3(4, 5, 6) }), true, Transform(Basis(), Vector3(4, 5, 6)), Variant::CallError::CALL_OK, 0, Variant::NIL },
		{ Variant::AABB, arr({ Vector3(1, 1, 1), Vector3(2, 2, 2) }), true, ::AABB(Vector3(1, 1, 1), Vector3(2, 2, 2)), Variant::CallError::CALL_OK, 0, Variant::NIL },
		{ Variant::ARRAY, arr({ pool<int>({ 1 }) }), true, arr({ 1 }), Variant::CallError::CALL_OK, 0, Variant::NIL },
		{ Variant::OBJECT, arr({ Variant() }), true, Variant(static_cast<Object *>(nullptr)), Variant::CallError::CALL_OK, 0, Variant::NIL },
		{ Variant::NIL, arr({ 5 }), true, Variant(), Variant::CallError::CALL_OK, 0, Variant::NIL },
		{ Variant::BOOL, arr({}), true, false, Variant::CallError::CALL_OK, 0, Variant::NIL },
		{ Variant::POOL_STRING_ARRAY, arr({ arr({ "a", 1 }) }), true, pool<String>({ "a", "1" }), Variant::CallError::CALL_OK, 0, Variant::NIL },
	};
	for (const Case &c : cases) {
		std::vector<const Variant *> ptrs;
		for (int i = 0; i < c.args.size(); i++) {
			ptrs.push_back(&c.args[i]);
		}
		Variant::CallError ce;
		Variant got = Variant::construct(c.type, ptrs.data(), int(ptrs.size()), ce, c.strict);
		const std::string what = std::string(Variant::get_type_name(c.type).utf8().get_data()) + describe(c.args) + (c.strict ? " strict" : "");
		EXPECT_EQ(ce.error, c.error) << what;
		EXPECT_TRUE(same(got, c.expected)) << what << " gave " << describe(got);
		if (c.error == Variant::CallError::CALL_INVALID_ARGUMENT) {
			EXPECT_EQ(ce.argument, c.argument) << what;
			EXPECT_EQ(ce.expected, c.expected_type) << what;
		}
	}

	ErrorCapture errors;
	Variant::CallError ce;
	EXPECT_EQ(Variant::construct(Variant::Type(27), nullptr, 0, ce).get_type(), Variant::NIL);
	EXPECT_EQ(errors.count(), 1u);
	EXPECT_NE(ce.error, Variant::CallError::CALL_OK);

	List<MethodInfo> ctors;
	Variant::get_constructor_list(Variant::PLANE, &ctors);
	EXPECT_EQ(ctors.size(), 5); // default, copy, and the three of the table
}

TEST_F(VariantCallTest, Constants) {
	struct Case {
		Variant::Type type;
		const char *name;
		Variant value;
	} cases[] = {
		{ Variant::VECTOR3, "AXIS_Y", 1 },
		{ Variant::VECTOR3, "UP", Vector3(0, 1, 0) },
		{ Variant::VECTOR3, "FORWARD", Vector3(0, 0, -1) },
		{ Variant::VECTOR3, "INF", Vector3(INFINITY, INFINITY, INFINITY) },
		{ Variant::VECTOR2, "UP", Vector2(0, -1) },
		{ Variant::VECTOR2, "ONE", Vector2(1, 1) },
		{ Variant::TRANSFORM2D, "FLIP_X", Transform2D(-1, 0, 0, 1, 0, 0) },
		{ Variant::TRANSFORM, "FLIP_Z", Transform(Basis(1, 0, 0, 0, 1, 0, 0, 0, -1)) },
		{ Variant::PLANE, "PLANE_XZ", Plane(0, 1, 0, 0) },
		{ Variant::QUAT, "IDENTITY", Quat() },
	};
	for (const Case &c : cases) {
		bool valid = false;
		Variant v = Variant::get_constant_value(c.type, c.name, &valid);
		EXPECT_TRUE(valid) << c.name;
		EXPECT_TRUE(Variant::has_constant(c.type, c.name)) << c.name;
		EXPECT_TRUE(same(v, c.value)) << c.name << " is " << describe(v);
	}
	bool valid = true;
	EXPECT_EQ(Variant::get_constant_value(Variant::VECTOR2, "AXIS_Z", &valid).get_type(), Variant::NIL);
	EXPECT_FALSE(valid);
	EXPECT_FALSE(Variant::has_constant(Variant::STRING, "UP"));
	List<StringName> names;
	Variant::get_constants_for_type(Variant::PLANE, &names);
	ASSERT_EQ(names.size(), 3);
	EXPECT_EQ(String(names.front()->get()), "PLANE_YZ");
}
