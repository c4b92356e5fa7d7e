// Shared by the ZVScript benchmarks: the engine the workloads are checked
// against. The core classes come from the class registry; the higher-layer
// classes the parser corpus names (Node, Sprite, Texture...) are known by
// name, and the few script files and global classes it extends are served
// from memory, so that every workload passes the static checks.
#pragma once

#include "core/class_db.h"
#include "core/register_core_types.h"
#include "modules/zvscript/zvscript.h"
#include "modules/zvscript/zvscript_language.h"
#include "modules/zvscript/zvscript_native_class.h"
#include "modules/zvscript/zvscript_parser.h"
#include "platform/headless/os_server.h"

#include <map>
#include <string>

class BenchScriptHost : public ZVScriptParserHost {
	std::map<std::string, std::string> sources;
	std::map<std::string, Ref<ZVScript>> cache;

public:
	static constexpr const char *fake_classes[] = { "Node", "Node2D", "Sprite", "Resource", "Texture", "_File" };

	bool class_exists(const StringName &p_class) const override {
		for (const char *c : fake_classes) {
			if (p_class == c) {
				return true;
			}
		}
		return ClassDB::class_exists(p_class);
	}
	bool is_resource_class(const StringName &p_class) const override { return p_class == "Resource" || p_class == "Texture"; }
	bool get_global_class_path(const StringName &p_name, String &r_path) const override {
		if (p_name == "Lib") {
			r_path = "res://lib.zv";
			return true;
		}
		return false;
	}
	Error load_resource(const String &p_path, Variant &r_resource, bool &r_invalid_script) override {
		const std::string path = p_path.utf8().get_data();
		auto cached = cache.find(path);
		if (cached != cache.end()) {
			r_resource = cached->second;
			r_invalid_script = !cached->second->is_valid();
			return OK;
		}
		auto source = sources.find(path);
		if (source == sources.end()) {
			return ERR_FILE_NOT_FOUND;
		}
		Ref<ZVScript> script;
		script.instance();
		script->set_source_code(String::utf8(source->second.c_str()));
		script->set_script_path(p_path);
		script->set_path(p_path);
		cache[path] = script;
		script->reload();
		r_resource = script;
		r_invalid_script = !script->is_valid();
		return OK;
	}
	bool get_autoload(const StringName &p_name, String &r_path) const override { return false; }
	bool has_singleton(const StringName &p_name) const override { return false; }

	BenchScriptHost() {
		sources["res://actors/actor.zv"] = "class Base:\n\tclass Inner:\n\t\tpass\n";
		sources["res://other.zv"] = "extends Reference\n";
		sources["res://lib.zv"] = "class Widget:\n\tclass Part:\n\t\tpass\nclass Thing:\n\tpass\n";
		ZVScriptParser::set_default_host(this);
	}
	~BenchScriptHost() override {
		ZVScriptParser::set_default_host(nullptr);
		cache.clear();
	}
};

// The platform, the core classes and the language with its globals, for the
// whole run; torn down in the order the engine uses.
class BenchScriptEnvironment {
	OS_Server os;
	ZVScriptLanguage *language = nullptr;

public:
	BenchScriptHost *host = nullptr;

	BenchScriptEnvironment() {
		os.initialize_core();
		StringName::setup();
		register_core_types();
		language = memnew(ZVScriptLanguage);
		language->init();
		for (const char *c : BenchScriptHost::fake_classes) {
			const String cls = c;
			const StringName global = cls.begins_with("_") ? cls.substr(1, cls.length() - 1) : cls;
			if (!language->get_global_map().has(global)) {
				language->add_global_constant(global, Ref<ZVScriptNativeClass>(memnew(ZVScriptNativeClass(c))));
			}
		}
		host = new BenchScriptHost;
	}
	~BenchScriptEnvironment() {
		delete host;
		language->finish();
		memdelete(language);
		unregister_core_types();
	}
};
