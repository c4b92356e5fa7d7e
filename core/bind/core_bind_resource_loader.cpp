// _ResourceLoader: forwarding to ResourceLoader and the resource cache.
#include "core/bind/core_bind_resource_loader.h"

#include "core/class_db.h"
#include "core/project_settings.h"
#include "core/resource.h"

_ResourceLoader *_ResourceLoader::singleton = nullptr;

static PoolStringArray to_string_array(const List<String> &p_list) {
	PoolStringArray ret;
	ret.resize(p_list.size());
	PoolStringArray::Write w = ret.write();
	int i = 0;
	for (const String &s : p_list) {
		w[i++] = s;
	}
	return ret;
}

Ref<ResourceInteractiveLoader> _ResourceLoader::load_interactive(const String &p_path, const String &p_type_hint) {
	return ResourceLoader::load_interactive(p_path, p_type_hint);
}

RES _ResourceLoader::load(const String &p_path, const String &p_type_hint, bool p_no_cache) {
	Error err = OK;
	RES ret = ResourceLoader::load(p_path, p_type_hint, p_no_cache, &err);
	ERR_FAIL_COND_V(err != OK, ret);
	return ret;
}

PoolStringArray _ResourceLoader::get_recognized_extensions_for_type(const String &p_type) {
	List<String> exts;
	ResourceLoader::get_recognized_extensions_for_type(p_type, &exts);
	return to_string_array(exts);
}

void _ResourceLoader::set_abort_on_missing_resources(bool p_abort) {
	ResourceLoader::set_abort_on_missing_resources(p_abort);
}

PoolStringArray _ResourceLoader::get_dependencies(const String &p_path) {
	List<String> deps;
	ResourceLoader::get_dependencies(p_path, &deps);
	return to_string_array(deps);
}

bool _ResourceLoader::has_cached(const String &p_path) {
	ProjectSettings *settings = ProjectSettings::get_singleton();
	String local_path = settings ? settings->localize_path(p_path) : p_path;
	return ResourceCache::has(local_path);
}

bool _ResourceLoader::exists(const String &p_path, const String &p_type_hint) {
	return ResourceLoader::exists(p_path, p_type_hint);
}

bool _ResourceLoader::has(const String &p_path) {
	WARN_PRINTS("ResourceLoader.has() is deprecated, please replace it with the equivalent has_cached() or the new exists().");
	return has_cached(p_path);
}

void _ResourceLoader::_bind_methods() {
	ClassDB::bind_method(D_METHOD("load_interactive", "path", "type_hint"), &_ResourceLoader::load_interactive, DEFVAL(""));
	ClassDB::bind_method(D_METHOD("load", "path", "type_hint", "no_cache"), &_ResourceLoader::load, DEFVAL(""), DEFVAL(false));
	ClassDB::bind_method(D_METHOD("get_recognized_extensions_for_type", "type"), &_ResourceLoader::get_recognized_extensions_for_type);
	ClassDB::bind_method(D_METHOD("set_abort_on_missing_resources", "abort"), &_ResourceLoader::set_abort_on_missing_resources);
	ClassDB::bind_method(D_METHOD("get_dependencies", "path"), &_ResourceLoader::get_dependencies);
	ClassDB::bind_method(D_METHOD("has_cached", "path"), &_ResourceLoader::has_cached);
	ClassDB::bind_method(D_METHOD("exists", "path", "type_hint"), &_ResourceLoader::exists, DEFVAL(""));
	ClassDB::bind_method(D_METHOD("has", "path"), &_ResourceLoader::has);
}

_ResourceLoader::_ResourceLoader() {
	singleton = this;
}

_ResourceLoader::~_ResourceLoader() {
	if (singleton == this) {
		singleton = nullptr;
	}
}
