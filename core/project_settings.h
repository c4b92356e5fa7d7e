// ProjectSettings: the process-wide store of the project's configuration, a flat
// map from "section/key" names to values, plus the search that finds the project
// and fixes what "res://" stands for. Code defines each setting where it is first
// needed (GLOBAL_DEF); a value from the project always wins over the code default.
#pragma once

#include "core/map.h"
#include "core/object.h"
#include "core/os/mutex.h"
#include "core/set.h"

class ProjectSettings : public Object {
	ZCLASS(ProjectSettings, Object);

public:
	// Code defaults take order numbers below this; keys met first in a project file at or above it.
	static constexpr int NO_BUILTIN_ORDER_BASE = 1 << 16;
	// Newest configuration file version this build reads and writes.
	static constexpr int CONFIG_VERSION = 4;

	struct AutoloadInfo {
		StringName name;
		String path;
		bool is_singleton = false;
	};

protected:
	struct VariantContainer {
		int order = 0;
		bool persist = false;
		Variant variant;
		Variant initial;
		bool hide_from_editor = false;
		bool overridden = false;
		bool restart_if_changed = false;

		VariantContainer() = default;
		VariantContainer(const Variant &p_variant, int p_order, bool p_persist = false) :
				order(p_order), persist(p_persist), variant(p_variant) {}
	};

	bool registering_order = true;
	int last_order = NO_BUILTIN_ORDER_BASE;
	int last_builtin_order = 0;
	Map<StringName, VariantContainer> props;
	String resource_path;
	Map<StringName, PropertyInfo> custom_prop_info;
	bool disable_feature_overrides = false;
	bool using_datapack = false;
	bool published_resource_path = false;
	List<String> input_presets;

	Set<String> custom_features;
	Map<StringName, StringName> feature_overrides;

	// Created with the singleton; kept as a pointer so a build without threads could leave it out.
	Mutex *mutex = nullptr;

	static ProjectSettings *singleton;

	Error _load_settings_text(const String &p_path);
	Error _load_settings_binary(const String &p_path);
	Error _load_settings_text_or_binary(const String &p_text_path, const String &p_bin_path);

	Variant _get_stored_value(const String &p_name) const;
	Error _save_settings_text(const String &p_file, const Map<String, List<String>> &p_props, const Map<String, Variant> &p_custom, const String &p_custom_features);
	Error _save_settings_binary(const String &p_file, const Map<String, List<String>> &p_props, const Map<String, Variant> &p_custom, const String &p_custom_features);

	Error _setup(const String &p_path, const String &p_main_pack, bool p_upwards);
	void _publish_pack_resource_path();
	void _convert_to_last_version(int p_from_version);

	void _add_builtin_input_map();

	// The Object property interface: nil erases, "_custom_features" adds feature
	// tags, and a ".feature" suffix records an override when that feature is active.
	bool _set(const StringName &p_name, const Variant &p_value);
	bool _get(const StringName &p_name, Variant &r_ret) const;
	void _get_property_list(List<PropertyInfo> *p_list) const;

	static void _bind_methods();

public:
	static ProjectSettings *get_singleton();

	// Script-facing and code-facing value access.
	void set_setting(const String &p_setting, const Variant &p_value);
	Variant get_setting(const String &p_setting) const;
	bool has_setting(const String &p_var) const;

	void set_initial_value(const String &p_name, const Variant &p_value);
	void set_restart_if_changed(const String &p_name, bool p_restart);
	bool property_can_revert(const String &p_name);
	Variant property_get_revert(const String &p_name);

	String localize_path(const String &p_path) const;
	String globalize_path(const String &p_path) const;

	String get_resource_path() const { return resource_path; }

	void set_custom_property_info(const String &p_prop, const PropertyInfo &p_info);
	// Dictionary form for scripts: "name", "type", optional "hint" and "hint_string".
	void add_property_info(const Dictionary &p_info);
	const Map<StringName, PropertyInfo> &get_custom_property_info() const { return custom_prop_info; }

	Error setup(const String &p_path, const String &p_main_pack, bool p_upwards = false);

	Error save_custom(const String &p_path = "", const Map<String, Variant> &p_custom = Map<String, Variant>(), const Vector<String> &p_custom_features = Vector<String>(), bool p_merge_with_current = true);
	Error save();
	Error _save_custom_bnd(const String &p_file);

	int get_order(const String &p_name) const;
	void set_order(const String &p_name, int p_order);
	void set_builtin_order(const String &p_name);
	void clear(const String &p_name);

	Vector<String> get_optimizer_presets() const;

	bool is_using_datapack() const { return using_datapack; }
	// Mounts a pack file; true when a pack source accepted it.
	bool _load_resource_pack(const String &p_pack);

	void set_registering_order(bool p_enable) { registering_order = p_enable; }
	void set_disable_feature_overrides(bool p_disable) { disable_feature_overrides = p_disable; }
	bool has_custom_feature(const String &p_feature) const { return custom_features.has(p_feature); }

	ProjectSettings();
	~ProjectSettings() override;
};

// Defines p_var with a code default (kept when the project already set it) and
// returns the effective value.
Variant _GLOBAL_DEF(const String &p_var, const Variant &p_default, bool p_restart_if_changed = false);
#define GLOBAL_DEF(m_var, m_value) _GLOBAL_DEF(m_var, m_value)
#define GLOBAL_DEF_RST(m_var, m_value) _GLOBAL_DEF(m_var, m_value, true)
#define GLOBAL_GET(m_var) ProjectSettings::get_singleton()->get_setting(m_var)
