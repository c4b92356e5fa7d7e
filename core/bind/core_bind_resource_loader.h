// _ResourceLoader: resource loading as scripts see it ("ResourceLoader").
#pragma once

#include "core/io/resource_loader.h"

class _ResourceLoader : public Object {
	ZCLASS(_ResourceLoader, Object);

	static _ResourceLoader *singleton;

protected:
	static void _bind_methods();

public:
	static _ResourceLoader *get_singleton() { return singleton; }

	Ref<ResourceInteractiveLoader> load_interactive(const String &p_path, const String &p_type_hint = "");
	// What the loader gave, also when it reported an error.
	RES load(const String &p_path, const String &p_type_hint = "", bool p_no_cache = false);
	PoolStringArray get_recognized_extensions_for_type(const String &p_type);
	void set_abort_on_missing_resources(bool p_abort);
	PoolStringArray get_dependencies(const String &p_path);
	bool has_cached(const String &p_path);
	bool exists(const String &p_path, const String &p_type_hint = "");
	// Deprecated: has_cached() with a warning.
	bool has(const String &p_path);

	_ResourceLoader();
	~_ResourceLoader() override;
};
