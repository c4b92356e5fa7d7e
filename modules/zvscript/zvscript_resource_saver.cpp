// Saving scripts as source text.
#include "modules/zvscript/zvscript_resource_saver.h"

#include "core/os/file_access.h"
#include "modules/zvscript/zvscript.h"

// Writes a script's source text to disk; recognize and get_recognized_extensions accept only
// resources that cast to ZVScript, and save refuses others with ERR_INVALID_PARAMETER. The write
// error is read before the file is closed and freed. Only after a successful write, and with
// reload on save enabled, is the script's language asked to reload it.
Error ResourceFormatSaverZVScript::save(const String &p_path, const RES &p_resource, uint32_t p_flags) {
	Ref<ZVScript> zv = p_resource;
	ERR_FAIL_COND_V(zv.is_null(), ERR_INVALID_PARAMETER);

	const String source = zv->get_source_code();
	Error err = OK;
	FileAccess *file = FileAccess::open(p_path, FileAccess::WRITE, &err);
	if (err != OK) {
		if (file) {
			memdelete(file);
		}
		return err;
	}
	ERR_FAIL_NULL_V(file, ERR_CANT_CREATE);
	file->store_string(source);
	const Error write_err = file->get_error();
	file->close();
	memdelete(file);
	// ERR_FILE_EOF is not counted as a failed write.
	if (write_err != OK && write_err != ERR_FILE_EOF) {
		return ERR_CANT_CREATE;
	}
	if (ScriptServer::is_reload_scripts_on_save_enabled() && zv->get_language()) {
		zv->get_language()->reload_tool_script(p_resource, false);
	}
	return OK;
}

bool ResourceFormatSaverZVScript::recognize(const RES &p_resource) const {
	return Object::cast_to<ZVScript>(p_resource.ptr()) != nullptr;
}

void ResourceFormatSaverZVScript::get_recognized_extensions(const RES &p_resource, List<String> *p_extensions) const {
	if (Object::cast_to<ZVScript>(p_resource.ptr())) {
		p_extensions->push_back("zv");
	}
}
