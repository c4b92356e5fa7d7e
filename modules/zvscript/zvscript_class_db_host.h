// The parser host of the running engine: engine classes from ClassDB, global
// script classes from ScriptServer, resources from ResourceLoader, singletons
// from Engine and autoloads from the project settings. A script still being
// compiled on this thread is handed out unfinished, which is how a cycle of
// base classes or preloads shows.
#pragma once

#include "modules/zvscript/zvscript_parser.h"

class ZVScriptClassDBHost : public ZVScriptParserHost {
public:
	bool class_exists(const StringName &p_class) const override;
	bool is_resource_class(const StringName &p_class) const override;
	bool get_global_class_path(const StringName &p_name, String &r_path) const override;
	Error load_resource(const String &p_path, Variant &r_resource, bool &r_invalid_script) override;
	bool get_autoload(const StringName &p_name, String &r_path) const override;
	bool has_singleton(const StringName &p_name) const override;

	// Shared by every parser without a host of its own; it holds no state.
	static ZVScriptClassDBHost *get_singleton();
};
