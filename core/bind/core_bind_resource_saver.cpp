// _ResourceSaver: forwarding to ResourceSaver, null resources refused.
#include "core/bind/core_bind_resource_saver.h"

#include "core/class_db.h"

_ResourceSaver *_ResourceSaver::singleton = nullptr;

#define SAVER_FLAG_CHECK(m_name) static_assert(int(_ResourceSaver::m_name) == int(ResourceSaver::m_name), "saver flags are numbered alike");
SAVER_FLAG_CHECK(FLAG_RELATIVE_PATHS)
SAVER_FLAG_CHECK(FLAG_BUNDLE_RESOURCES)
SAVER_FLAG_CHECK(FLAG_CHANGE_PATH)
SAVER_FLAG_CHECK(FLAG_OMIT_EDITOR_PROPERTIES)
SAVER_FLAG_CHECK(FLAG_SAVE_BIG_ENDIAN)
SAVER_FLAG_CHECK(FLAG_COMPRESS)
SAVER_FLAG_CHECK(FLAG_REPLACE_SUBRESOURCE_PATHS)
#undef SAVER_FLAG_CHECK

Error _ResourceSaver::save(const String &p_path, const RES &p_resource, uint32_t p_flags) {
	ERR_FAIL_COND_V(p_resource.is_null(), ERR_INVALID_PARAMETER);
	return ResourceSaver::save(p_path, p_resource, p_flags);
}

PoolStringArray _ResourceSaver::get_recognized_extensions(const RES &p_resource) {
	ERR_FAIL_COND_V(p_resource.is_null(), PoolVector<String>());
	List<String> exts;
	ResourceSaver::get_recognized_extensions(p_resource, &exts);
	PoolStringArray ret;
	for (const String &e : exts) {
		ret.push_back(e);
	}
	return ret;
}

void _ResourceSaver::_bind_methods() {
	ClassDB::bind_method(D_METHOD("save", "path", "resource", "flags"), &_ResourceSaver::save, DEFVAL(0));
	ClassDB::bind_method(D_METHOD("get_recognized_extensions", "type"), &_ResourceSaver::get_recognized_extensions);

	BIND_ENUM_CONSTANT(FLAG_RELATIVE_PATHS);
	BIND_ENUM_CONSTANT(FLAG_BUNDLE_RESOURCES);
	BIND_ENUM_CONSTANT(FLAG_CHANGE_PATH);
	BIND_ENUM_CONSTANT(FLAG_OMIT_EDITOR_PROPERTIES);
	BIND_ENUM_CONSTANT(FLAG_SAVE_BIG_ENDIAN);
	BIND_ENUM_CONSTANT(FLAG_COMPRESS);
	BIND_ENUM_CONSTANT(FLAG_REPLACE_SUBRESOURCE_PATHS);
}

_ResourceSaver::_ResourceSaver() {
	singleton = this;
}

_ResourceSaver::~_ResourceSaver() {
	if (singleton == this) {
		singleton = nullptr;
	}
}
