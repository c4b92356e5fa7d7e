// PhysicsServer: the 3D physics server's interface, as far as the frame drives it:
// synchronise, flush queries, step. Implementations register themselves with
// PhysicsServerManager under a name; the project setting picks one.
#pragma once

#include "core/object.h"

class PhysicsServer : public Object {
	ZCLASS(PhysicsServer, Object);

	static PhysicsServer *singleton;

public:
	static PhysicsServer *get_singleton() { return singleton; }

	virtual void init() = 0;
	virtual void step(float p_step) = 0;
	virtual void sync() = 0;
	virtual void flush_queries() = 0;
	virtual void end_sync() = 0;
	virtual void finish() = 0;
	// Paused trees make the server inactive (it stops stepping its spaces).
	virtual void set_active(bool p_active) {}

	PhysicsServer();
	~PhysicsServer() override;
};
