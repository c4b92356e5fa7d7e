// InputMap: actions by name, loaded from the project settings.
#include "core/input_map.h"

#include "core/dictionary.h"
#include "core/project_settings.h"

// Keeps a map from action name to dead zone and events, which the queries read and
// load_from_globals rebuilds from the project settings. ProjectSettings must exist before that
// load. Asking for the dead zone or events of an unknown action reports an error and gives 0 or an
// empty array.
InputMap *InputMap::singleton = nullptr;

bool InputMap::has_action(const StringName &p_action) const {
	return input_map.has(p_action);
}

void InputMap::add_action(const StringName &p_action, float p_deadzone) {
	// Adding an existing name fails and leaves its dead zone and events untouched.
	ERR_FAIL_COND(input_map.has(p_action));
	input_map[p_action].deadzone = p_deadzone;
}

void InputMap::erase_action(const StringName &p_action) {
	ERR_FAIL_COND(!input_map.has(p_action));
	input_map.erase(p_action);
}

float InputMap::action_get_deadzone(const StringName &p_action) const {
	const Map<StringName, Action>::Element *E = input_map.find(p_action);
	ERR_FAIL_COND_V(!E, 0.0f);
	return E->value().deadzone;
}

Vector<StringName> InputMap::get_actions() const {
	Vector<StringName> actions;
	for (const Map<StringName, Action>::Element *E = input_map.front(); E; E = E->next()) {
		actions.push_back(E->key());
	}
	return actions;
}

Array InputMap::get_action_events(const StringName &p_action) const {
	const Map<StringName, Action>::Element *E = input_map.find(p_action);
	ERR_FAIL_COND_V(!E, Array());
	return E->value().events;
}

void InputMap::load_from_globals() {
	// Actions added through add_action are dropped here too.
	input_map.clear();

	List<PropertyInfo> pinfo;
	ProjectSettings::get_singleton()->get_property_list(&pinfo);
	for (const List<PropertyInfo>::Element *E = pinfo.front(); E; E = E->next()) {
		const PropertyInfo &pi = E->get();
		if (!pi.name.begins_with("input/")) {
			continue;
		}
		// For "input/jump" the first slash is at 5, so the name starts at 6: "jump".
		String name = pi.name.substr(pi.name.find("/") + 1, pi.name.length());
		Variant value = ProjectSettings::get_singleton()->get_setting(pi.name);
		if (value.get_type() != Variant::DICTIONARY) {
			continue; // Not an action record; nothing to take from it.
		}
		Dictionary action = value;
		Action &a = input_map[name];
		a.deadzone = action.has("deadzone") ? float(action["deadzone"]) : 0.5f;
		if (action.has("events") && action["events"].get_type() == Variant::ARRAY) {
			a.events = action["events"];
		}
	}
}

InputMap::InputMap() {
	singleton = this;
}

InputMap::~InputMap() {
	// A later InputMap may have taken over the pointer, so only its current holder clears it.
	if (singleton == this) {
		singleton = nullptr;
	}
}
