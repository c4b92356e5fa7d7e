// Resource paths and the cache. Every change of a path, and the death of a
// resource with one, takes the cache's write lock, so a lookup under the read
// lock only ever sees resources that are still alive (though perhaps dying: a
// lookup takes a count only when the count can still be raised).
#include "core/resource.h"

#include "core/class_db.h"
#include "core/io/resource_loader.h"
#include "core/os/rw_lock.h"
#include "core/script_language.h"

// Gives resources their paths, finds them again by path, and copies them. The map holds plain
// pointers and no counts, so an entry does not keep its resource alive: set_path() makes the
// entry, the destructor removes it, and get_ref() turns it into a counted handle. Copying walks
// the stored properties, and the local-scene variants share a remap map between calls so that
// sub-resources met twice are handled once. A load can journal the paths it registers, which lets
// _revoke() withdraw them later.
HashMap<String, Resource *> ResourceCache::resources;
SelfList<Resource>::List ResourceCache::remapped_list;
Resource::LocalSceneFunc Resource::get_local_scene_func = nullptr;

// Nesting of deep duplication: a cycle of sub-resources would otherwise recurse without end.
static constexpr int MAX_DUPLICATE_DEPTH = 256;
// Kept per thread, so copies running at the same time do not add to each other's depth.
static thread_local int duplicate_depth = 0;

// Null while no journal is installed on this thread; set_path() appends to it only when it is set.
thread_local Vector<ResourceCache::JournalEntry> *ResourceCache::load_journal = nullptr;

// --- Resource -----------------------------------------------------------------------

void Resource::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_path", "path"), &Resource::_set_path);
	ClassDB::bind_method(D_METHOD("take_over_path", "path"), &Resource::_take_over_path);
	ClassDB::bind_method(D_METHOD("get_path"), &Resource::get_path);
	ClassDB::bind_method(D_METHOD("set_name", "name"), &Resource::set_name);
	ClassDB::bind_method(D_METHOD("get_name"), &Resource::get_name);
	ClassDB::bind_method(D_METHOD("get_rid"), &Resource::get_rid);
	ClassDB::bind_method(D_METHOD("set_local_to_scene", "enable"), &Resource::set_local_to_scene);
	ClassDB::bind_method(D_METHOD("is_local_to_scene"), &Resource::is_local_to_scene);
	ClassDB::bind_method(D_METHOD("get_local_scene"), &Resource::_get_local_scene_bind);
	ClassDB::bind_method(D_METHOD("setup_local_to_scene"), &Resource::setup_local_to_scene);
	ClassDB::bind_method(D_METHOD("duplicate", "subresources"), &Resource::duplicate, DEFVAL(false));

	ADD_SIGNAL(MethodInfo("changed"));
	ADD_GROUP("Resource", "resource_");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "resource_local_to_scene"), "set_local_to_scene", "is_local_to_scene");
	// Shown, never stored: a file's resource takes its path from where it is loaded.
	ADD_PROPERTY(PropertyInfo(Variant::STRING, "resource_path", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_EDITOR), "set_path", "get_path");
	ADD_PROPERTY(PropertyInfo(Variant::STRING, "resource_name"), "set_name", "get_name");

	// Declares the hook that setup_local_to_scene() calls on the script instance.
	ClassDB::add_virtual_method(get_class_static_name(), MethodInfo("_setup_local_to_scene"));
}

// Drops the old entry, then claims the new path. An empty path just leaves the resource out of the
// cache. If a live resource already has the path and p_take_over is false, this one ends up with
// no path at all, an error is printed, and _resource_path_changed() is not called.
void Resource::set_path(const String &p_path, bool p_take_over) {
	if (path_cache == p_path) {
		return;
	}
	bool exists = false;
	{
		// The guard ends with this block, so the error report and _resource_path_changed() run
		// without the lock and code reached from there can use the cache.
		RWLockWrite guard(ResourceCache::_get_lock());
		if (!path_cache.empty()) {
			ResourceCache::_erase_if_own(path_cache, this);
		}
		path_cache = String();
		if (!p_path.empty()) {
			Resource **other = ResourceCache::resources.getptr(p_path);
			// One that is dying gives the path up anyway.
			if (other && (*other)->reference_get_count() > 0) {
				if (p_take_over) {
					(*other)->name = String();
				} else {
					exists = true;
				}
			}
			if (!exists) {
				// Replaces the pointer of a displaced or dying resource, whose destructor will
				// then find an entry that is not its own and leave it.
				ResourceCache::resources[p_path] = this;
				if (ResourceCache::load_journal) {
					// The instance id is recorded rather than the pointer, so _revoke() can tell
					// this resource from a later one at the same path.
					ResourceCache::load_journal->push_back({ get_instance_id(), p_path });
				}
			}
		}
		if (!exists) {
			path_cache = p_path;
		}
	}
	ERR_FAIL_COND(exists);
	_resource_path_changed();
}

void Resource::register_owner(Object *p_owner) {
	ERR_FAIL_NULL(p_owner);
	// Owners are kept by id, so one that is deleted without unregistering leaves a stale number
	// and not a dangling pointer.
	owners.insert(p_owner->get_instance_id());
}

void Resource::unregister_owner(Object *p_owner) {
	ERR_FAIL_NULL(p_owner);
	owners.erase(p_owner->get_instance_id());
}

// Creates an object of the same class and copies the stored properties into it. Arrays and
// dictionaries are always duplicated, with p_subresources deciding how deep. A held resource is
// copied when p_subresources or the property's own usage flag asks for it, and shared otherwise.
// The path is not a stored property, so the copy starts without one.
Ref<Resource> Resource::duplicate(bool p_subresources) const {
	Object *obj = ClassDB::instance(get_class_name());
	Resource *r = Object::cast_to<Resource>(obj);
	if (!r && obj) {
		memdelete(obj);
	}
	ERR_FAIL_COND_V(!r, Ref<Resource>());
	// The handle takes its count before any property is set, so a temporary handle made by a
	// setter cannot delete the new object.
	Ref<Resource> copy(r);

	// The outermost call sees a depth of 0, so the 257th nested call sees 256 and is the first to
	// have p_subresources turned off.
	if (duplicate_depth >= MAX_DUPLICATE_DEPTH) {
		ERR_PRINTS("Resource duplication nested deeper than " + itos(MAX_DUPLICATE_DEPTH) + " levels (sub-resources that hold each other?); the deepest ones are shared.");
		p_subresources = false;
	}
	duplicate_depth++;

	List<PropertyInfo> plist;
	get_property_list(&plist);
	for (const PropertyInfo &E : plist) {
		if (!(E.usage & PROPERTY_USAGE_STORAGE)) {
			continue;
		}
		Variant p = get(E.name);
		if (p.get_type() == Variant::DICTIONARY || p.get_type() == Variant::ARRAY) {
			r->set(E.name, p.duplicate(p_subresources));
		} else if (p.get_type() == Variant::OBJECT && (p_subresources || (E.usage & PROPERTY_USAGE_DO_NOT_SHARE_ON_DUPLICATE))) {
			RES sr = p;
			if (sr.is_valid()) {
				r->set(E.name, sr->duplicate(p_subresources));
			}
		} else {
			r->set(E.name, p);
		}
	}

	// Code added after the increment must not return early past this line, or later copies on this
	// thread would start too deep.
	duplicate_depth--;
	return copy;
}

// Fills r_copy from this resource's stored properties and ties it to p_for_scene. Sub-resources
// marked local to scene are replaced by their copies; other objects are shared.
void Resource::_fill_for_local_scene(Resource *r_copy, Object *p_for_scene, Map<Ref<Resource>, Ref<Resource>> &r_remap_cache) {
	List<PropertyInfo> plist;
	get_property_list(&plist);
	r_copy->local_scene = p_for_scene ? p_for_scene->get_instance_id() : 0;

	for (const PropertyInfo &E : plist) {
		if (!(E.usage & PROPERTY_USAGE_STORAGE)) {
			continue;
		}
		Variant p = get(E.name);
		if (p.get_type() == Variant::DICTIONARY || p.get_type() == Variant::ARRAY) {
			// Only the container is copied: resources inside it stay shared and are not remapped.
			r_copy->set(E.name, p.duplicate(false));
			continue;
		}
		if (p.get_type() == Variant::OBJECT) {
			RES sr = p;
			if (sr.is_valid() && sr->is_local_to_scene()) {
				Map<Ref<Resource>, Ref<Resource>>::Element *found = r_remap_cache.find(sr);
				// Two properties that hold the same sub-resource get the same copy, because the
				// second one finds it in the map.
				p = found ? found->get() : sr->duplicate_for_local_scene(p_for_scene, r_remap_cache);
			}
		}
		r_copy->set(E.name, p);
	}
}

Ref<Resource> Resource::duplicate_for_local_scene(Object *p_for_scene, Map<Ref<Resource>, Ref<Resource>> &r_remap_cache) {
	Object *obj = ClassDB::instance(get_class_name());
	Resource *r = Object::cast_to<Resource>(obj);
	if (!r && obj) {
		memdelete(obj);
	}
	ERR_FAIL_COND_V(!r, Ref<Resource>());
	Ref<Resource> copy(r);
	// Entered before its properties are filled, so sub-resources that lead back
	// here find this copy instead of making another without end.
	r_remap_cache[Ref<Resource>(this)] = copy;
	_fill_for_local_scene(r, p_for_scene, r_remap_cache);
	return copy;
}

// Ties this resource and its local sub-resources to the scene in place, without copying. This
// resource does not enter itself in the map, so if A and B hold each other, a call on A visits B,
// then A once more, and stops there because B is already known.
void Resource::configure_for_local_scene(Object *p_for_scene, Map<Ref<Resource>, Ref<Resource>> &r_remap_cache) {
	local_scene = p_for_scene ? p_for_scene->get_instance_id() : 0;

	List<PropertyInfo> plist;
	get_property_list(&plist);
	for (const PropertyInfo &E : plist) {
		if (!(E.usage & PROPERTY_USAGE_STORAGE)) {
			continue;
		}
		Variant p = get(E.name);
		if (p.get_type() != Variant::OBJECT) {
			continue;
		}
		RES sr = p;
		if (sr.is_valid() && sr->is_local_to_scene() && !r_remap_cache.has(sr)) {
			// Entered before the recursion to end cycles, and mapped to itself so that a copy made
			// with the same map keeps using the original.
			r_remap_cache[sr] = sr;
			sr->configure_for_local_scene(p_for_scene, r_remap_cache);
		}
	}
}

void Resource::setup_local_to_scene() {
	if (get_script_instance()) {
		Variant::CallError ce;
		get_script_instance()->call(SNAME("_setup_local_to_scene"), nullptr, 0, ce);
	}
}

// A scene that was never set or no longer exists falls back to the installed function, and to null
// without one.
Object *Resource::get_local_scene() const {
	if (local_scene) {
		Object *scene = ObjectDB::get_instance(local_scene);
		if (scene) {
			return scene;
		}
	}
	if (get_local_scene_func) {
		return get_local_scene_func();
	}
	return nullptr;
}

void Resource::set_as_translation_remapped(bool p_remapped) {
	RWLockWrite guard(ResourceCache::_get_lock());
	// The link is a member of this resource, threaded into a list shared by all of them; returning
	// when the state already matches keeps it from being added or removed twice.
	if (remapped_list.in_list() == p_remapped) {
		return;
	}
	if (p_remapped) {
		ResourceCache::remapped_list.add(&remapped_list);
	} else {
		ResourceCache::remapped_list.remove(&remapped_list);
	}
}

bool Resource::is_translation_remapped() const {
	RWLockRead guard(ResourceCache::_get_lock());
	return remapped_list.in_list();
}

void Resource::emit_changed() {
	emit_signal(SNAME("changed"));
}

// Copies the stored values of a newly loaded resource into this object, so existing handles see
// them without being replaced. A path that is not a resource file, or a failed load, changes
// nothing.
void Resource::reload_from_file() {
	String path = get_path();
	if (!path.is_resource_file()) {
		return;
	}
	RES fresh = ResourceLoader::load(ResourceLoader::path_remap(path), get_class(), true);
	if (fresh.is_null()) {
		return;
	}
	List<PropertyInfo> plist;
	fresh->get_property_list(&plist);
	for (const PropertyInfo &E : plist) {
		// The path is skipped so that this object keeps its own path and cache entry.
		if (!(E.usage & PROPERTY_USAGE_STORAGE) || E.name == "resource_path") {
			continue;
		}
		set(E.name, fresh->get(E.name));
	}
}

Resource::Resource() :
		remapped_list(this) {
}

Resource::~Resource() {
	{
		RWLockWrite guard(ResourceCache::_get_lock());
		if (!path_cache.empty()) {
			ResourceCache::_erase_if_own(path_cache, this);
		}
		// The link lies inside this object, so it must leave the shared list before the memory
		// goes.
		remapped_list.remove_from_list();
	}
	if (!owners.empty()) {
		WARN_PRINT("Resource is still owned");
	}
}

// --- ResourceCache --------------------------------------------------------------------

RWLock &ResourceCache::_get_lock() {
	// Never freed: resources that die during static destruction still take it.
	static RWLock *lock = memnew(RWLock);
	return *lock;
}

// Takes no lock itself: the caller must already hold the write lock.
void ResourceCache::_erase_if_own(const String &p_path, const Resource *p_resource) {
	Resource **entry = resources.getptr(p_path);
	// A resource that lost its place to a take-over keeps its path, not the entry.
	if (entry && *entry == p_resource) {
		resources.erase(p_path);
	}
}

// Returns the journal that was installed before, so a nested load can put it back when it ends.
// Null switches journaling off for this thread.
Vector<ResourceCache::JournalEntry> *ResourceCache::_set_load_journal(Vector<JournalEntry> *p_journal) {
	Vector<JournalEntry> *previous = load_journal;
	load_journal = p_journal;
	return previous;
}

void ResourceCache::_revoke(const Vector<JournalEntry> &p_journal, const String &p_path) {
	if (p_journal.empty()) {
		return;
	}
	const String sub_prefix = p_path + "::";
	RWLockWrite guard(_get_lock());
	for (int i = 0; i < p_journal.size(); i++) {
		const JournalEntry &e = p_journal[i];
		if (e.path != p_path && !e.path.begins_with(sub_prefix)) {
			continue;
		}
		Resource **entry = resources.getptr(e.path);
		// Still there and still the one this load put there: a resource in the map is not yet destroyed.
		if (entry && (*entry)->get_instance_id() == e.id) {
			(*entry)->path_cache = String();
			resources.erase(e.path);
		}
	}
}

void ResourceCache::setup() {
	_get_lock();
}

void ResourceCache::clear() {
	RWLockWrite guard(_get_lock());
	if (!resources.empty()) {
		ERR_PRINT("Resources Still in use at Exit!");
	}
	// Only the map is emptied: surviving resources keep their path, and their destructors later
	// find no entry to erase.
	resources.clear();
}

// A dying resource counts until its destructor removes the entry, so get_ref() may return null
// right after this returned true.
bool ResourceCache::has(const String &p_path) {
	RWLockRead guard(_get_lock());
	return resources.has(p_path);
}

RES ResourceCache::get_ref(const String &p_path) {
	RWLockRead guard(_get_lock());
	Resource *const *entry = resources.getptr(p_path);
	// Taken under the lock: the resource cannot finish dying while it is held.
	return entry ? RES(*entry) : RES();
}

// The pointer carries no count and the lock is gone on return, so the caller needs another
// guarantee that the resource stays alive; get_ref() provides one.
Resource *ResourceCache::get(const String &p_path) {
	RWLockRead guard(_get_lock());
	Resource *const *entry = resources.getptr(p_path);
	return entry ? *entry : nullptr;
}

void ResourceCache::get_cached_resources(List<Ref<Resource>> *p_resources) {
	RWLockRead guard(_get_lock());
	for (const auto &E : resources) {
		RES r(E.value());
		if (r.is_valid()) {
			// The list's copy outlives r, so dropping r is not the last release; a destructor run
			// here would wait for the write lock under this read lock.
			p_resources->push_back(r);
		}
	}
}

int ResourceCache::get_cached_resource_count() {
	RWLockRead guard(_get_lock());
	return resources.size();
}
