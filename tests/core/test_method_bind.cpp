// MethodBind: what a dynamic call checks before it reaches the native method
// (the argument count against the parameters and their defaults, each argument
// against its parameter's type) and the CallError it reports otherwise.
#include "core/method_bind.h"

#include "core/class_db.h"
#include "core/math/random_number_generator.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One call that must be refused, with the CallError it must leave. For a wrong type, argument is
// an index: { 1, Array() } gives 1, the second value. For a wrong count it is the limit that was
// missed: three values for set_seed also give 1, because it takes one.
struct BadCall {
	const char *what;
	const char *method;
	std::vector<Variant> args;
	Variant::CallError::Error error;
	int argument; // the bad argument's index, or the expected count
	Variant::Type expected; // for CALL_INVALID_ARGUMENT
};

// The pointers lead into p_args, so that list must not change before the call returns. An empty
// list passes a count of 0, and data() may then be null.
Variant call_with(Object *p_object, const char *p_method, const std::vector<Variant> &p_args, Variant::CallError &r_error) {
	std::vector<const Variant *> ptrs;
	for (const Variant &v : p_args) {
		ptrs.push_back(&v);
	}
	return p_object->call(p_method, ptrs.data(), int(ptrs.size()), r_error);
}

} // namespace

TEST(MethodBind, CallsThatDoNotFitTheParametersFailWithoutRunning) {
	// randfn has two parameters, both with defaults, so its upper limit is 2, while the next test
	// calls it with none. randf_range needs 2 values, so one is too few.
	const BadCall cases[] = {
		{ "a dictionary for an int", "set_seed", { Dictionary() }, Variant::CallError::CALL_INVALID_ARGUMENT, 0, Variant::INT },
		{ "three arguments for one", "set_seed", { 1, 2, 3 }, Variant::CallError::CALL_TOO_MANY_ARGUMENTS, 1, Variant::NIL },
		{ "none for one", "set_seed", {}, Variant::CallError::CALL_TOO_FEW_ARGUMENTS, 1, Variant::NIL },
		{ "the bad one is named", "randi_range", { 1, Array() }, Variant::CallError::CALL_INVALID_ARGUMENT, 1, Variant::INT },
		{ "defaults do not lower the minimum", "randf_range", { 1.0 }, Variant::CallError::CALL_TOO_FEW_ARGUMENTS, 2, Variant::NIL },
		{ "defaults cap the maximum", "randfn", { 0.0, 1.0, 2.0 }, Variant::CallError::CALL_TOO_MANY_ARGUMENTS, 2, Variant::NIL },
		{ "an object for a float", "randfn", { Variant(static_cast<Object *>(nullptr)) }, Variant::CallError::CALL_INVALID_ARGUMENT, 0, Variant::REAL },
		{ "no argument at all for none", "randi", { 7 }, Variant::CallError::CALL_TOO_MANY_ARGUMENTS, 0, Variant::NIL },
	};
	Ref<RandomNumberGenerator> rng;
	rng.instance();
	rng->set_seed(1234);
	// Taken before the table runs; each refused call must leave the generator as it was here.
	const uint64_t state = rng->get_seed();
	for (const BadCall &c : cases) {
		Variant::CallError ce;
		Variant ret = call_with(rng.ptr(), c.method, c.args, ce);
		EXPECT_EQ(ce.error, c.error) << c.what;
		EXPECT_EQ(ce.argument, c.argument) << c.what;
		// The expected type has a meaning only for a type mismatch; the count rows carry NIL as a
		// filler.
		if (c.error == Variant::CallError::CALL_INVALID_ARGUMENT) {
			EXPECT_EQ(ce.expected, c.expected) << c.what;
		}
		EXPECT_EQ(ret, Variant()) << c.what;
		EXPECT_EQ(rng->get_seed(), state) << c.what; // nothing ran
	}
}

TEST(MethodBind, CallsThatFitRunWithConversionsAndDefaults) {
	Ref<RandomNumberGenerator> rng;
	rng.instance();
	// Seeded directly from C++, so the comparison holds however set_seed stores its number.
	Ref<RandomNumberGenerator> reference;
	reference.instance();
	struct Case {
		const char *what;
		std::vector<Variant> args;
		uint64_t seed;
	};
	const Case cases[] = {
		{ "exact", { 99 }, 99 },
		{ "a float truncates", { 7.9 }, 7 },
		{ "a bool converts", { true }, 1 },
		{ "text converts", { "42" }, 42 },
	};
	for (const Case &c : cases) {
		Variant::CallError ce;
		call_with(rng.ptr(), "set_seed", c.args, ce);
		EXPECT_EQ(ce.error, Variant::CallError::CALL_OK) << c.what;
		reference->set_seed(c.seed);
		EXPECT_EQ(rng->get_seed(), reference->get_seed()) << c.what;
	}

	// Both defaults (mean 0, deviation 1) fill in; the stream is the seeded one.
	rng->set_seed(5);
	Variant::CallError ce;
	float with_defaults = float(double(call_with(rng.ptr(), "randfn", {}, ce)));
	EXPECT_EQ(ce.error, Variant::CallError::CALL_OK);
	// The draw above moved the generator on. Reseeding returns it to the same start, so the native
	// call with 0 and 1 must draw the same number.
	rng->set_seed(5);
	EXPECT_EQ(with_defaults, rng->randfn(0.0f, 1.0f));

	// A kept handle checks the same way.
	const MethodBind *set_seed = ClassDB::get_method("RandomNumberGenerator", "set_seed");
	ASSERT_NE(set_seed, nullptr);
	Variant dict = Dictionary();
	const Variant *args[1] = { &dict };
	set_seed->call(rng.ptr(), args, 1, ce);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_INVALID_ARGUMENT);
	// The instance is checked before the arguments: dict still has the wrong type here, yet the
	// error is the null instance.
	set_seed->call(nullptr, args, 1, ce);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_INSTANCE_IS_NULL);
}
