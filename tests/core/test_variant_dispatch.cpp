// VariantDispatch: handles resolved once must do exactly what the by-name paths do.
// Every (operator, left type, right type) is run on sample values of both types,
// once through Variant::evaluate and once through its resolved evaluator; built-in
// method handles and member handles are held against Variant::call and get_named.
#include "core/variant_dispatch.h"

#include "core/object.h"
#include "tests/test_utils.h"
#include "tests/variant_same.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The type name goes first because the text alone can match across types, such as the integer 1
// and the string "1".
std::string describe(const Variant &p_v) {
	return std::string(Variant::get_type_name(p_v.get_type()).utf8().get_data()) + "(" + String(p_v).utf8().get_data() + ")";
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

// Two or three values of every type, chosen so that each operator that can take
// two types meets a pair it accepts: no zero divisors, a string that formats and
// one that does not, an object that is alive and one that is null.
std::vector<Variant> samples_of(Variant::Type p_type, Object *p_live) {
	// Declared ahead of the switch because C++ does not let a case label jump past an initialised
	// local.
	Dictionary d;
	d["k"] = 1;
	switch (p_type) {
		case Variant::NIL:
			return { Variant() };
		case Variant::BOOL:
			return { true, false };
		case Variant::INT:
			return { 7, -3 };
		case Variant::REAL:
			return { 2.5, -0.5 };
		case Variant::STRING:
			return { "", "%s", "ab" };
		case Variant::VECTOR2:
			return { Vector2(1, 2), Vector2(-3, 0.5) };
		case Variant::RECT2:
			return { Rect2(1, 2, 3, 4) };
		case Variant::VECTOR3:
			return { Vector3(1, 2, 3), Vector3(0, -1, 2) };
		case Variant::TRANSFORM2D:
			return { Transform2D(0.5, Vector2(1, 2)) };
		case Variant::PLANE:
			return { Plane(0, 1, 0, 2) };
		case Variant::QUAT:
			return { Quat(0, 0, 0.6f, 0.8f) };
		case Variant::AABB:
			return { ::AABB(Vector3(1, 2, 3), Vector3(1, 1, 1)) };
		case Variant::BASIS:
			return { Basis(Vector3(0, 1, 0), 0.5) };
		case Variant::TRANSFORM:
			return { Transform(Basis(Vector3(1, 0, 0), 0.25), Vector3(1, 2, 3)) };
		case Variant::COLOR:
			return { Color(1, 0.5, 0.25, 1) };
		case Variant::NODE_PATH:
			return { NodePath("a/b:c") };
		case Variant::_RID:
			return { RID() };
		case Variant::OBJECT:
			// The cast gives the null a pointer type, so the second sample is an OBJECT that holds
			// null and not a NIL.
			return { Variant(p_live), Variant(static_cast<Object *>(nullptr)) };
		case Variant::DICTIONARY:
			return { d, Dictionary() };
		case Variant::ARRAY:
			return { Array(), arr({ 7, "ab" }) };
		case Variant::POOL_BYTE_ARRAY:
			return { pool<uint8_t>({ 7 }) };
		case Variant::POOL_INT_ARRAY:
			return { pool<int>({ 7, -3 }) };
		case Variant::POOL_REAL_ARRAY:
			return { pool<real_t>({ 2.5f }) };
		case Variant::POOL_STRING_ARRAY:
			return { pool<String>({ "ab" }) };
		case Variant::POOL_VECTOR2_ARRAY:
			return { pool<Vector2>({ Vector2(1, 2) }) };
		case Variant::POOL_VECTOR3_ARRAY:
			return { pool<Vector3>({ Vector3(1, 2, 3) }) };
		case Variant::POOL_COLOR_ARRAY:
			return { pool<Color>({ Color(1, 0.5, 0.25, 1) }) };
		// An empty list marks a type without samples; the sweep over all triples asserts against
		// it, so such a type fails loudly.
		default:
			return {};
	}
}

} // namespace

// Resolution sees types while evaluate sees values, so a triple is judged over the pairs of
// samples. Without an evaluator, evaluate must refuse all of those pairs; with one, both must
// agree on validity and, for a valid pair, on the value. A missing evaluator and a superfluous one
// therefore both show up.
TEST(VariantDispatch, EvaluatorsAgreeWithEvaluateForEveryTriple) {
	Object *live = memnew(Object);
	std::vector<std::vector<Variant>> samples;
	for (int t = 0; t < Variant::VARIANT_MAX; t++) {
		// Pushed in the order of the type numbers, so samples[l] below holds the values of type l.
		samples.push_back(samples_of(Variant::Type(t), live));
		ASSERT_FALSE(samples.back().empty()) << t;
	}
	int resolved = 0;
	ErrorCapture cap; // format failures and the like report nothing, but keep the log clean
	for (int op = 0; op < Variant::OP_MAX; op++) {
		for (int l = 0; l < Variant::VARIANT_MAX; l++) {
			for (int r = 0; r < Variant::VARIANT_MAX; r++) {
				Variant::Evaluator e = VariantDispatch::get_operator_evaluator(Variant::Operator(op), Variant::Type(l), Variant::Type(r));
				// One pair may be refused where another of the same types is accepted, as with a
				// string that formats and one that does not, so validity is gathered over the
				// pairs before the evaluator is judged.
				bool any_valid = false;
				for (const Variant &a : samples[l]) {
					for (const Variant &b : samples[r]) {
						Variant expected;
						bool expected_valid = true;
						Variant::evaluate(Variant::Operator(op), a, b, expected, expected_valid);
						any_valid = any_valid || expected_valid;
						if (!e) {
							EXPECT_FALSE(expected_valid) << "no evaluator for a valid " << Variant::get_operator_name(Variant::Operator(op)).utf8().get_data() << " " << describe(a) << ", " << describe(b);
							continue;
						}
						Variant got = Variant("stale"); // a result slot that held a value
						bool valid = true;
						e(a, b, got, valid);
						ASSERT_EQ(valid, expected_valid) << Variant::get_operator_name(Variant::Operator(op)).utf8().get_data() << " " << describe(a) << ", " << describe(b);
						// For a refused pair the validity flags are the whole comparison; what the
						// two slots hold is not looked at here.
						if (valid) {
							EXPECT_TRUE(variant_same(got, expected)) << Variant::get_operator_name(Variant::Operator(op)).utf8().get_data() << " " << describe(a) << ", " << describe(b) << " gave " << describe(got);
						}
					}
				}
				if (e) {
					resolved++;
					// An evaluator only for types some values of which combine.
					EXPECT_TRUE(any_valid) << Variant::get_operator_name(Variant::Operator(op)).utf8().get_data() << " " << l << ", " << r;
				}
			}
		}
	}
	EXPECT_GT(resolved, 0);
	// The samples point at this object, so it is freed after the last evaluator has run on them.
	memdelete(live);

	// Out-of-range numbers resolve to nothing.
	EXPECT_EQ(VariantDispatch::get_operator_evaluator(Variant::OP_MAX, Variant::INT, Variant::INT), nullptr);
	// VARIANT_MAX is one past the last type and -1 lies below the first, so both ends of the range
	// are tried, one on each operand.
	EXPECT_EQ(VariantDispatch::get_operator_evaluator(Variant::OP_ADD, Variant::VARIANT_MAX, Variant::INT), nullptr);
	EXPECT_EQ(VariantDispatch::get_operator_evaluator(Variant::OP_ADD, Variant::INT, Variant::Type(-1)), nullptr);
}

// Covers what the sweep cannot: a result slot that is also an operand, a unary evaluator handed an
// unrelated right operand, and refusals that are found when the evaluator runs and not when it is
// resolved.
TEST(VariantDispatch, EvaluatorsWriteIntoTheirOperandsAndIgnoreTheRightOfUnaryOperators) {
	Variant::Evaluator add = VariantDispatch::get_operator_evaluator(Variant::OP_ADD, Variant::INT, Variant::INT);
	ASSERT_NE(add, nullptr);
	Variant acc = 40;
	const Variant two = 2;
	bool valid = true;
	// acc is both the left operand and the result slot, so 40 must be read before 42 is written.
	add(acc, two, acc, valid);
	EXPECT_TRUE(valid);
	EXPECT_TRUE(variant_same(acc, 42));

	// A unary evaluator resolved with one right type takes any right operand.
	Variant::Evaluator neg = VariantDispatch::get_operator_evaluator(Variant::OP_NEGATE, Variant::REAL, Variant::NIL);
	// Equal pointers show that the right type plays no part in resolving a unary operator.
	ASSERT_EQ(neg, VariantDispatch::get_operator_evaluator(Variant::OP_NEGATE, Variant::REAL, Variant::STRING));
	Variant out;
	neg(Variant(1.5), Variant("ignored"), out, valid);
	EXPECT_TRUE(variant_same(out, -1.5));

	// Division by zero is still refused at run time.
	Variant::Evaluator div = VariantDispatch::get_operator_evaluator(Variant::OP_DIVIDE, Variant::INT, Variant::INT);
	valid = true;
	div(Variant(1), Variant(0), out, valid);
	EXPECT_FALSE(valid);
	// out still held -1.5 from the negation, so NIL here means that the refused division cleared
	// the slot.
	EXPECT_EQ(out.get_type(), Variant::NIL);

	// Called with types it was not made for: reported, invalid (checked builds).
	ErrorCapture cap;
	valid = true;
	// REAL plus INT is a valid addition by name, but this evaluator was resolved for INT on the
	// left and does not look the types up again.
	add(Variant(1.5), two, out, valid);
	EXPECT_FALSE(valid);
	EXPECT_TRUE(cap.has("An evaluator was called with operand types it was not resolved for."));
}

// Checks failed lookups first, then the metadata of one known method, then a table of calls where
// Variant::call on the same arguments supplies the expected result.
TEST(VariantDispatch, BuiltInMethodHandles) {
	EXPECT_EQ(VariantDispatch::get_builtin_method(Variant::STRING, "no_such_method"), nullptr);
	EXPECT_EQ(VariantDispatch::get_builtin_method(Variant::OBJECT, "get"), nullptr);
	EXPECT_EQ(VariantDispatch::get_builtin_method(Variant::Type(99), "find"), nullptr);

	const VariantBuiltInMethod *find = VariantDispatch::get_builtin_method(Variant::STRING, "find");
	ASSERT_NE(find, nullptr);
	EXPECT_EQ(VariantDispatch::get_builtin_argument_count(find), 2);
	EXPECT_EQ(VariantDispatch::get_builtin_argument_type(find, 0), Variant::STRING);
	// Two arguments with one default leave one required, which fits the table below: one or two
	// arguments succeed, none is too few and three are too many.
	EXPECT_EQ(VariantDispatch::get_builtin_default_arguments(find).size(), 1);
	bool has_return = false;
	EXPECT_EQ(VariantDispatch::get_builtin_return_type(find, &has_return), Variant::INT);
	EXPECT_TRUE(has_return);
	EXPECT_TRUE(VariantDispatch::is_builtin_const(find));

	// There is no column for the return value, because the by-name call provides it; error is
	// written out so that two paths wrong in the same way are still caught.
	struct Case {
		Variant self;
		const char *method;
		Array args;
		Variant::CallError::Error error;
	} cases[] = {
		{ "hello", "find", arr({ "l" }), Variant::CallError::CALL_OK },
		{ "hello", "find", arr({ "l", 3 }), Variant::CallError::CALL_OK },
		{ "hello", "find", arr({}), Variant::CallError::CALL_TOO_FEW_ARGUMENTS },
		{ "hello", "find", arr({ "l", 1, 2 }), Variant::CallError::CALL_TOO_MANY_ARGUMENTS },
		{ "hello", "find", arr({ Variant(static_cast<Object *>(nullptr)) }), Variant::CallError::CALL_INVALID_ARGUMENT },
		{ Vector2(3, 4), "dot", arr({ Vector2(1, 1) }), Variant::CallError::CALL_OK },
		{ arr({ 1 }), "push_back", arr({ 2 }), Variant::CallError::CALL_OK },
	};
	for (const Case &c : cases) {
		const VariantBuiltInMethod *m = VariantDispatch::get_builtin_method(c.self.get_type(), c.method);
		ASSERT_NE(m, nullptr) << c.method;
		std::vector<const Variant *> ptrs;
		for (int i = 0; i < c.args.size(); i++) {
			// These point into c.args itself, so that array must stay unchanged while the calls
			// below use them.
			ptrs.push_back(&c.args[i]);
		}
		// Each call gets its own deep copy, since arrays share storage and one push_back would
		// otherwise show up in the other receiver and in the table. From [1], both copies must end
		// as [1, 2].
		Variant by_name_self = c.self.duplicate(true);
		Variant::CallError by_name_error;
		Variant by_name = by_name_self.call(c.method, ptrs.data(), int(ptrs.size()), by_name_error);

		Variant self = c.self.duplicate(true);
		Variant::CallError error;
		Variant result = "stale";
		VariantDispatch::call_builtin(m, self, ptrs.data(), int(ptrs.size()), result, error);
		EXPECT_EQ(error.error, c.error) << c.method;
		EXPECT_EQ(error.error, by_name_error.error) << c.method;
		EXPECT_EQ(error.argument, by_name_error.argument) << c.method;
		// Compared for failed calls too, so "stale" must have been replaced even when the method
		// did not run.
		EXPECT_TRUE(variant_same(result, by_name)) << c.method << " " << describe(result);
		EXPECT_TRUE(variant_same(self, by_name_self)) << c.method; // changed in place alike
		// The validated call takes neither an argument count nor an error slot, so it is tried
		// where the checked call succeeded and no default is needed: find with "l" and 3
		// qualifies, find with "l" alone does not.
		if (c.error == Variant::CallError::CALL_OK && int(ptrs.size()) == VariantDispatch::get_builtin_argument_count(m)) {
			Variant unchecked_self = c.self.duplicate(true);
			Variant unchecked;
			VariantDispatch::call_builtin_validated(m, unchecked_self, ptrs.data(), unchecked);
			EXPECT_TRUE(variant_same(unchecked, by_name)) << c.method;
		}
	}

	// A handle called on a value of another type.
	Variant not_a_string = 5;
	Variant::CallError error;
	Variant result;
	const Variant needle = "l";
	const Variant *args[] = { &needle };
	// The argument is one that find accepts, which leaves the receiver's type as the reason for
	// the refusal.
	VariantDispatch::call_builtin(find, not_a_string, args, 1, result, error);
	EXPECT_EQ(error.error, Variant::CallError::CALL_INVALID_METHOD);
}

// For a given type, the name, index, getter, setter and declared type at position i must all
// describe the same member. Named access gives the expected values.
TEST(VariantDispatch, MemberHandlesMatchNamedAccess) {
	Object *live = memnew(Object);
	int members = 0;
	for (int t = 0; t < Variant::VARIANT_MAX; t++) {
		const Variant::Type type = Variant::Type(t);
		for (int i = 0; i < VariantDispatch::get_member_count(type); i++) {
			members++;
			const StringName name = VariantDispatch::get_member_name(type, i);
			EXPECT_EQ(VariantDispatch::get_member_index(type, name), i);
			VariantDispatch::MemberGetter get = VariantDispatch::get_member_getter(type, i);
			VariantDispatch::MemberSetter set = VariantDispatch::get_member_setter(type, i);
			ASSERT_NE(get, nullptr);
			ASSERT_NE(set, nullptr);
			for (const Variant &v : samples_of(type, live)) {
				// Starts as false, so get_named has to report success itself.
				bool valid = false;
				const Variant named = v.get_named(name, &valid);
				ASSERT_TRUE(valid) << describe(v) << "." << String(name).utf8().get_data();
				const Variant got = get(v);
				EXPECT_TRUE(variant_same(got, named)) << describe(v) << "." << String(name).utf8().get_data();
				EXPECT_EQ(got.get_type(), VariantDispatch::get_member_type(type, i));
				// Writing the value back through both paths gives the same value.
				Variant by_handle = v;
				Variant by_name = v;
				EXPECT_TRUE(set(by_handle, named));
				by_name.set_named(name, named, &valid);
				EXPECT_TRUE(valid);
				// The two copies are held against each other and not against v, because writing
				// back a computed member may round.
				EXPECT_TRUE(variant_same(by_handle, by_name)) << describe(v) << "." << String(name).utf8().get_data();
			}
		}
	}
	// Without this floor the test would pass with empty member tables, as the loops above would
	// check nothing.
	EXPECT_GT(members, 30);
	memdelete(live);

	const int x = VariantDispatch::get_member_index(Variant::VECTOR2, "x");
	ASSERT_GE(x, 0);
	Variant v = Vector2(1, 2);
	// An integer is accepted for a float component, while the string further down is refused and
	// must leave the vector at (5, 2).
	EXPECT_TRUE(VariantDispatch::get_member_setter(Variant::VECTOR2, x)(v, 5));
	EXPECT_EQ(Vector2(v), Vector2(5, 2));
	EXPECT_FALSE(VariantDispatch::get_member_setter(Variant::VECTOR2, x)(v, "five")); // a value that does not fit
	EXPECT_EQ(Vector2(v), Vector2(5, 2));
	EXPECT_EQ(VariantDispatch::get_member_index(Variant::VECTOR2, "w"), -1);
	EXPECT_EQ(VariantDispatch::get_member_index(Variant::OBJECT, "x"), -1);
	EXPECT_EQ(VariantDispatch::get_member_getter(Variant::VECTOR2, 99), nullptr);
	EXPECT_EQ(VariantDispatch::get_member_setter(Variant::VECTOR2, -1), nullptr);
	// A count of zero means that a loop over the members of an invalid type does nothing.
	EXPECT_EQ(VariantDispatch::get_member_count(Variant::Type(99)), 0);
}
