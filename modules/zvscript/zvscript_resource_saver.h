// ResourceFormatSaverZVScript: a ZVScript resource saved as its source text,
// a ".zv" file. Tokenised and encrypted files are made by export tools, not here.
#pragma once

#include "core/io/resource_saver.h"

class ResourceFormatSaverZVScript : public ResourceFormatSaver {
	ZCLASS(ResourceFormatSaverZVScript, ResourceFormatSaver);

public:
	Error save(const String &p_path, const RES &p_resource, uint32_t p_flags = 0) override;
	bool recognize(const RES &p_resource) const override;
	void get_recognized_extensions(const RES &p_resource, List<String> *p_extensions) const override;
};
