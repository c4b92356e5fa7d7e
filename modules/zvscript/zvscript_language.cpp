// The language's global table.
#include "modules/zvscript/zvscript_language.h"

#include "core/class_db.h"
#include "core/engine.h"
#include "core/global_constants.h"
#include "core/math/math_defs.h"
#include "modules/zvscript/zvscript_native_class.h"

ZVScriptLanguage *ZVScriptLanguage::singleton = nullptr;

ZVScriptLanguage::ZVScriptLanguage() {
	ERR_FAIL_COND(singleton);
	singleton = this;
	strings._init = StaticCString::create("_init");
	strings._notification = StaticCString::create("_notification");
	strings._set = StaticCString::create("_set");
	strings._get = StaticCString::create("_get");
	strings._get_property_list = StaticCString::create("_get_property_list");
	strings._script_source = StaticCString::create("script/source");
}

ZVScriptLanguage::~ZVScriptLanguage() {
	if (singleton == this) {
		singleton = nullptr;
	}
}

void ZVScriptLanguage::_add_global(const StringName &p_name, const Variant &p_value) {
	const int *idx = globals.getptr(p_name);
	if (idx) {
		global_array.write(*idx) = p_value;
		return;
	}
	globals.insert(p_name, global_array.size());
	global_array.push_back(p_value);
}

void ZVScriptLanguage::add_global_constant(const StringName &p_name, const Variant &p_value) {
	_add_global(p_name, p_value);
}

void ZVScriptLanguage::add_named_global_constant(const StringName &p_name, const Variant &p_value) {
	named_globals.insert(p_name, p_value);
}

void ZVScriptLanguage::remove_named_global_constant(const StringName &p_name) {
	ERR_FAIL_COND(!named_globals.has(p_name));
	named_globals.erase(p_name);
}

bool ZVScriptLanguage::get_global(const StringName &p_name, Variant &r_value) const {
	const int *idx = globals.getptr(p_name);
	if (!idx) {
		return false;
	}
	r_value = global_array[*idx];
	return true;
}

void ZVScriptLanguage::init() {
	globals.clear();
	global_array.clear();

	for (int i = 0; i < GlobalConstants::get_global_constant_count(); i++) {
		_add_global(StaticCString::create(GlobalConstants::get_global_constant_name(i)), GlobalConstants::get_global_constant_value(i));
	}

	_add_global("PI", Math_PI);
	_add_global("TAU", Math_TAU);
	_add_global("INF", Math_INF);
	_add_global("NAN", Math_NAN);

	List<StringName> classes;
	ClassDB::get_class_list(&classes);
	for (const List<StringName>::Element *E = classes.front(); E; E = E->next()) {
		const StringName &cls = E->get();
		String visible = cls;
		if (visible.begins_with("_")) {
			visible = visible.substr(1, visible.length() - 1);
		}
		const StringName name = visible;
		if (globals.has(name)) {
			continue;
		}
		Ref<ZVScriptNativeClass> nc = memnew(ZVScriptNativeClass(cls));
		_add_global(name, nc);
	}

	if (Engine::get_singleton()) {
		const Vector<Engine::Singleton> &singletons = Engine::get_singleton()->get_singletons();
		for (int i = 0; i < singletons.size(); i++) {
			_add_global(singletons[i].name, singletons[i].ptr);
		}
	}
}

void ZVScriptLanguage::finish() {
	// The native class handles and singleton values go before the class registry does.
	globals.clear();
	global_array.clear();
	named_globals.clear();
}
