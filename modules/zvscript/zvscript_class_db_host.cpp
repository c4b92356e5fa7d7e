// Class questions answered by the class registry; the two services that do not
// exist yet answer "no" rather than guessing.
#include "modules/zvscript/zvscript_class_db_host.h"

#include "core/class_db.h"

bool ZVScriptClassDBHost::class_exists(const StringName &p_class) const {
	return ClassDB::class_exists(p_class);
}

bool ZVScriptClassDBHost::is_resource_class(const StringName &p_class) const {
	return ClassDB::class_exists(p_class) && ClassDB::is_parent_class(p_class, "Resource");
}

bool ZVScriptClassDBHost::get_global_class_path(const StringName &p_name, String &r_path) const {
	return false;
}

Error ZVScriptClassDBHost::load_resource(const String &p_path, Variant &r_resource, bool &r_invalid_script) {
	return ERR_UNAVAILABLE;
}

ZVScriptClassDBHost *ZVScriptClassDBHost::get_singleton() {
	static ZVScriptClassDBHost host;
	return &host;
}
