// Loading script files.
#include "modules/zvscript/zvscript_resource_loader.h"

#include "modules/zvscript/zvscript.h"

#include <utility>
#include <vector>

// (path, script) for every script this thread is loading, innermost last.
static thread_local std::vector<std::pair<String, ZVScript *>> loading_scripts;

// The search runs from the innermost load outwards, so if a path is listed twice the latest script
// wins. The pointer is borrowed: load holds the reference, and the entry goes when load returns.
ZVScript *ResourceFormatLoaderZVScript::get_loading_script(const String &p_path) {
	for (size_t i = loading_scripts.size(); i > 0; i--) {
		if (loading_scripts[i - 1].first == p_path) {
			return loading_scripts[i - 1].second;
		}
	}
	return nullptr;
}

RES ResourceFormatLoaderZVScript::load(const String &p_path, const String &p_original_path, Error *r_error) {
	// Failure is set first, so an early return below reports ERR_FILE_CANT_OPEN whatever err was.
	if (r_error) {
		*r_error = ERR_FILE_CANT_OPEN;
	}
	// The script goes by the path asked for, not the file read: with p_path "a.zvc" and
	// p_original_path "a.zv" it is listed and named as "a.zv".
	const String requested = p_original_path.empty() ? p_path : p_original_path;
	Ref<ZVScript> zv;
	zv.instance();

	// Declared after zv and so destroyed before it: the entry is popped on every return while its
	// script is still alive.
	struct Loading {
		explicit Loading(const String &p_requested, ZVScript *p_script) { loading_scripts.push_back({ p_requested, p_script }); }
		~Loading() { loading_scripts.pop_back(); }
	} loading(requested, zv.ptr());

	const String ext = p_path.get_extension().to_lower();
	Error err;
	if (ext == "zvc" || ext == "zve") {
		zv->set_script_path(requested);
		zv->set_path(requested);
		err = zv->load_byte_code(p_path);
		ERR_FAIL_COND_V(err != OK, RES());
	} else {
		err = zv->load_source_code(p_path);
		if (err != OK) {
			ERR_PRINT("Can't read the script '" + p_path + "': " + String(error_name(err)) + ".");
		}
		ERR_FAIL_COND_V(err != OK, RES());
		zv->set_script_path(requested);
		zv->set_path(requested);
		zv->reload(); // a script that fails to compile loads all the same, invalid
	}
	if (r_error) {
		*r_error = OK;
	}
	return zv;
}

void ResourceFormatLoaderZVScript::get_recognized_extensions(List<String> *p_extensions) const {
	p_extensions->push_back("zv");
	p_extensions->push_back("zvc");
	p_extensions->push_back("zve");
}

bool ResourceFormatLoaderZVScript::handles_type(const String &p_type) const {
	return p_type == "Script" || p_type == "ZVScript";
}

String ResourceFormatLoaderZVScript::get_resource_type(const String &p_path) const {
	// Lowercased, so "A.ZVC" counts as "zvc", as in load.
	const String ext = p_path.get_extension().to_lower();
	return ext == "zv" || ext == "zvc" || ext == "zve" ? String("ZVScript") : String();
}
