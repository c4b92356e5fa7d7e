// Loading through the cache, the remaps, ".import" files and the loader table,
// with the small ".tst" format of resource_fixtures.h.
#include "core/io/resource_importer.h"
#include "core/os/thread.h"
#include "core/project_settings.h"
#include "core/translation_server.h"
#include "core/variant_parser.h"
#include "tests/core/io/resource_fixtures.h"

#include <gtest/gtest.h>

namespace {

// Loads only in steps: its blocking load is the default one, which polls.
class StepsOnlyLoader : public ResourceFormatLoader {
	ZCLASS(StepsOnlyLoader, ResourceFormatLoader);

public:
	// Reads the whole number when the load is set up and leaves two stages to be polled, so a
	// blocking load that polled once would stop short. The loader overrides no blocking load,
	// which forces the default one to be used.
	Ref<ResourceInteractiveLoader> load_interactive(const String &p_path, const String &p_original_path, Error *r_error) override {
		Ref<StepLoader> ril;
		ril.instance();
		ril->stages = 2;
		ril->value = FileAccess::get_file_as_string(p_path).to_int();
		if (r_error) {
			*r_error = OK;
		}
		return ril;
	}
	void get_recognized_extensions(List<String> *p_extensions) const override { p_extensions->push_back("onlysteps"); }
};

} // namespace

TEST_F(ResourceTest, LoadsByPathAndAnswersFromTheCacheWhileAlive) {
	write("a.tst", "value 42\n");
	RES first = ResourceLoader::load("res://a.tst");
	ASSERT_TRUE(first.is_valid());
	EXPECT_EQ(int(first->get("value")), 42);
	EXPECT_EQ(first->get_path(), "res://a.tst");
	EXPECT_TRUE(ResourceCache::has("res://a.tst"));

	// The same object for every spelling of the path, without loading again.
	Error err = FAILED;
	// The error starts as FAILED to prove that an answer from the cache sets it to OK too.
	RES again = ResourceLoader::load("res://a.tst", "", false, &err);
	RES relative = ResourceLoader::load("a.tst");
	RES absolute = ResourceLoader::load(String::utf8((dir / "a.tst").c_str()));
	RES dotted = ResourceLoader::load("res://./x/../a.tst");
	EXPECT_EQ(err, OK);
	EXPECT_EQ(again.ptr(), first.ptr());
	EXPECT_EQ(relative.ptr(), first.ptr());
	EXPECT_EQ(absolute.ptr(), first.ptr());
	EXPECT_EQ(dotted.ptr(), first.ptr());
	EXPECT_EQ(loader->loads_of("res://a.tst"), 1);

	// Without the cache: a new object each time, pathless, and the cached one stays.
	RES uncached = ResourceLoader::load("res://a.tst", "", true);
	ASSERT_TRUE(uncached.is_valid());
	EXPECT_NE(uncached.ptr(), first.ptr());
	EXPECT_EQ(uncached->get_path(), "");
	EXPECT_EQ(ResourceCache::get("res://a.tst"), first.ptr());

	// The cache holds no reference: when the last one goes, so does the entry.
	ObjectID id = first->get_instance_id();
	// All five references must go before the object can die. Its id was saved first, because the
	// id can still be looked up afterwards while the pointer would dangle.
	first.unref();
	again.unref();
	relative.unref();
	absolute.unref();
	dotted.unref();
	EXPECT_EQ(ObjectDB::get_instance(id), nullptr);
	EXPECT_FALSE(ResourceCache::has("res://a.tst"));
	RES fresh = ResourceLoader::load("res://a.tst");
	ASSERT_TRUE(fresh.is_valid());
	EXPECT_NE(fresh->get_instance_id(), id);
	// The first load, the uncached one and the fresh one; the four repeats in between did not
	// reach the loader.
	EXPECT_EQ(loader->loads_of("res://a.tst"), 3);
}

TEST_F(ResourceTest, TypeHintsChooseTheLoader) {
	write("t.tst", "value 1\n");
	// The cache is bypassed in all three calls. Otherwise the first result would answer the later
	// ones, whatever their hint.
	RES plain = ResourceLoader::load("res://t.tst", "", true);
	RES other = ResourceLoader::load("res://t.tst", "OtherResource", true);
	RES any = ResourceLoader::load("res://t.tst", "Resource", true);
	ASSERT_TRUE(plain.is_valid() && other.is_valid() && any.is_valid());
	EXPECT_EQ(plain->get_class(), "TestResource");
	EXPECT_EQ(other->get_class(), "OtherResource");
	EXPECT_EQ(any->get_class(), "TestResource"); // both take it: the first in table order wins

	ErrorCapture errors;
	// Neither loader of ".tst" handles this type, so the load fails although the file exists and
	// is readable.
	EXPECT_TRUE(ResourceLoader::load("res://t.tst", "Image", true).is_null());
	EXPECT_TRUE(errors.has("Method/Function Failed, returning: RES()"));

	List<String> exts;
	ResourceLoader::get_recognized_extensions_for_type("OtherResource", &exts);
	EXPECT_EQ(exts.size(), 2); // "tst" and "steps" of the second loader only
}

TEST_F(ResourceTest, MissingFilesAndUnknownFormatsFail) {
	ErrorCapture errors;
	Error err = OK;
	EXPECT_TRUE(ResourceLoader::load("res://missing.tst", "", false, &err).is_null());
	EXPECT_EQ(err, ERR_FILE_NOT_FOUND);
	ASSERT_GE(errors.count(), 2u);
	// The first report comes from opening the file and the last from the load as a whole. Others
	// may lie between them, so the count is checked as a minimum.
	EXPECT_EQ(errors.message(0), "Cannot open file 'res://missing.tst'.");
	EXPECT_EQ(errors.message(errors.count() - 1), "Method/Function Failed, returning: RES()");
	EXPECT_FALSE(ResourceCache::has("res://missing.tst"));

	// Nobody reads ".xyz": the error stays the one the load started with.
	write("thing.xyz", "value 1\n");
	errors.clear();
	EXPECT_TRUE(ResourceLoader::load("res://thing.xyz", "", false, &err).is_null());
	// err still holds ERR_FILE_NOT_FOUND from the load before, so this also shows that the value
	// is written anew.
	EXPECT_EQ(err, ERR_CANT_OPEN);
	EXPECT_EQ(errors.count(), 1u);
	EXPECT_EQ(errors.message(), "Method/Function Failed, returning: RES()");

	// A failed load leaves nothing in progress: the next attempt is a fresh load.
	write("missing.tst", "value 3\n");
	RES now = ResourceLoader::load("res://missing.tst");
	ASSERT_TRUE(now.is_valid());
	EXPECT_EQ(int(now->get("value")), 3);
}

TEST_F(ResourceTest, DependenciesLoadOrFailByTheAbortSetting) {
	write("leaf.tst", "value 7\n");
	write("top.tst", "value 1\ndep res://leaf.tst\n");
	write("broken.tst", "value 2\ndep res://nowhere.tst\n");

	RES top = ResourceLoader::load("res://top.tst");
	ASSERT_TRUE(top.is_valid());
	RES leaf = top->get("sub");
	ASSERT_TRUE(leaf.is_valid());
	EXPECT_EQ(int(leaf->get("value")), 7);
	// The dependency was cached under its own path while top was loading, and top keeps it alive.
	EXPECT_EQ(ResourceLoader::load("res://leaf.tst").ptr(), leaf.ptr());

	{
		ErrorCapture errors;
		Error err = OK;
		EXPECT_TRUE(ResourceLoader::load("res://broken.tst", "", false, &err).is_null());
		EXPECT_EQ(err, ERR_FILE_MISSING_DEPENDENCIES);
		EXPECT_TRUE(errors.has("Missing dependency 'res://nowhere.tst' of 'res://broken.tst'."));
	}

	// The setting is shared by all loads, so it is switched back right after the one load that
	// needs it, before an assertion can leave the test.
	ResourceLoader::set_abort_on_missing_resources(false);
	{
		ErrorCapture errors;
		RES partial = ResourceLoader::load("res://broken.tst");
		ResourceLoader::set_abort_on_missing_resources(true);
		ASSERT_TRUE(partial.is_valid());
		EXPECT_EQ(int(partial->get("value")), 2);
		EXPECT_TRUE(RES(partial->get("sub")).is_null());
	}

	List<String> deps;
	ResourceLoader::get_dependencies("res://top.tst", &deps, true);
	// Every loader that recognises the path answers: here both ".tst" loaders.
	ASSERT_EQ(deps.size(), 2);
	// The true passed above adds the type after "::" to the path.
	EXPECT_EQ(deps.front()->get(), "res://leaf.tst::TestResource");

	Map<String, String> renames;
	renames["res://leaf.tst"] = "res://moved_leaf.tst";
	// The renaming rewrites the file itself: just the dep line changes, and the value line stays
	// as it was.
	EXPECT_EQ(ResourceLoader::rename_dependencies("res://top.tst", renames), OK);
	EXPECT_EQ(dir.read("top.tst"), "value 1\ndep res://moved_leaf.tst\n");
	EXPECT_EQ(ResourceLoader::rename_dependencies("res://nothing.xyz", renames), OK); // no loader: nothing to do
}

TEST_F(ResourceTest, CyclesAreRefusedWithoutRecursingForever) {
	write("self.tst", "value 1\ndep res://self.tst\n");
	write("ping.tst", "dep res://pong.tst\n");
	write("pong.tst", "dep res://ping.tst\n");

	struct Case {
		const char *path;
		int loads;
	} cases[] = { { "res://self.tst", 1 }, { "res://ping.tst", 1 } };
	for (const Case &c : cases) {
		ErrorCapture errors;
		Error err = OK;
		EXPECT_TRUE(ResourceLoader::load(c.path, "", false, &err).is_null()) << c.path;
		EXPECT_EQ(err, ERR_FILE_MISSING_DEPENDENCIES) << c.path;
		// The inner load meets its own path: that report comes first.
		EXPECT_EQ(errors.message(0), "Method/Function Failed, returning: RES()") << c.path;
		// One load is counted because the request that closes the circle is refused before it gets
		// to the loader. For ping the way is ping, pong, ping, and the second ping is the one
		// turned down.
		EXPECT_EQ(loader->loads_of(c.path), c.loads) << c.path;
		EXPECT_FALSE(ResourceCache::has(c.path));
	}
}

TEST_F(ResourceTest, AFailedLoadLeavesNothingCachedUnderItsPath) {
	write("half.tst", "value 5\nfail\n");
	write("other.tst", "value 6\n");
	RES unrelated = ResourceLoader::load("res://other.tst");

	ErrorCapture errors;
	Error err = OK;
	EXPECT_TRUE(ResourceLoader::load("res://half.tst", "", false, &err).is_null());
	EXPECT_EQ(err, ERR_FILE_CORRUPT);
	// The loader keeps its half-built resources alive, yet neither is cached.
	ASSERT_EQ(loader->kept.size(), 2);
	EXPECT_FALSE(ResourceCache::has("res://half.tst"));
	EXPECT_FALSE(ResourceCache::has("res://half.tst::1"));
	EXPECT_EQ(loader->kept[0]->get_path(), "");
	EXPECT_TRUE(ResourceCache::has("res://other.tst"));

	write("half.tst", "value 5\n");
	RES good = ResourceLoader::load("res://half.tst");
	ASSERT_TRUE(good.is_valid());
	// The pointers can be compared because the half-built resource is still alive in kept, so its
	// address cannot have been used again.
	EXPECT_NE(good.ptr(), loader->kept[0].ptr());
	EXPECT_EQ(ResourceCache::get("res://half.tst"), good.ptr());
}

TEST_F(ResourceTest, RemapFilesRedirectAndTheAskedPathIsTheKey) {
	write("real.tst", "value 11\n");
	write("moved.tst.remap", "[remap]\n\npath=\"res://real.tst\"\n");
	RES moved = ResourceLoader::load("res://moved.tst");
	ASSERT_TRUE(moved.is_valid());
	EXPECT_EQ(int(moved->get("value")), 11);
	// The resource is known by the path that was asked for, not by the file it came from, so a
	// later load of moved.tst finds it in the cache.
	EXPECT_EQ(moved->get_path(), "res://moved.tst");
	EXPECT_EQ(ResourceLoader::path_remap("res://moved.tst"), "res://real.tst");
	EXPECT_TRUE(ResourceLoader::exists("res://moved.tst"));

	// A case without a report must fall back, or remap, silently. The third one shows that the
	// section tag may be missing as long as the path is the first assignment.
	struct Case {
		const char *remap_file;
		const char *expected_path;
		const char *report;
	} cases[] = {
		// The path key must come first after the section tag.
		{ "[remap]\nother=1\npath=\"res://real.tst\"\n", "res://odd.tst", nullptr },
		{ "[other]\npath=\"res://real.tst\"\n", "res://odd.tst", nullptr },
		{ "path=\"res://real.tst\"\n", "res://real.tst", nullptr },
		{ "[remap]\npath=", "res://odd.tst", "Parse error: res://odd.tst.remap:1 error: " },
	};
	for (const Case &c : cases) {
		write("odd.tst.remap", c.remap_file);
		ErrorCapture errors;
		EXPECT_EQ(ResourceLoader::path_remap("res://odd.tst"), c.expected_path) << c.remap_file;
		if (c.report) {
			ASSERT_EQ(errors.count(), 1u);
			// rfind with position 0 tests for a prefix, which leaves the parser's own wording
			// after "error: " open.
			EXPECT_EQ(errors.message().rfind(c.report, 0), 0u) << errors.message();
		} else {
			EXPECT_EQ(errors.count(), 0u) << c.remap_file;
		}
	}
}

TEST_F(ResourceTest, PathAndTranslationRemapsFromTheSettings) {
	write("en.tst", "value 1\n");
	write("de.tst", "value 2\n");
	write("de_de.tst", "value 3\n");
	write("orig.tst", "value 0\n");

	ProjectSettings *ps = new ProjectSettings();
	// A translation server is made just when none exists, and own_ts remembers that, so the end of
	// the test deletes the one made here and no other. The locale is saved for the same reason.
	TranslationServer *own_ts = TranslationServer::get_singleton() ? nullptr : memnew(TranslationServer);
	TranslationServer *ts = TranslationServer::get_singleton();
	String old_locale = ts->get_locale();

	// A flat list of pairs, the path asked for followed by its replacement. The third string has
	// no partner and is dropped without harm to the first pair.
	PoolStringArray pairs;
	pairs.push_back("res://alias.tst");
	pairs.push_back("res://en.tst");
	pairs.push_back("res://lonely.tst"); // odd one out: ignored
	ps->set_setting("path_remap/remapped_paths", pairs);
	Dictionary remaps;
	Array langs;
	// The entries have the form path, colon, locale. One has spaces around the locale and one has
	// no colon at all, and neither may disturb the lookup of the others.
	langs.push_back("res://de_de.tst:de_DE");
	langs.push_back("res://de.tst: de ");
	langs.push_back("no colon here");
	remaps["res://orig.tst"] = langs;
	ps->set_setting("locale/translation_remaps", remaps);

	{
		ErrorCapture errors;
		ResourceLoader::load_path_remaps();
		EXPECT_EQ(errors.count(), 1u); // the odd entry
	}
	ResourceLoader::load_translation_remaps();
	EXPECT_EQ(ResourceLoader::path_remap("res://alias.tst"), "res://en.tst");

	struct Case {
		const char *locale;
		int value;
	} cases[] = { { "de", 3 }, { "de_DE", 3 }, { "de_AT", 0 }, { "fr", 0 } };
	// "de" matches "de_DE" (the locale part begins with it); "de_AT" matches neither.
	for (const Case &c : cases) {
		ts->set_locale(c.locale);
		// The cache is bypassed so that each locale picks its file anew. For "de" the value is 3,
		// from the first entry, and not 2 from de.tst; "fr" matches nothing and gets the
		// original's 0.
		RES r = ResourceLoader::load("res://orig.tst", "", true);
		ASSERT_TRUE(r.is_valid());
		EXPECT_EQ(int(r->get("value")), c.value) << c.locale;
		EXPECT_TRUE(r->is_translation_remapped()) << c.locale; // uncached, but remapped all the same
	}

	// A cached load is marked, and a locale change reloads it in place.
	ts->set_locale("fr");
	RES cached = ResourceLoader::load("res://orig.tst");
	ASSERT_TRUE(cached.is_valid());
	EXPECT_TRUE(cached->is_translation_remapped());
	EXPECT_EQ(int(cached->get("value")), 0);
	ts->set_locale("de_DE");
	ResourceLoader::reload_translation_remaps();
	// The variable was not assigned again: the object held since the "fr" load now carries the
	// value of de_de.tst and has kept its path, so whoever holds it sees the new language.
	EXPECT_EQ(int(cached->get("value")), 3);
	EXPECT_EQ(cached->get_path(), "res://orig.tst");

	// Both tables outlive this test, so they are emptied before the settings they came from are
	// deleted.
	ResourceLoader::clear_translation_remaps();
	ResourceLoader::clear_path_remaps();
	EXPECT_EQ(ResourceLoader::path_remap("res://alias.tst"), "res://alias.tst");
	ts->set_locale(old_locale);
	if (own_ts) {
		memdelete(own_ts);
	}
	delete ps;
}

TEST_F(ResourceTest, ImportFilesRedirectToTheConvertedFile) {
	// The name of the converted file: the MD5 of "res://icon.png" by a public tool (md5sum).
	ResourceFormatImporter *importer = ResourceFormatImporter::get_singleton();
	ASSERT_NE(importer, nullptr);
	EXPECT_EQ(importer->get_import_base_path("res://icon.png"), "res://.import/icon.png-487276ed1e3a0c39cad0279d744ee560");

	// The converted files use the ".tst" format, so the fixture's own loader reads them once the
	// import file has led there.
	write(".import/icon.png-487276ed1e3a0c39cad0279d744ee560.tst", "value 9\n");
	write(".import/icon.png-64.tst", "value 64\n");
	write("icon.png", "not really a picture");
	// The first path is bound to a feature the platform does not have and names a file that was
	// not written, so choosing it would make the load fail.
	write("icon.png.import",
			"[remap]\n\nimporter=\"texture\"\ntype=\"TestResource\"\n"
			"path.no_such_feature=\"res://.import/nope.tst\"\n"
			"path=\"res://.import/icon.png-487276ed1e3a0c39cad0279d744ee560.tst\"\n"
			"\n[deps]\n\nsource_file=\"res://icon.png\"\n");

	RES icon = ResourceLoader::load("res://icon.png");
	ASSERT_TRUE(icon.is_valid());
	EXPECT_EQ(int(icon->get("value")), 9);
	EXPECT_EQ(icon->get_path(), "res://icon.png");
	EXPECT_EQ(ResourceLoader::load("res://icon.png").ptr(), icon.ptr());
	EXPECT_EQ(ResourceLoader::get_resource_type("res://icon.png"), "TestResource");
	EXPECT_EQ(ResourceLoader::import_remap("res://icon.png"), "res://.import/icon.png-487276ed1e3a0c39cad0279d744ee560.tst");
	// A path without an import file comes back unchanged.
	EXPECT_EQ(ResourceLoader::import_remap("res://plain.tst"), "res://plain.tst");
	EXPECT_TRUE(ResourceLoader::is_import_valid("res://icon.png"));
	// Drops the last reference and with it the cache entry. Otherwise the next load would return
	// this resource, and the rewritten import file would not be read.
	icon.unref();

	// A feature-specific key before the plain one wins when the platform has the feature.
	write("icon.png.import",
			"[remap]\ntype=\"TestResource\"\npath.64=\"res://.import/icon.png-64.tst\"\n"
			"path=\"res://.import/icon.png-487276ed1e3a0c39cad0279d744ee560.tst\"\nvalid=false\n");
	RES wide = ResourceLoader::load("res://icon.png");
	ASSERT_TRUE(wide.is_valid());
	// Relies on a platform that reports the feature "64". The marker valid=false changes the
	// answer of is_import_valid but does not stop the load.
	EXPECT_EQ(int(wide->get("value")), 64);
	EXPECT_FALSE(ResourceLoader::is_import_valid("res://icon.png"));
}

TEST_F(ResourceTest, BrokenAndCyclicImportFilesFailCleanly) {
	write("a.png", "");
	write("b.png", "");
	// The two import files point at each other, so following them from a.png leads through b.png
	// back to a.png. The report spells out that chain.
	write("a.png.import", "[remap]\ntype=\"TestResource\"\npath=\"res://b.png\"\n");
	write("b.png.import", "[remap]\ntype=\"TestResource\"\npath=\"res://a.png\"\n");
	{
		ErrorCapture errors;
		Error err = OK;
		EXPECT_TRUE(ResourceLoader::load("res://a.png", "", false, &err).is_null());
		EXPECT_EQ(err, ERR_CYCLIC_LINK);
		EXPECT_TRUE(errors.has("Cyclic resource import: res://a.png -> res://b.png -> res://a.png"));
		EXPECT_FALSE(ResourceCache::has("res://a.png"));

		// Asking for the dependencies follows the same chain, and stops the same way.
		errors.clear();
		List<String> deps;
		ResourceLoader::get_dependencies("res://a.png", &deps);
		EXPECT_EQ(deps.size(), 0);
		EXPECT_TRUE(errors.has("Cyclic resource import: res://a.png -> res://b.png -> res://a.png"));
	}

	struct Case {
		const char *import_file;
		Error error;
		const char *report;
	} cases[] = {
		{ "[remap]\npath=\"res://c.tst\"\n[deps]\n", ERR_FILE_CORRUPT, nullptr }, // no type
		{ "[remap]\ntype=\"TestResource\"\n", ERR_FILE_CORRUPT, "names no file to load" },
		{ "[remap]\ntype=\"TestResource\"\npath=\n", ERR_PARSE_ERROR, "ResourceFormatImporter::load - res://c.png.import:3 error: " },
	};
	write("c.png", "");
	for (const Case &c : cases) {
		// The same import file is rewritten for each case. No load succeeds, so nothing gets
		// cached that could answer the next case.
		write("c.png.import", c.import_file);
		ErrorCapture errors;
		Error err = OK;
		EXPECT_TRUE(ResourceLoader::load("res://c.png", "", false, &err).is_null()) << c.import_file;
		EXPECT_EQ(err, c.error) << c.import_file;
		if (c.report) {
			EXPECT_TRUE(errors.has(c.report)) << errors.message();
		}
	}
}

TEST_F(ResourceTest, InteractiveLoadsRunInStepsAndHoldTheirPath) {
	write("big.steps", "stages 3\nvalue 30\n");
	Error err = FAILED;
	Ref<ResourceInteractiveLoader> ril = ResourceLoader::load_interactive("res://big.steps", "", false, &err);
	ASSERT_TRUE(ril.is_valid());
	EXPECT_EQ(err, OK);
	EXPECT_EQ(ril->get_stage_count(), 3);
	EXPECT_EQ(ril->poll(), OK);
	EXPECT_EQ(ril->get_stage(), 1);
	EXPECT_EQ(ril->poll(), OK);
	// ERR_FILE_EOF is how a finished load reports success: of three stages the first two polls
	// return OK and the third says there is nothing more to do.
	EXPECT_EQ(ril->poll(), ERR_FILE_EOF);
	RES big = ril->get_resource();
	ASSERT_TRUE(big.is_valid());
	EXPECT_EQ(int(big->get("value")), 30);
	EXPECT_EQ(big->get_path(), "res://big.steps");

	// Until the interactive loader dies its path counts as being loaded by this thread.
	{
		ErrorCapture errors;
		// The resource is finished and alive in big, and still the load is refused: as long as ril
		// exists, this thread asking for the same path looks like a circular load.
		EXPECT_TRUE(ResourceLoader::load("res://big.steps").is_null());
		EXPECT_TRUE(errors.has("Method/Function Failed, returning: RES()"));
	}
	// Destroying the interactive loader gives the path free, and the next load is answered with
	// the resource that big has kept alive.
	ril.unref();
	EXPECT_EQ(ResourceLoader::load("res://big.steps").ptr(), big.ptr());

	// A cached path gives a finished one-stage loader of the cached resource.
	Ref<ResourceInteractiveLoader> cached = ResourceLoader::load_interactive("res://big.steps");
	ASSERT_TRUE(cached.is_valid());
	EXPECT_EQ(cached->get_stage_count(), 1);
	// As with poll, the end of file is the good result here.
	EXPECT_EQ(cached->wait(), ERR_FILE_EOF);
	EXPECT_EQ(cached->get_resource().ptr(), big.ptr());
	cached.unref();

	// A blocking load of a format that only loads in steps polls it to the end.
	write("small.onlysteps", "4");
	Ref<StepsOnlyLoader> steps_only;
	steps_only.instance();
	// Registered for one load and removed before the result is checked, so a failed assertion
	// cannot leave it in the table for other tests.
	ResourceLoader::add_resource_format_loader(steps_only, true);
	RES small = ResourceLoader::load("res://small.onlysteps");
	ResourceLoader::remove_resource_format_loader(steps_only);
	ASSERT_TRUE(small.is_valid());
	EXPECT_EQ(int(small->get("value")), 4);
	EXPECT_EQ(small->get_path(), "res://small.onlysteps");
}

TEST_F(ResourceTest, ALoaderWithNeitherLoadNorStepsFailsInsteadOfRecursing) {
	write("x.none", "");
	Ref<ResourceFormatLoader> empty;
	empty.instance();
	// A plain loader recognises nothing; use it directly, as a script-defined one without "load" would be.
	ErrorCapture errors;
	Error err = OK;
	// In the base class a blocking load falls back on the stepwise one. With neither overridden it
	// has to stop with an error, and the stepwise call made directly below gives null too.
	EXPECT_TRUE(empty->load("res://x.none", "res://x.none", &err).is_null());
	EXPECT_EQ(err, ERR_UNAVAILABLE);
	EXPECT_TRUE(errors.has("defines neither load nor load_interactive"));
	EXPECT_TRUE(empty->load_interactive("res://x.none", "res://x.none", &err).is_null());
}

namespace {
// What a thread loads and what it got. The job lives on the test's stack, so the thread must be
// finished before the test returns, and the result is read after that.
struct LoadJob {
	String path;
	RES result;
};

// Thread entry point. The untyped argument must be a LoadJob, as nothing checks the cast.
void load_job(void *p_job) {
	LoadJob *job = static_cast<LoadJob *>(p_job);
	job->result = ResourceLoader::load(job->path);
}
} // namespace

TEST_F(ResourceTest, TwoThreadsLoadingOnePathShareOneLoad) {
	write("shared.tst", "value 77\nblock\n");
	LoadJob first{ "res://shared.tst", RES() };
	LoadJob second{ "res://shared.tst", RES() };

	Thread *a = Thread::create(load_job, &first);
	ASSERT_NE(a, nullptr);
	// The second thread starts once the first is inside its load; the first
	// then holds on until the second waits for it.
	uint64_t until = OS::get_singleton()->get_ticks_msec() + 10000;
	// Waits in steps of 100 microseconds for the first thread to get into its load. The limit of
	// 10000 ms keeps the test from hanging should that not happen; the checks below then decide.
	while (!loader->block_started && OS::get_singleton()->get_ticks_msec() < until) {
		OS::get_singleton()->delay_usec(100);
	}
	Thread *b = Thread::create(load_job, &second);
	ASSERT_NE(b, nullptr);
	Thread::wait_to_finish(a);
	Thread::wait_to_finish(b);
	memdelete(a);
	memdelete(b);

	ASSERT_TRUE(first.result.is_valid());
	// The second thread got the very object the first one made, and the single counted load rules
	// out that it loaded the file itself and was then given the cached one.
	EXPECT_EQ(first.result.ptr(), second.result.ptr());
	EXPECT_EQ(int(first.result->get("value")), 77);
	EXPECT_EQ(loader->loads_of("res://shared.tst"), 1);
	EXPECT_EQ(ResourceLoader::get_waiting_load_count(), 0);
}

TEST_F(ResourceTest, ThreadsLoadingEachOthersPathsDoNotWaitForEverOnEachOther) {
	// Each thread holds its own file when it asks for the other's: waiting would never end.
	ResourceLoader::remove_resource_format_loader(other_loader); // one loader tries each file
	// The "meet" line stands before the dependency, so both threads are inside their own file when
	// they ask for the other's. Without it one thread could be done before the other starts, and
	// the deadlock would not be put to the test.
	write("left.tst", "meet\ndep res://right.tst\n");
	write("right.tst", "meet\ndep res://left.tst\n");
	LoadJob left{ "res://left.tst", RES() };
	LoadJob right{ "res://right.tst", RES() };
	ErrorCapture errors; // the cycle is reported from both threads
	Thread *a = Thread::create(load_job, &left);
	Thread *b = Thread::create(load_job, &right);
	ASSERT_TRUE(a && b);
	Thread::wait_to_finish(a);
	Thread::wait_to_finish(b);
	memdelete(a);
	memdelete(b);
	EXPECT_TRUE(left.result.is_null());
	EXPECT_TRUE(right.result.is_null());
	// No thread may still be counted as waiting after the refusal, or later loads would start from
	// a wrong state.
	EXPECT_EQ(ResourceLoader::get_waiting_load_count(), 0);
	EXPECT_FALSE(ResourceCache::has("res://left.tst"));
	// Puts back the loader that was taken out at the start of the test.
	ResourceLoader::add_resource_format_loader(other_loader);
}

namespace {
// The result at an index belongs to the path at the same index. Holding the results also keeps the
// resources in the cache, which has no references of its own; without that a later request could
// load a file again and break the count of one.
struct ManyJob {
	Vector<String> paths;
	Vector<RES> results;
};

// Loads in list order, one path after the other, and adds a null result as well when a load fails,
// so the two lists stay in step.
void many_job(void *p_job) {
	ManyJob *job = static_cast<ManyJob *>(p_job);
	for (int i = 0; i < job->paths.size(); i++) {
		job->results.push_back(ResourceLoader::load(job->paths[i]));
	}
}
} // namespace

TEST_F(ResourceTest, ManyThreadsLoadEachPathOnce) {
	// Ten files that share two leaves, asked for by four threads in different orders.
	write("leaf0.tst", "value 100\n");
	write("leaf1.tst", "value 101\n");
	const int FILES = 10;
	for (int i = 0; i < FILES; i++) {
		// Even numbers depend on leaf0 and odd ones on leaf1: f3.tst has the value 3 and needs
		// leaf1.tst. Five files thus compete for each leaf.
		write("f" + std::to_string(i) + ".tst", "value " + std::to_string(i) + "\ndep res://leaf" + std::to_string(i % 2) + ".tst\n");
	}
	const int THREADS = 4;
	ManyJob jobs[THREADS];
	Thread *threads[THREADS];
	for (int t = 0; t < THREADS; t++) {
		for (int i = 0; i < FILES; i++) {
			// Thread 0 goes 0, 1, 2 and so on, thread 1 goes 1, 3, 5, 7, 9 and then over again,
			// thread 2 goes 2, 5, 8, 1 through all ten, and thread 3 goes 3, 7, 1, 5, 9 twice.
			// Threads 0 and 2 cover all files; the other two also repeat paths of their own.
			jobs[t].paths.push_back("res://f" + itos((i * (t + 1) + t) % FILES) + ".tst");
		}
		threads[t] = Thread::create(many_job, &jobs[t]);
		ASSERT_NE(threads[t], nullptr);
	}
	for (int t = 0; t < THREADS; t++) {
		Thread::wait_to_finish(threads[t]);
		memdelete(threads[t]);
	}
	// Starts after all threads have been joined, so results are read without a lock. Comparing
	// with the cache shows that all threads share one object per path.
	for (int t = 0; t < THREADS; t++) {
		for (int i = 0; i < jobs[t].results.size(); i++) {
			ASSERT_TRUE(jobs[t].results[i].is_valid());
			EXPECT_EQ(jobs[t].results[i].ptr(), ResourceCache::get(jobs[t].paths[i]));
		}
	}
	for (int i = 0; i < FILES; i++) {
		EXPECT_EQ(loader->loads_of("res://f" + itos(i) + ".tst"), 1) << i;
	}
	// The leaves are requested just as dependencies, yet they follow the same rule: the files held
	// in results keep them alive, so one load is enough.
	EXPECT_EQ(loader->loads_of("res://leaf0.tst"), 1);
	EXPECT_EQ(loader->loads_of("res://leaf1.tst"), 1);
}

TEST_F(ResourceTest, QueriesAnswerThroughTheLoaders) {
	write("q.tst", "value 1\n");
	EXPECT_TRUE(ResourceLoader::exists("res://q.tst"));
	// The relative spelling and the second loader's type are accepted as well, whereas a type that
	// no ".tst" loader handles makes the file count as absent.
	EXPECT_TRUE(ResourceLoader::exists("q.tst", "OtherResource"));
	EXPECT_FALSE(ResourceLoader::exists("res://q.tst", "Image"));
	EXPECT_FALSE(ResourceLoader::exists("res://none.tst"));
	EXPECT_EQ(ResourceLoader::get_resource_type("res://q.tst"), "TestResource");
	// The file q.xyz was not written and no loader knows its extension: the type is then an empty
	// string and the import is not valid, without a load being tried.
	EXPECT_EQ(ResourceLoader::get_resource_type("res://q.xyz"), "");
	EXPECT_TRUE(ResourceLoader::is_import_valid("res://q.tst"));
	EXPECT_FALSE(ResourceLoader::is_import_valid("res://q.xyz"));
	EXPECT_EQ(ResourceLoader::get_import_order("res://q.tst"), 0);

	// A cached resource exists whatever the file system says.
	Ref<TestResource> made;
	made.instance();
	// Setting the path enters the resource in the cache, although no such file was written.
	made->set_path("res://only_in_memory.tst");
	EXPECT_TRUE(ResourceLoader::exists("res://only_in_memory.tst"));
}

TEST_F(ResourceTest, TheLoaderTableKeepsOrderAndItsLimit) {
	// The count is taken before anything is added, as the number already registered is up to the
	// fixture. The end of the test compares with it again.
	int base = ResourceLoader::get_resource_format_loader_count();
	write("order.tst", "value 1\n");

	// Put first, a loader of the same extension takes over.
	Ref<TestFormatLoader> front;
	front.instance();
	front->type = "OtherResource";
	front->extension = "tst";
	ResourceLoader::add_resource_format_loader(front, true);
	// Loaded without the cache so that the loader in front has to do the work; its type differs
	// from the usual one and so tells which loader was used.
	RES r = ResourceLoader::load("res://order.tst", "", true);
	ASSERT_TRUE(r.is_valid());
	EXPECT_EQ(r->get_class(), "OtherResource");
	ResourceLoader::remove_resource_format_loader(front);
	EXPECT_EQ(ResourceLoader::get_resource_format_loader_count(), base);

	ErrorCapture errors;
	// Removing the same loader a second time finds no entry: it is reported and the table stays as
	// it is.
	ResourceLoader::remove_resource_format_loader(front);
	EXPECT_EQ(errors.message(), "Condition ' i >= loader_count ' is true.");
	errors.clear();
	ResourceLoader::add_resource_format_loader(Ref<ResourceFormatLoader>());
	EXPECT_EQ(errors.message(), "Condition ' p_format_loader.is_null() ' is true.");

	// Remembers the fillers so that exactly these can be removed again. They are plain loaders
	// that recognise nothing, so they take up room without changing any load.
	std::vector<Ref<ResourceFormatLoader>> added;
	errors.clear();
	while (ResourceLoader::get_resource_format_loader_count() < 64) {
		Ref<ResourceFormatLoader> l;
		l.instance();
		ResourceLoader::add_resource_format_loader(l);
		added.push_back(l);
	}
	Ref<ResourceFormatLoader> extra;
	extra.instance();
	ResourceLoader::add_resource_format_loader(extra);
	// The table holds 64 loaders. One more is refused with a report, and nothing already in it is
	// pushed out, as the count shows.
	EXPECT_EQ(errors.message(), "Condition ' loader_count >= MAX_LOADERS ' is true.");
	EXPECT_EQ(ResourceLoader::get_resource_format_loader_count(), 64);
	for (const Ref<ResourceFormatLoader> &l : added) {
		ResourceLoader::remove_resource_format_loader(l);
	}
	EXPECT_EQ(ResourceLoader::get_resource_format_loader_count(), base);
}

TEST_F(ResourceTest, ResourceValuesInTextLoadThroughTheLoader) {
	write("v.tst", "value 5\n");
	Variant value;
	String err_text;
	int line = 0;
	VariantParser::StreamString ok("Resource( \"res://v.tst\" )");
	ASSERT_EQ(VariantParser::parse(&ok, value, err_text, line), OK) << err_text.utf8().get_data();
	// r keeps the resource cached for the rest of the test, which is why the text read back below
	// gives the same pointer.
	RES r = value;
	ASSERT_TRUE(r.is_valid());
	EXPECT_EQ(int(r->get("value")), 5);

	// What the writer makes of a resource with a file of its own reads back as that resource.
	String text;
	VariantWriter::write_to_string(r, text);
	// The writer puts no space before the closing bracket while the text parsed above has one; the
	// parser takes both.
	EXPECT_EQ(text, "Resource( \"res://v.tst\")");
	VariantParser::StreamString back(text);
	Variant again;
	ASSERT_EQ(VariantParser::parse(&back, again, err_text, line), OK);
	EXPECT_EQ(RES(again).ptr(), r.ptr());

	// A file that is missing, a bracket left open and an argument of the wrong type. All give the
	// same error code, so the text is what tells them apart.
	struct Case {
		const char *text;
		const char *error;
	} cases[] = {
		{ "Resource( \"res://nope.tst\" )", "Can't load resource at path: 'res://nope.tst'." },
		{ "Resource( \"res://v.tst\" ", "Expected ')'" },
		{ "Resource( 5 )", "Expected string as argument for Resource()." },
	};
	for (const Case &c : cases) {
		ErrorCapture errors;
		VariantParser::StreamString s(c.text);
		EXPECT_EQ(VariantParser::parse(&s, value, err_text, line), ERR_PARSE_ERROR) << c.text;
		EXPECT_EQ(err_text, c.error) << c.text;
	}
}

TEST_F(ResourceTest, GlobalScriptClassesExtendingTheLoaderBecomeLoaders) {
	write("cst_loader.fmtscript", "ResourceFormatLoader");
	write("not_a_loader.fmtscript", "Node");
	write("x.cst", "value 21");
	// The second argument is the declared base class, by which the loader scripts are picked out
	// of the global classes: the one based on Node must not be added.
	ScriptServer::add_global_class("CstLoader", "ResourceFormatLoader", "Fake", "res://cst_loader.fmtscript");
	ScriptServer::add_global_class("Elsewhere", "Node", "Fake", "res://not_a_loader.fmtscript");
	int base = ResourceLoader::get_resource_format_loader_count();

	ResourceLoader::add_custom_loaders();
	// Two classes were registered and one loader came of them. Adding that script again by its
	// path is refused, so it does not take a second place in the table.
	ASSERT_EQ(ResourceLoader::get_resource_format_loader_count(), base + 1);
	EXPECT_FALSE(ResourceLoader::add_custom_resource_format_loader("res://cst_loader.fmtscript")); // once only

	RES x = ResourceLoader::load("res://x.cst");
	ASSERT_TRUE(x.is_valid());
	// The script's loader goes through the same steps as a built-in one: its result gets the path,
	// and queries about type and existence reach it too.
	EXPECT_EQ(int(x->get("value")), 21);
	EXPECT_EQ(x->get_path(), "res://x.cst");
	EXPECT_EQ(ResourceLoader::get_resource_type("res://x.cst"), "TestResource");
	EXPECT_TRUE(ResourceLoader::exists("res://x.cst", "TestResource"));
	{
		ErrorCapture errors;
		Error err = OK;
		EXPECT_TRUE(ResourceLoader::load("res://y.cst", "", false, &err).is_null());
		EXPECT_EQ(err, ERR_FILE_NOT_FOUND); // the script's integer result
	}

	{
		ErrorCapture errors;
		EXPECT_FALSE(ResourceLoader::add_custom_resource_format_loader("res://not_a_loader.fmtscript"));
		// The script does load, but its base is not the loader class. The missing script below
		// fails one step earlier, with no script to look at.
		EXPECT_EQ(errors.message(), "Condition ' !valid_type ' is true. returned: false");
		errors.clear();
		EXPECT_FALSE(ResourceLoader::add_custom_resource_format_loader("res://missing.fmtscript"));
		EXPECT_EQ(errors.message(errors.count() - 1), "Condition ' res.is_null() ' is true. returned: false");
	}

	// Takes out the script loaders alone; those that were there before stay, so the count is back
	// at base.
	ResourceLoader::remove_custom_loaders();
	EXPECT_EQ(ResourceLoader::get_resource_format_loader_count(), base);
}
