// ResourceFormatLoaderZVScript: ".zv" source, ".zvc" tokenised and ".zve"
// encrypted tokenised files as ZVScript resources. A script that fails to compile still loads, invalid.
// While a script compiles it is listed as loading on its thread, so a script
// that reaches it again (a cycle of bases or preloads) finds it unfinished
// instead of loading it a second time.
#pragma once

#include "core/io/resource_loader.h"

class ZVScript;

class ResourceFormatLoaderZVScript : public ResourceFormatLoader {
	ZCLASS(ResourceFormatLoaderZVScript, ResourceFormatLoader);

public:
	RES load(const String &p_path, const String &p_original_path = "", Error *r_error = nullptr) override;
	void get_recognized_extensions(List<String> *p_extensions) const override;
	bool handles_type(const String &p_type) const override;
	String get_resource_type(const String &p_path) const override;

	// The script this thread is compiling for p_path, if any.
	static ZVScript *get_loading_script(const String &p_path);
};
