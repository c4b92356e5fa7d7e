// Main::start in-process, with a small script format of its own: autoloads in
// their order and as global constants, the -s script as the main loop, and every
// way a start can fail (missing or unusable script, main loop type or main
// scene), each with exit status 255 and an error naming what failed.
//
// A ".fakescript" file is lines of
//   base CLASS   the engine class the script extends (default Node)
//   noinstance   the script cannot be instanced
//   exit N       instancing it sets the exit code (a script that set one)
#include "core/class_db.h"
#include "core/io/resource_loader.h"
#include "core/os/file_access.h"
#include "core/os/os.h"
#include "core/project_settings.h"
#include "main/main.h"
#include "platform/headless/os_server.h"
#include "scene/main/scene_tree.h"
#include "scene/main/viewport.h"
#include "tests/stub_script_language.h"
#include "tests/test_temp_dir.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Log of the script calls the fake instances accept, in the order they happen. It is file-wide
// because the instances are created inside Main::start, out of reach of the tests. start_project
// clears it before each run, and a test reads it once the run is over.
std::vector<std::string> script_calls;

std::string to_std(const String &p_string) {
	return p_string.utf8().get_data();
}

class FakeStartInstance : public ScriptInstance {
public:
	// Set by instance_create() to the object the script is attached to, and held as a plain
	// pointer that this class never frees. call() reads it without a null check, so it has to be
	// set before any call.
	Object *owner = nullptr;
	Ref<Script> script;

	bool set(const StringName &, const Variant &) override { return false; }
	bool get(const StringName &, Variant &) const override { return false; }
	void get_property_list(List<PropertyInfo> *) const override {}
	Variant::Type get_property_type(const StringName &, bool *r_is_valid) const override {
		if (r_is_valid) {
			*r_is_valid = false;
		}
		return Variant::NIL;
	}
	Object *get_owner() override { return owner; }
	void get_method_list(List<MethodInfo> *) const override {}
	// Claims just the two callbacks the tests follow: _ready shows when an autoload becomes ready,
	// _initialize when the main loop's script starts. call() refuses any other name through this
	// check, so a further callback has to be added here before it can show up in script_calls.
	bool has_method(const StringName &p_method) const override {
		return p_method == StringName("_ready") || p_method == StringName("_initialize");
	}
	using ScriptInstance::call;
	Variant call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) override {
		if (!has_method(p_method)) {
			r_error.error = Variant::CallError::CALL_INVALID_METHOD;
			return Variant();
		}
		r_error.error = Variant::CallError::CALL_OK;
		// Nodes are logged by name, which tells autoloads apart: "First:_ready". A main loop is
		// not a Node, so the cast gives null and its class is logged instead:
		// "SceneTree:_initialize".
		Node *node = Object::cast_to<Node>(owner);
		script_calls.push_back((node ? to_std(String(node->get_name())) : to_std(owner->get_class())) + ":" + to_std(String(p_method)));
		return Variant();
	}
	void notification(int) override {}
	Ref<Script> get_script() const override { return script; }
	ScriptLanguage *get_language() override { return nullptr; }
	RPCMode get_rpc_mode(const StringName &) const override { return RPC_MODE_DISABLED; }
	RPCMode get_rset_mode(const StringName &) const override { return RPC_MODE_DISABLED; }
};

// The parsed form of one .fakescript file. FakeScriptLoader fills in the three public fields, and
// the overrides below hand them to whoever asks what the script extends and whether it can be
// instanced.
class FakeStartScript : public Script {
	ZCLASS(FakeStartScript, Script);

public:
	StringName base = "Node";
	bool instanceable = true;
	// Negative means no exit code was asked for. Zero counts as a request, so "exit 0" would still
	// call set_exit_code.
	int exit_code = -1;

	bool can_instance() const override { return instanceable; }
	Ref<Script> get_base_script() const override { return Ref<Script>(); }
	StringName get_instance_base_type() const override { return base; }
	// The exit code is set here and not at load time, so a script that is loaded but never
	// instanced leaves it alone. Each call makes a new instance, and the Ref stored in it keeps
	// this script alive for as long as the instance exists.
	ScriptInstance *instance_create(Object *p_this) override {
		if (exit_code >= 0) {
			OS::get_singleton()->set_exit_code(exit_code);
		}
		FakeStartInstance *si = memnew(FakeStartInstance);
		si->owner = p_this;
		si->script = Ref<Script>(this);
		return si;
	}
	bool instance_has(const Object *) const override { return false; }
	bool has_source_code() const override { return false; }
	String get_source_code() const override { return String(); }
	void set_source_code(const String &) override {}
	Error reload(bool) override { return OK; }
	bool has_method(const StringName &) const override { return false; }
	MethodInfo get_method_info(const StringName &) const override { return MethodInfo(); }
	bool is_tool() const override { return false; }
	// Stays true even for a "noinstance" script, so can_instance() is the one answer that turns
	// such a script down.
	bool is_valid() const override { return true; }
	ScriptLanguage *get_language() const override { return nullptr; }
	bool has_script_signal(const StringName &) const override { return false; }
	void get_script_signal_list(List<MethodInfo> *) const override {}
	bool get_property_default_value(const StringName &, Variant &) const override { return false; }
	void get_script_method_list(List<MethodInfo> *) const override {}
	void get_script_property_list(List<PropertyInfo> *) const override {}
};

class FakeScriptLoader : public ResourceFormatLoader {
	ZCLASS(FakeScriptLoader, ResourceFormatLoader);

public:
	// Reads the whole file and applies its commands in order, so a repeated command overrides the
	// earlier one and an unknown line is ignored. A read failure here gives ERR_FILE_CANT_OPEN;
	// the ERR_FILE_NOT_FOUND the tests expect for absent files therefore does not come from this
	// method.
	RES load(const String &p_path, const String &p_original_path, Error *r_error) override {
		Error err;
		String text = FileAccess::get_file_as_string(p_path, &err);
		if (err != OK) {
			if (r_error) {
				*r_error = ERR_FILE_CANT_OPEN;
			}
			return RES();
		}
		Ref<FakeStartScript> made;
		made.instance();
		Vector<String> lines = text.split("\n");
		for (int i = 0; i < lines.size(); i++) {
			// "base Timer" splits into the command "base" and the argument "Timer". The newline at
			// the end of a file leaves an empty last line, which matches no command.
			String cmd = lines[i].get_slicec(' ', 0);
			String arg = lines[i].get_slicec(' ', 1);
			if (cmd == "base") {
				made->base = arg;
			} else if (cmd == "noinstance") {
				made->instanceable = false;
			} else if (cmd == "exit") {
				made->exit_code = arg.to_int();
			}
		}
		if (r_error) {
			*r_error = OK;
		}
		return made;
	}
	void get_recognized_extensions(List<String> *p_extensions) const override { p_extensions->push_back("fakescript"); }
	bool handles_type(const String &p_type) const override { return p_type == "Script" || p_type == "FakeStartScript"; }
	String get_resource_type(const String &p_path) const override {
		return p_path.get_extension() == "fakescript" ? "FakeStartScript" : "";
	}
};

// Records the global constants start-up hands to the languages.
class RecordingLanguage : public StubScriptLanguage {
public:
	std::vector<std::string> constants;
	// Anything that does not resolve to a Node is written as nil. A global set first without a
	// value and later with its node thus gives two entries, such as "First=nil" and then
	// "First=node First".
	void add_global_constant(const StringName &p_variable, const Variant &p_value) override {
		Node *n = Object::cast_to<Node>(p_value.get_validated_object());
		constants.push_back(to_std(String(p_variable)) + "=" + (n ? "node " + to_std(String(n->get_name())) : std::string("nil")));
	}
};

// Holds copies as plain strings and numbers, so tests can compare them after the tree, the
// language and the project are gone. If setup fails, the fields after it keep these defaults.
struct StartOutcome {
	Error setup = FAILED;
	bool started = false;
	int exit_code = 0;
	std::vector<std::string> root_children; // of the chosen tree, before it runs
	std::string main_loop_class;
	std::vector<std::string> constants;
};

// Start-up, a run of one frame and cleanup of a project in a scratch directory,
// with the fake script format and language registered around Main::start.
StartOutcome start_project(const std::string &p_project, const std::vector<std::pair<std::string, std::string>> &p_files,
		std::vector<std::string> p_args) {
	TestEnvironment::install();
	ClassDB::register_class<FakeStartScript>();
	TempDir dir;
	dir.write("project.zavel", p_project);
	for (const auto &f : p_files) {
		dir.write(f.first, f.second);
	}
	// Remembers the working directory so the end of the function can go back to it after a run on
	// the scratch project. An empty buffer marks a failed getcwd and skips that step.
	char cwd[4096];
	if (!getcwd(cwd, sizeof(cwd))) {
		cwd[0] = 0;
	}
	std::vector<std::string> args = { "--path", dir.get(), "--quit" };
	args.insert(args.end(), p_args.begin(), p_args.end());
	std::vector<char *> argv;
	// argv points into the strings held by args, so args must not be changed or destroyed while
	// argv is in use. The closing null pointer is not part of the count, which is taken from args.
	for (std::string &s : args) {
		argv.push_back(s.data());
	}
	argv.push_back(nullptr);

	StartOutcome outcome;
	// The call log and the exit code both outlive a run, so they are reset here; otherwise an
	// earlier case could decide the result of this one.
	script_calls.clear();
	OS::get_singleton()->set_exit_code(0);
	outcome.setup = Main::setup("zavel", int(args.size()), argv.data());
	if (outcome.setup != OK) {
		return outcome;
	}
	// The loader has to be in place before Main::start, which is where the project's .fakescript
	// files get loaded, and the language has to be there to receive the global constants.
	Ref<FakeScriptLoader> loader;
	loader.instance();
	ResourceLoader::add_resource_format_loader(loader);
	RecordingLanguage *language = new RecordingLanguage;
	ScriptServer::register_language(language);

	outcome.started = Main::start();
	if (outcome.started) {
		// The tree is examined between start and run, while it is set up but has not yet run its
		// frame. The children are listed in child order, which lets a test check the autoload
		// order.
		MainLoop *ml = OS::get_singleton()->get_main_loop();
		outcome.main_loop_class = to_std(ml->get_class());
		if (SceneTree *tree = Object::cast_to<SceneTree>(ml)) {
			for (int i = 0; i < tree->get_root()->get_child_count(); i++) {
				outcome.root_children.push_back(to_std(String(tree->get_root()->get_child(i)->get_name())));
			}
		}
		static_cast<OS_Server *>(OS::get_singleton())->run();
	}
	// Both values must be read before the teardown below, which deletes the language and sets the
	// exit code back to 0.
	outcome.constants = language->constants;
	outcome.exit_code = OS::get_singleton()->get_exit_code();
	// The tree and the nodes with our scripts go before the format and language do.
	OS::get_singleton()->delete_main_loop();
	// Unregistering comes before the delete so that ScriptServer is not left with a pointer to a
	// freed language.
	ScriptServer::unregister_language(language);
	delete language;
	ResourceLoader::remove_resource_format_loader(loader);
	Main::cleanup();
	OS::get_singleton()->set_exit_code(0);
	if (cwd[0]) {
		EXPECT_EQ(chdir(cwd), 0);
	}
	return outcome;
}

// Ends inside the [application] section, so a test can append lines such as run/main_scene
// directly. Any other section needs its own header after those.
const char *const PROJECT_HEAD = "config_version=4\n[application]\nconfig/name=\"Start\"\n";

} // namespace

TEST(MainStart, AutoloadsLoadInOrderAndGlobalsBecomeScriptConstants) {
	// The leading "*" makes an autoload a global. Second has none, so it joins the root but yields
	// no constant. Missing has no file, and NotANode extends Reference, which is no Node; neither
	// reaches the root.
	std::string project = std::string(PROJECT_HEAD) +
			"[autoload]\n"
			"First=\"*res://first.fakescript\"\n"
			"Missing=\"res://missing.fakescript\"\n"
			"Second=\"res://second.fakescript\"\n"
			"NotANode=\"*res://object.fakescript\"\n"
			"Third=\"*res://third.fakescript\"\n";
	ErrorCapture errors;
	StartOutcome r = start_project(project,
			{ { "first.fakescript", "base Node\n" }, { "second.fakescript", "base Timer\n" }, { "object.fakescript", "base Reference\n" },
					{ "third.fakescript", "base Node\n" }, { "main.fakescript", "base SceneTree\n" } },
			{ "-s", "res://main.fakescript" });
	ASSERT_EQ(r.setup, OK);
	ASSERT_TRUE(r.started);
	EXPECT_EQ(r.main_loop_class, "SceneTree");
	EXPECT_EQ(r.root_children, (std::vector<std::string>{ "First", "Second", "Third" }));
	// Every global first as nil, then each as its node once made; a skipped one stays nil.
	EXPECT_EQ(r.constants, (std::vector<std::string>{ "First=nil", "NotANode=nil", "Third=nil", "First=node First", "Third=node Third" }));
	// The autoloads get ready in order as the root joins the tree, then the tree's own script starts.
	EXPECT_EQ(script_calls, (std::vector<std::string>{ "First:_ready", "Second:_ready", "Third:_ready", "SceneTree:_initialize" }));
	// The first two reports belong to Missing and the third to NotANode. Both are skipped with
	// "Continuing", which is why Third still loads and the exit code stays 0.
	EXPECT_TRUE(errors.has("Can't load the autoload 'Missing' 'res://missing.fakescript': ERR_FILE_NOT_FOUND."));
	EXPECT_TRUE(errors.has("Condition ' res.is_null() ' is true. Continuing..:"));
	EXPECT_TRUE(errors.has("Condition ' !valid_type ' is true. Continuing..:"));
	EXPECT_EQ(r.exit_code, 0);
}

// Each case runs a fresh project. A false result from Main::start is not enough to tell failure
// from a finished --check-only, so the exit code is compared too: 255 for a failure, 0 for a
// script that merely parsed.
TEST(MainStart, ScriptsAsTheMainLoop) {
	struct Case {
		const char *script;           // contents of res://s.fakescript, or nullptr for none
		std::vector<std::string> args; // after "-s res://s.fakescript"
		bool started;
		int exit_code;
		const char *main_loop;
		std::vector<std::string> reports;
	} cases[] = {
		{ "base MainLoop\n", {}, true, 0, "MainLoop", {} },
		{ "base SceneTree\n", {}, true, 0, "SceneTree", {} },
		{ nullptr, {}, false, 255, "",
				{ "Can't load the script 'res://s.fakescript': ERR_FILE_NOT_FOUND.", "Condition ' script_res.is_null() ' is true. returned: false" } },
		{ "base Node\n", {}, false, 255, "",
				{ "Can't run the script 'res://s.fakescript': it extends Node, which is neither a SceneTree nor a MainLoop.",
						"Condition ' !script_loop ' is true. returned: false" } },
		{ "base SceneTree\nnoinstance\n", {}, false, 255, "", { "Can't run the script 'res://s.fakescript': it can't be instanced" } },
		// Parse only: nothing runs, and that is no failure.
		{ "base SceneTree\n", { "--check-only" }, false, 0, "", {} },
		{ nullptr, { "--check-only" }, false, 255, "", { "Can't load the script 'res://s.fakescript': ERR_FILE_NOT_FOUND." } },
	};
	for (const Case &c : cases) {
		std::vector<std::pair<std::string, std::string>> files;
		// With nullptr the file is left out of the project while -s still names it, which makes
		// the missing script case.
		if (c.script) {
			files.push_back({ "s.fakescript", c.script });
		}
		std::vector<std::string> args = { "-s", "res://s.fakescript" };
		args.insert(args.end(), c.args.begin(), c.args.end());
		ErrorCapture errors;
		StartOutcome r = start_project(PROJECT_HEAD, files, args);
		ASSERT_EQ(r.setup, OK);
		EXPECT_EQ(r.started, c.started) << (c.script ? c.script : "none");
		EXPECT_EQ(r.exit_code, c.exit_code) << (c.script ? c.script : "none");
		EXPECT_EQ(r.main_loop_class, c.main_loop);
		for (const std::string &report : c.reports) {
			EXPECT_TRUE(errors.has(report)) << report;
		}
	}
}

TEST(MainStart, MainLoopTypesAndMainScenesThatCannotRunExitWith255) {
	struct Case {
		const char *settings;
		std::vector<std::string> reports;
	} cases[] = {
		{ "run/main_loop_type=\"Nope\"\n", {} }, // alerted, not reported
		{ "run/main_loop_type=\"Node\"\n", { "Can't run the main loop type 'Node': it is not a MainLoop.", "Method/Function Failed, returning: false" } },
		{ "run/main_scene=\"res://missing.tscn\"\n",
				{ "Can't load the main scene 'res://missing.tscn': ERR_FILE_NOT_FOUND.", "Condition ' !scene ' is true. returned: false" } },
		{ "run/main_scene=\"res://s.fakescript\"\n", { "Can't run the main scene 'res://s.fakescript': it is a FakeStartScript, not a PackedScene." } },
	};
	// s.fakescript is written for every case, though only the last one names it. For "Nope" the
	// report list is empty, so that case rests on the failed start and the exit code alone.
	for (const Case &c : cases) {
		ErrorCapture errors;
		// "--" passes start-up's check for something to run when no main scene is set.
		StartOutcome r = start_project(std::string(PROJECT_HEAD) + c.settings, { { "s.fakescript", "base Node\n" } }, { "--" });
		ASSERT_EQ(r.setup, OK);
		EXPECT_FALSE(r.started) << c.settings;
		EXPECT_EQ(r.exit_code, 255) << c.settings;
		for (const std::string &report : c.reports) {
			EXPECT_TRUE(errors.has(report)) << report;
		}
	}
}

TEST(MainStart, AnExitCodeSetByAScriptBeforeAFailedStartWins) {
	// Coder is instanced as an autoload and sets 3, then the missing main scene makes the start
	// fail. That failure alone gives 255, as the test above shows, so reading 3 proves the
	// script's code was kept.
	std::string project = std::string(PROJECT_HEAD) + "run/main_scene=\"res://missing.tscn\"\n[autoload]\nCoder=\"res://coder.fakescript\"\n";
	StartOutcome r = start_project(project, { { "coder.fakescript", "base Node\nexit 3\n" } }, {});
	ASSERT_EQ(r.setup, OK);
	EXPECT_FALSE(r.started);
	EXPECT_EQ(r.exit_code, 3);
}
