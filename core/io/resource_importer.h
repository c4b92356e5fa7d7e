// ResourceFormatImporter: the loader that follows ".import" side files. An asset
// such as "res://icon.png" with a "res://icon.png.import" beside it loads the
// converted file that the import file names, and is cached under its own path.
#pragma once

#include "core/io/resource_loader.h"

class ResourceFormatImporter : public ResourceFormatLoader {
	ZCLASS(ResourceFormatImporter, ResourceFormatLoader);

	struct PathAndType {
		String path;
		String type;
		String importer;
	};

	static ResourceFormatImporter *singleton;

	// Reads p_path + ".import": the path that applies to this platform, the
	// type, the importer and the valid flag.
	Error _get_path_and_type(const String &p_path, PathAndType &r_path_and_type, bool *r_valid = nullptr) const;

public:
	static ResourceFormatImporter *get_singleton() { return singleton; }

	RES load(const String &p_path, const String &p_original_path = "", Error *r_error = nullptr) override;
	void get_recognized_extensions(List<String> *p_extensions) const override;
	void get_recognized_extensions_for_type(const String &p_type, List<String> *p_extensions) const override;
	// Whatever the extension: an import file beside the asset is what counts.
	bool recognize_path(const String &p_path, const String &p_for_type = String()) const override;
	bool handles_type(const String &p_type) const override { return true; }
	String get_resource_type(const String &p_path) const override;
	void get_dependencies(const String &p_path, List<String> *p_dependencies, bool p_add_types = false) override;
	bool is_import_valid(const String &p_path) const override;

	// The converted file the import file names; empty when there is none.
	String get_internal_resource_path(const String &p_path) const;
	// "res://.import/" + file name + "-" + the lower-case hexadecimal MD5 of the
	// UTF-8 source path; the importer adds an extension of its choice.
	String get_import_base_path(const String &p_for_file) const;

	ResourceFormatImporter();
	~ResourceFormatImporter() override;
};
