// PhysicsServerManager: a small table searched by name.
#include "servers/physics_server_manager.h"

#include "core/error_macros.h"
#include "core/project_settings.h"

// Maps names to create callbacks for 3D physics and remembers which entry is the default.
// register_server has to come before set_default_server, which looks the name up. Creation by name
// or by default ends in a call to the stored callback, and gives null when there is no matching
// entry or no default.
Vector<PhysicsServerManager::ClassInfo> PhysicsServerManager::physics_servers;
int PhysicsServerManager::default_server_id = -1;
int PhysicsServerManager::default_server_priority = -1;
const String PhysicsServerManager::setting_property_name = "physics/3d/physics_engine";

void PhysicsServerManager::register_server(const String &p_name, CreateFunc p_create_callback) {
	ERR_FAIL_COND(!p_create_callback);
	// Refusing duplicates keeps one id per name, so the backward search can find at most one
	// match.
	ERR_FAIL_COND(find_server_id(p_name) != -1);
	ClassInfo info;
	info.name = p_name;
	info.create_callback = p_create_callback;
	physics_servers.push_back(info);
}

void PhysicsServerManager::set_default_server(const String &p_name, int p_priority) {
	const int id = find_server_id(p_name);
	ERR_FAIL_COND(id == -1);
	if (default_server_priority < p_priority) {
		default_server_id = id;
		default_server_priority = p_priority;
	}
}

int PhysicsServerManager::find_server_id(const String &p_name) {
	for (int i = physics_servers.size() - 1; i >= 0; i--) {
		if (p_name == physics_servers[i].name) {
			return i;
		}
	}
	return -1;
}

int PhysicsServerManager::get_servers_count() {
	return physics_servers.size();
}

String PhysicsServerManager::get_server_name(int p_id) {
	ERR_FAIL_INDEX_V(p_id, get_servers_count(), "");
	return physics_servers[p_id].name;
}

PhysicsServer *PhysicsServerManager::new_default_server() {
	if (default_server_id == -1) {
		return nullptr;
	}
	return physics_servers[default_server_id].create_callback();
}

PhysicsServer *PhysicsServerManager::new_server(const String &p_name) {
	int id = find_server_id(p_name);
	if (id == -1) {
		return nullptr;
	}
	return physics_servers[id].create_callback();
}

void PhysicsServerManager::unregister_all() {
	physics_servers.clear();
	// Both values go back to -1 with the list: a kept id would index an empty list, and a kept
	// priority of 0 would block a new default of priority 0.
	default_server_id = -1;
	default_server_priority = -1;
}
