/*
 * Checks that MainLoop forwards its callbacks to a script between init and finish, and to nothing
 * outside that span. set_init_script only remembers the script; init attaches it, which makes
 * LoopScript create a LoopInstance. That instance turns each call into a line of text in the
 * shared calls vector, and the test compares the vector with the expected sequence. The remaining
 * overrides fill in the script interfaces with neutral answers.
 */
#include "core/os/main_loop.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Kept outside the instance because finish detaches the instance before the entries are compared.
// Clear it before each use.
std::vector<std::string> calls;

// A script whose instance answers the main-loop callbacks and records them.
class LoopInstance : public ScriptInstance {
public:
	// A counted reference, so the script cannot go away while its instance exists.
	Ref<Script> script;

	bool set(const StringName &, const Variant &) override { return false; }
	bool get(const StringName &, Variant &) const override { return false; }
	void get_property_list(List<PropertyInfo> *) const override {}
	Variant::Type get_property_type(const StringName &, bool *) const override { return Variant::NIL; }
	void get_method_list(List<MethodInfo> *) const override {}
	// Claims any name with a leading underscore, so the callbacks count as present without a list
	// to maintain.
	bool has_method(const StringName &p_method) const override { return String(p_method).begins_with("_"); }
	using ScriptInstance::call;
	Variant call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) override {
		r_error.error = Variant::CallError::CALL_OK;
		// The method name followed by its arguments, separated by spaces: iteration(0.5f) is
		// recorded as "_iteration 0.5".
		std::string entry = String(p_method).utf8().get_data();
		for (int i = 0; i < p_argcount; i++) {
			entry += " " + std::string(String(*p_args[i]).utf8().get_data());
		}
		calls.push_back(entry);
		// The physics callback asks to stop; the idle one does not.
		return p_method == StringName("_iteration");
	}
	void notification(int) override {}
	Ref<Script> get_script() const override { return script; }
	ScriptLanguage *get_language() override { return nullptr; }
	RPCMode get_rpc_mode(const StringName &p_method) const override { return RPC_MODE_DISABLED; }
	RPCMode get_rset_mode(const StringName &p_variable) const override { return RPC_MODE_DISABLED; }
};

class LoopScript : public Script {
	ZCLASS(LoopScript, Script);

public:
	bool can_instance() const override { return true; }
	Ref<Script> get_base_script() const override { return Ref<Script>(); }
	StringName get_instance_base_type() const override { return "MainLoop"; }
	// The caller takes over the new instance. The owning object is ignored because the recorder
	// needs nothing from it.
	ScriptInstance *instance_create(Object *) override {
		LoopInstance *instance = memnew(LoopInstance);
		instance->script = Ref<Script>(this);
		return instance;
	}
	bool instance_has(const Object *) const override { return false; }
	bool has_source_code() const override { return false; }
	String get_source_code() const override { return String(); }
	void set_source_code(const String &) override {}
	Error reload(bool) override { return OK; }
	bool has_method(const StringName &) const override { return false; }
	MethodInfo get_method_info(const StringName &) const override { return MethodInfo(); }
	bool is_tool() const override { return false; }
	bool is_valid() const override { return true; }
	ScriptLanguage *get_language() const override { return nullptr; }
	bool has_script_signal(const StringName &) const override { return false; }
	void get_script_signal_list(List<MethodInfo> *) const override {}
	bool get_property_default_value(const StringName &, Variant &) const override { return false; }
	void get_script_method_list(List<MethodInfo> *) const override {}
	void get_script_property_list(List<PropertyInfo> *) const override {}
};

} // namespace

TEST(MainLoop, ForwardsEveryCallbackToTheInitScript) {
	TestEnvironment::install();
	calls.clear();
	MainLoop *loop = memnew(MainLoop);
	Ref<LoopScript> script = memnew(LoopScript);
	loop->set_init_script(script);

	EXPECT_FALSE(loop->iteration(0.5f)); // nothing attached before init
	EXPECT_TRUE(calls.empty());

	loop->init();
	// The result is the script's own answer: true for _iteration, while _idle below gives false.
	EXPECT_TRUE(loop->iteration(0.5f));
	EXPECT_FALSE(loop->idle(0.25f));
	loop->input_text("typed");
	loop->finish();
	EXPECT_EQ(loop->get_script_instance(), nullptr); // detached by finish
	EXPECT_EQ(calls, (std::vector<std::string>{ "_initialize", "_iteration 0.5", "_idle 0.25", "_input_text typed", "_finalize" }));

	calls.clear();
	// With the script detached, iteration is back to its default answer, false, and records
	// nothing.
	EXPECT_FALSE(loop->iteration(0.5f));
	EXPECT_TRUE(calls.empty());
	memdelete(loop);
}
