// ResourceLoader: a path becomes a resource through the cache, three remaps
// (translation remaps, project path remaps, ".remap" files) and the registered
// format loaders, asked in table order. ResourceFormatLoader is one file
// format's reader; ResourceInteractiveLoader a load taken in steps.
//
// The loading set holds a (path, thread) pair for every load in progress: the
// same thread meeting its own path again is a cycle and fails; another thread
// asking for a path being loaded waits for that load and shares its result.
#pragma once

#include "core/resource.h"

class ResourceInteractiveLoader : public Reference {
	ZCLASS(ResourceInteractiveLoader, Reference);

	friend class ResourceLoader;
	// The loading-set entry this loader holds until it dies; empty for none.
	String path_loading;
	uint64_t path_loading_thread = 0;

protected:
	static void _bind_methods();

public:
	virtual void set_local_path(const String &p_local_path) = 0;
	virtual Ref<Resource> get_resource() = 0;
	// OK while stages remain, ERR_FILE_EOF once the resource is complete, any other error on failure.
	virtual Error poll() = 0;
	virtual int get_stage() const = 0;
	virtual int get_stage_count() const = 0;
	virtual void set_translation_remapped(bool p_remapped) = 0;
	// Polls until poll() gives something other than OK, and returns that.
	virtual Error wait();

	~ResourceInteractiveLoader() override;
};

// A load that is already complete: one stage, done.
class ResourceInteractiveLoaderDefault : public ResourceInteractiveLoader {
	ZCLASS(ResourceInteractiveLoaderDefault, ResourceInteractiveLoader);

public:
	Ref<Resource> resource;

	void set_local_path(const String &p_local_path) override {}
	Ref<Resource> get_resource() override { return resource; }
	Error poll() override { return ERR_FILE_EOF; }
	int get_stage() const override { return 1; }
	int get_stage_count() const override { return 1; }
	void set_translation_remapped(bool p_remapped) override;
};

// Each operation falls back on a method of the same name of an attached
// script, so scripts can define formats of their own.
class ResourceFormatLoader : public Reference {
	ZCLASS(ResourceFormatLoader, Reference);

protected:
	static void _bind_methods();

public:
	// Wraps load() in a finished interactive loader. A format overrides this, load(), or both.
	virtual Ref<ResourceInteractiveLoader> load_interactive(const String &p_path, const String &p_original_path = "", Error *r_error = nullptr);
	// The script's "load", else load_interactive() polled to the end.
	virtual RES load(const String &p_path, const String &p_original_path = "", Error *r_error = nullptr);
	virtual bool exists(const String &p_path) const;
	virtual void get_recognized_extensions(List<String> *p_extensions) const;
	virtual void get_recognized_extensions_for_type(const String &p_type, List<String> *p_extensions) const;
	// The path's extension, compared without regard to case, is one this loader
	// recognises (for p_for_type when given).
	virtual bool recognize_path(const String &p_path, const String &p_for_type = String()) const;
	virtual bool handles_type(const String &p_type) const;
	virtual String get_resource_type(const String &p_path) const;
	virtual void get_dependencies(const String &p_path, List<String> *p_dependencies, bool p_add_types = false);
	virtual Error rename_dependencies(const String &p_path, const Map<String, String> &p_map);
	virtual bool is_import_valid(const String &p_path) const { return true; }
	virtual int get_import_order(const String &p_path) const { return 0; }
};

class ResourceLoader {
	enum {
		MAX_LOADERS = 64
	};

public:
	typedef void (*ResourceLoadedCallback)(RES p_resource, const String &p_path);

private:
	static Ref<ResourceFormatLoader> loader[MAX_LOADERS];
	static int loader_count;
	static bool abort_on_missing_resource;
	static HashMap<String, Vector<String>> translation_remaps;
	static HashMap<String, String> path_remaps;
	static ResourceLoadedCallback _loaded_callback;

	friend class ResourceFormatImporter;
	friend class ResourceInteractiveLoader;

	static String _validate_local_path(const String &p_path);
	static String _path_remap(const String &p_path, bool *r_translation_remapped = nullptr);
	// Asks the loaders in table order; the first result wins.
	static RES _load(const String &p_path, const String &p_original_path, const String &p_type_hint, Error *r_error);
	// _load for the file an import file names, refused (naming the chain) when
	// the import leads back to a load this thread is already making.
	static RES _load_imported(const String &p_path, const String &p_original_path, const String &p_type_hint, Error *r_error);
	static Ref<ResourceFormatLoader> _find_custom_resource_format_loader(const String &p_path);

public:
	static RES load(const String &p_path, const String &p_type_hint = "", bool p_no_cache = false, Error *r_error = nullptr);
	static Ref<ResourceInteractiveLoader> load_interactive(const String &p_path, const String &p_type_hint = "", bool p_no_cache = false,
			Error *r_error = nullptr);

	static bool exists(const String &p_path, const String &p_type_hint = "");
	static String get_resource_type(const String &p_path);
	static void get_dependencies(const String &p_path, List<String> *p_dependencies, bool p_add_types = false);
	static Error rename_dependencies(const String &p_path, const Map<String, String> &p_map);
	static bool is_import_valid(const String &p_path);
	static int get_import_order(const String &p_path);
	// Every loader's extensions for the type, in table order.
	static void get_recognized_extensions_for_type(const String &p_type, List<String> *p_extensions);

	// At the limit of 64 the loader is refused.
	static void add_resource_format_loader(Ref<ResourceFormatLoader> p_format_loader, bool p_at_front = false);
	static void remove_resource_format_loader(Ref<ResourceFormatLoader> p_format_loader);
	static int get_resource_format_loader_count() { return loader_count; }

	// The path an ".import" file redirects to, or the path itself.
	static String import_remap(const String &p_path);
	// The path after translation, path and ".remap" remapping.
	static String path_remap(const String &p_path);

	static void set_abort_on_missing_resources(bool p_abort) { abort_on_missing_resource = p_abort; }
	static bool get_abort_on_missing_resources() { return abort_on_missing_resource; }
	static void set_load_callback(ResourceLoadedCallback p_callback) { _loaded_callback = p_callback; }

	// "locale/translation_remaps": a Dictionary from a path to strings "path:locale".
	static void load_translation_remaps();
	static void clear_translation_remaps();
	// Loads every translation-remapped resource again (after a locale change).
	static void reload_translation_remaps();
	// "path_remap/remapped_paths": source and replacement paths, in pairs.
	static void load_path_remaps();
	static void clear_path_remaps();

	// Script-defined loaders: the global script classes extending ResourceFormatLoader.
	static void add_custom_loaders();
	static void remove_custom_loaders();
	static bool add_custom_resource_format_loader(const String &p_script_path);
	static void remove_custom_resource_format_loader(const String &p_script_path);

	// Threads blocked until another thread's load of the same path ends.
	static int get_waiting_load_count();

	// Creates the loading-set lock; start-up calls it before the first load.
	static void initialize();
	// Reports every load still in progress and forgets it.
	static void finalize();
};
