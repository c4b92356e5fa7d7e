// Registers the built-in servers. The engine's own physics servers register
// under "ZavelPhysics" with priority 0, so any module server with a higher
// priority becomes the default.
#include "servers/register_server_types.h"

#include "core/class_db.h"
#include "core/engine.h"
#include "core/project_settings.h"
#include "servers/arvr_server.h"
#include "servers/audio_server.h"
#include "servers/physics/physics_server_sw.h"
#include "servers/physics_2d/physics_2d_server_wrap_mt.h"
#include "servers/physics_2d_server.h"
#include "servers/physics_2d_server_manager.h"
#include "servers/physics_server.h"
#include "servers/physics_server_manager.h"
#include "servers/visual_server.h"

// Fills the 2D and 3D physics factory tables, offers their names as project settings, and
// publishes existing server singletons to Engine. register_server_types registers the classes,
// then takes each manager through factory, default and setting. It only stores the two create
// callbacks; a manager calls them when asked for a server. register_server_singletons reads the
// singletons when called, so servers constructed later are not published by that call.
static PhysicsServer *_create_physics_server_sw() {
	return memnew(PhysicsServerSW);
}

static Physics2DServer *_create_physics_2d_server_sw() {
	return Physics2DServerWrapMT::create_for_thread_model();
}

template <class M>
static void _define_engine_setting() {
	// Builds the comma-separated enum hint from the table as it is now; with only "ZavelPhysics"
	// registered it becomes "DEFAULT,ZavelPhysics".
	String names = "DEFAULT";
	for (int i = 0; i < M::get_servers_count(); i++) {
		names += "," + M::get_server_name(i);
	}
	GLOBAL_DEF(M::setting_property_name, "DEFAULT");
	ProjectSettings::get_singleton()->set_custom_property_info(M::setting_property_name,
			PropertyInfo(Variant::STRING, M::setting_property_name, PROPERTY_HINT_ENUM, names));
}

void register_server_types() {
	ClassDB::register_virtual_class<VisualServer>();
	ClassDB::register_virtual_class<AudioServer>();
	ClassDB::register_virtual_class<ARVRServer>();
	ClassDB::register_virtual_class<PhysicsServer>();
	ClassDB::register_virtual_class<Physics2DServer>();
	ClassDB::register_virtual_class<Physics2DDirectBodyState>();
	ClassDB::register_virtual_class<Physics2DDirectSpaceState>();
	ClassDB::register_class<Physics2DShapeQueryParameters>();
	ClassDB::register_class<Physics2DTestMotionResult>();

	// The order matters: the default is looked up by name, so the factory must be registered
	// first, and the setting lists only servers already in the table.
	Physics2DServerManager::register_server("ZavelPhysics", &_create_physics_2d_server_sw);
	Physics2DServerManager::set_default_server("ZavelPhysics");
	_define_engine_setting<Physics2DServerManager>();

	PhysicsServerManager::register_server("ZavelPhysics", &_create_physics_server_sw);
	PhysicsServerManager::set_default_server("ZavelPhysics");
	_define_engine_setting<PhysicsServerManager>();
}

void unregister_server_types() {
	PhysicsServerManager::unregister_all();
	Physics2DServerManager::unregister_all();
}

void register_server_singletons() {
	Engine *engine = Engine::get_singleton();
	Object *const servers[] = {
		VisualServer::get_singleton(),
		AudioServer::get_singleton(),
		PhysicsServer::get_singleton(),
		Physics2DServer::get_singleton(),
		ARVRServer::get_singleton(),
	};
	// Runs parallel to servers: the same index must mean the same server, and the loop bound of 5
	// must match both arrays.
	const char *const names[] = { "VisualServer", "AudioServer", "PhysicsServer", "Physics2DServer", "ARVRServer" };
	for (int i = 0; i < 5; i++) {
		// A server that has no instance yet is null and gets no Engine entry.
		if (servers[i]) {
			engine->add_singleton(Engine::Singleton(names[i], servers[i]));
		}
	}
}
