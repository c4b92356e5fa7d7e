// World: its stored fallback environment.
#include "scene/resources/world.h"

#include "core/class_db.h"

// Registers the fallback environment's setter and getter with the class database, then joins them
// into one object property whose hint limits it to Environment resources.
void World::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_fallback_environment", "env"), &World::set_fallback_environment);
	ClassDB::bind_method(D_METHOD("get_fallback_environment"), &World::get_fallback_environment);
	ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "fallback_environment", PROPERTY_HINT_RESOURCE_TYPE, "Environment"), "set_fallback_environment",
			"get_fallback_environment");
}
