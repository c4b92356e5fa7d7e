// The engine's registries, as the parser asks them.
#include "modules/zvscript/zvscript_class_db_host.h"

#include "core/class_db.h"
#include "core/engine.h"
#include "core/io/resource_loader.h"
#include "core/project_settings.h"
#include "modules/zvscript/zvscript.h"
#include "modules/zvscript/zvscript_resource_loader.h"

// Answers the parser's questions about names and paths by forwarding them to the engine
// registries, caching nothing, so an answer reflects the registry at the time of the call. The
// lookups that fill a path return false and leave it untouched when the name is unknown. Loading a
// resource is the one step with an order to keep: scripts still being compiled are looked up
// before the resource loader is asked.
bool ZVScriptClassDBHost::class_exists(const StringName &p_class) const {
	return ClassDB::class_exists(p_class);
}

bool ZVScriptClassDBHost::is_resource_class(const StringName &p_class) const {
	return ClassDB::class_exists(p_class) && ClassDB::is_parent_class(p_class, "Resource");
}

bool ZVScriptClassDBHost::get_global_class_path(const StringName &p_name, String &r_path) const {
	if (!ScriptServer::is_global_class(p_name)) {
		return false;
	}
	r_path = ScriptServer::get_global_class_path(p_name);
	return true;
}

Error ZVScriptClassDBHost::load_resource(const String &p_path, Variant &r_resource, bool &r_invalid_script) {
	// Must precede the load below, which would otherwise be asked for a file whose compile has not
	// finished.
	ZVScript *loading = ResourceFormatLoaderZVScript::get_loading_script(p_path);
	if (loading) {
		r_resource = Ref<ZVScript>(loading);
		r_invalid_script = true;
		return OK;
	}
	Error err = OK;
	RES res = ResourceLoader::load(p_path, "", false, &err);
	if (res.is_null()) {
		// A null resource can come back with err still OK; the fallback keeps that from reading as
		// success.
		return err != OK ? err : ERR_CANT_OPEN;
	}
	r_resource = res;
	Ref<Script> script = res;
	// A resource that is not a script leaves this reference null, so the flag stays false.
	r_invalid_script = script.is_valid() && !script->is_valid();
	return OK;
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
