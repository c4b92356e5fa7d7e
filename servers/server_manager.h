// ServerManager<T>: the named factories of one kind of server (3D or 2D physics).
// The default is the one registered with the highest priority; a later
// registration replaces it only with a higher priority. Each kind gets its own
// table, through its own instantiation.
#pragma once

#include "core/error_macros.h"
#include "core/ustring.h"
#include "core/vector.h"

template <class T>
class ServerManager {
public:
	typedef T *(*CreateFunc)();

private:
	struct ClassInfo {
		String name;
		CreateFunc create_callback = nullptr;
	};
	static inline Vector<ClassInfo> servers;
	static inline int default_server_id = -1;
	static inline int default_server_priority = -1;

public:
	static void register_server(const String &p_name, CreateFunc p_create_callback) {
		ERR_FAIL_COND(!p_create_callback);
		ERR_FAIL_COND(find_server_id(p_name) != -1);
		ClassInfo info;
		info.name = p_name;
		info.create_callback = p_create_callback;
		servers.push_back(info);
	}

	static void set_default_server(const String &p_name, int p_priority = 0) {
		const int id = find_server_id(p_name);
		ERR_FAIL_COND(id == -1);
		if (default_server_priority < p_priority) {
			default_server_id = id;
			default_server_priority = p_priority;
		}
	}

	static int find_server_id(const String &p_name) {
		for (int i = servers.size() - 1; i >= 0; i--) {
			if (p_name == servers[i].name) {
				return i;
			}
		}
		return -1;
	}

	static int get_servers_count() { return servers.size(); }

	static String get_server_name(int p_id) {
		ERR_FAIL_INDEX_V(p_id, get_servers_count(), "");
		return servers[p_id].name;
	}

	// Null when no server of that name (or none at all) is registered.
	static T *new_default_server() { return default_server_id == -1 ? nullptr : servers[default_server_id].create_callback(); }

	static T *new_server(const String &p_name) {
		const int id = find_server_id(p_name);
		return id == -1 ? nullptr : servers[id].create_callback();
	}

	static void unregister_all() {
		servers.clear();
		default_server_id = -1;
		default_server_priority = -1;
	}
};
