// The language lives from module registration to unregistration; the loader
// and the saver join the ends of their tables.
#include "modules/zvscript/register_zvscript_types.h"

#include "core/class_db.h"
#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"
#include "modules/zvscript/zvscript.h"
#include "modules/zvscript/zvscript_function_state.h"
#include "modules/zvscript/zvscript_language.h"
#include "modules/zvscript/zvscript_native_class.h"
#include "modules/zvscript/zvscript_resource_loader.h"
#include "modules/zvscript/zvscript_resource_saver.h"

// Held from registration to unregistration. The two references below are dropped by hand in
// unregister_zvscript_types(), so the loader and saver do not wait for static destruction at exit.
static ZVScriptLanguage *script_language = nullptr;
static Ref<ResourceFormatLoaderZVScript> script_loader;
static Ref<ResourceFormatSaverZVScript> script_saver;

void register_zvscript_types() {
	ClassDB::register_class<ZVScript>();
	ClassDB::register_virtual_class<ZVScriptFunctionState>();
	ClassDB::register_virtual_class<ZVScriptNativeClass>();
	// The language is created and made known to ScriptServer before the loader and saver join
	// their tables.
	script_language = memnew(ZVScriptLanguage);
	ScriptServer::register_language(script_language);
	script_loader.instance();
	ResourceLoader::add_resource_format_loader(script_loader);
	script_saver.instance();
	ResourceSaver::add_resource_format_saver(script_saver);
}

void unregister_zvscript_types() {
	// The validity checks let this run when registration never made the saver or loader.
	if (script_saver.is_valid()) {
		ResourceSaver::remove_resource_format_saver(script_saver);
		script_saver.unref();
	}
	// Taken off the ScriptServer before it is deleted, so the server is not left with a pointer to
	// a freed language.
	ScriptServer::unregister_language(script_language);
	if (script_language) {
		memdelete(script_language);
		script_language = nullptr;
	}
	if (script_loader.is_valid()) {
		ResourceLoader::remove_resource_format_loader(script_loader);
		script_loader.unref();
	}
}
