// _ResourceSaver: resource saving as scripts see it ("ResourceSaver").
#pragma once

#include "core/io/resource_saver.h"

class _ResourceSaver : public Object {
	ZCLASS(_ResourceSaver, Object);

	static _ResourceSaver *singleton;

protected:
	static void _bind_methods();

public:
	// A bit set, numbered as ResourceSaver::SaverFlags.
	enum SaverFlags : int {
		FLAG_RELATIVE_PATHS = 1,
		FLAG_BUNDLE_RESOURCES = 2,
		FLAG_CHANGE_PATH = 4,
		FLAG_OMIT_EDITOR_PROPERTIES = 8,
		FLAG_SAVE_BIG_ENDIAN = 16,
		FLAG_COMPRESS = 32,
		FLAG_REPLACE_SUBRESOURCE_PATHS = 64,
	};

	static _ResourceSaver *get_singleton() { return singleton; }

	Error save(const String &p_path, const RES &p_resource, uint32_t p_flags = 0);
	PoolStringArray get_recognized_extensions(const RES &p_resource);

	_ResourceSaver();
	~_ResourceSaver() override;
};
