// Resource: a counted object that remembers the path it was loaded from, and
// ResourceCache, the map from path to the live resource under that path. The
// cache never keeps a resource alive: a resource enters it when it gets a path
// and leaves it when the path changes or the resource dies, all under one
// read-write lock so any thread may load.
#pragma once

#include "core/map.h"
#include "core/reference.h"
#include "core/rid.h"
#include "core/self_list.h"
#include "core/set.h"

class RWLock;

class Resource : public Reference {
	ZCLASS(Resource, Reference);

	friend class ResourceCache;
	friend class ResourceLoader;

	Set<ObjectID> owners;
	String name;
	String path_cache;
	int subindex = 0;
	bool local_to_scene = false;
	// The scene root this copy was made unique for, by id: the scene may die first.
	ObjectID local_scene = 0;
	// Membership in the cache's list of translation-remapped resources.
	SelfList<Resource> remapped_list;

	void _set_path(const String &p_path) { set_path(p_path, false); }
	void _take_over_path(const String &p_path) { set_path(p_path, true); }
	Object *_get_local_scene_bind() const { return get_local_scene(); }
	// Fills r_copy's stored properties from this one's for one scene instance.
	void _fill_for_local_scene(Resource *r_copy, Object *p_for_scene, Map<Ref<Resource>, Ref<Resource>> &r_remap_cache);

protected:
	static void _bind_methods();

	virtual void _resource_path_changed() {}

public:
	// What a scene instance's resources report as their scene when none was set
	// for them (a tool may install one); null by default.
	typedef Object *(*LocalSceneFunc)();
	static LocalSceneFunc get_local_scene_func;

	// The file extension the binary format gives this class.
	virtual String get_base_extension() const { return "res"; }
	virtual bool _use_builtin_script() const { return true; }
	virtual bool editor_can_reload_from_file() { return true; }
	// Loads the file again (without the cache) and takes its stored properties;
	// only for a resource that is a file of its own under "res://".
	virtual void reload_from_file();

	void register_owner(Object *p_owner);
	void unregister_owner(Object *p_owner);

	void set_name(const String &p_name) { name = p_name; }
	String get_name() const { return name; }

	// Setting a path enters the resource in the cache under it. Another live
	// resource cached there keeps the place unless p_take_over is set.
	virtual void set_path(const String &p_path, bool p_take_over = false);
	void take_over_path(const String &p_path) { set_path(p_path, true); }
	String get_path() const { return path_cache; }

	void set_subindex(int p_sub_index) { subindex = p_sub_index; }
	int get_subindex() const { return subindex; }

	// Stored properties copied; arrays and dictionaries duplicated (deeply with
	// p_subresources), sub-resources shared unless p_subresources is set or the
	// property is marked not to be shared.
	virtual Ref<Resource> duplicate(bool p_subresources = false) const;
	// As duplicate(false), with every local-to-scene sub-resource replaced by
	// its copy for p_for_scene (made once per scene instance, through the cache).
	Ref<Resource> duplicate_for_local_scene(Object *p_for_scene, Map<Ref<Resource>, Ref<Resource>> &r_remap_cache);
	// Marks this resource and its local-to-scene sub-resources as belonging to p_for_scene.
	void configure_for_local_scene(Object *p_for_scene, Map<Ref<Resource>, Ref<Resource>> &r_remap_cache);

	void set_local_to_scene(bool p_enable) { local_to_scene = p_enable; }
	bool is_local_to_scene() const { return local_to_scene; }
	virtual void setup_local_to_scene();
	// The scene root (a Node) this copy belongs to, or what the hook gives.
	Object *get_local_scene() const;

	void set_as_translation_remapped(bool p_remapped);
	bool is_translation_remapped() const;

	void emit_changed();

	virtual RID get_rid() const { return RID(); }

	Resource();
	~Resource() override;
};

typedef Ref<Resource> RES;

// Not an owner: entries are plain pointers that the resources add and remove themselves.
class ResourceCache {
	friend class Resource;
	friend class ResourceLoader;

	static HashMap<String, Resource *> resources;
	static SelfList<Resource>::List remapped_list;

	static RWLock &_get_lock();
	// Under the write lock.
	static void _erase_if_own(const String &p_path, const Resource *p_resource);

	// The entries a load made, so that a load failing half way can take back
	// those under its path (and its sub-resource paths "path::...").
	struct JournalEntry {
		ObjectID id = 0;
		String path;
	};
	static thread_local Vector<JournalEntry> *load_journal;
	// Installs the journal of the load starting on this thread; returns the one it replaces.
	static Vector<JournalEntry> *_set_load_journal(Vector<JournalEntry> *p_journal);
	static void _revoke(const Vector<JournalEntry> &p_journal, const String &p_path);

public:
	// Creates the lock; start-up calls it before any resource gets a path.
	static void setup();
	// Reports what is still cached at exit and forgets it.
	static void clear();

	static bool has(const String &p_path);
	// A counted reference to the live resource cached there, or null.
	static RES get_ref(const String &p_path);
	// The cached pointer itself; only for a caller that knows the resource stays alive.
	static Resource *get(const String &p_path);
	static void get_cached_resources(List<Ref<Resource>> *p_resources);
	static int get_cached_resource_count();
};
