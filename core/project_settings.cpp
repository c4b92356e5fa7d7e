// ProjectSettings: value records with order numbers, feature overrides, the
// project search, and the conversions between "res://" and native paths.
#include "core/project_settings.h"

#include "core/dictionary.h"
#include "core/array.h"
#include "core/class_db.h"
#include "core/io/file_access_pack.h"
#include "core/io/marshalls.h"
#include "core/io/compression.h"
#include "core/io/file_access_network_client.h"
#include "core/os/dir_access.h"
#include "core/os/file_access.h"
#include "core/os/os.h"
#include "core/os/project_paths.h"
#include "core/variant_parser.h"

// Keeps settings in props, a map from key to value record, filled from code-defined defaults and
// from a text or binary project file, which may come from a pack. setup() finds the project, loads
// it through _set(), lays an optional second settings file over it, then hands the results to
// Compression and ProjectPaths. _set() decides at storing time whether a key's feature suffix
// applies and _get() follows that redirect later, so feature tags must be known before the keys
// that depend on them. GLOBAL_DEF records defaults and order numbers, which saving uses to skip
// unchanged values and sort the rest.
ProjectSettings *ProjectSettings::singleton = nullptr;

namespace {

// Holds the optional mutex for one value access.
class OptionalLock {
	// Borrowed, and may be null, in which case both ends do nothing. It must outlive this object.
	Mutex *mutex;

public:
	explicit OptionalLock(Mutex *p_mutex) :
			mutex(p_mutex) {
		if (mutex) {
			mutex->lock();
		}
	}
	~OptionalLock() {
		if (mutex) {
			mutex->unlock();
		}
	}
	// A copy would unlock the same mutex a second time when it is destroyed.
	OptionalLock(const OptionalLock &) = delete;
	OptionalLock &operator=(const OptionalLock &) = delete;
};

// One entry of the property list and of a save, sorted by order, then by key.
struct OrderedKey {
	String name;
	Variant::Type type = Variant::NIL;
	int order = 0;
	uint32_t usage = 0;

	// The name breaks ties because a Set drops an entry that is neither less nor greater than one
	// it holds. With order 5 on both "a/x" and "a/y", which set_order() permits, comparing the
	// order alone would lose one of them.
	bool operator<(const OrderedKey &p_other) const {
		if (order != p_other.order) {
			return order < p_other.order;
		}
		return name < p_other.name;
	}
};

} // namespace

ProjectSettings *ProjectSettings::get_singleton() {
	return singleton;
}

void ProjectSettings::_bind_methods() {
	ClassDB::bind_method(D_METHOD("has_setting", "name"), &ProjectSettings::has_setting);
	ClassDB::bind_method(D_METHOD("set_setting", "name", "value"), &ProjectSettings::set_setting);
	ClassDB::bind_method(D_METHOD("get_setting", "name"), &ProjectSettings::get_setting);
	ClassDB::bind_method(D_METHOD("set_order", "name", "position"), &ProjectSettings::set_order);
	ClassDB::bind_method(D_METHOD("get_order", "name"), &ProjectSettings::get_order);
	ClassDB::bind_method(D_METHOD("set_initial_value", "name", "value"), &ProjectSettings::set_initial_value);
	ClassDB::bind_method(D_METHOD("add_property_info", "hint"), &ProjectSettings::add_property_info);
	ClassDB::bind_method(D_METHOD("clear", "name"), &ProjectSettings::clear);
	ClassDB::bind_method(D_METHOD("localize_path", "path"), &ProjectSettings::localize_path);
	ClassDB::bind_method(D_METHOD("globalize_path", "path"), &ProjectSettings::globalize_path);
	ClassDB::bind_method(D_METHOD("save"), &ProjectSettings::save);
	ClassDB::bind_method(D_METHOD("load_resource_pack", "pack"), &ProjectSettings::_load_resource_pack);
	ClassDB::bind_method(D_METHOD("property_can_revert", "name"), &ProjectSettings::property_can_revert);
	ClassDB::bind_method(D_METHOD("property_get_revert", "name"), &ProjectSettings::property_get_revert);
	// save_custom() takes a Map and further arguments; this wrapper exposes the path alone and
	// leaves the rest at their defaults.
	ClassDB::bind_method(D_METHOD("save_custom", "file"), &ProjectSettings::_save_custom_bnd);
}

// Both file loaders and set_setting() end here. It returns true on every path, including those
// that store nothing.
bool ProjectSettings::_set(const StringName &p_name, const Variant &p_value) {
	OptionalLock lock(mutex);

	// NIL means removal. An entry in feature_overrides that points at the key stays behind, which
	// is why _get() checks props before following one.
	if (p_value.get_type() == Variant::NIL) {
		props.erase(p_name);
		return true;
	}

	String name = p_name;
	// This key is not stored as a setting: "demo,beta" adds the tags "demo" and "beta" to
	// custom_features, next to those already there. Keys stored earlier are not matched again
	// against the new tags.
	if (name == "_custom_features") {
		Vector<String> features = String(p_value).split(",");
		for (int i = 0; i < features.size(); i++) {
			custom_features.insert(features[i]);
		}
		return true;
	}

	if (!disable_feature_overrides && name.find(".") != -1) {
		Vector<String> pieces = name.split(".");
		bool override_valid = false;
		// The first piece is the plain key and the others are feature tags, of which one match is
		// enough. "display/size.mobile" splits into "display/size" and "mobile"; if "mobile" is a
		// feature here, reads of "display/size" are redirected to the dotted key.
		for (int i = 1; i < pieces.size(); i++) {
			String feature = pieces[i].strip_edges();
			if (OS::get_singleton()->has_feature(feature) || custom_features.has(feature)) {
				override_valid = true;
				break;
			}
		}
		if (override_valid) {
			// Only the redirect is recorded here; the value is stored below under its full dotted
			// name. When several dotted keys match, the last one set wins.
			feature_overrides[pieces[0]] = p_name;
		}
	}

	Map<StringName, VariantContainer>::Element *E = props.find(p_name);
	if (E) {
		// An entry marked overridden keeps its value, though the caller still gets true.
		if (!E->value().overridden) {
			E->value().variant = p_value;
		}
	} else {
		// A new key takes the next order number, so it sorts after those added before it until
		// set_order() or set_builtin_order() moves it.
		props[p_name] = VariantContainer(p_value, last_order++);
	}
	return true;
}

// Reads a value after applying any feature redirect. When the key is missing, r_ret is left
// untouched and false is returned.
bool ProjectSettings::_get(const StringName &p_name, Variant &r_ret) const {
	OptionalLock lock(mutex);

	StringName name = p_name;
	if (!disable_feature_overrides) {
		const Map<StringName, StringName>::Element *O = feature_overrides.find(name);
		// An override whose key was erased since falls back to the plain key.
		if (O && props.has(O->value())) {
			name = O->value();
		}
	}
	const Map<StringName, VariantContainer>::Element *E = props.find(name);
	if (!E) {
		WARN_PRINTS("Property not found: " + String(name));
		return false;
	}
	r_ret = E->value().variant;
	return true;
}

// Works in two passes: the visible entries first go into a Set, which sorts them by order number,
// and are then emitted from it with their hints. Walking props directly would give the map's key
// order instead.
void ProjectSettings::_get_property_list(List<PropertyInfo> *p_list) const {
	OptionalLock lock(mutex);

	Set<OrderedKey> vclist;
	for (const Map<StringName, VariantContainer>::Element *E = props.front(); E; E = E->next()) {
		const VariantContainer &v = E->value();
		if (v.hide_from_editor) {
			continue;
		}
		OrderedKey vc;
		vc.name = E->key();
		vc.order = v.order;
		vc.type = v.variant.get_type();
		// Keys with these prefixes are listed for storage only, without the editor flag.
		if (vc.name.begins_with("input/") || vc.name.begins_with("import/") || vc.name.begins_with("export/") ||
				vc.name.begins_with("/remap") || vc.name.begins_with("/locale") || vc.name.begins_with("/autoload")) {
			vc.usage = PROPERTY_USAGE_STORAGE;
		} else {
			vc.usage = PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_EDITOR;
		}
		vclist.insert(vc);
	}

	for (const Set<OrderedKey>::Element *E = vclist.front(); E; E = E->next()) {
		const OrderedKey &vc = E->get();
		String prop_info_name = vc.name;
		// A feature variant shares the hint of its plain key: "rendering/size.mobile" looks up the
		// info for "rendering/size".
		int dot = prop_info_name.find(".");
		if (dot != -1) {
			prop_info_name = prop_info_name.substr(0, dot);
		}
		const Map<StringName, PropertyInfo>::Element *I = custom_prop_info.find(prop_info_name);
		if (I) {
			// The type and hint come from the registered info, but the name must be put back to
			// the full key, or a dotted variant would be listed under its plain name.
			PropertyInfo pi = I->value();
			pi.name = vc.name;
			pi.usage = vc.usage;
			p_list->push_back(pi);
		} else {
			p_list->push_back(PropertyInfo(vc.type, vc.name, PROPERTY_HINT_NONE, "", vc.usage));
		}
	}
}

// Passing NIL removes the setting, since set() leads to _set().
void ProjectSettings::set_setting(const String &p_setting, const Variant &p_value) {
	set(p_setting, p_value);
}

Variant ProjectSettings::get_setting(const String &p_setting) const {
	return get(p_setting);
}

// Tests the exact key without following redirects. With only "a/b.mobile" stored and active, this
// is false for "a/b" although get_setting("a/b") finds a value.
bool ProjectSettings::has_setting(const String &p_var) const {
	OptionalLock lock(mutex);
	return props.has(p_var);
}

void ProjectSettings::set_initial_value(const String &p_name, const Variant &p_value) {
	// Indexing a Map with a missing key inserts a blank record, so the setters here check for the
	// key first.
	ERR_FAIL_COND(!props.has(p_name));
	props[p_name].initial = p_value;
}

void ProjectSettings::set_restart_if_changed(const String &p_name, bool p_restart) {
	ERR_FAIL_COND(!props.has(p_name));
	props[p_name].restart_if_changed = p_restart;
}

// Compares the key's own stored value with its default; a feature redirect plays no part.
bool ProjectSettings::property_can_revert(const String &p_name) {
	if (!props.has(p_name)) {
		return false;
	}
	return props[p_name].initial != props[p_name].variant;
}

Variant ProjectSettings::property_get_revert(const String &p_name) {
	if (!props.has(p_name)) {
		return Variant();
	}
	return props[p_name].initial;
}

// Returns -1, after reporting an error, for an unknown key.
int ProjectSettings::get_order(const String &p_name) const {
	ERR_FAIL_COND_V(!props.has(p_name), -1);
	return props.find(p_name)->value().order;
}

void ProjectSettings::set_order(const String &p_name, int p_order) {
	ERR_FAIL_COND(!props.has(p_name));
	props[p_name].order = p_order;
}

// Moves a key from the general range into the built-in one on its first call. A key already below
// NO_BUILTIN_ORDER_BASE keeps its number, so defining the same setting again does not reorder it.
void ProjectSettings::set_builtin_order(const String &p_name) {
	ERR_FAIL_COND(!props.has(p_name));
	if (props[p_name].order >= NO_BUILTIN_ORDER_BASE) {
		props[p_name].order = last_builtin_order++;
	}
}

// Unlike setting NIL, clearing an unknown key is reported as an error. Property info registered
// for the key is kept.
void ProjectSettings::clear(const String &p_name) {
	ERR_FAIL_COND(!props.has(p_name));
	props.erase(p_name);
}

void ProjectSettings::set_custom_property_info(const String &p_prop, const PropertyInfo &p_info) {
	ERR_FAIL_COND(!props.has(p_prop));
	custom_prop_info[p_prop] = p_info;
	// The name in p_info may differ, so it is forced to match the map key.
	custom_prop_info[p_prop].name = p_prop;
}

void ProjectSettings::add_property_info(const Dictionary &p_info) {
	ERR_FAIL_COND(!p_info.has("name"));
	ERR_FAIL_COND(!p_info.has("type"));

	PropertyInfo pinfo;
	pinfo.name = p_info["name"];
	int type = p_info["type"];
	// The type arrives as a plain integer, so it is range-checked before the cast to the enum;
	// negative values and those from VARIANT_MAX up are refused.
	ERR_FAIL_INDEX(type, int(Variant::VARIANT_MAX));
	pinfo.type = Variant::Type(type);
	if (p_info.has("hint")) {
		pinfo.hint = PropertyHint(p_info["hint"].operator int());
	}
	if (p_info.has("hint_string")) {
		pinfo.hint_string = p_info["hint_string"];
	}
	ERR_FAIL_COND(!props.has(pinfo.name));
	set_custom_property_info(pinfo.name, pinfo);
}

String ProjectSettings::localize_path(const String &p_path) const {
	return ProjectPaths::localize_path(p_path);
}

String ProjectSettings::globalize_path(const String &p_path) const {
	return ProjectPaths::globalize_path(p_path);
}

// Takes the part between the first and second slash: "optimizer_presets/fast" gives "fast". Two
// keys under the same preset name would list it twice.
Vector<String> ProjectSettings::get_optimizer_presets() const {
	Vector<String> names;
	for (const Map<StringName, VariantContainer>::Element *E = props.front(); E; E = E->next()) {
		String name = E->key();
		if (name.begins_with("optimizer_presets/")) {
			names.push_back(name.get_slicec('/', 1));
		}
	}
	return names;
}

// --- finding the project ------------------------------------------------------

Error ProjectSettings::_load_settings_text_or_binary(const String &p_text_path, const String &p_bin_path) {
	Error err = _load_settings_text(p_text_path);
	if (err == OK) {
		return OK;
	}
	// Only a text file that could not be opened leads on to the binary form. One that opened but
	// failed to parse ends the load, so its error is not hidden by a binary file beside it.
	if (err != ERR_FILE_NOT_FOUND) {
		ERR_PRINTS("Couldn't load file '" + p_text_path + "', error code " + itos(err) + ".");
		return err;
	}
	return _load_settings_binary(p_bin_path);
}

// A project in packs has no directory of its own: "res://" paths not found in a
// pack are read relative to the working directory.
void ProjectSettings::_publish_pack_resource_path() {
	resource_path = String();
	ProjectPaths::set_resource_path(resource_path);
	// Tells the destructor that this object set the global path and has to clear it.
	published_resource_path = true;
}

// Tries the sources in a fixed order: network file access, the named pack, packs found through the
// executable, the platform's resource directory, and last a directory search from p_path. The
// first source that applies decides the result, and its error is returned without trying the later
// ones. An override.cfg is read only after the main settings loaded, so its values replace theirs;
// it is optional, and its result does not affect the outcome.
Error ProjectSettings::_setup(const String &p_path, const String &p_main_pack, bool p_upwards) {
	if (FileAccessNetworkClient::get_singleton()) {
		Error err = _load_settings_text_or_binary("res://project.zavel", "res://project.binary");
		if (err == OK) {
			_load_settings_text("res://override.cfg");
		}
		return err;
	}

	if (p_main_pack != "") {
		bool ok = _load_resource_pack(p_main_pack);
		// A pack that was asked for by name but cannot be added is an error, not a reason to
		// search elsewhere.
		ERR_FAIL_COND_V(!ok, ERR_CANT_OPEN);
		_publish_pack_resource_path();

		Error err = _load_settings_text_or_binary("res://project.zavel", "res://project.binary");
		if (err == OK) {
			// This override lies beside the pack on disk, not inside it: "/games/a.pck" leads to
			// "/games/override.cfg".
			_load_settings_text(p_main_pack.get_base_dir().plus_file("override.cfg"));
		}
		return err;
	}

	String exec_path = OS::get_singleton()->get_executable_path();
	if (exec_path != "") {
		String exec_dir = exec_path.get_base_dir();
		String exec_filename = exec_path.get_file();
		// For "/opt/game.x86" the candidates below are "/opt/game.pck" and "/opt/game.x86.pck",
		// then "game.pck" and "game.x86.pck" relative to the working directory, and finally
		// "/opt/game.x86" itself. The search stops at the first that loads, so at most one is
		// added.
		String exec_basename = exec_filename.get_basename();

		// The ".pck" files beside the executable come first; the executable itself
		// (a pack appended to it) last, so a separate pack can replace a built-in one.
		const String candidates[] = {
			exec_dir.plus_file(exec_basename + ".pck"),
			exec_dir.plus_file(exec_filename + ".pck"),
			exec_basename + ".pck",
			exec_filename + ".pck",
			exec_path,
		};
		bool found = false;
		for (const String &candidate : candidates) {
			if (_load_resource_pack(candidate)) {
				found = true;
				break;
			}
		}
		if (found) {
			_publish_pack_resource_path();
			Error err = _load_settings_text_or_binary("res://project.zavel", "res://project.binary");
			if (err == OK) {
				_load_settings_text(exec_dir.plus_file("override.cfg"));
			}
			return err;
		}
	}

	String resource_dir = OS::get_singleton()->get_resource_dir();
	if (resource_dir != "") {
		resource_path = resource_dir.replace("\\", "/");
		if (resource_path.length() && resource_path[resource_path.length() - 1] == '/') {
			resource_path = resource_path.substr(0, resource_path.length() - 1);
		}
		ProjectPaths::set_resource_path(resource_path);
		published_resource_path = true;
		Error err = _load_settings_text_or_binary("res://project.zavel", "res://project.binary");
		if (err == OK) {
			_load_settings_text("res://override.cfg");
		}
		return err;
	}

	DirAccess *d = DirAccess::create(DirAccess::ACCESS_FILESYSTEM);
	ERR_FAIL_COND_V(!d, ERR_CANT_CREATE);

	// A path that does not exist must not fall back to searching the working
	// directory: that would run some other project than the one named.
	if (d->change_dir(p_path) != OK) {
		memdelete(d);
		return ERR_FILE_NOT_FOUND;
	}

	// Read back from the DirAccess, so the search goes on from the directory it reports and not
	// from p_path as it was passed.
	String current_dir = d->get_current_dir();
	String candidate = current_dir;
	bool found = false;
	Error err = ERR_FILE_NOT_FOUND;

	while (true) {
		err = _load_settings_text_or_binary(current_dir.plus_file("project.zavel"), current_dir.plus_file("project.binary"));
		if (err == OK) {
			_load_settings_text(current_dir.plus_file("override.cfg"));
			candidate = current_dir;
			found = true;
			break;
		}
		if (!p_upwards) {
			break;
		}
		// With p_upwards, a search from "/home/a/b" goes on to "/home/a", "/home" and "/". At the
		// root, ".." leaves the directory unchanged, which ends the loop.
		d->change_dir("..");
		if (d->get_current_dir() == current_dir) {
			break; // The root: nowhere further up.
		}
		current_dir = d->get_current_dir();
	}
	memdelete(d);

	resource_path = candidate.replace("\\", "/");
	// The error is the one from the last directory tried. resource_path then names the starting
	// directory, but ProjectPaths has not been told of it.
	if (!found) {
		return err;
	}
	// The length test keeps a project that lies in "/" from ending up with an empty path.
	if (resource_path.length() > 1 && resource_path[resource_path.length() - 1] == '/') {
		resource_path = resource_path.substr(0, resource_path.length() - 1);
	}
	ProjectPaths::set_resource_path(resource_path);
	published_resource_path = true;
	return OK;
}

// GLOBAL_DEF returns the value in force, so the same calls serve twice: the constructor registers
// the defaults with them, and setup() picks up what the project file changed.
static void _apply_compression_settings() {
	Compression::zstd_long_distance_matching = GLOBAL_DEF("compression/formats/zstd/long_distance_matching", false);
	Compression::zstd_level = GLOBAL_DEF("compression/formats/zstd/compression_level", 3);
	// A base-2 logarithm: 27 stands for a window of 2^27 bytes, or 128 MiB.
	Compression::zstd_window_log_size = GLOBAL_DEF("compression/formats/zstd/window_log_size", 27);
	Compression::zlib_level = GLOBAL_DEF("compression/formats/zlib/compression_level", -1);
	Compression::gzip_level = GLOBAL_DEF("compression/formats/gzip/compression_level", -1);
}

// If no project loads, this returns before the compression and user directory settings are passed
// on, so those keep what they had.
Error ProjectSettings::setup(const String &p_path, const String &p_main_pack, bool p_upwards) {
	Error err = _setup(p_path, p_main_pack, p_upwards);
	if (err != OK) {
		return err;
	}
	String custom_settings = GLOBAL_DEF("application/config/project_settings_override", "");
	if (custom_settings != "") {
		// Loaded over the project through _set(), so keys present in both take this file's value.
		// A failure to load it does not fail the setup.
		_load_settings_text(custom_settings);
	}

	// Settings read before the project existed now take the project's values.
	_apply_compression_settings();
	// Has to come after every settings file is read, since each of them may change the name or the
	// user directory keys.
	ProjectPaths::set_user_dir_settings(get_setting("application/config/name"),
			get_setting("application/config/use_custom_user_dir"), get_setting("application/config/custom_user_dir_name"));
	return OK;
}

// --- built-in settings ----------------------------------------------------------

// The default actions store their deadzone; their events are input-event
// objects, which join the arrays once input events exist.
void ProjectSettings::_add_builtin_input_map() {
	static const char *const actions[] = {
		"input/ui_accept",
		"input/ui_select",
		"input/ui_cancel",
		"input/ui_focus_next",
		"input/ui_focus_prev",
		"input/ui_left",
		"input/ui_right",
		"input/ui_up",
		"input/ui_down",
		"input/ui_page_up",
		"input/ui_page_down",
		"input/ui_home",
		"input/ui_end",
	};
	for (const char *action : actions) {
		// Dictionary and Array share their contents when copied, so each action needs its own
		// pair; otherwise events added to one would show up in all of them.
		Dictionary d;
		d["deadzone"] = 0.5;
		d["events"] = Array();
		GLOBAL_DEF(action, d);
		input_presets.push_back(action);
	}
}

// The singleton is assigned first because GLOBAL_DEF reaches this object through get_singleton().
ProjectSettings::ProjectSettings() {
	singleton = this;
	mutex = memnew(Mutex);

	GLOBAL_DEF("application/config/name", "");
	GLOBAL_DEF("application/run/main_scene", "");
	// Hints are written straight into the map because set_custom_property_info() refuses keys that
	// are not in props yet, as may be the case for those at the end of this constructor.
	custom_prop_info["application/run/main_scene"] = PropertyInfo(Variant::STRING, "application/run/main_scene", PROPERTY_HINT_FILE, "*.tscn,*.scn,*.res");
	GLOBAL_DEF("application/run/disable_stdout", false);
	GLOBAL_DEF("application/run/disable_stderr", false);
	GLOBAL_DEF("application/config/use_custom_user_dir", false);
	GLOBAL_DEF("application/config/custom_user_dir_name", "");
	GLOBAL_DEF("application/config/project_settings_override", "");

	_add_builtin_input_map();

	GLOBAL_DEF("debug/settings/profiler/max_functions", 16384);
	custom_prop_info["debug/settings/profiler/max_functions"] = PropertyInfo(Variant::INT, "debug/settings/profiler/max_functions", PROPERTY_HINT_RANGE, "128,65535,1");

	_apply_compression_settings();
	custom_prop_info["compression/formats/zstd/compression_level"] = PropertyInfo(Variant::INT, "compression/formats/zstd/compression_level", PROPERTY_HINT_RANGE, "1,22,1");
	custom_prop_info["compression/formats/zstd/window_log_size"] = PropertyInfo(Variant::INT, "compression/formats/zstd/window_log_size", PROPERTY_HINT_RANGE, "10,30,1");
	// The range starts at -1 because zlib takes that value as its default level.
	custom_prop_info["compression/formats/zlib/compression_level"] = PropertyInfo(Variant::INT, "compression/formats/zlib/compression_level", PROPERTY_HINT_RANGE, "-1,9,1");
	custom_prop_info["compression/formats/gzip/compression_level"] = PropertyInfo(Variant::INT, "compression/formats/gzip/compression_level", PROPERTY_HINT_RANGE, "-1,9,1");

	// Hints for settings that other parts define later.
	custom_prop_info["display/window/handheld/orientation"] = PropertyInfo(Variant::STRING, "display/window/handheld/orientation", PROPERTY_HINT_ENUM, "landscape,portrait,reverse_landscape,reverse_portrait,sensor_landscape,sensor_portrait,sensor");
	custom_prop_info["rendering/threads/thread_model"] = PropertyInfo(Variant::INT, "rendering/threads/thread_model", PROPERTY_HINT_ENUM, "Single-Unsafe,Single-Safe,Multi-Threaded");
	custom_prop_info["physics/2d/thread_model"] = PropertyInfo(Variant::INT, "physics/2d/thread_model", PROPERTY_HINT_ENUM, "Single-Unsafe,Single-Safe,Multi-Threaded");
	custom_prop_info["rendering/quality/intended_usage/framebuffer_allocation"] = PropertyInfo(Variant::INT, "rendering/quality/intended_usage/framebuffer_allocation", PROPERTY_HINT_ENUM, "2D,2D Without Sampling,3D,3D Without Effects");
}

ProjectSettings::~ProjectSettings() {
	// "res://" means nothing once the settings that found the project are gone.
	if (published_resource_path) {
		ProjectPaths::clear_resource_path();
	}
	// Another instance may have taken over the pointer since; it must not be cleared on that one's
	// behalf.
	if (singleton == this) {
		singleton = nullptr;
	}
	memdelete(mutex);
}

// Defines a setting and returns the value in force. The value is stored only if the key is absent,
// so one loaded from a file survives, while the default is recorded each time for reverting and
// saving. The key must exist before the later calls, which reject unknown ones; for that reason
// p_default must not be NIL, which _set() treats as a removal.
Variant _GLOBAL_DEF(const String &p_var, const Variant &p_default, bool p_restart_if_changed) {
	ProjectSettings *ps = ProjectSettings::get_singleton();
	if (!ps->has_setting(p_var)) {
		ps->set_setting(p_var, p_default);
	}
	// Read back instead of returning p_default, because a loaded value or a feature override may
	// apply.
	Variant ret = ps->get_setting(p_var);
	ps->set_initial_value(p_var, p_default);
	ps->set_builtin_order(p_var);
	ps->set_restart_if_changed(p_var, p_restart_if_changed);
	return ret;
}

// --- saving -----------------------------------------------------------------------

// A key's own value, never the one a feature override puts in its place: saving
// must not write the override's value under the plain key.
Variant ProjectSettings::_get_stored_value(const String &p_name) const {
	OptionalLock lock(mutex);
	const Map<StringName, VariantContainer>::Element *E = props.find(p_name);
	// A missing key gives NIL without the warning that _get() prints.
	return E ? E->value().variant : Variant();
}

Error ProjectSettings::save() {
	return save_custom(get_resource_path().plus_file("project.zavel"));
}

Error ProjectSettings::_save_custom_bnd(const String &p_file) {
	return save_custom(p_file);
}

// Gathers the keys to write, sorts them by order number, groups them by section and passes them to
// the writer that the file extension selects. Only names travel in the groups; the writers look
// each value up again, in p_custom first and then in the stored settings. Without
// p_merge_with_current, only the keys of p_custom are written.
Error ProjectSettings::save_custom(const String &p_path, const Map<String, Variant> &p_custom, const Vector<String> &p_custom_features, bool p_merge_with_current) {
	ERR_FAIL_COND_V(p_path == "", ERR_INVALID_PARAMETER);

	Set<OrderedKey> vclist;
	if (p_merge_with_current) {
		for (const Map<StringName, VariantContainer>::Element *G = props.front(); G; G = G->next()) {
			const VariantContainer &v = G->value();
			// A key that is also in p_custom is left to the loop below, so it cannot be written
			// twice.
			if (v.hide_from_editor || p_custom.has(G->key())) {
				continue;
			}
			if (v.variant == v.initial) {
				continue; // Defaults are written by code, not by the file.
			}
			OrderedKey vc;
			vc.name = G->key();
			vc.order = v.order;
			vc.type = v.variant.get_type();
			vclist.insert(vc);
		}
	}
	for (const Map<String, Variant>::Element *E = p_custom.front(); E; E = E->next()) {
		OrderedKey vc;
		vc.name = E->key();
		const Map<StringName, VariantContainer>::Element *P = props.find(E->key());
		// A custom key unknown to props gets a very high order, 268435455, so that it sorts behind
		// the known ones; several such keys then sort by name.
		vc.order = P ? P->value().order : 0xFFFFFFF;
		vc.type = E->value().get_type();
		vclist.insert(vc);
	}

	Map<String, List<String>> sections;
	for (const Set<OrderedKey>::Element *E = vclist.front(); E; E = E->next()) {
		String category = E->get().name;
		String name = E->get().name;
		// The split is at the first slash only: "application/config/name" becomes the key
		// "config/name" in section "application".
		int div = category.find("/");
		if (div < 0) {
			category = "";
		} else {
			category = category.substr(0, div);
			name = name.substr(div + 1, name.length());
		}
		// The Map orders the sections by name, while each list keeps the order in which vclist
		// yields its keys.
		sections[category].push_back(name);
	}

	String feature_text;
	for (int i = 0; i < p_custom_features.size(); i++) {
		if (i > 0) {
			feature_text += ",";
		}
		// Quotes are dropped because the text writer puts the whole list between quotes without
		// escaping. Edges are trimmed because _set() inserts the split tags exactly as they stand.
		feature_text += p_custom_features[i].strip_edges().replace("\"", "");
	}

	if (p_path.ends_with(".zavel")) {
		return _save_settings_text(p_path, sections, p_custom, feature_text);
	}
	if (p_path.ends_with(".binary")) {
		return _save_settings_binary(p_path, sections, p_custom, feature_text);
	}
	// An unknown extension fails before a file is opened, so nothing on disk is touched.
	ERR_FAIL_V(ERR_FILE_UNRECOGNIZED);
}

// --- the text form -----------------------------------------------------------------

// Files written for config version 3 or lower stored each input action as a bare
// array of events.
void ProjectSettings::_convert_to_last_version(int p_from_version) {
	if (p_from_version > 3) {
		return;
	}
	for (Map<StringName, VariantContainer>::Element *E = props.front(); E; E = E->next()) {
		Variant value = E->value().variant;
		// An array [e1] under "input/jump" becomes a dictionary with deadzone 0.5 and events [e1].
		// Entries already in that form are not arrays and are passed over, so running this again
		// after each further text file does not wrap them twice.
		if (String(E->key()).begins_with("input/") && value.get_type() == Variant::ARRAY) {
			Dictionary action;
			action["deadzone"] = Variant(0.5f);
			action["events"] = value;
			E->value().variant = action;
		}
	}
}

Error ProjectSettings::_load_settings_text(const String &p_path) {
	Error err;
	FileAccess *f = FileAccess::open(p_path, FileAccess::READ, &err);
	if (!f) {
		// Every failure to open is reported with this code, which _load_settings_text_or_binary()
		// takes as the signal to try the binary file.
		return ERR_FILE_NOT_FOUND;
	}

	VariantParser::StreamFile stream;
	stream.f = f;
	// The project's own files may build objects of any class.
	stream.object_policy = VariantParser::OBJECTS_ANY;

	String section;
	int lines = 1; // reports count lines from 1, as editors do
	// Stays 0 for a file that states no version, so such a file also goes through the conversion.
	int config_version = 0;
	while (true) {
		String assign;
		Variant value;
		VariantParser::Tag next_tag;
		String error_text;
		bool is_tag = false;

		// Each call yields one item, either a section tag or an assignment, and advances lines for
		// the error report.
		err = VariantParser::parse_tag_assign_eof(&stream, lines, error_text, next_tag, assign, value, nullptr, true, &is_tag);
		if (err == ERR_FILE_EOF) {
			// End of file is the only successful exit. The conversion waits until here because it
			// needs the version and all of the file's entries.
			memdelete(f);
			_convert_to_last_version(config_version);
			return OK;
		}
		if (err != OK) {
			ERR_PRINTS("Error parsing " + p_path + " at line " + itos(lines) + ": " + error_text + " File might be corrupted.");
			memdelete(f);
			return err;
		}

		if (is_tag) {
			// The tag applies to all assignments up to the next one: "[display]" followed by
			// "window/width=5" sets "display/window/width".
			section = next_tag.name;
		} else if (section == "" && assign == "config_version") {
			config_version = value;
			if (config_version > CONFIG_VERSION) {
				// The file is closed first because the macro below returns from the function.
				memdelete(f);
			}
			ERR_FAIL_COND_V(config_version > CONFIG_VERSION, ERR_FILE_CANT_OPEN);
		} else if (section == "") {
			_set(assign, value);
		} else {
			_set(section + "/" + assign, value);
		}
	}
}

Error ProjectSettings::_save_settings_text(const String &p_file, const Map<String, List<String>> &p_props, const Map<String, Variant> &p_custom, const String &p_custom_features) {
	Error err;
	FileAccess *file = FileAccess::open(p_file, FileAccess::WRITE, &err);
	ERR_FAIL_COND_V(err, err);

	static const char *const header[] = {
		"; Engine configuration file.",
		"; It's best edited using the editor UI and not directly,",
		"; since the parameters that go here are not all obvious.",
		";",
		"; Format:",
		";   [section] ; section goes between []",
		";   param=value ; assign values to parameters",
		"",
	};
	for (const char *line : header) {
		file->store_line(line);
	}
	file->store_string("config_version=" + itos(CONFIG_VERSION) + "\n");
	if (p_custom_features != "") {
		file->store_string("custom_features=\"" + p_custom_features + "\"\n");
	}
	file->store_string("\n");

	for (const Map<String, List<String>>::Element *E = p_props.front(); E; E = E->next()) {
		if (E != p_props.front()) {
			file->store_string("\n");
		}
		// Keys without a section are written with no header. They must come before the first
		// header, or they would be read back as part of that section; the Map sorts the empty name
		// first.
		if (E->key() != "") {
			file->store_string("[" + E->key() + "]\n\n");
		}
		for (const List<String>::Element *F = E->value().front(); F; F = F->next()) {
			String key = F->get();
			String full_key = E->key() != "" ? E->key() + "/" + key : key;
			const Map<String, Variant>::Element *C = p_custom.find(full_key);
			// Uses the stored value and not get_setting(), so a feature override active on this
			// machine does not end up under the plain key.
			Variant value = C ? C->value() : _get_stored_value(full_key);

			String vstr;
			VariantWriter::write_to_string(value, vstr);
			// A key with a space needs quotes to be read back as one name. The lookup above has
			// already used the unquoted form.
			if (key.find(" ") != -1) {
				key = "\"" + key + "\"";
			}
			file->store_string(key + "=" + vstr + "\n");
		}
	}

	// The error has to be fetched before the file object is deleted. An end-of-file state is not
	// counted as a failed write.
	Error write_err = file->get_error();
	memdelete(file);
	return write_err == ERR_FILE_EOF ? OK : write_err;
}

// --- the binary form -----------------------------------------------------------------

Error ProjectSettings::_load_settings_binary(const String &p_path) {
	Error err;
	FileAccess *f = FileAccess::open(p_path, FileAccess::READ, &err);
	if (!f) {
		return err;
	}

	// Zeroed so that a file shorter than four bytes fails the comparison below instead of being
	// judged on uninitialized memory.
	uint8_t hdr[4] = { 0, 0, 0, 0 };
	f->get_buffer(hdr, 4);
	if (hdr[0] != 'E' || hdr[1] != 'C' || hdr[2] != 'F' || hdr[3] != 'G') {
		memdelete(f);
		_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Method/Function Failed, returning: ERR_FILE_CORRUPT;");
		return ERR_FILE_CORRUPT;
	}

	// The count and every length come from the file: each is checked against the
	// bytes that remain before anything is read or allocated for it.
	const uint64_t len = f->get_len();
	uint32_t count = f->get_32();
	Error result = OK;
	for (uint32_t i = 0; i < count; i++) {
		// The MIN keeps the unsigned subtraction from wrapping to a huge number if the position
		// lies past the end.
		uint64_t remaining = len - MIN(f->get_position(), len);
		if (remaining < 4) {
			result = ERR_FILE_CORRUPT;
			break;
		}
		uint32_t slen = f->get_32();
		remaining -= 4;
		// The extra 4 is the value's length field, which must follow the key. The sum is done in
		// 64 bits: in 32 bits a length of 0xFFFFFFFF plus 4 would wrap to 3 and pass. The second
		// test leaves room for the terminator, since slen + 1 must fit in an int.
		if (uint64_t(slen) + 4 > remaining || slen >= uint32_t(INT32_MAX)) {
			result = ERR_FILE_CORRUPT;
			break;
		}
		CharString cs;
		cs.resize(int(slen) + 1);
		f->get_buffer((uint8_t *)cs.ptrw(), slen);
		cs.set(int(slen), 0);
		String key;
		key.parse_utf8(cs.get_data(), int(slen));

		uint32_t vlen = f->get_32();
		// Now counts only the bytes after both length fields. With 30 left at the start of an
		// entry and a 10-byte key, 30 - 4 - 14 leaves 12, so a value of up to 12 bytes is
		// accepted.
		remaining -= uint64_t(slen) + 4;
		if (vlen > remaining || vlen > uint32_t(INT32_MAX)) {
			result = ERR_FILE_CORRUPT;
			break;
		}
		Vector<uint8_t> d;
		d.resize(int(vlen));
		f->get_buffer(d.ptrw(), vlen);
		Variant value;
		err = decode_variant(value, d.ptr(), d.size(), nullptr, true);
		// A value that does not decode costs only its own key: its bytes are already consumed, so
		// the next entry starts in the right place.
		ERR_CONTINUE(err != OK);
		_set(key, value);
	}
	memdelete(f);
	// Entries read before the damage have already been stored and stay in props, although the
	// caller gets an error.
	if (result != OK) {
		ERR_PRINTS("Truncated or corrupt project settings file: " + p_path);
	}
	return result;
}

// Writes the layout that _load_settings_binary() reads: four header bytes, a 32-bit entry count,
// then for each entry the key length, the key's UTF-8 bytes, the value length and the encoded
// value. A change here needs the same change there.
Error ProjectSettings::_save_settings_binary(const String &p_file, const Map<String, List<String>> &p_props, const Map<String, Variant> &p_custom, const String &p_custom_features) {
	Error err;
	FileAccess *file = FileAccess::open(p_file, FileAccess::WRITE, &err);
	if (err != OK) {
		ERR_EXPLAIN("Couldn't save project.binary at " + p_file);
		ERR_FAIL_COND_V(err, err);
	}

	uint8_t hdr[4] = { 'E', 'C', 'F', 'G' };
	file->store_buffer(hdr, 4);

	int count = 0;
	for (const Map<String, List<String>>::Element *E = p_props.front(); E; E = E->next()) {
		// The count precedes the entries and the loader reads exactly that many, so it must match
		// what the loops below write, plus one when feature tags are present.
		count += E->value().size();
	}

	if (p_custom_features != "") {
		// The feature tags go first, so they are known before any override is read.
		file->store_32(count + 1);
		CharString utf8 = String("_custom_features").utf8();
		file->store_32(utf8.length());
		file->store_buffer((const uint8_t *)utf8.get_data(), utf8.length());

		int len;
		// encode_variant() is called twice for each value: with a null buffer it only reports the
		// size, then it fills a buffer of that size.
		err = encode_variant(p_custom_features, nullptr, len);
		if (err != OK) {
			memdelete(file);
			ERR_FAIL_V(err);
		}
		Vector<uint8_t> buff;
		buff.resize(len);
		err = encode_variant(p_custom_features, buff.ptrw(), len);
		if (err != OK) {
			memdelete(file);
			ERR_FAIL_V(err);
		}
		file->store_32(len);
		file->store_buffer(buff.ptr(), buff.size());
	} else {
		file->store_32(count);
	}

	for (const Map<String, List<String>>::Element *E = p_props.front(); E; E = E->next()) {
		for (const List<String>::Element *F = E->value().front(); F; F = F->next()) {
			// Puts back together the section and key that save_custom() split at the first slash.
			String key = E->key() != "" ? E->key() + "/" + F->get() : F->get();
			const Map<String, Variant>::Element *C = p_custom.find(key);
			Variant value = C ? C->value() : _get_stored_value(key);

			CharString utf8 = key.utf8();
			// The length leaves out the terminating zero, which is not written; the loader adds
			// its own.
			file->store_32(utf8.length());
			file->store_buffer((const uint8_t *)utf8.get_data(), utf8.length());

			int len;
			err = encode_variant(value, nullptr, len);
			// The file is deleted before the macro, which returns from the function when the
			// encoding failed.
			if (err != OK) {
				memdelete(file);
			}
			ERR_FAIL_COND_V(err != OK, ERR_INVALID_DATA);
			Vector<uint8_t> buff;
			buff.resize(len);
			err = encode_variant(value, buff.ptrw(), len);
			if (err != OK) {
				memdelete(file);
			}
			ERR_FAIL_COND_V(err != OK, ERR_INVALID_DATA);
			file->store_32(len);
			file->store_buffer(buff.ptr(), buff.size());
		}
	}

	memdelete(file);
	return OK;
}

// --- packs -----------------------------------------------------------------------------

bool ProjectSettings::_load_resource_pack(const String &p_pack) {
	PackedData *packs = PackedData::get_singleton();
	if (!packs || packs->is_disabled()) {
		return false;
	}
	if (packs->add_pack(p_pack) != OK) {
		return false;
	}
	// From now on res:// directories are listed from the packs.
	DirAccess::make_default<DirAccessPack>(DirAccess::ACCESS_RESOURCES);
	using_datapack = true;
	return true;
}
