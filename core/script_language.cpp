// The language table, the global script classes and their stored form, and
// the default behaviour of the script interfaces.
#include "core/script_language.h"

#include "core/class_db.h"
#include "core/project_settings.h"
#include "core/script_debugger.h"

std::atomic<ScriptLanguage *> ScriptServer::_languages[MAX_LANGUAGES];
// Slots 0 to count - 1 hold the registered languages without gaps. Static storage starts the slots
// as null.
std::atomic<int> ScriptServer::_language_count{ 0 };
bool ScriptServer::scripting_enabled = true;
bool ScriptServer::reload_scripts_on_save = false;
bool ScriptServer::languages_finished = false;
// Keyed by class name. init_languages() fills it from the project setting and
// save_global_classes() writes it back there.
HashMap<StringName, ScriptServer::GlobalScriptClass> ScriptServer::global_classes;

// --- languages ------------------------------------------------------------------------

void ScriptServer::register_language(ScriptLanguage *p_language) {
	ERR_FAIL_NULL(p_language);
	// The count is read here and stored below as two separate steps, so calls that register or
	// unregister languages must not overlap each other. Readers on other threads may run
	// meanwhile.
	int count = _language_count.load(std::memory_order_relaxed);
	ERR_FAIL_COND(_language_count >= MAX_LANGUAGES);
	// The slot first, then the count: a reader that sees the count sees the language.
	_languages[count].store(p_language, std::memory_order_release);
	_language_count.store(count + 1, std::memory_order_release);
}

// Fills the gap with the last language, so the table stays dense but its order can change:
// removing A from A, B, C leaves C, B and a count of 2. An index is therefore no lasting handle to
// a language. A pointer that is not in the table changes nothing.
void ScriptServer::unregister_language(ScriptLanguage *p_language) {
	int count = _language_count.load(std::memory_order_relaxed);
	for (int i = 0; i < count; i++) {
		if (_languages[i].load(std::memory_order_relaxed) == p_language) {
			int last = count - 1;
			if (i < last) {
				_languages[i].store(_languages[last].load(std::memory_order_relaxed), std::memory_order_release);
			}
			// The count drops before the slot is cleared, so a reader that sees the new count
			// stays off the emptied slot. One still working with the old count can meet the null,
			// which is why thread_enter() and thread_exit() test each pointer.
			_language_count.store(last, std::memory_order_release);
			_languages[last].store(nullptr, std::memory_order_release);
			return;
		}
	}
}

ScriptLanguage *ScriptServer::get_language(int p_idx) {
	ERR_FAIL_INDEX_V(p_idx, _language_count, nullptr);
	return _languages[p_idx].load(std::memory_order_acquire);
}

void ScriptServer::thread_enter() {
	int count = _language_count.load(std::memory_order_acquire);
	for (int i = 0; i < count; i++) {
		// Null when a language left the table while this thread looked.
		if (ScriptLanguage *l = _languages[i].load(std::memory_order_acquire)) {
			l->thread_enter();
		}
	}
}

void ScriptServer::thread_exit() {
	int count = _language_count.load(std::memory_order_acquire);
	for (int i = 0; i < count; i++) {
		if (ScriptLanguage *l = _languages[i].load(std::memory_order_acquire)) {
			l->thread_exit();
		}
	}
}

// Rebuilds the global class table from the project setting, then starts the languages. The classes
// come first so that a language can already look them up in its init(). Registering a language
// does not start it; one added after this loop is not initialised here.
void ScriptServer::init_languages() {
	// Without this, a second start would keep classes that the setting no longer lists.
	global_classes_clear();
	ProjectSettings *ps = ProjectSettings::get_singleton();
	if (ps && ps->has_setting("_global_script_classes")) {
		Array script_classes = ps->get_setting("_global_script_classes");
		for (int i = 0; i < script_classes.size(); i++) {
			// These four keys are the ones save_global_classes() writes. A key renamed on one side
			// only would make every saved entry fail the test below and be skipped on the next
			// start.
			Dictionary c = script_classes[i];
			// Incomplete entries are left out one by one.
			if (!c.has("class") || !c.has("language") || !c.has("path") || !c.has("base")) {
				continue;
			}
			add_global_class(c["class"], c["base"], c["language"], c["path"]);
		}
	}
	for (int i = 0; i < get_language_count(); i++) {
		_languages[i].load()->init();
	}
	languages_finished = false;
}

// The reverse of start-up: the languages finish while the class table is still filled, and only
// then is it emptied and the flag raised. The languages stay registered, so init_languages() can
// start them again and lower the flag.
void ScriptServer::finish_languages() {
	for (int i = 0; i < get_language_count(); i++) {
		_languages[i].load()->finish();
	}
	global_classes_clear();
	languages_finished = true;
}

// --- global classes ----------------------------------------------------------------------

void ScriptServer::global_classes_clear() {
	global_classes.clear();
}

void ScriptServer::add_global_class(const StringName &p_class, const StringName &p_base, const StringName &p_language, const String &p_path) {
	GlobalScriptClass g;
	g.language = p_language;
	g.path = p_path;
	g.base = p_base;
	// A class name that is already present has its whole entry replaced, so among duplicates in
	// the project setting the last one wins.
	global_classes[p_class] = g;
}

void ScriptServer::remove_global_class(const StringName &p_class) {
	global_classes.erase(p_class);
}

bool ScriptServer::is_global_class(const StringName &p_class) {
	return global_classes.has(p_class);
}

StringName ScriptServer::get_global_class_language(const StringName &p_class) {
	// Indexing the table adds an entry for an absent name, as add_global_class() relies on, so a
	// lookup has to test first or it would create an empty class. The same holds for the path and
	// base lookups below.
	ERR_FAIL_COND_V(!global_classes.has(p_class), StringName());
	return global_classes[p_class].language;
}

String ScriptServer::get_global_class_path(const String &p_class) {
	ERR_FAIL_COND_V(!global_classes.has(p_class), String());
	return global_classes[p_class].path;
}

StringName ScriptServer::get_global_class_base(const String &p_class) {
	ERR_FAIL_COND_V(!global_classes.has(p_class), String());
	return global_classes[p_class].base;
}

// Appends to the caller's list without clearing it. Sorting makes the result independent of the
// hash table's order, so saving the same classes again stores them in the same sequence.
void ScriptServer::get_global_class_list(List<StringName> *r_global_classes) {
	Vector<StringName> classes;
	for (const auto &E : global_classes) {
		classes.push_back(E.key());
	}
	// By text, code point by code point, not by interned-name identity.
	classes.sort_custom<StringName::AlphCompare>();
	for (int i = 0; i < classes.size(); i++) {
		r_global_classes->push_back(classes[i]);
	}
}

void ScriptServer::save_global_classes() {
	List<StringName> classes;
	get_global_class_list(&classes);
	Array stored;
	for (const StringName &name : classes) {
		const GlobalScriptClass &g = global_classes[name];
		Dictionary d;
		d["class"] = name;
		d["language"] = g.language;
		d["path"] = g.path;
		d["base"] = g.base;
		stored.push_back(d);
	}
	ProjectSettings *ps = ProjectSettings::get_singleton();
	ERR_FAIL_NULL(ps);
	// Setting the value changes only the settings in memory; save() is what writes them out. With
	// no classes an empty array is stored, replacing the earlier list.
	ps->set("_global_script_classes", stored);
	ps->save();
}

// --- Script ------------------------------------------------------------------------------

void Script::_notification(int p_what) {
	// This notification arrives once the object is fully constructed, so get_language() reaches
	// the derived script class, which a call from this base constructor could not do. Without a
	// debugger nothing is recorded.
	if (p_what == NOTIFICATION_POSTINITIALIZE && ScriptDebugger::get_singleton()) {
		ScriptDebugger::get_singleton()->set_break_language(get_language());
	}
}

void Script::_bind_methods() {
	ClassDB::bind_method(D_METHOD("can_instance"), &Script::can_instance);
	ClassDB::bind_method(D_METHOD("instance_has", "object"), &Script::_instance_has_bind);
	ClassDB::bind_method(D_METHOD("has_source_code"), &Script::has_source_code);
	ClassDB::bind_method(D_METHOD("get_source_code"), &Script::get_source_code);
	ClassDB::bind_method(D_METHOD("set_source_code", "source"), &Script::set_source_code);
	// The default lets scripts call reload() with no argument, which means the state is not kept.
	ClassDB::bind_method(D_METHOD("reload", "keep_state"), &Script::reload, DEFVAL(false));
	ClassDB::bind_method(D_METHOD("get_base_script"), &Script::get_base_script);
	ClassDB::bind_method(D_METHOD("get_instance_base_type"), &Script::get_instance_base_type);
	ClassDB::bind_method(D_METHOD("has_script_signal", "name"), &Script::has_script_signal);
	ClassDB::bind_method(D_METHOD("is_tool"), &Script::is_tool);

	// Neither stored nor shown: the source is the file itself.
	ADD_PROPERTY(PropertyInfo(Variant::STRING, "source_code", PROPERTY_HINT_NONE, "", 0), "set_source_code", "get_source_code");
}

// --- ScriptInstance ------------------------------------------------------------------------

void ScriptInstance::get_property_state(List<std::pair<StringName, Variant>> &r_state) {
	List<PropertyInfo> pinfo;
	get_property_list(&pinfo);
	for (const PropertyInfo &pi : pinfo) {
		if (pi.usage & PROPERTY_USAGE_STORAGE) {
			Variant value;
			if (get(pi.name, value)) {
				r_state.push_back(std::pair<StringName, Variant>(pi.name, value));
			}
		}
	}
}

// The leading values up to the first NIL one, at most five.
static int _leading_args(const Variant **p_args) {
	// NIL marks the end because the callers below always pass five slots. With 1, NIL, 3 the count
	// is 1 and the 3 is dropped, so a call that needs a NIL before another value must use the
	// array form. The test on argc comes first, so p_args[5] is never read.
	int argc = 0;
	while (argc < 5 && p_args[argc]->get_type() != Variant::NIL) {
		argc++;
	}
	return argc;
}

Variant ScriptInstance::call(const StringName &p_method, const Variant &p_arg1, const Variant &p_arg2, const Variant &p_arg3,
		const Variant &p_arg4, const Variant &p_arg5) {
	const Variant *argptr[5] = { &p_arg1, &p_arg2, &p_arg3, &p_arg4, &p_arg5 };
	Variant::CallError error;
	// The call error stays in this local, so a caller who must tell a failed call from a NIL
	// result needs the array form.
	return call(p_method, argptr, _leading_args(argptr), error);
}

void ScriptInstance::call_multilevel(const StringName &p_method, const Variant &p_arg1, const Variant &p_arg2, const Variant &p_arg3,
		const Variant &p_arg4, const Variant &p_arg5) {
	const Variant *argptr[5] = { &p_arg1, &p_arg2, &p_arg3, &p_arg4, &p_arg5 };
	call_multilevel(p_method, argptr, _leading_args(argptr));
}

// The base version makes a single call() and discards both result and error. The reversed version
// does the same, so here the two orders do not differ.
void ScriptInstance::call_multilevel(const StringName &p_method, const Variant **p_args, int p_argcount) {
	Variant::CallError ce;
	call(p_method, p_args, p_argcount, ce);
}

void ScriptInstance::call_multilevel_reversed(const StringName &p_method, const Variant **p_args, int p_argcount) {
	Variant::CallError ce;
	call(p_method, p_args, p_argcount, ce);
}

// The base fallbacks take and supply nothing; they only report failure. r_valid may be null in
// both.
void ScriptInstance::property_set_fallback(const StringName &p_name, const Variant &p_value, bool *r_valid) {
	if (r_valid) {
		*r_valid = false;
	}
}

Variant ScriptInstance::property_get_fallback(const StringName &p_name, bool *r_valid) {
	if (r_valid) {
		*r_valid = false;
	}
	return Variant();
}

// --- PlaceHolderScriptInstance ---------------------------------------------------------------

bool PlaceHolderScriptInstance::set(const StringName &p_name, const Variant &p_value) {
	// In fallback mode set() refuses every name, and property_set_fallback() is the method that
	// records the value.
	if (script->is_placeholder_fallback_enabled()) {
		return false;
	}
	Variant defval;
	bool has_default = script->get_property_default_value(p_name, defval);
	// Only values that differ from the default are stored here. With a default of 5, setting 7
	// stores 7, and setting 5 again erases it, after which get() finds the 5 through the script. A
	// name with a stored value but no default is simply overwritten.
	if (values.has(p_name)) {
		// Back at the script's default: the value need not be kept.
		if (has_default && defval == p_value) {
			values.erase(p_name);
		} else {
			values[p_name] = p_value;
		}
		return true;
	}
	// Setting a property to its default succeeds although nothing is stored. A name with neither a
	// stored value nor a default is unknown and is refused.
	if (has_default) {
		if (defval != p_value) {
			values[p_name] = p_value;
		}
		return true;
	}
	return false;
}

bool PlaceHolderScriptInstance::get(const StringName &p_name, Variant &r_ret) const {
	// The search order matters: a stored value hides a constant of the same name, and a constant
	// hides the script's default. Defaults are left out in fallback mode, while values and
	// constants are still served.
	if (const Map<StringName, Variant>::Element *E = values.find(p_name)) {
		r_ret = E->get();
		return true;
	}
	if (const Map<StringName, Variant>::Element *E = constants.find(p_name)) {
		r_ret = E->get();
		return true;
	}
	if (!script->is_placeholder_fallback_enabled()) {
		Variant defval;
		if (script->get_property_default_value(p_name, defval)) {
			r_ret = defval;
			return true;
		}
	}
	return false;
}

void PlaceHolderScriptInstance::get_property_list(List<PropertyInfo> *p_properties) const {
	for (const PropertyInfo &E : properties) {
		p_properties->push_back(E);
	}
}

// NIL alone is ambiguous, since a listed property may itself have that type; r_is_valid, which may
// be null, tells the two apart.
Variant::Type PlaceHolderScriptInstance::get_property_type(const StringName &p_name, bool *r_is_valid) const {
	for (const PropertyInfo &E : properties) {
		if (E.name == String(p_name)) {
			if (r_is_valid) {
				*r_is_valid = true;
			}
			return E.type;
		}
	}
	if (r_is_valid) {
		*r_is_valid = false;
	}
	return Variant::NIL;
}

void PlaceHolderScriptInstance::get_method_list(List<MethodInfo> *p_list) const {
	// Agrees with has_method(): in fallback mode no method is listed and none is reported as
	// present.
	if (script->is_placeholder_fallback_enabled()) {
		return;
	}
	script->get_script_method_list(p_list);
}

bool PlaceHolderScriptInstance::has_method(const StringName &p_method) const {
	if (script->is_placeholder_fallback_enabled()) {
		return false;
	}
	return script->has_method(p_method);
}

// A placeholder runs no script code, so even a method that has_method() confirms ends in this
// error.
Variant PlaceHolderScriptInstance::call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	r_error.error = Variant::CallError::CALL_INVALID_METHOD;
	return Variant();
}

// In fallback mode this keeps values under any name, so they are not lost while the script cannot
// vouch for its properties. Outside that mode it stores nothing.
void PlaceHolderScriptInstance::property_set_fallback(const StringName &p_name, const Variant &p_value, bool *r_valid) {
	if (script->is_placeholder_fallback_enabled()) {
		Map<StringName, Variant>::Element *E = values.find(p_name);
		if (E) {
			E->value() = p_value;
		} else {
			values.insert(p_name, p_value);
			bool listed = false;
			// update() may already have listed the name without giving it a value; a second entry
			// would show the property twice.
			for (const PropertyInfo &F : properties) {
				if (F.name == String(p_name)) {
					listed = true;
					break;
				}
			}
			if (!listed) {
				// The listed type is that of the first value stored. Later sets take the branch
				// above and change the value alone, leaving the list as it is.
				properties.push_back(PropertyInfo(p_value.get_type(), p_name, PROPERTY_HINT_NONE, "", PROPERTY_USAGE_EDITOR | PROPERTY_USAGE_SCRIPT_VARIABLE));
			}
		}
	}
	// Kept for the real script, not taken by this object.
	if (r_valid) {
		*r_valid = false;
	}
}

Variant PlaceHolderScriptInstance::property_get_fallback(const StringName &p_name, bool *r_valid) {
	// The counterpart of property_set_fallback(), but a hit here does report valid. Script
	// defaults are not consulted, and outside fallback mode every name fails.
	if (script->is_placeholder_fallback_enabled()) {
		if (const Map<StringName, Variant>::Element *E = values.find(p_name)) {
			if (r_valid) {
				*r_valid = true;
			}
			return E->get();
		}
		if (const Map<StringName, Variant>::Element *E = constants.find(p_name)) {
			if (r_valid) {
				*r_valid = true;
			}
			return E->get();
		}
	}
	if (r_valid) {
		*r_valid = false;
	}
	return Variant();
}

// Brings the placeholder into line with a new property list while keeping edited values where they
// still fit, then replaces the list and the constants.
void PlaceHolderScriptInstance::update(const List<PropertyInfo> &p_properties, const Map<StringName, Variant> &p_values) {
	Set<StringName> new_values;
	for (const PropertyInfo &E : p_properties) {
		StringName n = E.name;
		new_values.insert(n);
		const Map<StringName, Variant>::Element *given = p_values.find(n);
		Map<StringName, Variant>::Element *kept = values.find(n);
		// A kept value survives as long as its type matches: with 3 kept and 5 given the 3 stays,
		// but a given string replaces it. A property without a given value keeps whatever it had.
		if (given && (!kept || kept->get().get_type() != given->get().get_type())) {
			values[n] = given->get();
		}
	}
	// Properties the script no longer has lose their values.
	List<StringName> to_remove;
	for (Map<StringName, Variant>::Element *E = values.front(); E; E = E->next()) {
		if (!new_values.has(E->key())) {
			// Names are gathered first and erased afterwards, because erasing an element during
			// the walk would break the step to the next one.
			to_remove.push_back(E->key());
		}
	}
	for (const StringName &E : to_remove) {
		values.erase(E);
	}
	// Replaces the list whole, so entries that property_set_fallback() added disappear unless the
	// new list has them too.
	properties = p_properties;
	// Emptied first so that constants the script has dropped do not linger and answer in get().
	constants.clear();
	script->get_constants(&constants);
}

PlaceHolderScriptInstance::PlaceHolderScriptInstance(ScriptLanguage *p_language, Ref<Script> p_script, Object *p_owner) :
		owner(p_owner),
		language(p_language),
		script(p_script) {
}

PlaceHolderScriptInstance::~PlaceHolderScriptInstance() {
	// Tells the script that this placeholder is going away, so that it does not hold on to a dead
	// pointer.
	if (script.is_valid()) {
		script->_placeholder_erased(this);
	}
}
