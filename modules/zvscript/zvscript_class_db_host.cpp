// Class questions answered by the engine's registries; the services that do
// not exist yet answer "no" rather than guessing.
#include "modules/zvscript/zvscript_class_db_host.h"

#include "core/class_db.h"
#include "core/engine.h"
#include "core/project_settings.h"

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

bool ZVScriptClassDBHost::get_autoload(const StringName &p_name, String &r_path) const {
	ProjectSettings *settings = ProjectSettings::get_singleton();
	const String key = "autoload/" + String(p_name);
	if (!settings || !settings->has_setting(key)) {
		return false;
	}
	r_path = settings->get_setting(key);
	return true;
}

bool ZVScriptClassDBHost::has_singleton(const StringName &p_name) const {
	return Engine::get_singleton() && Engine::get_singleton()->has_singleton(p_name);
}

ZVScriptClassDBHost *ZVScriptClassDBHost::get_singleton() {
	static ZVScriptClassDBHost host;
	return &host;
}
