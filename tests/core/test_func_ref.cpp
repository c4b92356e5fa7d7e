// FuncRef: a method named for later, called by id so a freed target is a call
// error and never a dangling call; the expression evaluator's funcref builds one.
#include "core/func_ref.h"

#include "core/class_db.h"
#include "core/math/expression.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class FuncRefTarget : public Object {
	ZCLASS(FuncRefTarget, Object);

public:
	int sum(int p_a, int p_b) { return p_a + p_b; }

protected:
	static void _bind_methods() { ClassDB::bind_method(D_METHOD("sum", "a", "b"), &FuncRefTarget::sum); }
};

Variant call_func(const Ref<FuncRef> &p_ref, const std::vector<Variant> &p_args, Variant::CallError &r_error) {
	std::vector<const Variant *> args;
	for (const Variant &a : p_args) {
		args.push_back(&a);
	}
	return p_ref->call("call_func", args.data(), int(args.size()), r_error);
}

} // namespace

TEST(FuncRef, CallsTheNamedMethodWhileTheTargetLives) {
	ClassDB::register_class<FuncRefTarget>();
	FuncRefTarget *target = memnew(FuncRefTarget);
	Ref<FuncRef> ref;
	ref.instance();
	ref->call("set_instance", target);
	ref->call("set_function", "sum");

	Variant::CallError ce;
	EXPECT_EQ(int(call_func(ref, { 2, 40 }, ce)), 42);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_OK);
	call_func(ref, { 2 }, ce); // the target's own checks apply
	EXPECT_EQ(ce.error, Variant::CallError::CALL_TOO_FEW_ARGUMENTS);

	// A null instance changes nothing.
	{
		ErrorCapture errors;
		const Variant null_object = static_cast<Object *>(nullptr);
		const Variant *args[1] = { &null_object };
		ref->call("set_instance", args, 1, ce);
		EXPECT_EQ(ce.error, Variant::CallError::CALL_OK);
		EXPECT_EQ(errors.message(), "Parameter ' p_obj ' is null.");
	}
	EXPECT_EQ(int(call_func(ref, { 1, 1 }, ce)), 2);

	memdelete(target);
	EXPECT_EQ(call_func(ref, { 1, 1 }, ce).get_type(), Variant::NIL);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_INSTANCE_IS_NULL);

	Ref<FuncRef> unset;
	unset.instance();
	call_func(unset, {}, ce);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_INSTANCE_IS_NULL);
}

TEST(FuncRef, TheExpressionFuncrefBuildsOne) {
	FuncRefTarget *target = memnew(FuncRefTarget);
	Expression expr;
	Vector<String> names;
	names.push_back("t");
	ASSERT_EQ(expr.parse("funcref(t, \"sum\").call_func(3, 4)", names), OK);
	Array inputs;
	inputs.push_back(target);
	Variant result = expr.execute(inputs, target, true); // with a base, the made reference may be called
	EXPECT_FALSE(expr.has_execute_failed()) << expr.get_error_text().utf8().get_data();
	EXPECT_EQ(int(result), 7);
	memdelete(target);
}
