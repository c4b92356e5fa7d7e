// Saving through the saver table, and savers defined by scripts.
#include "core/io/resource_saver.h"

#include "core/script_language.h"
#include "tests/core/io/resource_fixtures.h"

#include <gtest/gtest.h>

TEST_F(ResourceTest, SavingPicksTheSaverByResourceAndExtension) {
	Ref<TestResource> r;
	r.instance();
	r->value = 12;
	// The resource gets its own path first, so the checks below can tell it apart from the target
	// path of a save.
	r->set_path("res://mem.tst");

	EXPECT_EQ(ResourceSaver::save("res://out.tst", r, ResourceSaver::FLAG_CHANGE_PATH), OK);
	EXPECT_EQ(saver->path_during_save, "res://out.tst");
	EXPECT_EQ(r->get_path(), "res://mem.tst"); // given back afterwards
	EXPECT_EQ(dir.read("out.tst"), "value 12\n");
	EXPECT_EQ(ResourceSaver::save("res://OUT2.TST", r), OK); // extensions compare without case
	EXPECT_EQ(saver->path_during_save, "res://mem.tst");

	EXPECT_EQ(ResourceSaver::save("res://out.xyz", r), ERR_FILE_UNRECOGNIZED);
	Ref<OtherResource> other;
	other.instance();
	EXPECT_EQ(ResourceSaver::save("res://out.tst", other), ERR_FILE_UNRECOGNIZED);

	// A failing saver's error is the result, and the path is given back all the same.
	saver->result = ERR_FILE_CANT_WRITE;
	EXPECT_EQ(ResourceSaver::save("res://fail.tst", r, ResourceSaver::FLAG_CHANGE_PATH), ERR_FILE_CANT_WRITE);
	EXPECT_EQ(r->get_path(), "res://mem.tst");
	EXPECT_FALSE(ResourceCache::has("res://fail.tst"));
	// Later saves go through the same fixture saver, so the forced error has to be cleared first.
	saver->result = OK;

	List<String> exts;
	ResourceSaver::get_recognized_extensions(r, &exts);
	ASSERT_EQ(exts.size(), 1);
	EXPECT_EQ(exts.front()->get(), "tst");

	{
		ErrorCapture errors;
		EXPECT_EQ(ResourceSaver::save("res://null.tst", RES()), ERR_INVALID_PARAMETER);
		// The message is looked up by index, so another failing call placed before this one would
		// shift it.
		ResourceSaver::add_resource_format_saver(Ref<ResourceFormatSaver>());
		EXPECT_EQ(errors.message(1), "Condition ' p_format_saver.is_null() ' is true.");
	}

	// Saved and loaded back: the same value, the dependency by path.
	Ref<TestResource> dep;
	dep.instance();
	dep->value = 4;
	ResourceSaver::save("res://dep.tst", dep, ResourceSaver::FLAG_CHANGE_PATH);
	// The save gave dep its old path back, so the path is set by hand. Loading round.tst can then
	// resolve the dependency to this live object, which the pointer comparison at the end relies
	// on.
	dep->set_path("res://dep.tst");
	r->sub = dep;
	ASSERT_EQ(ResourceSaver::save("res://round.tst", r), OK);
	RES back = ResourceLoader::load("res://round.tst");
	ASSERT_TRUE(back.is_valid());
	EXPECT_EQ(int(back->get("value")), 12);
	EXPECT_EQ(RES(back->get("sub")).ptr(), dep.ptr());
}

TEST_F(ResourceTest, GlobalScriptClassesExtendingTheSaverBecomeSavers) {
	write("cst_saver.fmtscript", "ResourceFormatSaver");
	ScriptServer::add_global_class("CstSaver", "ResourceFormatSaver", "Fake", "res://cst_saver.fmtscript");
	// Savers may already be registered, so the counts are compared with this baseline.
	int base = ResourceSaver::get_resource_format_saver_count();
	ResourceSaver::add_custom_savers();
	ASSERT_EQ(ResourceSaver::get_resource_format_saver_count(), base + 1);
	// Registering the same script path a second time is refused, so the table gets no duplicate.
	EXPECT_FALSE(ResourceSaver::add_custom_resource_format_saver("res://cst_saver.fmtscript"));

	Ref<TestResource> r;
	r.instance();
	r->value = 8;
	EXPECT_EQ(ResourceSaver::save("res://out.cst", r), OK);
	// The native saver ends its output with a newline; its absence shows that the script wrote
	// this file.
	EXPECT_EQ(dir.read("out.cst"), "value 8");
	List<String> exts;
	ResourceSaver::get_recognized_extensions(r, &exts);
	EXPECT_EQ(exts.size(), 2); // "tst" from the native saver, "cst" from the script

	// The saver table is shared static state, so script savers must be removed before other tests
	// run.
	ResourceSaver::remove_custom_savers();
	EXPECT_EQ(ResourceSaver::get_resource_format_saver_count(), base);
	EXPECT_EQ(ResourceSaver::save("res://again.cst", r), ERR_FILE_UNRECOGNIZED);
}
