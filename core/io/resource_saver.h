// ResourceSaver: a resource becomes a file through the first registered format
// saver that recognises both the resource and the path's extension.
// ResourceFormatSaver is one file format's writer.
#pragma once

#include "core/resource.h"

// Each operation falls back on a method of the same name of an attached script.
class ResourceFormatSaver : public Reference {
	ZCLASS(ResourceFormatSaver, Reference);

protected:
	static void _bind_methods();

public:
	// ERR_METHOD_NOT_FOUND unless a format (or its script) writes files.
	virtual Error save(const String &p_path, const RES &p_resource, uint32_t p_flags = 0);
	virtual bool recognize(const RES &p_resource) const;
	virtual void get_recognized_extensions(const RES &p_resource, List<String> *p_extensions) const;
};

class ResourceSaver {
	enum {
		MAX_SAVERS = 64
	};

public:
	// A bit set.
	enum SaverFlags {
		FLAG_RELATIVE_PATHS = 1,
		FLAG_BUNDLE_RESOURCES = 2,
		FLAG_CHANGE_PATH = 4,
		FLAG_OMIT_EDITOR_PROPERTIES = 8,
		FLAG_SAVE_BIG_ENDIAN = 16,
		FLAG_COMPRESS = 32,
		FLAG_REPLACE_SUBRESOURCE_PATHS = 64,
	};

	typedef void (*SaveCallback)(Ref<Resource> p_resource, const String &p_path);

private:
	static Ref<ResourceFormatSaver> saver[MAX_SAVERS];
	static int saver_count;
	static SaveCallback save_callback;

	static Ref<ResourceFormatSaver> _find_custom_resource_format_saver(const String &p_path);

public:
	// ERR_FILE_UNRECOGNIZED when no saver takes the resource and extension, else
	// OK or the last saver's error. With FLAG_CHANGE_PATH the resource carries the
	// target path while it is written and its own path again afterwards.
	static Error save(const String &p_path, const RES &p_resource, uint32_t p_flags = 0);
	// Every saver's extensions for the resource, in table order.
	static void get_recognized_extensions(const RES &p_resource, List<String> *p_extensions);

	// At the limit of 64 the saver is refused.
	static void add_resource_format_saver(Ref<ResourceFormatSaver> p_format_saver, bool p_at_front = false);
	static void remove_resource_format_saver(Ref<ResourceFormatSaver> p_format_saver);
	static int get_resource_format_saver_count() { return saver_count; }

	// Called after every successful save under "res://".
	static void set_save_callback(SaveCallback p_callback) { save_callback = p_callback; }

	// Script-defined savers: the global script classes extending ResourceFormatSaver.
	static void add_custom_savers();
	static void remove_custom_savers();
	static bool add_custom_resource_format_saver(const String &p_script_path);
	static void remove_custom_resource_format_saver(const String &p_script_path);
};
