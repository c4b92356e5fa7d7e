// World: the 3D world a viewport shows. This runtime draws nothing, so a world
// is what its nodes find through their viewport and the fallback environment the
// project names; the 3D nodes add what they need of it.
#pragma once

#include "core/resource.h"

class World : public Resource {
	ZCLASS(World, Resource);

	// An Environment when one is loaded; kept as a resource, nothing renders it.
	RES fallback_environment;

protected:
	static void _bind_methods();

public:
	void set_fallback_environment(const RES &p_environment) { fallback_environment = p_environment; }
	RES get_fallback_environment() const { return fallback_environment; }
};
