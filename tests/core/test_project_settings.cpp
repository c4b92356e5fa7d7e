#include "core/array.h"
#include "core/dictionary.h"
#include "core/io/compression.h"
#include "core/project_settings.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string to_std(const String &p_str) {
	return p_str.utf8().get_data();
}

// A fresh settings singleton per test; the constructor defines the built-in keys.
class ProjectSettingsTest : public ::testing::Test {
protected:
	ProjectSettings *ps = nullptr;
	void SetUp() override {
		TestEnvironment::install();
		ps = new ProjectSettings();
	}
	void TearDown() override { delete ps; }

	std::vector<std::string> listed_names(const char *p_prefix) const {
		List<PropertyInfo> list;
		ps->_get_property_list(&list);
		std::vector<std::string> names;
		for (const List<PropertyInfo>::Element *E = list.front(); E; E = E->next()) {
			if (E->get().name.begins_with(p_prefix)) {
				names.push_back(to_std(E->get().name));
			}
		}
		return names;
	}
	const PropertyInfo *find_listed(List<PropertyInfo> &p_list, const char *p_name) const {
		for (List<PropertyInfo>::Element *E = p_list.front(); E; E = E->next()) {
			if (E->get().name == p_name) {
				return &E->get();
			}
		}
		return nullptr;
	}
};

} // namespace

TEST_F(ProjectSettingsTest, BuiltInsComeFirstInTheirDefinitionOrder) {
	EXPECT_EQ(ps->get_order("application/config/name"), 0);
	EXPECT_EQ(ps->get_order("application/run/main_scene"), 1);
	EXPECT_EQ(ps->get_order("application/config/project_settings_override"), 6);
	EXPECT_EQ(ps->get_order("input/ui_accept"), 7);
	EXPECT_EQ(ps->get_order("input/ui_end"), 19);
	EXPECT_EQ(ps->get_order("compression/formats/gzip/compression_level"), 25);

	Dictionary accept = ps->get_setting("input/ui_accept");
	EXPECT_EQ(double(accept["deadzone"]), 0.5);
	EXPECT_EQ(accept["events"].get_type(), Variant::ARRAY);
}

TEST_F(ProjectSettingsTest, NewKeysTakeRisingOrdersAndNilErases) {
	ps->set_setting("game/b", 1);
	ps->set_setting("game/a", 2);
	// Every new record draws from the project range, built-ins included, before
	// a definition moves it into the built-in range.
	const int b = ps->get_order("game/b");
	EXPECT_GE(b, ProjectSettings::NO_BUILTIN_ORDER_BASE);
	EXPECT_EQ(ps->get_order("game/a"), b + 1);

	ps->set_setting("game/b", 5); // Replacing keeps the order.
	EXPECT_EQ(ps->get_order("game/b"), b);
	EXPECT_EQ(int(ps->get_setting("game/b")), 5);

	ps->set_setting("game/b", Variant());
	EXPECT_FALSE(ps->has_setting("game/b"));

	ErrorCapture errors;
	EXPECT_EQ(ps->get_setting("game/b").get_type(), Variant::NIL);
	EXPECT_EQ(errors.message(), "Property not found: game/b");
	EXPECT_EQ(errors.reports[0].type, ERR_HANDLER_WARNING);
	EXPECT_EQ(ps->get_order("game/b"), -1);
	EXPECT_EQ(errors.message(1), "Condition ' !props.has(p_name) ' is true. returned: -1");
}

TEST_F(ProjectSettingsTest, FeatureOverridesApplyOnlyForActiveFeatures) {
	struct Case {
		const char *key;
		bool applies;
	} cases[] = {
		{ "display/window/size/width.pc", true },
		{ "display/window/size/width.Server", true },
		{ "display/window/size/width.64", true },
		{ "display/window/size/width.mobile", false },
		{ "display/window/size/width.mobile. pc ", true }, // any later piece, blanks trimmed
		{ "display/window/size/width.custom_thing", false },
	};
	for (const Case &c : cases) {
		ProjectSettings fresh;
		fresh.set_setting("display/window/size/width", 1024);
		fresh.set_setting(c.key, 800);
		EXPECT_EQ(int(fresh.get_setting("display/window/size/width")), c.applies ? 800 : 1024) << c.key;
		EXPECT_EQ(int(fresh.get_setting(c.key)), 800) << c.key; // the override key itself is a plain key
	}
	delete ps;
	ps = new ProjectSettings(); // the loop replaced the singleton
}

TEST_F(ProjectSettingsTest, CustomFeaturesAndDisabledOverrides) {
	ps->set_setting("_custom_features", "demo,arena");
	EXPECT_FALSE(ps->has_setting("_custom_features"));
	EXPECT_TRUE(ps->has_custom_feature("arena"));

	ps->set_setting("game/mode", "full");
	ps->set_setting("game/mode.arena", "pvp");
	EXPECT_EQ(to_std(ps->get_setting("game/mode")), "pvp");

	ps->set_disable_feature_overrides(true);
	EXPECT_EQ(to_std(ps->get_setting("game/mode")), "full");
	ps->set_disable_feature_overrides(false);

	// Erasing the overriding key makes the plain key visible again.
	ps->set_setting("game/mode.arena", Variant());
	EXPECT_EQ(to_std(ps->get_setting("game/mode")), "full");
}

TEST_F(ProjectSettingsTest, GlobalDefKeepsProjectValuesAndRecordsTheDefault) {
	ps->set_setting("game/speed", 7); // as if read from the project file
	ps->set_setting("game/other", 1);
	EXPECT_EQ(int(_GLOBAL_DEF("game/speed", 3)), 7);
	EXPECT_TRUE(ps->property_can_revert("game/speed"));
	EXPECT_EQ(int(ps->property_get_revert("game/speed")), 3);

	EXPECT_EQ(int(_GLOBAL_DEF("game/other", 1)), 1);
	EXPECT_FALSE(ps->property_can_revert("game/other"));

	EXPECT_EQ(int(_GLOBAL_DEF("game/fresh", 9)), 9);
	EXPECT_EQ(ps->property_get_revert("game/missing").get_type(), Variant::NIL);
	EXPECT_FALSE(ps->property_can_revert("game/missing"));

	// A project key becomes built-in at its first definition and keeps that number.
	int first = ps->get_order("game/speed");
	EXPECT_LT(first, ProjectSettings::NO_BUILTIN_ORDER_BASE);
	_GLOBAL_DEF("game/speed", 3);
	EXPECT_EQ(ps->get_order("game/speed"), first);
	EXPECT_EQ(ps->get_order("game/other"), first + 1);
}

TEST_F(ProjectSettingsTest, PropertyListIsSortedWithUsageAndHints) {
	ps->set_setting("zeta/x", 1);
	ps->set_setting("alpha/y", 1);
	ps->set_setting("alpha/x", 1);
	ps->set_order("zeta/x", 70000);
	ps->set_order("alpha/y", 69999);
	ps->set_order("alpha/x", 69999); // equal orders sort by key
	EXPECT_EQ(listed_names("zeta/").size(), 1u);

	List<PropertyInfo> list;
	ps->_get_property_list(&list);
	std::vector<std::string> tail;
	for (const List<PropertyInfo>::Element *E = list.front(); E; E = E->next()) {
		tail.push_back(to_std(E->get().name));
	}
	ASSERT_GE(tail.size(), 3u);
	EXPECT_EQ(std::vector<std::string>(tail.end() - 3, tail.end()), (std::vector<std::string>{ "alpha/x", "alpha/y", "zeta/x" }));

	EXPECT_EQ(find_listed(list, "input/ui_up")->usage, uint32_t(PROPERTY_USAGE_STORAGE));
	EXPECT_EQ(find_listed(list, "zeta/x")->usage, uint32_t(PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_EDITOR));

	// A hint registered for the plain key also describes its feature variants.
	ps->set_setting("application/run/main_scene.pc", "res://pc.tscn");
	list.clear();
	ps->_get_property_list(&list);
	const PropertyInfo *variant = find_listed(list, "application/run/main_scene.pc");
	ASSERT_TRUE(variant);
	EXPECT_EQ(variant->hint, PROPERTY_HINT_FILE);
	EXPECT_EQ(to_std(variant->hint_string), "*.tscn,*.scn,*.res");
	EXPECT_EQ(variant->usage, uint32_t(PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_EDITOR));
}

TEST_F(ProjectSettingsTest, PropertyInfoNeedsAnExistingKeyAndAValidType) {
	ErrorCapture errors;
	ps->set_custom_property_info("nowhere/key", PropertyInfo(Variant::INT, "x"));
	EXPECT_EQ(errors.message(), "Condition ' !props.has(p_prop) ' is true.");

	struct Case {
		const char *what;
		bool name, type;
		int type_value;
		const char *key;
		const char *message;
	} cases[] = {
		{ "no name", false, true, Variant::INT, "game/k", "Condition ' !p_info.has(\"name\") ' is true." },
		{ "no type", true, false, Variant::INT, "game/k", "Condition ' !p_info.has(\"type\") ' is true." },
		{ "bad type", true, true, 99, "game/k", "Index type=99 out of size (int(Variant::VARIANT_MAX)=27)" },
		{ "missing key", true, true, Variant::INT, "game/none", "Condition ' !props.has(pinfo.name) ' is true." },
	};
	ps->set_setting("game/k", 1);
	for (const Case &c : cases) {
		errors.clear();
		Dictionary d;
		if (c.name) {
			d["name"] = c.key;
		}
		if (c.type) {
			d["type"] = c.type_value;
		}
		ps->add_property_info(d);
		EXPECT_EQ(errors.message(), c.message) << c.what;
	}

	errors.clear();
	Dictionary good;
	good["name"] = "game/k";
	good["type"] = int(Variant::INT);
	good["hint"] = int(PROPERTY_HINT_RANGE);
	good["hint_string"] = "0,10";
	ps->add_property_info(good);
	EXPECT_EQ(errors.count(), 0u);
	EXPECT_EQ(to_std(ps->get_custom_property_info()["game/k"].hint_string), "0,10");
}

TEST_F(ProjectSettingsTest, SaveRefusesEmptyPathsAndUnknownForms) {
	ErrorCapture errors;
	EXPECT_EQ(ps->save_custom(""), ERR_INVALID_PARAMETER);
	EXPECT_EQ(errors.message(), "Condition ' p_path == \"\" ' is true. returned: ERR_INVALID_PARAMETER");
	errors.clear();
	EXPECT_EQ(ps->save_custom("/tmp/project.cfg"), ERR_FILE_UNRECOGNIZED);
	EXPECT_EQ(errors.message(), "Method/Function Failed, returning: ERR_FILE_UNRECOGNIZED");
}

TEST_F(ProjectSettingsTest, CompressionDefaultsReachTheCompressor) {
	EXPECT_EQ(Compression::zstd_level, 3);
	EXPECT_EQ(Compression::zstd_window_log_size, 27);
	EXPECT_FALSE(Compression::zstd_long_distance_matching);
	EXPECT_EQ(Compression::zlib_level, -1);
	EXPECT_EQ(Compression::gzip_level, -1);
}
