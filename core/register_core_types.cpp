// Core registration, in dependency order: names before classes (every class
// record is keyed by name), ObjectDB before any object, and on the way out the
// leak report while class records still exist to describe the leaked objects.
#include "core/register_core_types.h"

#include "core/class_db.h"
#include "core/global_constants.h"
#include "core/input_map.h"
#include "core/io/config_file.h"
#include "core/io/marshalls.h"
#include "core/io/pck_packer.h"
#include "core/math/expression.h"
#include "core/math/random_number_generator.h"
#include "core/os/main_loop.h"
#include "core/packed_data_container.h"
#include "core/project_settings.h"
#include "core/reference.h"
#include "core/script_language.h"
#include "core/string_name.h"
#include "core/translation_server.h"

void register_core_types() {
	ObjectDB::setup();
	if (!StringName::is_configured()) {
		StringName::setup();
	}

	register_global_constants();
	Variant::register_types();

	ClassDB::set_current_api(ClassDB::API_CORE);
	ClassDB::register_class<Object>();
	ClassDB::register_virtual_class<Script>();
	ClassDB::register_class<Reference>();
	ClassDB::register_class<WeakRef>();
	ClassDB::register_class<RandomNumberGenerator>();
	ClassDB::register_class<Expression>();
	ClassDB::register_class<ConfigFile>();
	ClassDB::register_class<EncodedObjectAsID>();
	ClassDB::register_class<PackedDataContainer>();
	ClassDB::register_class<PackedDataContainerRef>();
	ClassDB::register_class<PCKPacker>();
	ClassDB::register_class<MainLoop>();
	// One instance each, made by start-up: scripts reach them, never create them.
	ClassDB::register_virtual_class<ProjectSettings>();
	ClassDB::register_virtual_class<InputMap>();
	ClassDB::register_virtual_class<TranslationServer>();
}

void unregister_core_types() {
	ObjectDB::cleanup();
	unregister_global_constants();
	Variant::unregister_types();
	ClassDB::cleanup();
	StringName::cleanup();
}
