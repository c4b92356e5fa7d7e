// The compiled script class: its Script answers, instances, loading a file
// (source, tokenised or encrypted) and reloading (parse, check, compile).
#include "modules/zvscript/zvscript.h"

#include "core/class_db.h"
#include "core/io/file_access_encrypted.h"
#include "core/io/script_encryption_key.h"
#include "core/os/file_access.h"
#include "core/os/mutex.h"
#include "modules/zvscript/zvscript_compiler.h"
#include "modules/zvscript/zvscript_function.h"
#include "modules/zvscript/zvscript_instance.h"
#include "modules/zvscript/zvscript_language.h"
#include "modules/zvscript/zvscript_parser.h"
#include "modules/zvscript/zvscript_tokenizer_buffer.h"

// The report of a failed check that returns a null pointer, as its check reads.
#define ZV_FAIL_COND_NULL(m_cond)                                                                                        \
	do {                                                                                                                 \
		if (unlikely(m_cond)) {                                                                                          \
			_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition ' " _STR(m_cond) " ' is true. returned: __null"); \
			return nullptr;                                                                                              \
		}                                                                                                                \
	} while (0)

// The instance sets of every script are guarded by the language's lock; once
// the language is gone (late in shutdown) only the main thread is left.
struct InstanceLock {
	// Chosen once at construction, so the destructor unlocks the same mutex that was locked, or
	// none, even if the singleton changes in between.
	Mutex *mutex;
	InstanceLock() :
			mutex(ZVScriptLanguage::get_singleton() ? &ZVScriptLanguage::get_singleton()->lock : nullptr) {
		if (mutex) {
			mutex->lock();
		}
	}
	~InstanceLock() {
		if (mutex) {
			mutex->unlock();
		}
	}
	InstanceLock(const InstanceLock &) = delete;
	InstanceLock &operator=(const InstanceLock &) = delete;
};

ZVScript::ZVScript() {
}

ZVScript::~ZVScript() {
	// Moves the live functions into retired_functions first, so the loop below frees both the
	// current ones and those left by earlier compiles.
	_clear_compiled();
	for (int i = 0; i < retired_functions.size(); i++) {
		memdelete(retired_functions[i]);
	}
}

// Empties the script before a new compile or its destruction. Functions are not deleted here but
// moved to retired_functions, so a pointer taken before a reload stays usable until the destructor
// frees them. With p_keep_subclasses the inner script objects stay in the map, so the compile can
// fill them again instead of making new ones.
void ZVScript::_clear_compiled(bool p_keep_subclasses) {
	ZVScriptFunction::scripts_changed();
	for (const auto &E : member_functions) {
		retired_functions.push_back(E.value());
	}
	member_functions.clear();
	initializer = nullptr;
	member_indices.clear();
	members.clear();
	member_info.clear();
	member_default_values.clear();
	constants.clear();
	_signals.clear();
	if (!p_keep_subclasses) {
		subclasses.clear();
	}
	native.unref();
	base.unref();
	base_root.unref();
	_base = nullptr;
	valid = false;
}

void ZVScript::_bind_methods() {
	ClassDB::bind_vararg_method(METHOD_FLAGS_DEFAULT, "new", &ZVScript::_new, MethodInfo(Variant::OBJECT, "new"));
	ClassDB::bind_method(D_METHOD("get_as_byte_code"), &ZVScript::_get_as_byte_code_bind);
}

// Assigning the source property also compiles it. The result is true even when the reload fails,
// because it says that the property exists; the reload reports its own errors.
bool ZVScript::_set(const StringName &p_name, const Variant &p_value) {
	if (ZVScriptLanguage::get_singleton() && p_name == ZVScriptLanguage::get_singleton()->strings._script_source) {
		set_source_code(p_value);
		reload();
		return true;
	}
	return false;
}

void ZVScript::_get_property_list(List<PropertyInfo> *p_properties) const {
	p_properties->push_back(PropertyInfo(Variant::STRING, "script/source", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NOEDITOR | PROPERTY_USAGE_INTERNAL));
}

// --- instances -----------------------------------------------------------------------

ZVScriptInstance *ZVScript::_create_instance(const Variant **p_args, int p_argcount, Object *p_owner, Variant::CallError &r_error, bool *r_owner_gone) {
	// Holds a reference to the script for the whole call, since the initializer runs script code
	// that may drop the last other one.
	Ref<ZVScript> self(this);
	ZVScriptInstance *instance = memnew(ZVScriptInstance(self, p_owner, member_indices.size()));
	// Both are read now because the initializer may destroy the instance, after which it can no
	// longer be asked.
	const ObjectID owner_oid = instance->get_owner_id();
	const uint64_t serial = instance->get_serial();
	// Attached and entered in the set before the initializer runs, so code called from there finds
	// the object already carrying its script.
	p_owner->set_script_instance(instance);
	{
		// The block ends the lock before the initializer runs; script code must not run while the
		// instance sets are locked.
		InstanceLock lock;
		instances.insert(p_owner);
	}
	r_error.error = Variant::CallError::CALL_OK;
	if (initializer) {
		initializer->call(instance, p_args, p_argcount, r_error);
	}
	// The initializer may have freed the owner, or given it another script (or none).
	const bool owner_gone = ObjectDB::get_instance(owner_oid) != p_owner;
	if (r_owner_gone) {
		*r_owner_gone = owner_gone;
	}
	// The owner test comes first, so a freed owner is not passed on to the second check.
	const bool attached = !owner_gone && ZVScriptInstance::_still_attached(p_owner, owner_oid, instance, serial);
	if (r_error.error != Variant::CallError::CALL_OK) {
		// Detaches the instance of a failed call. If the initializer has already put another
		// script on the object, that script's instance is left alone.
		if (attached) {
			p_owner->set_script_instance(nullptr);
		}
		// The condition is known to be true here; the macro serves for its report and its null
		// return.
		ZV_FAIL_COND_NULL(r_error.error != Variant::CallError::CALL_OK);
	}
	return attached ? instance : nullptr;
}

void ZVScript::_remove_instance(Object *p_owner) {
	InstanceLock lock;
	instances.erase(p_owner);
}

bool ZVScript::instance_has(const Object *p_this) const {
	InstanceLock lock;
	return instances.has(const_cast<Object *>(p_this));
}

int ZVScript::get_instance_count() const {
	InstanceLock lock;
	return instances.size();
}

// Attaches this script to an existing object, passing the initializer no arguments. Only the root
// of the inheritance chain is asked for its native type: if A extends B and B extends Node, the
// root is B, and the object must be a Node or derive from it. Returns null for a type mismatch or
// when the initializer freed the object.
ScriptInstance *ZVScript::instance_create(Object *p_this) {
	ERR_FAIL_NULL_V(p_this, nullptr);
	const ZVScript *root = this;
	while (root->_base) {
		root = root->_base;
	}
	if (root->native.is_valid() && !ClassDB::is_parent_class(p_this->get_class_name(), root->native->get_name())) {
		const String text = "Script inherits from native type '" + String(root->native->get_name()) +
				"', so it can't be instanced in object of type: '" + p_this->get_class() + "'";
		ZVScriptLanguage *lang = ZVScriptLanguage::get_singleton();
		if (lang) {
			lang->debug_break_parse(get_path(), 0, text);
		}
		// Reported even without a debugger: the object would silently run without its script.
		_err_print_error("ZVScript::instance_create", (path.empty() ? String("built-in") : path).utf8().get_data(), 0, text, ERR_HANDLER_SCRIPT);
		return nullptr;
	}
	// Not handed to the caller, as this interface has no place for it; _create_instance() has
	// already printed the failure.
	Variant::CallError unchecked_error;
	bool owner_gone = false;
	ZVScriptInstance *instance = _create_instance(nullptr, 0, p_this, unchecked_error, &owner_gone);
	if (owner_gone) {
		return nullptr;
	}
	// An initializer that gave the object another script leaves that script's instance.
	return instance ? instance : p_this->get_script_instance();
}

// Script-side construction: makes the native object named by the root script, then attaches an
// instance with the given arguments. An uncompiled or failed script is refused as an invalid
// method.
Variant ZVScript::_new(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	if (!valid) {
		r_error.error = Variant::CallError::CALL_INVALID_METHOD;
		return Variant();
	}
	r_error.error = Variant::CallError::CALL_OK;
	ZVScript *_baseptr = this;
	while (_baseptr->_base) {
		_baseptr = _baseptr->_base;
	}
	ERR_FAIL_COND_V(_baseptr->native.is_null(), Variant());

	Object *owner = _baseptr->native->instance();
	if (!owner) {
		r_error.error = Variant::CallError::CALL_INVALID_METHOD;
		return Variant();
	}
	Reference *r = Object::cast_to<Reference>(owner);
	Ref<Reference> ref;
	// The reference is taken before the initializer runs. Otherwise a temporary reference to the
	// object made in script code could bring the count back to zero and free the object during its
	// own construction.
	if (r) {
		ref = Ref<Reference>(r);
	}
	bool owner_gone = false;
	ZVScriptInstance *instance = _create_instance(p_args, p_argcount, owner, r_error, &owner_gone);
	if (owner_gone) {
		return Variant(); // the initializer freed it
	}
	// A null instance alone is not a failure: with CALL_OK it means the initializer replaced or
	// removed the script, and the object is still returned. Only a failed call discards it.
	if (!instance && r_error.error != Variant::CallError::CALL_OK) {
		// A reference-counted object is released when ref goes out of scope; any other object has
		// to be deleted by hand.
		if (ref.is_null()) {
			memdelete(owner);
		}
		return Variant();
	}
	if (ref.is_valid()) {
		return ref;
	}
	return owner;
}

// Calls on the script itself have no instance, so only static functions can run. The nearest
// script in the chain that defines the name decides: a non-static match there is an error and the
// search does not go on to its bases. Names found nowhere go to Script::call(), which reaches
// bound methods.
Variant ZVScript::call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
	for (ZVScript *s = this; s; s = s->_base) {
		ZVScriptFunction *f = s->get_function(p_method);
		if (f) {
			ERR_FAIL_COND_V(!f->is_static(), Variant());
			return f->call(nullptr, p_args, p_argcount, r_error);
		}
	}
	return Script::call(p_method, p_args, p_argcount, r_error);
}

// Saves the member slot numbers by name before a recompile replaces member_indices. Scripts
// without instances get no entry, but their inner scripts are still visited, since those may have
// instances of their own.
void ZVScript::_collect_member_indices(HashMap<ZVScript *, HashMap<StringName, int>> &r_indices) {
	if (get_instance_count() > 0) {
		HashMap<StringName, int> &own = r_indices.insert(this, HashMap<StringName, int>());
		for (const auto &E : member_indices) {
			own.insert(E.key(), E.value().index);
		}
	}
	for (const auto &E : subclasses) {
		E.value()->_collect_member_indices(r_indices);
	}
}

// Moves the instances to the new member layout after a recompile. The old indices are needed to
// find the values: if hp was slot 0 and a new member now comes before it, hp is slot 1 in
// member_indices, and p_old_indices still says 0.
void ZVScript::_update_instances(const HashMap<StringName, int> &p_old_indices) {
	Vector<Object *> attached;
	{
		// The set is copied under the lock and walked without it, so the rebuild does not run with
		// the instance sets locked.
		InstanceLock lock;
		for (const Set<Object *>::Element *E = instances.front(); E; E = E->next()) {
			attached.push_back(E->get());
		}
	}
	for (int i = 0; i < attached.size(); i++) {
		ScriptInstance *si = attached[i]->get_script_instance();
		// The language is compared first because the cast is valid only for this language's
		// instances; the script comparison then skips objects that carry another script by now.
		if (si && si->get_language() == ZVScriptLanguage::get_singleton() && si->get_script().ptr() == this) {
			static_cast<ZVScriptInstance *>(si)->_rebuild_members(p_old_indices);
		}
	}
}

// Tokenises the source text afresh; the compiled functions play no part in it.
Vector<uint8_t> ZVScript::get_as_byte_code() const {
	return ZVScriptTokenizerBuffer::parse_code_string(source);
}

Variant ZVScript::_get_as_byte_code_bind() const {
	return Variant(get_as_byte_code()); // a PoolByteArray for scripts
}

// Looks up a name on the script itself. Within one script constants come before inner classes, and
// a derived script hides the same name in its bases. The source property is tried last, after the
// whole chain.
bool ZVScript::_get(const StringName &p_name, Variant &r_ret) const {
	for (const ZVScript *s = this; s; s = s->_base) {
		const Variant *c = s->constants.getptr(p_name);
		if (c) {
			r_ret = *c;
			return true;
		}
		const Ref<ZVScript> *sub = s->subclasses.getptr(p_name);
		if (sub) {
			r_ret = *sub;
			return true;
		}
	}
	if (ZVScriptLanguage::get_singleton() && p_name == ZVScriptLanguage::get_singleton()->strings._script_source) {
		r_ret = source;
		return true;
	}
	return false;
}

ZVScript *ZVScript::get_owner_script() const {
	// The id guards the bare pointer: once the owner is freed, the lookup no longer gives that
	// object and the result is null instead of a dangling pointer.
	return _owner && ObjectDB::get_instance(owner_id) == _owner ? _owner : nullptr;
}

void ZVScript::set_owner_script(ZVScript *p_owner) {
	_owner = p_owner;
	owner_id = p_owner ? p_owner->get_instance_id() : 0;
}

Ref<Script> ZVScript::get_base_script() const {
	return base;
}

// The script's own native type wins; otherwise the question passes down the chain of base scripts.
// Empty when neither is set, as after _clear_compiled().
StringName ZVScript::get_instance_base_type() const {
	if (native.is_valid()) {
		return native->get_name();
	}
	if (base.is_valid()) {
		return base->get_instance_base_type();
	}
	return StringName();
}

// Looks in this script alone. A caller that wants inherited functions walks the _base chain
// itself, as call() does.
ZVScriptFunction *ZVScript::get_function(const StringName &p_name) const {
	ZVScriptFunction *const *f = member_functions.getptr(p_name);
	return f ? *f : nullptr;
}

bool ZVScript::has_method(const StringName &p_method) const {
	return member_functions.has(p_method);
}

static PropertyInfo _property_from_type(const ZVScriptDataType &p_type, const String &p_name) {
	PropertyInfo p;
	p.name = p_name;
	if (!p_type.has_type) {
		// An untyped value keeps the type NIL, and this flag tells it apart from a value that is
		// really null.
		p.usage |= ZVSCRIPT_PROPERTY_USAGE_NIL_IS_VARIANT;
		return p;
	}
	switch (p_type.kind) {
		case ZVScriptDataType::BUILTIN:
			p.type = p_type.builtin_type;
			break;
		case ZVScriptDataType::NATIVE:
		case ZVScriptDataType::SCRIPT:
		// The three object kinds differ only in the checker's eyes: the property names the native
		// class, and a script type is not mentioned.
		case ZVScriptDataType::ZVSCRIPT:
			p.type = Variant::OBJECT;
			p.class_name = p_type.native_type;
			break;
		default:
			break;
	}
	return p;
}

MethodInfo ZVScript::get_method_info(const StringName &p_method) const {
	const ZVScriptFunction *f = get_function(p_method);
	if (!f) {
		return MethodInfo();
	}
	MethodInfo mi;
	mi.name = p_method;
	for (int i = 0; i < f->get_argument_count(); i++) {
		// Names are made from the position, so a function of two arguments is described with arg0
		// and arg1, whatever its source calls them.
		mi.arguments.push_back(_property_from_type(f->get_argument_type(i), "arg" + itos(i)));
	}
	mi.return_val = _property_from_type(f->get_return_type(), "");
	return mi;
}

ScriptLanguage *ZVScript::get_language() const {
	return ZVScriptLanguage::get_singleton();
}

bool ZVScript::has_script_signal(const StringName &p_signal) const {
	for (const ZVScript *s = this; s; s = s->_base) {
		if (s->_signals.has(p_signal)) {
			return true;
		}
	}
	return false;
}

// Lists this script's signals first and then those of its bases. Arguments carry a name and no
// type.
void ZVScript::get_script_signal_list(List<MethodInfo> *r_signals) const {
	for (const ZVScript *s = this; s; s = s->_base) {
		for (const auto &E : s->_signals) {
			MethodInfo mi;
			mi.name = E.key();
			for (int i = 0; i < E.value().size(); i++) {
				PropertyInfo arg;
				arg.name = E.value()[i];
				mi.arguments.push_back(arg);
			}
			r_signals->push_back(mi);
		}
	}
}

// The nearest script that has a default for the name answers, so a derived script's value hides
// its base's.
bool ZVScript::get_property_default_value(const StringName &p_property, Variant &r_value) const {
	for (const ZVScript *s = this; s; s = s->_base) {
		const Variant *v = s->member_default_values.getptr(p_property);
		if (v) {
			r_value = *v;
			return true;
		}
	}
	return false;
}

// Covers this script's own functions only, unlike the signal and property lists, which include the
// bases.
void ZVScript::get_script_method_list(List<MethodInfo> *p_list) const {
	for (const auto &E : member_functions) {
		p_list->push_back(get_method_info(E.key()));
	}
}

void ZVScript::get_script_property_list(List<PropertyInfo> *p_list) const {
	// The most basic script's members first.
	Vector<const ZVScript *> chain;
	for (const ZVScript *s = this; s; s = s->_base) {
		chain.push_back(s);
	}
	// The chain was gathered from this script down to the root, so it is read backwards: for C
	// extending B extending A it holds C, B, A, and the loop from index 2 to 0 lists the members
	// of A, B and C.
	for (int i = chain.size() - 1; i >= 0; i--) {
		for (const auto &E : chain[i]->member_info) {
			p_list->push_back(E.value());
		}
	}
}

void ZVScript::get_constants(Map<StringName, Variant> *p_constants) {
	for (const auto &E : constants) {
		p_constants->insert(E.key(), E.value());
	}
}

void ZVScript::get_members(Set<StringName> *p_members) {
	for (const Set<StringName>::Element *E = members.front(); E; E = E->next()) {
		p_members->insert(E->get());
	}
}

// Inner scripts share the file of the outer one, so its path is copied to them at every depth of
// nesting.
void ZVScript::_set_subclass_path(const String &p_path) {
	for (const auto &E : subclasses) {
		E.value()->path = p_path;
		E.value()->_set_subclass_path(p_path);
	}
}

// Reads the text without compiling it; reload() does that. The source and path are assigned last,
// so a file that cannot be read or is not valid UTF-8 leaves the previous ones in place.
Error ZVScript::load_source_code(const String &p_path) {
	Error err = OK;
	const Vector<uint8_t> bytes = FileAccess::get_file_as_array(p_path, &err);
	if (err != OK) {
		return err;
	}
	String text;
	// An empty file is an empty script (the reader refuses a buffer it is not given).
	if (!bytes.empty() && text.parse_utf8(reinterpret_cast<const char *>(bytes.ptr()), bytes.size())) {
		return ERR_INVALID_DATA;
	}
	source = text;
	path = p_path;
	return OK;
}

// Compiles the current source into this same object, so references to the script stay good. With
// p_keep_state the existing instances are carried over to the new member layout; without it the
// script must have none, because their slots were laid out by the old compile.
Error ZVScript::reload(bool p_keep_state) {
	const bool has_instances = get_instance_count() > 0;
	ERR_FAIL_COND_V(!p_keep_state && has_instances, ERR_ALREADY_IN_USE);

	const String base_dir = (path.empty() ? get_path() : path).get_base_dir();
	// Returns before valid is cleared, so a template leaves the script's compiled state untouched.
	if (source.find("%BASE%") != -1) {
		return OK; // a template, not a script
	}
	// Cleared before parsing and set again only at the end, so a failure on the way leaves a
	// script that _new() refuses.
	valid = false;
	const String file = path.empty() ? String("built-in") : path;
	ZVScriptLanguage *lang = ZVScriptLanguage::get_singleton();

	// Kept compiles reuse the inner scripts too, whose instances follow as well.
	HashMap<ZVScript *, HashMap<StringName, int>> old_indices;
	// Must come before the compile, which overwrites the indices gathered here.
	if (p_keep_state) {
		_collect_member_indices(old_indices);
	}

	ZVScriptParser parser;
	Error err = parser.parse(source, base_dir, false, path);
	if (err != OK) {
		if (lang) {
			lang->debug_break_parse(get_path(), parser.get_error_line(), "Parser Error: " + parser.get_error());
		}
		_err_print_error("ZVScript::reload", file.utf8().get_data(), parser.get_error_line(), "Parse Error: " + parser.get_error(), ERR_HANDLER_SCRIPT);
		return ERR_PARSE_ERROR;
	}
	ZVScriptCompiler compiler;
	err = compiler.compile(&parser, this, p_keep_state);
	if (err != OK) {
		// With scripting disabled, a compile error in a script that is not a tool is returned as
		// it is, without a printed report or a debugger break.
		if (ScriptServer::is_scripting_enabled() || tool) {
			if (lang) {
				lang->debug_break_parse(get_path(), compiler.get_error_line(), "Parser Error: " + compiler.get_error());
			}
			_err_print_error("ZVScript::reload", file.utf8().get_data(), compiler.get_error_line(), "Compile Error: " + compiler.get_error(), ERR_HANDLER_SCRIPT);
			return ERR_COMPILATION_FAILED;
		}
		return err;
	}
	valid = true;
	// Done after the compile, since that is what creates the inner scripts.
	_set_subclass_path(path);
	// The new indices exist only now. The map has entries for the scripts that had instances, so
	// nothing happens here for a reload without kept state.
	for (const auto &E : old_indices) {
		E.key()->_update_instances(E.value());
	}
	return OK;
}

Error ZVScript::load_byte_code(const String &p_path) {
	return load_byte_code_with_key(p_path, ScriptEncryptionKey::get());
}

// Reads a tokenised script, decrypting it first when the extension is zve, and passes the bytes to
// _load_tokenised(). The key is used only for encrypted files; a plain tokenised file loads
// without one.
Error ZVScript::load_byte_code_with_key(const String &p_path, const Vector<uint8_t> &p_key) {
	const String file = p_path.empty() ? String("built-in") : p_path;
	Vector<uint8_t> bytes;
	// The loader picks this path by its extension in any case: "X.ZVE" is encrypted too.
	if (p_path.to_lower().ends_with("zve")) {
		Error err = OK;
		FileAccess *fa = FileAccess::open(p_path, FileAccess::READ, &err);
		if (!fa) {
			return ERR_CANT_OPEN;
		}
		// Checked after opening, so a missing file is reported as such and not as a missing key.
		// No wrapper exists yet, so the file is deleted directly.
		if (p_key.size() != 32) {
			memdelete(fa);
			_err_print_error("ZVScript::load_byte_code", file.utf8().get_data(), 0,
					"Can't decrypt the script: this build has no script encryption key.", ERR_HANDLER_SCRIPT);
			return ERR_UNAVAILABLE;
		}
		FileAccessEncrypted *fae = memnew(FileAccessEncrypted);
		err = fae->open_and_parse(fa, p_key, FileAccessEncrypted::MODE_READ);
		// A wrapper that failed to open has not taken over the file, so both are deleted here.
		// After a success, deleting the wrapper is enough.
		if (err != OK) {
			memdelete(fae);
			memdelete(fa);
			_err_print_error("ZVScript::load_byte_code", file.utf8().get_data(), 0,
					"Can't decrypt the script: " + String(error_name(err)) + " (a wrong key or a damaged file).", ERR_HANDLER_SCRIPT);
			return err;
		}
		const uint64_t len = fae->get_len();
		// Vector sizes are int, so the length is checked before the cast: 3000000000 bytes would
		// exceed INT32_MAX, 2147483647, and is refused here.
		if (len > uint64_t(INT32_MAX) || bytes.resize(int(len)) != OK) {
			memdelete(fae);
			return ERR_OUT_OF_MEMORY;
		}
		fae->get_buffer(bytes.ptrw(), int64_t(len));
		memdelete(fae); // closes the file it wraps
	} else {
		Error err = OK;
		bytes = FileAccess::get_file_as_array(p_path, &err);
		if (err != OK) {
			return err;
		}
	}
	// An empty file is a damaged one too: the reader refuses it with the file's name.
	return _load_tokenised(p_path, bytes);
}

// The tokenised counterpart of reload(): parses the token buffer and compiles from it, leaving the
// source text as it was. Unlike reload(), it prints compile errors even with scripting disabled
// and does not break into the debugger.
Error ZVScript::_load_tokenised(const String &p_path, const Vector<uint8_t> &p_bytes) {
	// Set before parsing, because the parser resolves against its directory and the error reports
	// below name it.
	path = p_path;
	valid = false;
	const String file = path.empty() ? String("built-in") : path;

	ZVScriptParser parser;
	Error err = parser.parse_bytecode(p_bytes, path.get_base_dir(), path);
	if (err != OK) {
		// A file the tokenised reader refuses outright comes without a parser message.
		const String text = parser.get_error().empty() ? String("The tokenised file is damaged (" + String(error_name(err)) + ").") : parser.get_error();
		_err_print_error("ZVScript::load_byte_code", file.utf8().get_data(), parser.get_error_line(), "Parse Error: " + text, ERR_HANDLER_SCRIPT);
		return ERR_PARSE_ERROR;
	}
	ZVScriptCompiler compiler;
	// Compiles without keeping state, so inner scripts are not reused and no instances are carried
	// over.
	err = compiler.compile(&parser, this, false);
	if (err != OK) {
		_err_print_error("ZVScript::load_byte_code", file.utf8().get_data(), compiler.get_error_line(), "Compile Error: " + compiler.get_error(), ERR_HANDLER_SCRIPT);
		return ERR_COMPILATION_FAILED;
	}
	valid = true;
	_set_subclass_path(path);
	return OK;
}
