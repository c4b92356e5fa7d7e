// The text resource format: ".tres" files hold one resource with its
// sub-resources, ".tscn" files a packed scene. A file is a header tag, then
// "ext_resource" tags, "sub_resource" sections and the "[resource]" section or
// the "node", "connection" and "editable" tags, each tag followed by
// `key = value` lines in the text value notation.
//
// Files under "user://" come from outside the game: their `Object(...)` values
// build References only and their sections never set "script". Every section
// builds only Resource classes (nodes only Node classes), checked before an
// object is made.
#pragma once

#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"
#include "core/os/file_access.h"
#include "core/variant_parser.h"

class PackedScene;

class ResourceInteractiveLoaderText : public ResourceInteractiveLoader {
	ZCLASS(ResourceInteractiveLoaderText, ResourceInteractiveLoader);

	friend class ResourceFormatLoaderText;

	// The local path keys the sub-resources in the cache; the resource path
	// names the main resource, relative external paths and the messages.
	String local_path;
	String res_path;
	String error_text;

	FileAccess *f = nullptr;
	VariantParser::StreamFile stream;

	struct ExtResource {
		String path;
		String type;
	};

	bool is_scene = false;
	String res_type;
	// Dependency reading: ExtResource() and SubResource() read as null.
	bool ignore_resource_parsing = false;
	// The file comes from outside the game (see the file comment).
	bool untrusted = false;

	Map<int, ExtResource> ext_resources;
	// The sub-resource whose section is being read: a reference to it from its own
	// section would make it hold itself, a cycle of references that is never freed.
	String current_sub_path;

	int resources_total = 0;
	int resource_current = 0;
	String resource_type;

	VariantParser::Tag next_tag;

	mutable int lines = 0;

	// What was loaded, kept alive until loading ends.
	List<RES> resource_cache;

	Error error = OK;
	RES resource;
	bool translation_remapped = false;

	VariantParser::ResourceParser rp;

	static Error _parse_sub_resources(void *p_self, VariantParser::Stream *p_stream, REF &r_res, int &r_line, String &r_err_str);
	static Error _parse_ext_resources(void *p_self, VariantParser::Stream *p_stream, REF &r_res, int &r_line, String &r_err_str);
	Error _parse_sub_resource(VariantParser::Stream *p_stream, REF &r_res, int &r_line, String &r_err_str);
	Error _parse_ext_resource(VariantParser::Stream *p_stream, REF &r_res, int &r_line, String &r_err_str);

	// An external path as written, made absolute against the file's directory.
	String _resolve_ext_path(const String &p_path) const;
	// The next tag, skipping blank and comment lines; ERR_FILE_EOF at the end of the file.
	Error _read_next_tag();
	// An object of p_type for a sub-resource or the main resource, checked to be a
	// Resource class before it is made; null after setting the error.
	RES _create_resource(const String &p_type);
	// Sets a property read from the file; "script" only for files from the game.
	void _set_property(Object *p_object, const String &p_name, const Variant &p_value);
	Error _poll_ext_resource();
	Error _poll_sub_resource();
	Error _poll_main_resource();
	Ref<PackedScene> _parse_node_tag();
	// Records the error and reports it as path:line - Parse Error: text.
	void _printerr();

protected:
	static void _bind_methods() {}

public:
	void set_local_path(const String &p_local_path) override;
	Ref<Resource> get_resource() override;
	Error poll() override;
	int get_stage() const override;
	int get_stage_count() const override;
	void set_translation_remapped(bool p_remapped) override;

	void open(FileAccess *p_f, bool p_skip_first_tag = false, bool p_ignore_resources = false);
	String recognize(FileAccess *p_f);
	void get_dependencies(FileAccess *p_f, List<String> *p_dependencies, bool p_add_types);
	Error rename_dependencies(FileAccess *p_f, const String &p_path, const Map<String, String> &p_map);

	~ResourceInteractiveLoaderText() override;
};

class ResourceFormatLoaderText : public ResourceFormatLoader {
	ZCLASS(ResourceFormatLoaderText, ResourceFormatLoader);

public:
	static ResourceFormatLoaderText *singleton;

	Ref<ResourceInteractiveLoader> load_interactive(const String &p_path, const String &p_original_path = "", Error *r_error = nullptr) override;
	void get_recognized_extensions_for_type(const String &p_type, List<String> *p_extensions) const override;
	void get_recognized_extensions(List<String> *p_extensions) const override;
	bool handles_type(const String &p_type) const override;
	String get_resource_type(const String &p_path) const override;
	void get_dependencies(const String &p_path, List<String> *p_dependencies, bool p_add_types = false) override;
	Error rename_dependencies(const String &p_path, const Map<String, String> &p_map) override;

	ResourceFormatLoaderText() { singleton = this; }
	~ResourceFormatLoaderText() override;
};

// One save: the resources reached from the main one, numbered, then written.
class ResourceFormatSaverTextInstance {
	String local_path;

	Ref<PackedScene> packed_scene;

	bool takeover_paths = false;
	bool relative_paths = false;
	bool bundle_resources = false;
	bool skip_editor = false;
	FileAccess *f = nullptr;

	struct NonPersistentKey {
		RES base;
		StringName property;
		bool operator<(const NonPersistentKey &p_key) const { return base == p_key.base ? property < p_key.property : base < p_key.base; }
	};

	Map<NonPersistentKey, RES> non_persistent_map;

	Set<RES> resource_set;
	// Resources being collected: one met again inside itself is a cycle.
	Set<RES> resources_visiting;
	List<RES> saved_resources;
	Map<RES, int> external_resources;
	Map<RES, int> internal_resources;
	// The resource whose section is being written: it is not written inside itself.
	RES writing;

	void _find_resources(const Variant &p_variant, bool p_main = false, int p_depth = 0);

	static String _write_resources(void *ud, const REF &p_resource);
	String _write_resource(const REF &p_resource);
	String _write_value(const Variant &p_value);

public:
	Error save(const String &p_path, const RES &p_resource, uint32_t p_flags = 0);
};

class ResourceFormatSaverText : public ResourceFormatSaver {
	ZCLASS(ResourceFormatSaverText, ResourceFormatSaver);

public:
	static ResourceFormatSaverText *singleton;

	Error save(const String &p_path, const RES &p_resource, uint32_t p_flags = 0) override;
	bool recognize(const RES &p_resource) const override;
	void get_recognized_extensions(const RES &p_resource, List<String> *p_extensions) const override;

	ResourceFormatSaverText() { singleton = this; }
	~ResourceFormatSaverText() override;
};
