// Feeds arbitrary bytes to the text resource format. The same text is a scene
// and a resource that may refer to each other (and so to themselves), read as
// a file from outside the game and, unless it builds objects with Object(), as
// one of the game's own. Whatever loads is instanced, packed, saved and loaded
// again; dependency and type queries and step-by-step loading run too. All of
// it must end cleanly: no crash, no leak, nothing left cached or in progress.
//
// Object() values in the game's own files may build any class, and nothing
// frees a node built that way: such inputs are read as outside files only.
#include "core/class_db.h"
#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"
#include "scene/main/node.h"
#include "scene/main/timer.h"
#include "scene/resources/instance_placeholder.h"
#include "scene/resources/packed_scene.h"
#include "scene/resources/resource_format_text.h"
#include "tests/fuzz/fuzz_memory_files.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdlib>
#include <string>

namespace {

struct SceneFormats {
	Ref<ResourceFormatLoaderText> loader;
	Ref<ResourceFormatSaverText> saver;

	SceneFormats() {
		fuzz_support::setup_core_types();
		fuzz_support::use_memory_files();
		FileAccess::make_default<fuzz_support::FileAccessMemory>(FileAccess::ACCESS_USERDATA);
		ClassDB::register_class<Node>();
		ClassDB::register_class<Timer>();
		ClassDB::register_class<InstancePlaceholder>();
		ClassDB::register_class<SceneState>();
		ClassDB::register_class<PackedScene>();
		loader.instance();
		saver.instance();
		ResourceLoader::add_resource_format_loader(loader, true);
		ResourceSaver::add_resource_format_saver(saver, true);
	}
	~SceneFormats() {
		ResourceLoader::remove_resource_format_loader(loader);
		ResourceSaver::remove_resource_format_saver(saver);
	}
};

// Loads, instances, packs, saves and loads again what the file gives.
void exercise(const String &p_path, const String &p_out) {
	Error err = OK;
	RES res = ResourceLoader::load(p_path, "", true, &err);
	if (res.is_null()) {
		return;
	}
	Ref<PackedScene> scene = res;
	if (scene.is_valid()) {
		Node *root = scene->instance();
		if (root) {
			Ref<PackedScene> repacked;
			repacked.instance();
			if (repacked->pack(root) == OK) {
				res = repacked;
			}
			memdelete(root);
		}
	}
	if (ResourceSaver::save(p_out, res) == OK) {
		RES again = ResourceLoader::load(p_out, "", true);
		Ref<PackedScene> again_scene = again;
		if (again_scene.is_valid()) {
			Node *root = again_scene->instance();
			if (root) {
				memdelete(root);
			}
		}
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static SceneFormats formats;
	if (size > 65536) {
		return 0;
	}
	std::string text(reinterpret_cast<const char *>(data), size);
	auto &files = fuzz_support::FileAccessMemory::files();
	files.clear();
	const char *names[] = { "a.tscn", "b.tres", "c.tscn" };
	for (const char *name : names) {
		files[std::string("user://") + name] = text;
		files[std::string("/f/") + name] = text;
	}

	exercise("user://a.tscn", "user://out.tscn");
	exercise("user://b.tres", "user://out.tres");
	if (text.find("Object") == std::string::npos) {
		exercise("/f/a.tscn", "/f/out.tscn");
		exercise("/f/b.tres", "/f/out.tres");
	}

	List<String> deps;
	ResourceLoader::get_dependencies("user://a.tscn", &deps, true);
	ResourceLoader::get_resource_type("user://b.tres");
	Ref<ResourceInteractiveLoader> ril = ResourceLoader::load_interactive("user://c.tscn", "", true);
	if (ril.is_valid()) {
		for (int i = 0; i < 1000 && ril->poll() == OK; i++) {
		}
	}
	ril.unref();

	// Nothing stays cached or in progress.
	if (ResourceLoader::get_waiting_load_count() != 0 || ResourceCache::get_cached_resource_count() != 0) {
		abort();
	}
	return 0;
}
