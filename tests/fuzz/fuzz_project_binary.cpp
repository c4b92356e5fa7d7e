// Feeds arbitrary bytes to the project search as a "project.binary": counts,
// key lengths and value lengths from the file must never be trusted.
#include "core/os/project_paths.h"
#include "core/project_settings.h"
#include "core/register_core_types.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// Decoded values may hold objects, whose classes must be registered; torn down
// at exit so the leak checker sees only real leaks.
struct CoreTypes {
	CoreTypes() {
		fuzz_support::setup_quiet();
		register_core_types();
	}
	~CoreTypes() { unregister_core_types(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	static CoreTypes core_types;
	static std::string dir;
	if (dir.empty()) {
		char tmpl[] = "/tmp/zavel-fuzz-project-XXXXXX";
		if (!mkdtemp(tmpl)) {
			return 0;
		}
		dir = tmpl;
	}
	std::string path = dir + "/project.binary";
	FILE *f = fopen(path.c_str(), "wb");
	if (!f) {
		return 0;
	}
	fwrite(p_data, 1, p_size, f);
	fclose(f);

	ProjectPaths::clear_resource_path();
	ProjectSettings *settings = new ProjectSettings();
	settings->setup(String::utf8(dir.c_str()), "", false);
	delete settings;
	return 0;
}
