// Resource paths and the cache, duplication, local-to-scene copies.
#include "core/resource.h"

#include "tests/core/io/resource_fixtures.h"

#include <gtest/gtest.h>

TEST_F(ResourceTest, APathIsACacheKeyThatTakeOverCanClaim) {
	Ref<TestResource> a;
	a.instance();
	a->set_name("first");
	a->set_path("res://p.tst");
	EXPECT_EQ(ResourceCache::get("res://p.tst"), a.ptr());

	// A second resource may not take a path that a live one holds...
	Ref<TestResource> b;
	b.instance();
	{
		ErrorCapture errors;
		b->set_path("res://p.tst");
		EXPECT_EQ(errors.message(), "Condition ' exists ' is true.");
	}
	EXPECT_EQ(b->get_path(), "");
	EXPECT_EQ(ResourceCache::get("res://p.tst"), a.ptr());

	// ...unless it takes it over: the other loses its name, keeps its path, and
	// dying no longer removes the entry that is now b's.
	b->take_over_path("res://p.tst");
	EXPECT_EQ(ResourceCache::get("res://p.tst"), b.ptr());
	EXPECT_EQ(a->get_name(), "");
	EXPECT_EQ(a->get_path(), "res://p.tst");
	a.unref();
	EXPECT_EQ(ResourceCache::get("res://p.tst"), b.ptr());

	// Moving the path moves the entry; clearing it removes it.
	b->set_path("res://q.tst");
	EXPECT_FALSE(ResourceCache::has("res://p.tst"));
	EXPECT_EQ(ResourceCache::get("res://q.tst"), b.ptr());
	b->set_path("");
	EXPECT_FALSE(ResourceCache::has("res://q.tst"));

	// The script-facing names reach the same operations.
	b->call("set_path", "res://r.tst");
	EXPECT_EQ(String(b->call("get_path")), "res://r.tst");
	EXPECT_EQ(String(b->get("resource_path")), "res://r.tst");
	int count_before = ResourceCache::get_cached_resource_count();
	b.unref();
	EXPECT_EQ(ResourceCache::get_cached_resource_count(), count_before - 1);
}

TEST_F(ResourceTest, DuplicateSharesOrCopiesSubResources) {
	Ref<TestResource> sub;
	sub.instance();
	sub->value = 2;
	Ref<TestResource> kept_apart;
	kept_apart.instance();
	Ref<TestResource> orig;
	orig.instance();
	orig->value = 1;
	orig->set_name("orig");
	orig->set_path("res://orig.tst");
	orig->sub = sub;
	orig->unshared = kept_apart;
	Array items;
	items.push_back(sub);
	orig->items = items;

	RES shallow_res = orig->duplicate();
	Ref<TestResource> shallow = shallow_res;
	ASSERT_TRUE(shallow.is_valid());
	EXPECT_EQ(shallow->value, 1);
	EXPECT_EQ(shallow->get_name(), "orig");
	EXPECT_EQ(shallow->get_path(), ""); // a copy is not the file
	EXPECT_EQ(shallow->sub.ptr(), sub.ptr());
	EXPECT_NE(shallow->unshared.ptr(), kept_apart.ptr()); // marked not to be shared
	ASSERT_TRUE(shallow->unshared.is_valid());
	EXPECT_NE(shallow->items.id(), items.id()); // arrays are copied...
	EXPECT_EQ(RES(shallow->items[0]).ptr(), sub.ptr()); // ...their resources shared

	Ref<TestResource> deep = orig->duplicate(true);
	ASSERT_TRUE(deep.is_valid() && deep->sub.is_valid());
	EXPECT_NE(deep->sub.ptr(), sub.ptr());
	EXPECT_EQ(Ref<TestResource>(deep->sub)->value, 2);

	// Through the script-facing method as well.
	Variant dup = orig->call("duplicate", true);
	EXPECT_NE(Ref<TestResource>(dup).ptr(), orig.ptr());
}

TEST_F(ResourceTest, SubResourcesThatHoldEachOtherDoNotRecurseWithoutEnd) {
	Ref<TestResource> a;
	a.instance();
	Ref<TestResource> b;
	b.instance();
	a->sub = b;
	b->sub = a;
	a->set_local_to_scene(true);
	b->set_local_to_scene(true);
	{
		ErrorCapture errors;
		RES copy = a->duplicate(true);
		EXPECT_TRUE(copy.is_valid());
		EXPECT_TRUE(errors.has("Resource duplication nested deeper than"));
	}

	// One copy of each for a scene instance, linked to each other as the originals are.
	Ref<TestResource> scene_root;
	scene_root.instance();
	Map<Ref<Resource>, Ref<Resource>> remap;
	Ref<TestResource> ca = a->duplicate_for_local_scene(scene_root.ptr(), remap);
	ASSERT_TRUE(ca.is_valid());
	Ref<TestResource> cb = ca->sub;
	ASSERT_TRUE(cb.is_valid());
	EXPECT_NE(cb.ptr(), b.ptr());
	EXPECT_EQ(cb->sub.ptr(), ca.ptr());
	EXPECT_EQ(ca->get_local_scene(), scene_root.ptr());
	EXPECT_EQ(cb->get_local_scene(), scene_root.ptr());
	// The cycles hold themselves; break them so the test leaves nothing behind.
	ca->sub.unref();
	a->sub.unref();
}

TEST_F(ResourceTest, LocalToSceneCopiesAreMadeOncePerScene) {
	Ref<TestResource> shared;
	shared.instance();
	Ref<TestResource> local;
	local.instance();
	local->set_local_to_scene(true);
	local->value = 5;
	Ref<TestResource> top;
	top.instance();
	top->sub = local;
	top->unshared = shared;

	Ref<TestResource> scene_a, scene_b;
	scene_a.instance();
	scene_b.instance();
	Map<Ref<Resource>, Ref<Resource>> remap_a, remap_b;
	Ref<TestResource> copy_a = top->duplicate_for_local_scene(scene_a.ptr(), remap_a);
	Ref<TestResource> again_a = top->duplicate_for_local_scene(scene_a.ptr(), remap_a);
	Ref<TestResource> copy_b = top->duplicate_for_local_scene(scene_b.ptr(), remap_b);
	ASSERT_TRUE(copy_a.is_valid() && again_a.is_valid() && copy_b.is_valid());
	EXPECT_NE(copy_a->sub.ptr(), local.ptr());
	EXPECT_EQ(copy_a->sub.ptr(), again_a->sub.ptr()); // the scene's one copy
	EXPECT_NE(copy_a->sub.ptr(), copy_b->sub.ptr());
	EXPECT_EQ(Ref<TestResource>(copy_a->sub)->value, 5);
	EXPECT_EQ(copy_a->unshared.ptr(), shared.ptr()); // not local: shared
	EXPECT_EQ(RES(copy_a->sub)->get_local_scene(), scene_a.ptr());

	// Configuring marks the originals themselves.
	Map<Ref<Resource>, Ref<Resource>> remap_c;
	top->configure_for_local_scene(scene_b.ptr(), remap_c);
	EXPECT_EQ(top->get_local_scene(), scene_b.ptr());
	EXPECT_EQ(local->get_local_scene(), scene_b.ptr());
	EXPECT_EQ(remap_c[local].ptr(), local.ptr());
	EXPECT_EQ(shared->get_local_scene(), nullptr);

	// A scene that dies is no longer reported.
	scene_b.unref();
	EXPECT_EQ(local->get_local_scene(), nullptr);
}

TEST_F(ResourceTest, OwnersChangedSignalAndRemapMarks) {
	Ref<TestResource> r;
	r.instance();
	Ref<TestResource> listener;
	listener.instance();
	Vector<Variant> binds;
	binds.push_back(3);
	EXPECT_EQ(r->connect("changed", listener.ptr(), "set_value", binds), OK);
	r->emit_changed();
	EXPECT_EQ(listener->value, 3);

	EXPECT_FALSE(r->is_translation_remapped());
	r->set_as_translation_remapped(true);
	r->set_as_translation_remapped(true);
	EXPECT_TRUE(r->is_translation_remapped());
	r->set_as_translation_remapped(false);
	EXPECT_FALSE(r->is_translation_remapped());

	Object *owner = memnew(Object);
	r->register_owner(owner);
	ErrorCapture errors;
	r.unref();
	EXPECT_EQ(errors.message(), "Resource is still owned");
	memdelete(owner);
}

TEST_F(ResourceTest, ReloadFromFileTakesTheStoredPropertiesOfTheFile) {
	write("re.tst", "value 1\n");
	RES r = ResourceLoader::load("res://re.tst");
	ASSERT_TRUE(r.is_valid());
	write("re.tst", "value 2\n");
	r->reload_from_file();
	EXPECT_EQ(int(r->get("value")), 2);
	EXPECT_EQ(r->get_path(), "res://re.tst");
	EXPECT_EQ(ResourceCache::get("res://re.tst"), r.ptr());

	// Only a file of its own under "res://" reloads.
	Ref<TestResource> inner;
	inner.instance();
	inner->value = 7;
	inner->set_path("res://re.tst::3");
	inner->reload_from_file();
	EXPECT_EQ(inner->value, 7);
}
