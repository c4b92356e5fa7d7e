// Import files are read with the text tag parser: the "[remap]" section holds
// "path" (or "path.FEATURE" for one platform: the first that applies wins),
// "type", "importer" and "valid"; the next section ends what matters.
#include "core/io/resource_importer.h"

#include "core/os/file_access.h"
#include "core/os/os.h"
#include "core/variant_parser.h"

ResourceFormatImporter *ResourceFormatImporter::singleton = nullptr;

Error ResourceFormatImporter::_get_path_and_type(const String &p_path, PathAndType &r_path_and_type, bool *r_valid) const {
	Error err;
	FileAccess *f = FileAccess::open(p_path + ".import", FileAccess::READ, &err);
	if (!f) {
		if (r_valid) {
			*r_valid = false;
		}
		return err;
	}
	if (r_valid) {
		*r_valid = true;
	}

	VariantParser::StreamFile stream;
	stream.f = f;
	int lines = 0;
	String error_text;
	bool path_found = false;
	while (true) {
		String assign;
		Variant value;
		VariantParser::Tag next_tag;
		err = VariantParser::parse_tag_assign_eof(&stream, lines, error_text, next_tag, assign, value, nullptr, true);
		if (err == ERR_FILE_EOF) {
			memdelete(f);
			return OK;
		}
		if (err != OK) {
			ERR_PRINTS("ResourceFormatImporter::load - " + p_path + ".import:" + itos(lines) + " error: " + error_text);
			memdelete(f);
			return err;
		}

		if (!assign.empty()) {
			if (!path_found && assign.begins_with("path.")) {
				String feature = assign.get_slicec('.', 1);
				if (OS::get_singleton() && OS::get_singleton()->has_feature(feature)) {
					r_path_and_type.path = value;
					path_found = true;
				}
			} else if (!path_found && assign == "path") {
				r_path_and_type.path = value;
				path_found = true;
			} else if (assign == "type") {
				r_path_and_type.type = value;
			} else if (assign == "importer") {
				r_path_and_type.importer = value;
			} else if (assign == "valid") {
				if (r_valid) {
					*r_valid = value;
				}
			}
		} else if (next_tag.name != "remap") {
			break;
		}
	}
	memdelete(f);

	if (r_path_and_type.path.empty() || r_path_and_type.type.empty()) {
		return ERR_FILE_CORRUPT;
	}
	return OK;
}

RES ResourceFormatImporter::load(const String &p_path, const String &p_original_path, Error *r_error) {
	PathAndType pat;
	Error err = _get_path_and_type(p_path, pat);
	// An import file that ends without naming a file has nothing to load.
	if (err == OK && pat.path.empty()) {
		ERR_PRINTS("ResourceFormatImporter::load - " + p_path + ".import names no file to load.");
		err = ERR_FILE_CORRUPT;
	}
	if (err != OK) {
		if (r_error) {
			*r_error = err;
		}
		return RES();
	}
	return ResourceLoader::_load_imported(pat.path, p_path, pat.type, r_error);
}

void ResourceFormatImporter::get_recognized_extensions(List<String> *p_extensions) const {
	// The importers that convert assets are tools of the editor; at run time
	// import files are recognised by their presence alone.
}

void ResourceFormatImporter::get_recognized_extensions_for_type(const String &p_type, List<String> *p_extensions) const {
}

bool ResourceFormatImporter::recognize_path(const String &p_path, const String &p_for_type) const {
	return FileAccess::exists(p_path + ".import");
}

String ResourceFormatImporter::get_resource_type(const String &p_path) const {
	PathAndType pat;
	if (_get_path_and_type(p_path, pat) != OK) {
		return String();
	}
	return pat.type;
}

// The assets whose dependencies this thread is asking for: an import file that
// leads back to one of them would otherwise recurse without end.
static thread_local Vector<String> dependency_walk;

void ResourceFormatImporter::get_dependencies(const String &p_path, List<String> *p_dependencies, bool p_add_types) {
	PathAndType pat;
	if (_get_path_and_type(p_path, pat) != OK) {
		return;
	}
	if (dependency_walk.find(p_path) != -1) {
		String chain;
		for (int i = 0; i < dependency_walk.size(); i++) {
			chain += dependency_walk[i] + " -> ";
		}
		ERR_PRINTS("Cyclic resource import: " + chain + p_path);
		return;
	}
	dependency_walk.push_back(p_path);
	ResourceLoader::get_dependencies(pat.path, p_dependencies, p_add_types);
	dependency_walk.resize(dependency_walk.size() - 1);
}

bool ResourceFormatImporter::is_import_valid(const String &p_path) const {
	bool valid = true;
	PathAndType pat;
	_get_path_and_type(p_path, pat, &valid);
	return valid;
}

String ResourceFormatImporter::get_internal_resource_path(const String &p_path) const {
	PathAndType pat;
	if (_get_path_and_type(p_path, pat) != OK) {
		return String();
	}
	return pat.path;
}

String ResourceFormatImporter::get_import_base_path(const String &p_for_file) const {
	return "res://.import/" + p_for_file.get_file() + "-" + p_for_file.md5_text();
}

ResourceFormatImporter::ResourceFormatImporter() {
	singleton = this;
}

ResourceFormatImporter::~ResourceFormatImporter() {
	if (singleton == this) {
		singleton = nullptr;
	}
}
