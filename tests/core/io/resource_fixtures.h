// A small resource format for the loader tests, registered like a real one:
// ".tst" files are lines of
//
//   value N      the resource's value
//   dep PATH     the sub-resource, loaded through ResourceLoader
//   fail         refuse half way, after entering the resource and a
//                sub-resource under the path in the cache (and keeping both)
//   block        hold the load until another thread waits for the same path
//
// ".steps" files load the same way in "stages N" interactive steps.
#pragma once

#include "core/class_db.h"
#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"
#include "core/os/file_access.h"
#include "core/os/os.h"
#include "tests/test_temp_dir.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

class TestResource : public Resource {
	ZCLASS(TestResource, Resource);

public:
	static inline int alive = 0;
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

	TestResource() { alive++; }
	~TestResource() override { alive--; }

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
	Ref<Resource> get_resource() override { return resource; }
	Error poll() override {
		if (resource.is_valid()) {
			return ERR_FILE_EOF;
		}
		stage++;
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

class TestFormatLoader : public ResourceFormatLoader {
	ZCLASS(TestFormatLoader, ResourceFormatLoader);

	mutable std::mutex mutex;
	std::map<std::string, int> loads;

public:
	String extension = "tst";
	String type = "TestResource";
	// What "fail" files leave behind, alive, as a loader that keeps its resources would.
	Vector<RES> kept;
	std::atomic<bool> block_started{ false };

	int loads_of(const String &p_path) const {
		std::lock_guard<std::mutex> lock(mutex);
		auto it = loads.find(p_path.utf8().get_data());
		return it == loads.end() ? 0 : it->second;
	}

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
			} else if (cmd == "block") {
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
	bool handles_type(const String &p_type) const override { return p_type == type || p_type == "Resource"; }
	String get_resource_type(const String &p_path) const override {
		return recognize_path(p_path) ? type : String();
	}

	void get_dependencies(const String &p_path, List<String> *p_dependencies, bool p_add_types) override {
		Vector<String> lines = lines_of(FileAccess::get_file_as_string(p_path));
		for (int i = 0; i < lines.size(); i++) {
			if (lines[i].begins_with("dep ")) {
				String dep = lines[i].get_slicec(' ', 1);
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

	void SetUp() override {
		TestEnvironment::install();
		ClassDB::register_class<TestResource>();
		ClassDB::register_class<OtherResource>();
		res_scope = new ResourcePathScope(String::utf8(dir.get().c_str()));
		loader.instance();
		other_loader.instance();
		other_loader->type = "OtherResource";
		saver.instance();
		ResourceLoader::add_resource_format_loader(loader);
		ResourceLoader::add_resource_format_loader(other_loader);
		ResourceSaver::add_resource_format_saver(saver);
	}

	void TearDown() override {
		loader->kept.clear();
		ResourceLoader::remove_resource_format_loader(loader);
		ResourceLoader::remove_resource_format_loader(other_loader);
		ResourceSaver::remove_resource_format_saver(saver);
		loader.unref();
		other_loader.unref();
		saver.unref();
		delete res_scope;
	}

	void write(const std::string &p_name, const std::string &p_text) const { dir.write(p_name, p_text); }
};
