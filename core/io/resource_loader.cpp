// Loading: local path, loading set, cache, remaps, then the loaders in table
// order. The loading set serves two ends: a thread that meets a path it is
// already loading has found a cycle and fails; a thread that asks for a path
// another thread is loading waits for that load and takes its cached result,
// unless the other thread waits (directly or through others) for this one,
// when waiting would never end and both load on their own instead.
#include "core/io/resource_loader.h"

#include "core/class_db.h"
#include "core/io/resource_importer.h"
#include "core/os/file_access.h"
#include "core/os/os.h"
#include "core/os/project_paths.h"
#include "core/os/rw_lock.h"
#include "core/os/thread.h"
#include "core/print_string.h"
#include "core/project_settings.h"
#include "core/script_language.h"
#include "core/translation_server.h"
#include "core/variant_parser.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

// Slots 0 to loader_count - 1 are filled without gaps, and their order is the order in which
// loaders are asked. Adding and removing both shift entries to keep it so, since the loops here
// call through each slot below loader_count without a null check.
Ref<ResourceFormatLoader> ResourceLoader::loader[ResourceLoader::MAX_LOADERS];
int ResourceLoader::loader_count = 0;
bool ResourceLoader::abort_on_missing_resource = true;
// From a local path to its "path:locale" strings, in the order _path_remap tries them.
HashMap<String, Vector<String>> ResourceLoader::translation_remaps;
HashMap<String, String> ResourceLoader::path_remaps;
ResourceLoader::ResourceLoadedCallback ResourceLoader::_loaded_callback = nullptr;

// --- the loading set ---------------------------------------------------------------

namespace {

struct LoadingEntry {
	Thread::ID thread = 0;
	// Held by an interactive loader until it dies: nobody waits for these.
	bool interactive = false;
};

// The mutex guards `paths` and `waiting_for`; `changed` is signalled whenever an entry goes.
// `count` changes only with the mutex held but is read without it by load(), so it has to be
// atomic.
struct LoadingSet {
	std::mutex mutex;
	std::condition_variable changed;
	// A path can have several entries: interactive loaders make nobody wait, and threads that
	// would wait for each other in a ring each add their own.
	HashMap<String, Vector<LoadingEntry>> paths;
	// The path each blocked thread waits for.
	HashMap<Thread::ID, String> waiting_for;
	// Entries in `paths`; while 0 no load runs anywhere and a cache hit needs no further check.
	std::atomic<int> count{ 0 };

	// True when p_owner waits, directly or through other waiting threads, for
	// a path p_me holds.
	bool leads_back(Thread::ID p_owner, Thread::ID p_me) {
		// Walks the wait graph with a stack; the caller must hold the mutex. Say thread 1 holds
		// "a" and waits for "b", and thread 2, holding "b", asks for "a": from owner 1 the walk
		// goes to "b", then to its holder 2, which is p_me, so thread 2 must not wait.
		Vector<Thread::ID> pending;
		Vector<Thread::ID> seen;
		pending.push_back(p_owner);
		while (!pending.empty()) {
			Thread::ID t = pending[pending.size() - 1];
			pending.resize(pending.size() - 1);
			if (t == p_me) {
				return true;
			}
			// Other threads can be reached by more than one way, so without this check the walk
			// could repeat itself for ever.
			if (seen.find(t) != -1) {
				continue;
			}
			seen.push_back(t);
			const String *path = waiting_for.getptr(t);
			const Vector<LoadingEntry> *entries = path ? paths.getptr(*path) : nullptr;
			// This thread waits for nothing, or the path it waited for has just been released, so
			// the trail ends here.
			if (!entries) {
				continue;
			}
			for (int i = 0; i < entries->size(); i++) {
				if (!(*entries)[i].interactive) {
					pending.push_back((*entries)[i].thread);
				}
			}
		}
		return false;
	}
};

LoadingSet &loading_set() {
	// Never freed: loads may still end during static destruction.
	static LoadingSet *set = new LoadingSet;
	return *set;
}

// The paths this thread is loading, outermost first, for naming a cycle.
thread_local Vector<String> load_stack;

// Adds (p_path, this thread). False when this thread already loads the path.
bool begin_load(const String &p_path, bool p_interactive) {
	LoadingSet &ls = loading_set();
	Thread::ID me = Thread::get_caller_id();
	std::unique_lock<std::mutex> lock(ls.mutex);
	// Every turn looks the path up afresh. While the thread slept the mutex was free, so the
	// entries may have changed or moved, and a wake-up may concern some other path or nothing at
	// all.
	while (true) {
		const Vector<LoadingEntry> *entries = ls.paths.getptr(p_path);
		Thread::ID other = 0;
		if (entries) {
			for (int i = 0; i < entries->size(); i++) {
				const LoadingEntry &e = (*entries)[i];
				// An entry of either kind counts here: a thread that still holds an interactive
				// loader for the path is refused as well.
				if (e.thread == me) {
					return false;
				}
				if (!e.interactive) {
					other = e.thread;
				}
			}
		}
		// 0 means that there is nobody to wait for, which relies on real thread ids never being 0.
		// The check for a ring is made under the same lock as the wait below, so the last thread
		// that would close a ring sees the others already waiting and goes ahead.
		if (other == 0 || ls.leads_back(other, me)) {
			break;
		}
		// Recorded before sleeping, so that leads_back() in other threads can follow this thread
		// to what blocks it.
		ls.waiting_for[me] = p_path;
		ls.changed.wait(lock);
		ls.waiting_for.erase(me);
	}
	LoadingEntry entry;
	entry.thread = me;
	entry.interactive = p_interactive;
	ls.paths[p_path].push_back(entry);
	ls.count.fetch_add(1, std::memory_order_relaxed);
	// Interactive loads stay off the stack: they end when their loader dies, which may be in any
	// order and on another thread, whose load_stack is a different one.
	if (!p_interactive) {
		load_stack.push_back(p_path);
	}
	return true;
}

// Undoes one begin_load(). The thread is a parameter because an interactive loader can be
// destroyed on a thread other than the one that started it; path, thread and kind must all match
// the entry made.
void end_load(const String &p_path, Thread::ID p_thread, bool p_interactive) {
	LoadingSet &ls = loading_set();
	{
		std::lock_guard<std::mutex> lock(ls.mutex);
		Vector<LoadingEntry> *entries = ls.paths.getptr(p_path);
		// finalize() may have emptied the set while a loader was still alive. Returning here keeps
		// `count` from falling below 0.
		if (!entries) {
			return;
		}
		for (int i = 0; i < entries->size(); i++) {
			if ((*entries)[i].thread == p_thread && (*entries)[i].interactive == p_interactive) {
				entries->remove(i);
				ls.count.fetch_sub(1, std::memory_order_relaxed);
				break;
			}
		}
		// An empty list is dropped with its key, so the map holds only paths that are in progress.
		if (entries->empty()) {
			ls.paths.erase(p_path);
		}
	}
	// One condition variable serves all paths, so every waiter has to wake and check its own;
	// waking just one could pick a thread that waits for something else.
	ls.changed.notify_all();
	if (!p_interactive && !load_stack.empty() && load_stack[load_stack.size() - 1] == p_path) {
		load_stack.resize(load_stack.size() - 1);
	}
}

} // namespace

// --- ResourceInteractiveLoader -------------------------------------------------------

void ResourceInteractiveLoader::_bind_methods() {
	ClassDB::bind_method(D_METHOD("get_resource"), &ResourceInteractiveLoader::get_resource);
	ClassDB::bind_method(D_METHOD("poll"), &ResourceInteractiveLoader::poll);
	ClassDB::bind_method(D_METHOD("wait"), &ResourceInteractiveLoader::wait);
	ClassDB::bind_method(D_METHOD("get_stage"), &ResourceInteractiveLoader::get_stage);
	ClassDB::bind_method(D_METHOD("get_stage_count"), &ResourceInteractiveLoader::get_stage_count);
}

// OK means that stages remain, so even success ends with an error code: ERR_FILE_EOF is the good
// result here.
Error ResourceInteractiveLoader::wait() {
	Error err = poll();
	while (err == OK) {
		err = poll();
	}
	return err;
}

// Gives back the entry that ResourceLoader::load_interactive() left with this loader. The path is
// empty for uncached loads, which never made one.
ResourceInteractiveLoader::~ResourceInteractiveLoader() {
	if (!path_loading.empty()) {
		end_load(path_loading, path_loading_thread, true);
	}
}

void ResourceInteractiveLoaderDefault::set_translation_remapped(bool p_remapped) {
	if (resource.is_valid()) {
		resource->set_as_translation_remapped(p_remapped);
	}
}

// --- ResourceFormatLoader ------------------------------------------------------------

// The loader whose default load() runs on this thread: its default
// load_interactive() would call load() again, without end.
static thread_local const ResourceFormatLoader *default_load_running = nullptr;

Ref<ResourceInteractiveLoader> ResourceFormatLoader::load_interactive(const String &p_path, const String &p_original_path, Error *r_error) {
	// Reached when load() below called this method on the same loader and the class overrides
	// neither. Without the check the two defaults would call each other until the stack ran out.
	if (default_load_running == this) {
		if (r_error) {
			*r_error = ERR_UNAVAILABLE;
		}
		ERR_PRINTS("Resource loader " + get_class() + " defines neither load nor load_interactive: can't load '" + p_path + "'.");
		return Ref<ResourceInteractiveLoader>();
	}
	// The whole load happens in this call; the loader handed back is already complete and its
	// first poll() gives ERR_FILE_EOF.
	RES res = load(p_path, p_original_path, r_error);
	if (res.is_null()) {
		return Ref<ResourceInteractiveLoader>();
	}
	Ref<ResourceInteractiveLoaderDefault> ril;
	ril.instance();
	ril->resource = res;
	return ril;
}

RES ResourceFormatLoader::load(const String &p_path, const String &p_original_path, Error *r_error) {
	ScriptInstance *si = get_script_instance();
	// An attached script comes before load_interactive(). It reports failure by returning an
	// integer, taken as an Error code; any other value is taken as the resource.
	if (si && si->has_method(SNAME("load"))) {
		Variant res = si->call(SNAME("load"), p_path, p_original_path);
		if (res.get_type() == Variant::INT) {
			if (r_error) {
				*r_error = Error(res.operator int64_t());
			}
			return RES();
		}
		if (r_error) {
			*r_error = OK;
		}
		return res;
	}

	// The outer value is put back afterwards because loads nest: a resource's dependencies may be
	// loaded through other loaders while this one is still at work.
	const ResourceFormatLoader *outer = default_load_running;
	default_load_running = this;
	Ref<ResourceInteractiveLoader> ril = load_interactive(p_path, p_original_path, r_error);
	default_load_running = outer;
	if (ril.is_null()) {
		return RES();
	}
	ril->set_local_path(p_original_path);
	while (true) {
		Error err = ril->poll();
		// End of file is how a finished load announces itself, so it becomes OK for the caller. A
		// plain OK goes round again, and anything else fails at the end of the loop.
		if (err == ERR_FILE_EOF) {
			if (r_error) {
				*r_error = OK;
			}
			return ril->get_resource();
		}
		if (r_error) {
			*r_error = err;
		}
		ERR_FAIL_COND_V(err != OK, RES());
	}
}

bool ResourceFormatLoader::exists(const String &p_path) const {
	return FileAccess::exists(p_path);
}

// The script method's answer, when a script attached to p_self has one.
static bool _script_call(const Object *p_self, const StringName &p_method, Variant &r_ret, const Variant &p_arg1 = Variant(),
		const Variant &p_arg2 = Variant()) {
	ScriptInstance *si = p_self->get_script_instance();
	if (!si || !si->has_method(p_method)) {
		return false;
	}
	const Variant *args[2] = { &p_arg1, &p_arg2 };
	// The number of arguments follows from the first one that is NIL: handles_type passes one,
	// get_dependencies two, since a false bool is still not NIL. A NIL value therefore can't be
	// passed on as a real argument.
	int argc = p_arg1.get_type() == Variant::NIL ? 0 : (p_arg2.get_type() == Variant::NIL ? 1 : 2);
	Variant::CallError ce;
	r_ret = si->call(p_method, args, argc, ce);
	return true;
}

void ResourceFormatLoader::get_recognized_extensions(List<String> *p_extensions) const {
	Variant ret;
	if (_script_call(this, SNAME("get_recognized_extensions"), ret)) {
		PoolStringArray exts = ret;
		for (int i = 0; i < exts.size(); i++) {
			p_extensions->push_back(exts[i]);
		}
	}
}

void ResourceFormatLoader::get_recognized_extensions_for_type(const String &p_type, List<String> *p_extensions) const {
	// An empty type asks for all extensions, whatever the loader handles.
	if (p_type.empty() || handles_type(p_type)) {
		get_recognized_extensions(p_extensions);
	}
}

bool ResourceFormatLoader::recognize_path(const String &p_path, const String &p_for_type) const {
	String extension = p_path.get_extension();
	List<String> extensions;
	// With a type given, a loader that doesn't handle it offers no extensions by default, so the
	// path is refused even if its extension would fit.
	if (p_for_type.empty()) {
		get_recognized_extensions(&extensions);
	} else {
		get_recognized_extensions_for_type(p_for_type, &extensions);
	}
	for (const String &E : extensions) {
		if (E.nocasecmp_to(extension) == 0) {
			return true;
		}
	}
	return false;
}

bool ResourceFormatLoader::handles_type(const String &p_type) const {
	Variant ret;
	if (_script_call(this, SNAME("handles_type"), ret, p_type)) {
		return ret;
	}
	return false;
}

String ResourceFormatLoader::get_resource_type(const String &p_path) const {
	Variant ret;
	if (_script_call(this, SNAME("get_resource_type"), ret, p_path)) {
		return ret;
	}
	return String();
}

void ResourceFormatLoader::get_dependencies(const String &p_path, List<String> *p_dependencies, bool p_add_types) {
	Variant ret;
	if (_script_call(this, SNAME("get_dependencies"), ret, p_path, p_add_types)) {
		PoolStringArray deps = ret;
		for (int i = 0; i < deps.size(); i++) {
			p_dependencies->push_back(deps[i]);
		}
	}
}

Error ResourceFormatLoader::rename_dependencies(const String &p_path, const Map<String, String> &p_map) {
	ScriptInstance *si = get_script_instance();
	// Without a script method nothing is rewritten, and that counts as success.
	if (!si || !si->has_method(SNAME("rename_dependencies"))) {
		return OK;
	}
	Dictionary renames;
	for (const Map<String, String>::Element *E = p_map.front(); E; E = E->next()) {
		renames[E->key()] = E->get();
	}
	Variant ret;
	_script_call(this, SNAME("rename_dependencies"), ret, p_path, renames);
	return Error(ret.operator int64_t());
}

void ResourceFormatLoader::_bind_methods() {
	{
		// The names registered here are the ones the methods above look up in the script, so the
		// two must change together.
		MethodInfo info(Variant::NIL, "load", PropertyInfo(Variant::STRING, "path"), PropertyInfo(Variant::STRING, "original_path"));
		ClassDB::add_virtual_method(get_class_static_name(), info);
	}
	ClassDB::add_virtual_method(get_class_static_name(), MethodInfo(Variant::POOL_STRING_ARRAY, "get_recognized_extensions"));
	ClassDB::add_virtual_method(get_class_static_name(), MethodInfo(Variant::BOOL, "handles_type", PropertyInfo(Variant::STRING, "typename")));
	ClassDB::add_virtual_method(get_class_static_name(), MethodInfo(Variant::STRING, "get_resource_type", PropertyInfo(Variant::STRING, "path")));
	ClassDB::add_virtual_method(get_class_static_name(), MethodInfo("get_dependencies", PropertyInfo(Variant::STRING, "path"), PropertyInfo(Variant::STRING, "add_types")));
	ClassDB::add_virtual_method(get_class_static_name(), MethodInfo(Variant::INT, "rename_dependencies", PropertyInfo(Variant::STRING, "path"), PropertyInfo(Variant::STRING, "renames")));
}

// --- ResourceLoader: paths --------------------------------------------------------------

// True when localising would give the path back unchanged: a "res://" path
// without empty, "." or ".." parts or backslashes. Most paths are, and this
// check builds nothing.
static bool _is_simple_resource_path(const String &p_path) {
	if (!p_path.begins_with("res://")) {
		return false;
	}
	const CharType *c = p_path.c_str() + 6;
	int len = p_path.length() - 6;
	int part_start = 0;
	for (int i = 0; i <= len; i++) {
		CharType ch = i < len ? c[i] : '/';
		if (ch == '\\') {
			return false;
		}
		if (ch != '/') {
			continue;
		}
		int part_len = i - part_start;
		if (part_len == 0) {
			return len == 0; // "res://" itself, else "//" or a trailing "/"
		}
		// Only a part that is exactly "." or ".." is refused; names that merely start with a dot,
		// such as ".import", pass.
		if (c[part_start] == '.' && (part_len == 1 || (part_len == 2 && c[part_start + 1] == '.'))) {
			return false;
		}
		part_start = i + 1;
	}
	return true;
}

String ResourceLoader::_validate_local_path(const String &p_path) {
	if (_is_simple_resource_path(p_path)) {
		return p_path;
	}
	if (p_path.is_rel_path()) {
		return "res://" + p_path;
	}
	return ProjectPaths::localize_path(p_path);
}

String ResourceLoader::_path_remap(const String &p_path, bool *r_translation_remapped) {
	String new_path = p_path;

	if (const Vector<String> *remaps = translation_remaps.getptr(p_path)) {
		// Set as soon as the path has any translation entries, even if none fits the current
		// locale, so that the resource is marked and a later change of locale can still reach it.
		if (r_translation_remapped) {
			*r_translation_remapped = true;
		}
		// Without a translation server there is no locale to choose by.
		TranslationServer *ts = TranslationServer::get_singleton();
		String locale = ts ? ts->get_locale() : String();
		for (int i = 0; ts && i < remaps->size(); i++) {
			const String &entry = (*remaps)[i];
			int split = entry.rfind(":");
			if (split == -1) {
				continue;
			}
			String l = entry.substr(split + 1).strip_edges();
			if (l.empty()) {
				continue;
			}
			if (l.begins_with(locale)) {
				new_path = entry.left(split);
				break;
			}
		}
	}

	// Looked up by the result of the translation step, so a translated path can be replaced once
	// more.
	if (const String *remapped = path_remaps.getptr(new_path)) {
		new_path = *remapped;
	}

	// The side file is consulted only if neither table changed the path.
	if (new_path == p_path) {
		// A ".remap" file beside the path names the file to load instead.
		FileAccess *f = FileAccess::open(new_path + ".remap", FileAccess::READ);
		if (f) {
			VariantParser::StreamFile stream;
			stream.f = f;
			int lines = 0;
			String error_text;
			while (true) {
				String assign;
				Variant value;
				VariantParser::Tag next_tag;
				Error err = VariantParser::parse_tag_assign_eof(&stream, lines, error_text, next_tag, assign, value, nullptr, true);
				if (err == ERR_FILE_EOF) {
					break;
				}
				if (err != OK) {
					ERR_PRINTS("Parse error: " + p_path + ".remap:" + itos(lines) + " error: " + error_text);
					break;
				}
				if (assign == "path") {
					new_path = value;
					break;
				}
				if (next_tag.name != "remap") {
					break;
				}
			}
			memdelete(f);
		}
	}
	return new_path;
}

String ResourceLoader::path_remap(const String &p_path) {
	return _path_remap(p_path);
}

String ResourceLoader::import_remap(const String &p_path) {
	ResourceFormatImporter *importer = ResourceFormatImporter::get_singleton();
	// An import file that exists but names no converted file makes this return an empty path, not
	// p_path.
	if (importer && importer->recognize_path(p_path)) {
		return importer->get_internal_resource_path(p_path);
	}
	return p_path;
}

// --- ResourceLoader: loading --------------------------------------------------------------

RES ResourceLoader::_load(const String &p_path, const String &p_original_path, const String &p_type_hint, Error *r_error) {
	for (int i = 0; i < loader_count; i++) {
		if (!loader[i]->recognize_path(p_path, p_type_hint)) {
			continue;
		}
		RES res = loader[i]->load(p_path, p_original_path, r_error);
		// A loader that recognises the path but yields nothing doesn't end the search; the next
		// one that recognises it gets a try.
		if (res.is_valid()) {
			return res;
		}
	}
	ERR_FAIL_V(RES());
}

RES ResourceLoader::_load_imported(const String &p_path, const String &p_original_path, const String &p_type_hint, Error *r_error) {
	// Not cached, but a load in progress all the same: an import chain that
	// leads back to itself must stop here rather than recurse.
	if (!begin_load(p_path, false)) {
		String chain;
		for (int i = 0; i < load_stack.size(); i++) {
			chain += load_stack[i] + " -> ";
		}
		ERR_PRINTS("Cyclic resource import: " + chain + p_path);
		if (r_error) {
			*r_error = ERR_CYCLIC_LINK;
		}
		return RES();
	}
	RES res = _load(p_path, p_original_path, p_type_hint, r_error);
	// Released on failure as well as success; an entry left behind would make later loads of this
	// path fail on this thread and block on others.
	end_load(p_path, Thread::get_caller_id(), false);
	return res;
}

RES ResourceLoader::load(const String &p_path, const String &p_type_hint, bool p_no_cache, Error *r_error) {
	if (r_error) {
		*r_error = ERR_CANT_OPEN;
	}
	String local_path = _validate_local_path(p_path);

	if (!p_no_cache) {
		LoadingSet &ls = loading_set();
		// No load runs anywhere, so this path cannot be in progress on this thread.
		if (ls.count.load(std::memory_order_relaxed) == 0) {
			RES cached = ResourceCache::get_ref(local_path);
			if (cached.is_valid()) {
				if (r_error) {
					*r_error = OK;
				}
				return cached;
			}
		}
		if (!begin_load(local_path, false)) {
			ERR_FAIL_V(RES()); // the resource includes itself
		}
		// The cache is read only after begin_load() has accepted the path. It may have waited for
		// another thread, whose result is now here, and a resource cached while this thread was
		// still loading it would have been refused instead of returned half built.
		RES cached = ResourceCache::get_ref(local_path);
		if (cached.is_valid()) {
			if (r_error) {
				*r_error = OK;
			}
			end_load(local_path, Thread::get_caller_id(), false);
			return cached;
		}
	}

	bool xl_remapped = false;
	String path = _path_remap(local_path, &xl_remapped);
	if (path.empty()) {
		if (!p_no_cache) {
			end_load(local_path, Thread::get_caller_id(), false);
		}
		ERR_PRINTS("Remapping '" + local_path + "' failed.");
		return RES();
	}

	print_verbose("Loading resource: " + path);
	// The cache entries this load makes, to be taken back if it fails.
	Vector<ResourceCache::JournalEntry> journal;
	// Each load has a journal of its own and restores the outer one, so a failed dependency takes
	// back its own entries and leaves those of the load around it alone.
	Vector<ResourceCache::JournalEntry> *outer_journal = ResourceCache::_set_load_journal(&journal);
	RES res = _load(path, local_path, p_type_hint, r_error);
	ResourceCache::_set_load_journal(outer_journal);
	if (res.is_null()) {
		// A loader may have cached under the requested path or under the remapped one, so both are
		// taken back.
		ResourceCache::_revoke(journal, local_path);
		if (path != local_path) {
			ResourceCache::_revoke(journal, path);
		}
	}
	if (res.is_null()) {
		if (!p_no_cache) {
			end_load(local_path, Thread::get_caller_id(), false);
		}
		return RES();
	}

	if (!p_no_cache) {
		// The resource takes the path that was asked for, not the remapped one, so the next
		// request for it hits the cache. An uncached copy skips this and leaves the cached entry
		// alone.
		res->set_path(local_path);
	}
	// Uncached copies too: they are what the locale chose.
	if (xl_remapped) {
		res->set_as_translation_remapped(true);
	}
	if (!p_no_cache) {
		// After set_path: a thread waiting for this path finds the resource cached.
		end_load(local_path, Thread::get_caller_id(), false);
	}
	// Called for fresh loads only, not for cache hits, and with the path as the caller wrote it.
	// The entry is already released, so the callback may load the same path itself.
	if (_loaded_callback) {
		_loaded_callback(res, p_path);
	}
	return res;
}

Ref<ResourceInteractiveLoader> ResourceLoader::load_interactive(const String &p_path, const String &p_type_hint, bool p_no_cache, Error *r_error) {
	if (r_error) {
		*r_error = ERR_CANT_OPEN;
	}
	String local_path = _validate_local_path(p_path);
	Thread::ID me = Thread::get_caller_id();

	if (!p_no_cache) {
		// This entry outlives the call: it passes to the loader returned and goes when that dies.
		// The paths below that return no loader must therefore call end_load() themselves.
		if (!begin_load(local_path, true)) {
			ERR_FAIL_V(Ref<ResourceInteractiveLoader>()); // the resource includes itself
		}
		RES cached = ResourceCache::get_ref(local_path);
		if (cached.is_valid()) {
			print_verbose("Loading resource: " + local_path + " (cached)");
			Ref<ResourceInteractiveLoaderDefault> ril;
			ril.instance();
			ril->resource = cached;
			ril->path_loading = local_path;
			ril->path_loading_thread = me;
			if (r_error) {
				*r_error = OK;
			}
			return ril;
		}
	}

	bool xl_remapped = false;
	String path = _path_remap(local_path, &xl_remapped);
	if (path.empty()) {
		if (!p_no_cache) {
			end_load(local_path, me, true);
		}
		ERR_PRINTS("Remapping '" + local_path + "' failed.");
		return Ref<ResourceInteractiveLoader>();
	}

	print_verbose("Loading resource: " + path);
	for (int i = 0; i < loader_count; i++) {
		if (!loader[i]->recognize_path(path, p_type_hint)) {
			continue;
		}
		Ref<ResourceInteractiveLoader> ril = loader[i]->load_interactive(path, local_path, r_error);
		if (ril.is_null()) {
			continue;
		}
		// For an uncached load path_loading stays empty, which tells the destructor that there is
		// no entry to give back.
		if (!p_no_cache) {
			ril->set_local_path(local_path);
			ril->path_loading = local_path;
			ril->path_loading_thread = me;
		}
		if (xl_remapped) {
			ril->set_translation_remapped(true);
		}
		return ril;
	}

	if (!p_no_cache) {
		end_load(local_path, me, true);
	}
	ERR_FAIL_V(Ref<ResourceInteractiveLoader>());
}

// --- ResourceLoader: queries ---------------------------------------------------------------

bool ResourceLoader::exists(const String &p_path, const String &p_type_hint) {
	String local_path = _validate_local_path(p_path);
	// A cached resource exists even when no file stands behind its path, as with one given its
	// path in code.
	if (ResourceCache::has(local_path)) {
		return true;
	}
	String path = _path_remap(local_path);
	for (int i = 0; i < loader_count; i++) {
		if (loader[i]->recognize_path(path, p_type_hint) && loader[i]->exists(path)) {
			return true;
		}
	}
	return false;
}

String ResourceLoader::get_resource_type(const String &p_path) {
	String local_path = _validate_local_path(p_path);
	for (int i = 0; i < loader_count; i++) {
		// Every loader is asked without recognize_path() first; an empty string means "not mine".
		// The path is localised but not remapped.
		String result = loader[i]->get_resource_type(local_path);
		if (!result.empty()) {
			return result;
		}
	}
	return String();
}

void ResourceLoader::get_dependencies(const String &p_path, List<String> *p_dependencies, bool p_add_types) {
	// Remapped as given and localised afterwards, so an entry in the remap tables applies only if
	// p_path is spelled like its key. The queries below do the same.
	String local_path = _validate_local_path(_path_remap(p_path));
	for (int i = 0; i < loader_count; i++) {
		// All loaders that recognise the path add to the list, whereas in rename_dependencies()
		// the first one alone answers.
		if (loader[i]->recognize_path(local_path)) {
			loader[i]->get_dependencies(local_path, p_dependencies, p_add_types);
		}
	}
}

Error ResourceLoader::rename_dependencies(const String &p_path, const Map<String, String> &p_map) {
	String local_path = _validate_local_path(_path_remap(p_path));
	for (int i = 0; i < loader_count; i++) {
		if (loader[i]->recognize_path(local_path)) {
			return loader[i]->rename_dependencies(local_path, p_map);
		}
	}
	return OK;
}

bool ResourceLoader::is_import_valid(const String &p_path) {
	String local_path = _validate_local_path(_path_remap(p_path));
	for (int i = 0; i < loader_count; i++) {
		if (loader[i]->recognize_path(local_path)) {
			return loader[i]->is_import_valid(local_path);
		}
	}
	return false;
}

int ResourceLoader::get_import_order(const String &p_path) {
	String local_path = _validate_local_path(_path_remap(p_path));
	for (int i = 0; i < loader_count; i++) {
		if (loader[i]->recognize_path(local_path)) {
			return loader[i]->get_import_order(local_path);
		}
	}
	return 0;
}

void ResourceLoader::get_recognized_extensions_for_type(const String &p_type, List<String> *p_extensions) {
	for (int i = 0; i < loader_count; i++) {
		loader[i]->get_recognized_extensions_for_type(p_type, p_extensions);
	}
}

// --- ResourceLoader: the loader table ----------------------------------------------------------

void ResourceLoader::add_resource_format_loader(Ref<ResourceFormatLoader> p_format_loader, bool p_at_front) {
	ERR_FAIL_COND(p_format_loader.is_null());
	ERR_FAIL_COND(loader_count >= MAX_LOADERS);
	if (p_at_front) {
		// Moves from the top down, as the other direction would overwrite entries before they were
		// copied. The limit check above guarantees that slot loader_count exists.
		for (int i = loader_count; i > 0; i--) {
			loader[i] = loader[i - 1];
		}
		loader[0] = p_format_loader;
		loader_count++;
	} else {
		loader[loader_count++] = p_format_loader;
	}
}

void ResourceLoader::remove_resource_format_loader(Ref<ResourceFormatLoader> p_format_loader) {
	ERR_FAIL_COND(p_format_loader.is_null());
	int i = 0;
	for (; i < loader_count; ++i) {
		if (loader[i] == p_format_loader) {
			break;
		}
	}
	ERR_FAIL_COND(i >= loader_count);
	for (; i < loader_count - 1; ++i) {
		loader[i] = loader[i + 1];
	}
	// With A, B, C and A removed, the shift leaves B, C, C. Clearing the last slot drops the extra
	// reference, which would otherwise keep C alive after its own removal.
	loader[loader_count - 1].unref();
	--loader_count;
}

Ref<ResourceFormatLoader> ResourceLoader::_find_custom_resource_format_loader(const String &p_path) {
	for (int i = 0; i < loader_count; ++i) {
		// Built-in loaders without a script give a null Ref and are passed over.
		Ref<Script> s(loader[i]->get_script());
		if (s.is_valid() && s->get_path() == p_path) {
			return loader[i];
		}
	}
	return Ref<ResourceFormatLoader>();
}

bool ResourceLoader::add_custom_resource_format_loader(const String &p_script_path) {
	if (_find_custom_resource_format_loader(p_script_path).is_valid()) {
		return false;
	}
	// The script is itself a resource, so a loader for its format must already be in the table.
	RES res = ResourceLoader::load(p_script_path);
	ERR_FAIL_COND_V(res.is_null(), false);
	Ref<Script> s = res;
	bool valid_type = s.is_valid() && ClassDB::is_parent_class(s->get_instance_base_type(), ResourceFormatLoader::get_class_static_name());
	ERR_FAIL_COND_V(!valid_type, false);

	// Creates the native base object and then attaches the script to it; the type check above
	// makes sure that this base is a ResourceFormatLoader.
	Object *obj = ClassDB::instance(s->get_instance_base_type());
	ERR_FAIL_COND_V(obj == nullptr, false);
	Ref<ResourceFormatLoader> crl(Object::cast_to<ResourceFormatLoader>(obj));
	crl->set_script(s.get_ref_ptr());
	add_resource_format_loader(crl);
	return true;
}

void ResourceLoader::remove_custom_resource_format_loader(const String &p_script_path) {
	Ref<ResourceFormatLoader> custom = _find_custom_resource_format_loader(p_script_path);
	if (custom.is_valid()) {
		remove_resource_format_loader(custom);
	}
}

void ResourceLoader::add_custom_loaders() {
	List<StringName> global_classes;
	ScriptServer::get_global_class_list(&global_classes);
	for (const StringName &class_name : global_classes) {
		// Only classes whose recorded base is ResourceFormatLoader itself match; one that names
		// another script class as its base is not picked up here.
		if (ScriptServer::get_global_class_base(class_name) == ResourceFormatLoader::get_class_static_name()) {
			add_custom_resource_format_loader(ScriptServer::get_global_class_path(class_name));
		}
	}
}

void ResourceLoader::remove_custom_loaders() {
	// Collected first and removed afterwards, since each removal shifts the table and would make a
	// single pass skip entries.
	Vector<Ref<ResourceFormatLoader>> custom;
	for (int i = 0; i < loader_count; ++i) {
		if (!loader[i]->get_script().is_null()) {
			custom.push_back(loader[i]);
		}
	}
	for (int i = 0; i < custom.size(); ++i) {
		remove_resource_format_loader(custom[i]);
	}
}

// --- ResourceLoader: remap tables ------------------------------------------------------------------

void ResourceLoader::load_translation_remaps() {
	ProjectSettings *ps = ProjectSettings::get_singleton();
	if (!ps || !ps->has_setting("locale/translation_remaps")) {
		return;
	}
	Dictionary remaps = ps->get_setting("locale/translation_remaps");
	List<Variant> keys;
	remaps.get_key_list(&keys);
	for (const Variant &E : keys) {
		Array langs = remaps[E];
		Vector<String> lang_remaps;
		for (int i = 0; i < langs.size(); i++) {
			lang_remaps.push_back(langs[i]);
		}
		// Replaces the entry for this path but leaves other paths in the table, so a fresh start
		// needs clear_translation_remaps() first.
		translation_remaps[String(E)] = lang_remaps;
	}
}

void ResourceLoader::clear_translation_remaps() {
	translation_remaps.clear();
}

void ResourceLoader::reload_translation_remaps() {
	List<RES> to_reload;
	{
		RWLockRead guard(ResourceCache::_get_lock());
		for (SelfList<Resource> *E = ResourceCache::remapped_list.first(); E; E = E->next()) {
			RES r(E->self());
			if (r.is_valid()) {
				// The list holds strong references, which keep the resources alive once the cache
				// lock is released.
				to_reload.push_back(r);
			}
		}
	}
	// Outside the lock: reloading loads.
	for (const RES &r : to_reload) {
		r->reload_from_file();
	}
}

void ResourceLoader::load_path_remaps() {
	ProjectSettings *ps = ProjectSettings::get_singleton();
	if (!ps || !ps->has_setting("path_remap/remapped_paths")) {
		return;
	}
	PoolStringArray remaps = ps->get_setting("path_remap/remapped_paths");
	int count = remaps.size();
	if (count & 1) {
		WARN_PRINTS("The setting path_remap/remapped_paths holds an odd number of paths; the last one has no replacement and is ignored.");
	}
	// Stops before an unpaired last path: with 5 entries the pairs start at 0 and 2, and entry 4
	// is left out.
	for (int i = 0; i + 1 < count; i += 2) {
		path_remaps[remaps[i]] = remaps[i + 1];
	}
}

void ResourceLoader::clear_path_remaps() {
	path_remaps.clear();
}

// --- start-up and shutdown ------------------------------------------------------------------------

int ResourceLoader::get_waiting_load_count() {
	LoadingSet &ls = loading_set();
	std::lock_guard<std::mutex> lock(ls.mutex);
	// A thread waits for one path at a time, so the number of keys is the number of blocked
	// threads.
	return ls.waiting_for.size();
}

void ResourceLoader::initialize() {
	// The call is made for its side effect: the first use creates the set.
	loading_set();
}

void ResourceLoader::finalize() {
	LoadingSet &ls = loading_set();
	std::lock_guard<std::mutex> lock(ls.mutex);
	// A path held by two threads is reported twice, once for each entry.
	for (const auto &E : ls.paths) {
		for (int i = 0; i < E.value().size(); i++) {
			ERR_PRINTS("Exited while resource is being loaded: " + E.key());
		}
	}
	ls.paths.clear();
	ls.count.store(0, std::memory_order_relaxed);
}
