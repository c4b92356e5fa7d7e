// PhysicsServerManager: the named factories of 3D physics servers. The default is
// the one registered with the highest priority; a later registration replaces
// it only with a higher priority.
#pragma once

#include "core/ustring.h"
#include "core/vector.h"

class PhysicsServer;

class PhysicsServerManager {
public:
	typedef PhysicsServer *(*CreateFunc)();

private:
	struct ClassInfo {
		String name;
		CreateFunc create_callback = nullptr;
	};
	static Vector<ClassInfo> physics_servers;
	static int default_server_id;
	static int default_server_priority;

public:
	static const String setting_property_name;

	static void register_server(const String &p_name, CreateFunc p_create_callback);
	static void set_default_server(const String &p_name, int p_priority = 0);
	static int find_server_id(const String &p_name);
	static int get_servers_count();
	static String get_server_name(int p_id);
	// Null when no server of that name (or none at all) is registered.
	static PhysicsServer *new_default_server();
	static PhysicsServer *new_server(const String &p_name);
	static void unregister_all();
};
