// Feeds arbitrary bytes to the readers of redirect files: the same text is the
// ".import" file of two assets (so an import may name either, or itself) and the
// ".remap" file of a third path. Loading and every query must end cleanly with
// nothing loaded (no format can read the named files), nothing cached and no
// load left in progress.
#include "core/io/resource_importer.h"
#include "core/io/resource_loader.h"
#include "tests/fuzz/fuzz_memory_files.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	fuzz_support::setup_core_types();
	static bool mounted = false;
	if (!mounted) {
		fuzz_support::use_memory_files();
		mounted = true;
	}
	if (size > 65536) {
		return 0;
	}
	std::string text(reinterpret_cast<const char *>(data), size);
	auto &files = fuzz_support::FileAccessMemory::files();
	files.clear();
	files["/f/a.png"] = "";
	files["/f/a.png.import"] = text;
	files["/f/b.png"] = "";
	files["/f/b.png.import"] = text;
	files["/f/c.tres.remap"] = text;

	Error err = OK;
	RES res = ResourceLoader::load("/f/a.png", "", false, &err);
	if (res.is_valid() || err == OK || ResourceCache::has("/f/a.png")) {
		abort();
	}
	ResourceLoader::load("/f/c.tres", "", true);
	ResourceLoader::path_remap("/f/c.tres");
	ResourceLoader::get_resource_type("/f/b.png");
	ResourceLoader::is_import_valid("/f/b.png");
	ResourceLoader::import_remap("/f/b.png");
	List<String> deps;
	ResourceLoader::get_dependencies("/f/a.png", &deps);
	if (ResourceLoader::get_waiting_load_count() != 0) {
		abort();
	}
	// Nothing may stay in progress: a plain load of the asset fails the same way again.
	Ref<ResourceInteractiveLoader> ril = ResourceLoader::load_interactive("/f/b.png");
	if (ril.is_valid() && ril->get_resource().is_valid()) {
		abort();
	}
	return 0;
}
