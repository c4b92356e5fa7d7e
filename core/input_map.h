// InputMap: the named input actions of the project, each with a dead zone and
// the events that trigger it. Start-up fills it from the "input/" settings.
#pragma once

#include "core/array.h"
#include "core/map.h"
#include "core/object.h"

class InputMap : public Object {
	ZCLASS(InputMap, Object);

public:
	struct Action {
		float deadzone = 0.5f;
		// Input events as the project stores them; matching them against live
		// input belongs to the input singleton.
		Array events;
	};

private:
	static InputMap *singleton;
	Map<StringName, Action> input_map;

public:
	static InputMap *get_singleton() { return singleton; }

	bool has_action(const StringName &p_action) const;
	void add_action(const StringName &p_action, float p_deadzone = 0.5f);
	void erase_action(const StringName &p_action);
	float action_get_deadzone(const StringName &p_action) const;
	// Actions in name order.
	Vector<StringName> get_actions() const;
	Array get_action_events(const StringName &p_action) const;

	// Replaces the actions with the project's "input/" settings, in property-list order.
	void load_from_globals();

	InputMap();
	~InputMap() override;
};
