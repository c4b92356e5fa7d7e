// Core registration, in dependency order: names before classes (every class
// record is keyed by name), ObjectDB before any object, and on the way out the
// leak report while class records still exist to describe the leaked objects.
#include "core/register_core_types.h"

#include "core/class_db.h"
#include "core/global_constants.h"
#include "core/input_map.h"
#include "core/io/config_file.h"
#include "core/io/ip.h"
#include "core/io/marshalls.h"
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

static Ref<ResourceFormatImporter> resource_format_importer;

void register_core_types() {
	ObjectDB::setup();
	if (!StringName::is_configured()) {
		StringName::setup();
	}

	register_global_constants();
	Variant::register_types();

	ResourceCache::setup();
	ResourceLoader::initialize();
	Thread::set_thread_hooks(&ScriptServer::thread_enter, &ScriptServer::thread_exit);

	ClassDB::set_current_api(ClassDB::API_CORE);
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
	if (!IP::get_singleton()) {
		IP::create();
	}
	// One instance each, made by start-up: scripts reach them, never create them.
	ClassDB::register_virtual_class<ProjectSettings>();
	ClassDB::register_virtual_class<InputMap>();
	ClassDB::register_virtual_class<TranslationServer>();

	resource_format_importer.instance();
	ResourceLoader::add_resource_format_loader(resource_format_importer);
}

void unregister_core_types() {
	ResourceLoader::remove_resource_format_loader(resource_format_importer);
	resource_format_importer.unref();
	ResourceLoader::finalize();
	ResourceCache::clear();
	ScriptServer::global_classes_clear(); // its names must go before the name table does
	Thread::set_thread_hooks(nullptr, nullptr);

	if (IP::get_singleton()) {
		memdelete(IP::get_singleton());
	}
	ObjectDB::cleanup();
	unregister_global_constants();
	Variant::unregister_types();
	ClassDB::cleanup();
	StringName::cleanup();
}
