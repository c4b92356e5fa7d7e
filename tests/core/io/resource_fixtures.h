// A small resource format for the loader tests, registered like a real one:
// ".tst" files are lines of
//
//   value N      the resource's value
//   dep PATH     the sub-resource, loaded through ResourceLoader
//   fail         refuse half way, after entering the resource and a
//                sub-resource under the path in the cache (and keeping both)
//   block        hold the load until another thread waits for the same path
//   meet         hold the load until a second load reaches a "meet" line too
//
// ".steps" files load the same way in "stages N" interactive steps.
//
// ".fmtscript" files are scripts of a format written in a script language:
// the file names the class the script extends, and instances answer the
// methods such a script defines, for ".cst" files.
#pragma once

#include "core/class_db.h"
#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"
#include "core/os/file_access.h"
#include "core/os/os.h"
#include "core/script_language.h"
#include "tests/test_temp_dir.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

// The plain resource the loaders and savers here work on. They reach its fields by property name,
// as in set("value", 5), so the names bound below are part of the format code and must change
// together with it.
class TestResource : public Resource {
	ZCLASS(TestResource, Resource);

public:
	int value = 0;
	RES sub;
	RES unshared;
	Array items;

	void set_value(int p_value) { value = p_value; }
	int get_value() const { return value; }
	void set_sub(const RES &p_sub) { sub = p_sub; }
	RES get_sub() const { return sub; }
	void set_unshared(const RES &p_res) { unshared = p_res; }
	RES get_unshared() const { return unshared; }
	void set_items(const Array &p_items) { items = p_items; }
	Array get_items() const { return items; }

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("set_value", "value"), &TestResource::set_value);
		ClassDB::bind_method(D_METHOD("get_value"), &TestResource::get_value);
		ClassDB::bind_method(D_METHOD("set_sub", "sub"), &TestResource::set_sub);
		ClassDB::bind_method(D_METHOD("get_sub"), &TestResource::get_sub);
		ClassDB::bind_method(D_METHOD("set_unshared", "res"), &TestResource::set_unshared);
		ClassDB::bind_method(D_METHOD("get_unshared"), &TestResource::get_unshared);
		ClassDB::bind_method(D_METHOD("set_items", "items"), &TestResource::set_items);
		ClassDB::bind_method(D_METHOD("get_items"), &TestResource::get_items);
		ADD_PROPERTY(PropertyInfo(Variant::INT, "value"), "set_value", "get_value");
		ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "sub", PROPERTY_HINT_RESOURCE_TYPE, "Resource"), "set_sub", "get_sub");
		// Differs from "sub" only in its usage flags. The default flags are named again because
		// giving a usage replaces the default instead of adding to it.
		ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "unshared", PROPERTY_HINT_RESOURCE_TYPE, "Resource",
							 PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_DO_NOT_SHARE_ON_DUPLICATE),
				"set_unshared", "get_unshared");
		ADD_PROPERTY(PropertyInfo(Variant::ARRAY, "items"), "set_items", "get_items");
	}
};

// What the second loader makes, so that type hints have something to choose.
class OtherResource : public Resource {
	ZCLASS(OtherResource, Resource);
};

// A three-stage load: each poll advances one stage; the last makes the resource.
class StepLoader : public ResourceInteractiveLoader {
	ZCLASS(StepLoader, ResourceInteractiveLoader);

public:
	String local_path;
	int stages = 1;
	int stage = 0;
	int value = 0;
	Ref<TestResource> resource;

	void set_local_path(const String &p_local_path) override { local_path = p_local_path; }
	// Null until the last stage has been polled.
	Ref<Resource> get_resource() override { return resource; }
	Error poll() override {
		if (resource.is_valid()) {
			return ERR_FILE_EOF;
		}
		stage++;
		// With stages 3, the first two polls return OK at stages 1 and 2, and the third makes the
		// resource and returns ERR_FILE_EOF, which here means finished. Later polls return the
		// same without advancing. With stages 0 the first poll finishes too, just as with 1.
		if (stage < stages) {
			return OK;
		}
		resource.instance();
		resource->value = value;
		if (!local_path.empty()) {
			resource->set_path(local_path);
		}
		return ERR_FILE_EOF;
	}
	int get_stage() const override { return stage; }
	int get_stage_count() const override { return stages; }
	void set_translation_remapped(bool p_remapped) override {}
};

// Reads ".tst" and ".steps" files. The fixture registers two objects of this class that differ
// only in type, and each has its own counters and flags. Loads can run on several threads at once,
// so the map is guarded by the mutex and the flags are atomic.
class TestFormatLoader : public ResourceFormatLoader {
	ZCLASS(TestFormatLoader, ResourceFormatLoader);

	// Mutable so that the const loads_of() can lock it.
	mutable std::mutex mutex;
	std::map<std::string, int> loads;

public:
	String extension = "tst";
	String type = "TestResource";
	// What "fail" files leave behind, alive, as a loader that keeps its resources would.
	Vector<RES> kept;
	// Neither of these two is reset here: once two loads have met, later "meet" lines on this
	// loader pass at once, and block_started stays true after the first "block".
	std::atomic<bool> block_started{ false };
	std::atomic<int> met{ 0 };

	// Counts calls of load() by the path opened, including those that then failed, since the count
	// is raised before the file is read. A path never loaded gives 0; interactive ".steps" loads
	// are not counted.
	int loads_of(const String &p_path) const {
		std::lock_guard<std::mutex> lock(mutex);
		auto it = loads.find(p_path.utf8().get_data());
		return it == loads.end() ? 0 : it->second;
	}

	// Trims each line and drops the blank ones, so "value 3 \n\n dep x" gives "value 3" and "dep
	// x", and the callers can compare from the first character.
	static Vector<String> lines_of(const String &p_text) {
		Vector<String> lines = p_text.split("\n");
		Vector<String> out;
		for (int i = 0; i < lines.size(); i++) {
			if (!lines[i].strip_edges().empty()) {
				out.push_back(lines[i].strip_edges());
			}
		}
		return out;
	}

	RES load(const String &p_path, const String &p_original_path, Error *r_error) override {
		{
			// Held for the count alone. A "dep" line can lead back into this loader on the same
			// thread, and "block" and "meet" wait for other threads, so holding this non-recursive
			// mutex any longer would deadlock.
			std::lock_guard<std::mutex> lock(mutex);
			loads[p_path.utf8().get_data()]++;
		}
		Error err;
		String text = FileAccess::get_file_as_string(p_path, &err);
		if (err != OK) {
			if (r_error) {
				*r_error = ERR_FILE_NOT_FOUND;
			}
			ERR_PRINTS("Cannot open file '" + p_path + "'.");
			return RES();
		}
		// Made by class name, so the class must be registered first, as SetUp() does.
		Object *obj = ClassDB::instance(type);
		RES res(Object::cast_to<Resource>(obj));
		Vector<String> lines = lines_of(text);
		for (int i = 0; i < lines.size(); i++) {
			String cmd = lines[i].get_slicec(' ', 0);
			String arg = lines[i].get_slicec(' ', 1);
			if (cmd == "value") {
				res->set("value", arg.to_int());
			} else if (cmd == "dep") {
				Error dep_err;
				RES dep = ResourceLoader::load(arg, "", false, &dep_err);
				// A missing dependency ends the load only when the loader is set to abort on it;
				// otherwise "sub" becomes null and the remaining lines still run.
				if (dep.is_null() && ResourceLoader::get_abort_on_missing_resources()) {
					if (r_error) {
						*r_error = ERR_FILE_MISSING_DEPENDENCIES;
					}
					ERR_PRINTS("Missing dependency '" + arg + "' of '" + p_path + "'.");
					return RES();
				}
				res->set("sub", dep);
			} else if (cmd == "fail") {
				res->set_path(p_original_path);
				Ref<TestResource> part;
				part.instance();
				part->set_path(p_original_path + "::1");
				kept.push_back(res);
				kept.push_back(part);
				if (r_error) {
					*r_error = ERR_FILE_CORRUPT;
				}
				ERR_PRINTS("Corrupt file '" + p_path + "'.");
				return RES();
			} else if (cmd == "meet") {
				// Both loads must run on this same loader object, since met is its member. A load
				// that stays alone gives up waiting after ten seconds and carries on with its next
				// line.
				met++;
				uint64_t until = OS::get_singleton()->get_ticks_msec() + 10000;
				while (met < 2 && OS::get_singleton()->get_ticks_msec() < until) {
					OS::get_singleton()->delay_usec(100);
				}
			} else if (cmd == "block") {
				// Set before the wait begins, so a thread that sees it true knows this load is
				// under way and can ask for the same path. The ten-second limit keeps a test from
				// hanging when nobody does.
				block_started = true;
				uint64_t until = OS::get_singleton()->get_ticks_msec() + 10000;
				while (ResourceLoader::get_waiting_load_count() == 0 && OS::get_singleton()->get_ticks_msec() < until) {
					OS::get_singleton()->delay_usec(100);
				}
			}
		}
		if (r_error) {
			*r_error = OK;
		}
		return res;
	}

	Ref<ResourceInteractiveLoader> load_interactive(const String &p_path, const String &p_original_path, Error *r_error) override {
		// Other extensions take the base class's way.
		if (p_path.get_extension() != "steps") {
			return ResourceFormatLoader::load_interactive(p_path, p_original_path, r_error);
		}
		Error err;
		String text = FileAccess::get_file_as_string(p_path, &err);
		if (err != OK) {
			if (r_error) {
				*r_error = ERR_FILE_NOT_FOUND;
			}
			return Ref<ResourceInteractiveLoader>();
		}
		Ref<StepLoader> ril;
		ril.instance();
		Vector<String> lines = lines_of(text);
		// The file is read in full here, so poll() touches no file. Missing lines leave one stage
		// and value 0, a repeated line overrides the earlier one, and other commands are ignored.
		for (int i = 0; i < lines.size(); i++) {
			if (lines[i].begins_with("stages ")) {
				ril->stages = lines[i].get_slicec(' ', 1).to_int();
			} else if (lines[i].begins_with("value ")) {
				ril->value = lines[i].get_slicec(' ', 1).to_int();
			}
		}
		if (r_error) {
			*r_error = OK;
		}
		return ril;
	}

	void get_recognized_extensions(List<String> *p_extensions) const override {
		p_extensions->push_back(extension);
		if (extension == "tst") {
			p_extensions->push_back("steps");
		}
	}
	// Both loaders accept "Resource", but only the one whose type matches accepts a narrower hint.
	bool handles_type(const String &p_type) const override { return p_type == type || p_type == "Resource"; }
	String get_resource_type(const String &p_path) const override {
		return recognize_path(p_path) ? type : String();
	}

	void get_dependencies(const String &p_path, List<String> *p_dependencies, bool p_add_types) override {
		Vector<String> lines = lines_of(FileAccess::get_file_as_string(p_path));
		for (int i = 0; i < lines.size(); i++) {
			if (lines[i].begins_with("dep ")) {
				String dep = lines[i].get_slicec(' ', 1);
				// With types wanted, an entry has the form "path::type", the type being whatever
				// ResourceLoader reports for that path.
				p_dependencies->push_back(p_add_types ? dep + "::" + ResourceLoader::get_resource_type(dep) : dep);
			}
		}
	}

	Error rename_dependencies(const String &p_path, const Map<String, String> &p_map) override {
		Vector<String> lines = lines_of(FileAccess::get_file_as_string(p_path));
		String out;
		for (int i = 0; i < lines.size(); i++) {
			String line = lines[i];
			if (line.begins_with("dep ") && p_map.has(line.get_slicec(' ', 1))) {
				line = "dep " + p_map[line.get_slicec(' ', 1)];
			}
			out += line + "\n";
		}
		FileAccess *f = FileAccess::open(p_path, FileAccess::WRITE);
		if (!f) {
			return ERR_FILE_CANT_WRITE;
		}
		f->store_string(out);
		memdelete(f);
		return OK;
	}
};

class TestFormatSaver : public ResourceFormatSaver {
	ZCLASS(TestFormatSaver, ResourceFormatSaver);

public:
	// The resource's path while it was being written.
	String path_during_save;
	// Set to an error, it makes save() fail before the target file is opened; the attempt is still
	// counted and its path recorded.
	Error result = OK;
	int saves = 0;

	Error save(const String &p_path, const RES &p_resource, uint32_t p_flags) override {
		saves++;
		path_during_save = p_resource->get_path();
		if (result != OK) {
			return result;
		}
		String out = "value " + itos(int64_t(p_resource->get("value"))) + "\n";
		RES sub = p_resource->get("sub");
		if (sub.is_valid() && !sub->get_path().empty()) {
			out += "dep " + sub->get_path() + "\n";
		}
		FileAccess *f = FileAccess::open(p_path, FileAccess::WRITE);
		if (!f) {
			return ERR_FILE_CANT_OPEN;
		}
		f->store_string(out);
		memdelete(f);
		return OK;
	}
	bool recognize(const RES &p_resource) const override { return Object::cast_to<TestResource>(p_resource.ptr()) != nullptr; }
	void get_recognized_extensions(const RES &p_resource, List<String> *p_extensions) const override { p_extensions->push_back("tst"); }
};

// The instance of a format script: a loader or saver of ".cst" files ("value N").
class FormatScriptInstance : public ScriptInstance {
public:
	// This reference keeps the script alive as long as its instance.
	Ref<Script> script;

	bool set(const StringName &p_name, const Variant &p_value) override { return false; }
	bool get(const StringName &p_name, Variant &r_ret) const override { return false; }
	void get_property_list(List<PropertyInfo> *p_properties) const override {}
	Variant::Type get_property_type(const StringName &p_name, bool *r_is_valid) const override { return Variant::NIL; }
	void get_method_list(List<MethodInfo> *p_list) const override {}
	// Must list the same names that call() answers. Loader and saver methods are both here, since
	// one instance class serves either kind of script.
	bool has_method(const StringName &p_method) const override {
		static const char *methods[] = { "load", "get_recognized_extensions", "handles_type", "get_resource_type", "save", "recognize" };
		for (const char *m : methods) {
			if (p_method == m) {
				return true;
			}
		}
		return false;
	}
	using ScriptInstance::call;
	// Success is assumed first and only an unknown method changes r_error. Failures inside a
	// method travel in the return value instead: "load" gives a resource or an integer error code.
	// Apart from "handles_type", the argument count is not checked, so callers must pass the path
	// or resource each branch reads.
	Variant call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) override {
		r_error.error = Variant::CallError::CALL_OK;
		if (p_method == "get_recognized_extensions") {
			PoolStringArray exts;
			exts.push_back("cst");
			return exts;
		}
		if (p_method == "handles_type") {
			return p_argcount == 1 && String(*p_args[0]) == "TestResource";
		}
		if (p_method == "get_resource_type") {
			return String(*p_args[0]).get_extension() == "cst" ? "TestResource" : "";
		}
		if (p_method == "load") {
			Error err;
			String text = FileAccess::get_file_as_string(*p_args[0], &err);
			if (err != OK) {
				return int64_t(ERR_FILE_NOT_FOUND);
			}
			Ref<TestResource> res;
			res.instance();
			res->value = text.get_slicec(' ', 1).to_int();
			return res;
		}
		if (p_method == "recognize") {
			return Object::cast_to<TestResource>(p_args[0]->get_validated_object()) != nullptr;
		}
		if (p_method == "save") {
			// The arguments are the path, then the resource. Only the value is kept, written as
			// "value 7" with no newline, and "load" takes the part after the first space.
			FileAccess *f = FileAccess::open(*p_args[0], FileAccess::WRITE);
			if (!f) {
				return int64_t(ERR_FILE_CANT_OPEN);
			}
			f->store_string("value " + itos(int64_t(p_args[1]->get_validated_object()->get("value"))));
			memdelete(f);
			return int64_t(OK);
		}
		r_error.error = Variant::CallError::CALL_INVALID_METHOD;
		return Variant();
	}
	void notification(int p_notification) override {}
	Ref<Script> get_script() const override { return script; }
	RPCMode get_rpc_mode(const StringName &p_method) const override { return RPC_MODE_DISABLED; }
	RPCMode get_rset_mode(const StringName &p_variable) const override { return RPC_MODE_DISABLED; }
	ScriptLanguage *get_language() override { return nullptr; }
};

// A script without source: whatever its file says, its instances behave as FormatScriptInstance.
// The file decides only base, the class the script extends.
class FormatScript : public Script {
	ZCLASS(FormatScript, Script);

public:
	StringName base;

	bool can_instance() const override { return true; }
	Ref<Script> get_base_script() const override { return Ref<Script>(); }
	StringName get_instance_base_type() const override { return base; }
	ScriptInstance *instance_create(Object *p_this) override {
		FormatScriptInstance *instance = memnew(FormatScriptInstance);
		// The instance takes a counted reference to this script, so the script must itself be held
		// by a Ref.
		instance->script = Ref<Script>(this);
		return instance;
	}
	bool instance_has(const Object *p_this) const override { return false; }
	bool has_source_code() const override { return false; }
	String get_source_code() const override { return String(); }
	void set_source_code(const String &p_code) override {}
	Error reload(bool p_keep_state) override { return OK; }
	// The script itself reports no methods; only its instances do.
	bool has_method(const StringName &p_method) const override { return false; }
	MethodInfo get_method_info(const StringName &p_method) const override { return MethodInfo(); }
	bool is_tool() const override { return false; }
	bool is_valid() const override { return true; }
	ScriptLanguage *get_language() const override { return nullptr; }
	bool has_script_signal(const StringName &p_signal) const override { return false; }
	void get_script_signal_list(List<MethodInfo> *r_signals) const override {}
	bool get_property_default_value(const StringName &p_property, Variant &r_value) const override { return false; }
	void get_script_method_list(List<MethodInfo> *p_list) const override {}
	void get_script_property_list(List<PropertyInfo> *p_list) const override {}
};

class FormatScriptLoader : public ResourceFormatLoader {
	ZCLASS(FormatScriptLoader, ResourceFormatLoader);

public:
	RES load(const String &p_path, const String &p_original_path, Error *r_error) override {
		Error err;
		// The whole trimmed text is the class name, so a file holding "ResourceFormatLoader" and a
		// newline gives exactly that base.
		String base = FileAccess::get_file_as_string(p_path, &err).strip_edges();
		if (err != OK) {
			if (r_error) {
				*r_error = ERR_FILE_NOT_FOUND;
			}
			return RES();
		}
		Ref<FormatScript> made;
		made.instance();
		made->base = base;
		return made;
	}
	void get_recognized_extensions(List<String> *p_extensions) const override { p_extensions->push_back("fmtscript"); }
};

// A scratch project: "res://" points at a temporary directory, the test
// format's loaders (a second one for OtherResource after it) and saver are
// registered, and everything is removed again at the end.
class ResourceTest : public ::testing::Test {
protected:
	TempDir dir;
	ResourcePathScope *res_scope = nullptr;
	Ref<TestFormatLoader> loader;
	Ref<TestFormatLoader> other_loader;
	Ref<TestFormatSaver> saver;
	Ref<FormatScriptLoader> script_loader;

	void SetUp() override {
		TestEnvironment::install();
		ClassDB::register_class<TestResource>();
		ClassDB::register_class<OtherResource>();
		res_scope = new ResourcePathScope(String::utf8(dir.get().c_str()));
		loader.instance();
		other_loader.instance();
		// It keeps the "tst" extension, so both loaders recognize the same files and the type hint
		// tells them apart.
		other_loader->type = "OtherResource";
		saver.instance();
		ResourceLoader::add_resource_format_loader(loader);
		ResourceLoader::add_resource_format_loader(other_loader);
		ResourceSaver::add_resource_format_saver(saver);
		script_loader.instance();
		ResourceLoader::add_resource_format_loader(script_loader);
	}

	void TearDown() override {
		// Releases what "fail" lines left alive, so those resources do not keep their paths into
		// the next test.
		loader->kept.clear();
		ResourceLoader::remove_resource_format_loader(loader);
		ResourceLoader::remove_resource_format_loader(other_loader);
		ResourceSaver::remove_resource_format_saver(saver);
		ResourceLoader::remove_resource_format_loader(script_loader);
		// Script classes are registered globally, so any that a test added would otherwise still
		// be there for the next one.
		ScriptServer::global_classes_clear();
		script_loader.unref();
		loader.unref();
		other_loader.unref();
		saver.unref();
		delete res_scope;
	}

	void write(const std::string &p_name, const std::string &p_text) const { dir.write(p_name, p_text); }
};
