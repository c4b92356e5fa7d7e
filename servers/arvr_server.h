// ARVRServer: the registry of AR/VR interfaces. A headless runtime has none to
// offer, so the server exists only for the scripts that ask for it.
#pragma once

#include "core/object.h"

class ARVRServer : public Object {
	static ARVRServer *singleton;

public:
	static ARVRServer *get_singleton() { return singleton; }
	static String get_class_static() { return "ARVRServer"; }
	String get_class() const override { return "ARVRServer"; }

	int get_interface_count() const { return 0; }

	ARVRServer();
	~ARVRServer() override;
};
