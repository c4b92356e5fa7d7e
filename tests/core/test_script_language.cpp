// The language table and per-object language bindings: slots made on first
// request, told about low reference counts, freed with their object.
#include "core/script_language.h"

#include "core/class_db.h"
#include "tests/stub_script_language.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class FakeLanguage : public StubScriptLanguage {
public:
	String name;
	int allocated = 0;
	int freed = 0;
	int incremented = 0;
	int decremented = 0;
	bool allow_death = true;
	int marker = 0;

	String get_name() const override { return name; }
	void init() override {}
	void finish() override {}
	void *alloc_instance_binding_data(Object *p_object) override {
		allocated++;
		return &marker;
	}
	void free_instance_binding_data(void *p_data) override {
		EXPECT_EQ(p_data, &marker);
		freed++;
	}
	void refcount_incremented_instance_binding(Object *p_object) override { incremented++; }
	bool refcount_decremented_instance_binding(Object *p_object) override {
		decremented++;
		return allow_death;
	}
};

// Registers languages for one test and removes them after.
class ScriptServerTest : public ::testing::Test {
protected:
	std::vector<FakeLanguage *> languages;

	FakeLanguage *add(const char *p_name) {
		FakeLanguage *l = new FakeLanguage;
		l->name = p_name;
		languages.push_back(l);
		ScriptServer::register_language(l);
		return l;
	}

	void TearDown() override {
		for (FakeLanguage *l : languages) {
			ScriptServer::unregister_language(l);
			delete l;
		}
	}
};

} // namespace

TEST_F(ScriptServerTest, UnregisteringMovesTheLastLanguageIntoTheGap) {
	int base = ScriptServer::get_language_count();
	FakeLanguage *a = add("A");
	FakeLanguage *b = add("B");
	FakeLanguage *c = add("C");
	ScriptServer::unregister_language(a);
	EXPECT_EQ(ScriptServer::get_language(base), c);
	EXPECT_EQ(ScriptServer::get_language(base + 1), b);
	ScriptServer::unregister_language(a); // not registered: ignored
	EXPECT_EQ(ScriptServer::get_language_count(), base + 2);

	ErrorCapture errors;
	EXPECT_EQ(ScriptServer::get_language(base + 2), nullptr);
	ASSERT_EQ(errors.count(), 1u);
	EXPECT_NE(errors.message().find("p_idx"), std::string::npos);
	EXPECT_NE(errors.message().find("_language_count"), std::string::npos);
}

TEST_F(ScriptServerTest, SixteenLanguagesAtMost) {
	int room = 16 - ScriptServer::get_language_count();
	for (int i = 0; i < room; i++) {
		add("L");
	}
	ErrorCapture errors;
	FakeLanguage extra;
	ScriptServer::register_language(&extra);
	ASSERT_EQ(errors.count(), 1u);
	EXPECT_EQ(errors.message(), "Condition ' _language_count >= MAX_LANGUAGES ' is true.");
	EXPECT_EQ(ScriptServer::get_language_count(), 16);
}

TEST_F(ScriptServerTest, BindingsAreMadeOnceToldAboutCountsAndFreed) {
	ASSERT_EQ(ScriptServer::get_language_count(), 0);
	FakeLanguage *lang = add("bound");

	Object *obj = memnew(Object);
	void *binding = obj->get_script_instance_binding(0);
	EXPECT_EQ(binding, &lang->marker);
	EXPECT_EQ(obj->get_script_instance_binding(0), binding);
	EXPECT_EQ(lang->allocated, 1);
	{
		ErrorCapture errors;
		EXPECT_EQ(obj->get_script_instance_binding(3), nullptr); // no language there
		EXPECT_EQ(obj->get_script_instance_binding(8), nullptr); // no such slot
		EXPECT_EQ(errors.count(), 2u);
	}
	memdelete(obj);
	EXPECT_EQ(lang->freed, 1);

	// A counted object tells the binding about low counts; the binding may keep it.
	Reference *raw = memnew(Reference);
	raw->get_script_instance_binding(0);
	{
		Ref<Reference> a = raw;
		EXPECT_EQ(lang->incremented, 1);
		EXPECT_EQ(lang->decremented, 1);
		lang->allow_death = false;
	}
	EXPECT_EQ(lang->decremented, 2);
	EXPECT_EQ(raw->reference_get_count(), 0);
	EXPECT_NE(ObjectDB::get_instance(raw->get_instance_id()), nullptr);
	memdelete(raw);
	EXPECT_EQ(lang->freed, 2);
}
