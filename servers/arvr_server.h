// ARVRServer: the registry of AR/VR interfaces. A headless runtime has none to
// offer, so the server exists only for the scripts that ask for it.
#pragma once

#include "core/object.h"

class ARVRServer : public Object {
	ZCLASS(ARVRServer, Object);

	static ARVRServer *singleton;

public:
	static ARVRServer *get_singleton() { return singleton; }

	int get_interface_count() const { return 0; }

	ARVRServer();
	~ARVRServer() override;
};
