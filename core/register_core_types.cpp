// Core registration, in dependency order: names before classes (every class
// record is keyed by name), ObjectDB before any object, and on the way out the
// leak report while class records still exist to describe the leaked objects.
#include "core/register_core_types.h"

#include "core/bind/core_bind_class_db.h"
#include "core/bind/core_bind_directory.h"
#include "core/bind/core_bind_engine.h"
#include "core/bind/core_bind_file.h"
#include "core/bind/core_bind_geometry.h"
#include "core/bind/core_bind_json.h"
#include "core/bind/core_bind_marshalls.h"
#include "core/bind/core_bind_mutex.h"
#include "core/bind/core_bind_os.h"
#include "core/bind/core_bind_resource_loader.h"
#include "core/bind/core_bind_resource_saver.h"
#include "core/bind/core_bind_semaphore.h"
#include "core/bind/core_bind_thread.h"
#include "core/class_db.h"
#include "core/engine.h"
#include "core/func_ref.h"
#include "core/global_constants.h"
#include "core/input_map.h"
#include "core/io/config_file.h"
#include "core/io/ip.h"
#include "core/io/marshalls.h"
#include "core/io/multiplayer_api.h"
#include "core/io/networked_multiplayer_peer.h"
#include "core/io/packet_peer_stream.h"
#include "core/io/packet_peer_udp.h"
#include "core/io/stream_peer_buffer.h"
#include "core/io/tcp_server.h"
#include "core/io/pck_packer.h"
#include "core/io/resource_importer.h"
#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"
#include "core/math/expression.h"
#include "core/math/random_number_generator.h"
#include "core/os/main_loop.h"
#include "core/os/thread.h"
#include "core/packed_data_container.h"
#include "core/project_settings.h"
#include "core/reference.h"
#include "core/script_language.h"
#include "core/string_name.h"
#include "core/translation_server.h"

// Builds the core's registries and service objects, publishes the services to Engine by name, and
// takes it all down again. The file-level pointers link the three steps: register_core_types()
// fills them, register_core_singletons() hands them to Engine, and unregister_core_types() deletes
// the objects and nulls the pointers. Registration therefore has to run before publication. On the
// way out, the objects go before the tables that describe them.
static Ref<ResourceFormatImporter> resource_format_importer;

// The script-facing singletons, one of each from registration to unregistration.
static _Geometry *_geometry = nullptr;
static _ResourceLoader *_resource_loader = nullptr;
static _ResourceSaver *_resource_saver = nullptr;
static _OS *_os = nullptr;
static _Engine *_engine = nullptr;
static _ClassDB *_classdb = nullptr;
static Ref<_Marshalls> _marshalls; // a Reference: this count keeps it alive however scripts hold it
static _JSON *_json = nullptr;

void register_core_types() {
	ObjectDB::setup();
	// Names may have been needed before start-up got here, so the table is set up only when that
	// has not happened yet.
	if (!StringName::is_configured()) {
		StringName::setup();
	}

	register_global_constants();
	Variant::register_types();

	ResourceCache::setup();
	ResourceLoader::initialize();
	// These hooks call into ScriptServer when threads come and go; unregister_core_types() takes
	// them out again by passing nulls.
	Thread::set_thread_hooks(&ScriptServer::thread_enter, &ScriptServer::thread_exit);

	// Set before the first register_class() call, so the core classes are registered while
	// API_CORE is the current API.
	ClassDB::set_current_api(ClassDB::API_CORE);
	// A base class is registered ahead of the classes built on it: Object, then Reference, then
	// WeakRef, which derives from Reference.
	ClassDB::register_class<Object>();
	ClassDB::register_class<Reference>();
	ClassDB::register_class<WeakRef>();
	ClassDB::register_class<Resource>();
	ClassDB::register_virtual_class<Script>();
	ClassDB::register_class<ResourceFormatLoader>();
	ClassDB::register_class<ResourceFormatSaver>();
	ClassDB::register_virtual_class<ResourceInteractiveLoader>();
	ClassDB::register_class<RandomNumberGenerator>();
	ClassDB::register_class<Expression>();
	ClassDB::register_class<ConfigFile>();
	ClassDB::register_class<EncodedObjectAsID>();
	ClassDB::register_class<PackedDataContainer>();
	ClassDB::register_class<PackedDataContainerRef>();
	ClassDB::register_class<PCKPacker>();
	ClassDB::register_class<MainLoop>();

	// Networking below the multiplayer API; IP is the platform's resolver, made once.
	ClassDB::register_virtual_class<IP>();
	ClassDB::register_virtual_class<StreamPeer>();
	ClassDB::register_class<StreamPeerBuffer>();
	ClassDB::register_class<StreamPeerTCP>();
	ClassDB::register_class<TCP_Server>();
	ClassDB::register_virtual_class<PacketPeer>();
	ClassDB::register_class<PacketPeerStream>();
	ClassDB::register_class<PacketPeerUDP>();
	ClassDB::register_virtual_class<NetworkedMultiplayerPeer>();
	ClassDB::register_class<MultiplayerAPI>();
	if (!IP::get_singleton()) {
		IP::create();
	}
	// One instance each, made by start-up: scripts reach them, never create them.
	ClassDB::register_virtual_class<ProjectSettings>();
	ClassDB::register_virtual_class<InputMap>();
	ClassDB::register_virtual_class<TranslationServer>();

	// The file keeps its own handle to this loader, because shutdown must name the same object to
	// remove it from ResourceLoader.
	resource_format_importer.instance();
	ResourceLoader::add_resource_format_loader(resource_format_importer);

	// Script-facing services: the classes scripts create, then the singleton wrappers.
	ClassDB::register_class<FuncRef>();
	ClassDB::register_class<_File>();
	ClassDB::register_class<_Directory>();
	ClassDB::register_class<_Thread>();
	ClassDB::register_class<_Mutex>();
	ClassDB::register_class<_Semaphore>();
	ClassDB::register_class<JSONParseResult>();
	ClassDB::register_virtual_class<_Geometry>();
	ClassDB::register_virtual_class<_ResourceLoader>();
	ClassDB::register_virtual_class<_ResourceSaver>();
	ClassDB::register_virtual_class<_OS>();
	ClassDB::register_virtual_class<_Engine>();
	ClassDB::register_virtual_class<_ClassDB>();
	ClassDB::register_virtual_class<_Marshalls>();
	ClassDB::register_virtual_class<_JSON>();
	// These pointers are assigned without looking at their old values, so unregister_core_types()
	// has to run before registration is repeated.
	_geometry = memnew(_Geometry);
	_resource_loader = memnew(_ResourceLoader);
	_resource_saver = memnew(_ResourceSaver);
	_os = memnew(_OS);
	_engine = memnew(_Engine);
	_classdb = memnew(_ClassDB);
	_marshalls.instance();
	_json = memnew(_JSON);
}

// ProjectSettings, TranslationServer and InputMap are not created in this file, so start-up must
// have made them before this call if scripts are to find them. Their pointers are read at the
// moment of the call, and a null one is skipped without an error. A later call can still add a
// singleton that was missing, because names already known to Engine are passed over.
void register_core_singletons() {
	Engine *engine = Engine::get_singleton();
	ERR_FAIL_NULL(engine);
	const Engine::Singleton singletons[] = {
		{ "ProjectSettings", ProjectSettings::get_singleton() },
		{ "IP", IP::get_singleton() },
		{ "Geometry", _geometry },
		{ "ResourceLoader", _resource_loader },
		{ "ResourceSaver", _resource_saver },
		{ "OS", _os },
		{ "Engine", _engine },
		{ "ClassDB", _classdb },
		{ "Marshalls", _marshalls.ptr() },
		{ "TranslationServer", TranslationServer::get_singleton() },
		{ "InputMap", InputMap::get_singleton() },
		{ "JSON", _json },
	};
	for (const Engine::Singleton &s : singletons) {
		// Registered once, even when start-up runs again in the same process.
		if (s.ptr && !engine->has_singleton(s.name)) {
			engine->add_singleton(s);
		}
	}
}

// Takes the pointer by reference, so the static itself becomes null after the delete. A null
// pointer is left alone, which lets shutdown run when start-up never made the object.
template <class T>
static void _release(T *&p_singleton) {
	if (p_singleton) {
		memdelete(p_singleton);
		p_singleton = nullptr;
	}
}

void unregister_core_types() {
	_release(_json);
	// Drops only this file's count, unlike the deletes around it: the object lives on while
	// another handle holds it.
	_marshalls.unref();
	_release(_classdb);
	_release(_engine);
	_release(_os);
	_release(_resource_saver);
	_release(_resource_loader);
	_release(_geometry);

	// The loader is removed while the handle still names it, and the handle is released before
	// ResourceLoader is finalized.
	ResourceLoader::remove_resource_format_loader(resource_format_importer);
	resource_format_importer.unref();
	ResourceLoader::finalize();
	// Runs after the wrappers and the importer have let go of what they held, since clear()
	// reports an error for resources that still have an entry.
	ResourceCache::clear();
	ScriptServer::global_classes_clear(); // its names must go before the name table does
	Thread::set_thread_hooks(nullptr, nullptr);

	// Deleted ahead of ObjectDB::cleanup(), so the resolver is not counted among the leaked
	// objects.
	if (IP::get_singleton()) {
		memdelete(IP::get_singleton());
	}
	ObjectDB::cleanup();
	unregister_global_constants();
	Variant::unregister_types();
	// Class records are keyed by names, so they are dropped while the name table still exists, and
	// that table goes last.
	ClassDB::cleanup();
	StringName::cleanup();
}
