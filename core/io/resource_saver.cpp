// Saving asks the savers in table order; the first that both recognises the
// resource and lists the path's extension and reports OK ends the search.
#include "core/io/resource_saver.h"

#include "core/class_db.h"
#include "core/io/resource_loader.h"
#include "core/os/project_paths.h"
#include "core/script_language.h"

// Keeps one program-wide table of format savers in static members and sends each save request
// through it. Slots 0 to saver_count - 1 are filled without gaps, and the loops rely on that when
// they call through a slot without a null check. The ResourceFormatSaver methods here are the
// fallbacks, which pass a request on to the script attached to the saver object. Savers defined by
// scripts sit in the same table as the others, so save treats them alike, and they are found again
// by the path of their script.
Ref<ResourceFormatSaver> ResourceSaver::saver[ResourceSaver::MAX_SAVERS];
int ResourceSaver::saver_count = 0;
// While this is null, a successful save notifies nobody.
ResourceSaver::SaveCallback ResourceSaver::save_callback = nullptr;

// --- ResourceFormatSaver ---------------------------------------------------------------

Error ResourceFormatSaver::save(const String &p_path, const RES &p_resource, uint32_t p_flags) {
	ScriptInstance *si = get_script_instance();
	if (si && si->has_method(SNAME("save"))) {
		// The call takes pointers to Variants, so the arguments are copied into locals that live
		// until it returns.
		Variant path = p_path;
		Variant resource = p_resource;
		// Widened to the signed 64-bit integer that Variant is given here; the script's integer
		// result is turned back into an Error below.
		Variant flags = int64_t(p_flags);
		const Variant *args[3] = { &path, &resource, &flags };
		Variant::CallError ce;
		return Error(si->call(SNAME("save"), args, 3, ce).operator int64_t());
	}
	return ERR_METHOD_NOT_FOUND;
}

bool ResourceFormatSaver::recognize(const RES &p_resource) const {
	ScriptInstance *si = get_script_instance();
	if (si && si->has_method(SNAME("recognize"))) {
		Variant resource = p_resource;
		const Variant *args[1] = { &resource };
		Variant::CallError ce;
		return si->call(SNAME("recognize"), args, 1, ce);
	}
	return false;
}

void ResourceFormatSaver::get_recognized_extensions(const RES &p_resource, List<String> *p_extensions) const {
	ScriptInstance *si = get_script_instance();
	if (si && si->has_method(SNAME("get_recognized_extensions"))) {
		Variant resource = p_resource;
		const Variant *args[1] = { &resource };
		Variant::CallError ce;
		PoolStringArray exts = si->call(SNAME("get_recognized_extensions"), args, 1, ce);
		for (int i = 0; i < exts.size(); i++) {
			// Appends and leaves earlier entries in place, so one list can collect the extensions
			// of several savers.
			p_extensions->push_back(exts[i]);
		}
	}
}

// The names registered here have to match the ones looked up with has_method above, or a script's
// override would not be called.
void ResourceFormatSaver::_bind_methods() {
	const StringName cls = get_class_static_name();
	ClassDB::add_virtual_method(cls, MethodInfo(Variant::INT, "save", PropertyInfo(Variant::STRING, "path"),
											 PropertyInfo(Variant::OBJECT, "resource", PROPERTY_HINT_RESOURCE_TYPE, "Resource"), PropertyInfo(Variant::INT, "flags")));
	ClassDB::add_virtual_method(cls, MethodInfo(Variant::BOOL, "recognize", PropertyInfo(Variant::OBJECT, "resource", PROPERTY_HINT_RESOURCE_TYPE, "Resource")));
	ClassDB::add_virtual_method(cls, MethodInfo(Variant::POOL_STRING_ARRAY, "get_recognized_extensions",
											 PropertyInfo(Variant::OBJECT, "resource", PROPERTY_HINT_RESOURCE_TYPE, "Resource")));
}

// --- ResourceSaver -----------------------------------------------------------------------

Error ResourceSaver::save(const String &p_path, const RES &p_resource, uint32_t p_flags) {
	ERR_FAIL_COND_V(p_resource.is_null(), ERR_INVALID_PARAMETER);
	String extension = p_path.get_extension();
	Error err = ERR_FILE_UNRECOGNIZED;

	for (int i = 0; i < saver_count; i++) {
		if (!saver[i]->recognize(p_resource)) {
			continue;
		}
		// A fresh list for each saver, because the call appends: a shared one would let this saver
		// match on an extension listed by an earlier one.
		List<String> extensions;
		saver[i]->get_recognized_extensions(p_resource, &extensions);
		bool recognized = false;
		for (const String &E : extensions) {
			// Case is ignored, so a path ending in "TRES" matches a listed "tres".
			if (E.nocasecmp_to(extension) == 0) {
				recognized = true;
				break;
			}
		}
		if (!recognized) {
			continue;
		}

		String old_path = p_resource->get_path();
		// The resource may be shared; the flag asks to change it for the save's length.
		Resource *target = const_cast<Resource *>(p_resource.ptr());
		if (p_flags & FLAG_CHANGE_PATH) {
			target->set_path(ProjectPaths::localize_path(p_path));
		}
		// An error does not end the loop. If this saver fails and a later matching one succeeds,
		// the result is OK.
		err = saver[i]->save(p_path, p_resource, p_flags);
		// Restored on failure too: the resource must not stay cached under a file that was not written.
		if (p_flags & FLAG_CHANGE_PATH) {
			target->set_path(old_path);
		}
		if (err == OK) {
			if (save_callback && p_path.begins_with("res://")) {
				// Runs after the old path is back on the resource, so the callback has to take the
				// written location from p_path.
				save_callback(p_resource, p_path);
			}
			return OK;
		}
	}
	return err;
}

// Extensions are not deduplicated across savers: two that both list "res" put it in twice.
void ResourceSaver::get_recognized_extensions(const RES &p_resource, List<String> *p_extensions) {
	for (int i = 0; i < saver_count; i++) {
		if (saver[i]->recognize(p_resource)) {
			saver[i]->get_recognized_extensions(p_resource, p_extensions);
		}
	}
}

void ResourceSaver::add_resource_format_saver(Ref<ResourceFormatSaver> p_format_saver, bool p_at_front) {
	ERR_FAIL_COND(p_format_saver.is_null());
	ERR_FAIL_COND(saver_count >= MAX_SAVERS);
	if (p_at_front) {
		// Moves from the top down so that no entry is overwritten before it is copied. With three
		// savers, slot 2 goes to 3, 1 to 2 and 0 to 1, which frees slot 0.
		for (int i = saver_count; i > 0; i--) {
			saver[i] = saver[i - 1];
		}
		saver[0] = p_format_saver;
		saver_count++;
	} else {
		saver[saver_count++] = p_format_saver;
	}
}

void ResourceSaver::remove_resource_format_saver(Ref<ResourceFormatSaver> p_format_saver) {
	ERR_FAIL_COND(p_format_saver.is_null());
	int i = 0;
	for (; i < saver_count; ++i) {
		if (saver[i] == p_format_saver) {
			break;
		}
	}
	ERR_FAIL_COND(i >= saver_count);
	// Continues from the match and closes the gap, keeping the order of the rest: A, B, C without
	// B becomes A, C, C.
	for (; i < saver_count - 1; ++i) {
		saver[i] = saver[i + 1];
	}
	// The last slot still holds a second reference after the shift; dropping it keeps the table
	// from holding on to a saver past the count.
	saver[saver_count - 1].unref();
	--saver_count;
}

Ref<ResourceFormatSaver> ResourceSaver::_find_custom_resource_format_saver(const String &p_path) {
	for (int i = 0; i < saver_count; ++i) {
		Ref<Script> s(saver[i]->get_script());
		if (s.is_valid() && s->get_path() == p_path) {
			return saver[i];
		}
	}
	return Ref<ResourceFormatSaver>();
}

bool ResourceSaver::add_custom_resource_format_saver(const String &p_script_path) {
	// Checked before loading, so a script already in the table is neither loaded nor registered
	// again.
	if (_find_custom_resource_format_saver(p_script_path).is_valid()) {
		return false;
	}
	RES res = ResourceLoader::load(p_script_path);
	ERR_FAIL_COND_V(res.is_null(), false);
	Ref<Script> s = res;
	// The script's native base must be a ResourceFormatSaver, since the cast below gives null for
	// an unrelated object.
	bool valid_type = s.is_valid() && ClassDB::is_parent_class(s->get_instance_base_type(), ResourceFormatSaver::get_class_static_name());
	ERR_FAIL_COND_V(!valid_type, false);

	Object *obj = ClassDB::instance(s->get_instance_base_type());
	ERR_FAIL_COND_V(obj == nullptr, false);
	Ref<ResourceFormatSaver> crs(Object::cast_to<ResourceFormatSaver>(obj));
	// Attaching the script is what makes the fallback methods reach it, and what lets the lookup
	// by path find this saver.
	crs->set_script(s.get_ref_ptr());
	// Goes to the end of the table, so savers registered before it are asked first.
	add_resource_format_saver(crs);
	return true;
}

void ResourceSaver::remove_custom_resource_format_saver(const String &p_script_path) {
	Ref<ResourceFormatSaver> custom = _find_custom_resource_format_saver(p_script_path);
	if (custom.is_valid()) {
		remove_resource_format_saver(custom);
	}
}

void ResourceSaver::add_custom_savers() {
	List<StringName> global_classes;
	ScriptServer::get_global_class_list(&global_classes);
	for (const StringName &class_name : global_classes) {
		if (ScriptServer::get_global_class_base(class_name) == ResourceFormatSaver::get_class_static_name()) {
			add_custom_resource_format_saver(ScriptServer::get_global_class_path(class_name));
		}
	}
}

void ResourceSaver::remove_custom_savers() {
	// Collected first because removal shifts the table. Removing slot 0 while looping would move
	// slot 1 into it, and the next step would skip that saver.
	Vector<Ref<ResourceFormatSaver>> custom;
	for (int i = 0; i < saver_count; ++i) {
		if (!saver[i]->get_script().is_null()) {
			custom.push_back(saver[i]);
		}
	}
	for (int i = 0; i < custom.size(); ++i) {
		remove_resource_format_saver(custom[i]);
	}
}
