// The built-in functions that reach the engine: printing and error reports,
// the global random generator, objects and script instances, resources, and
// the text, binary and JSON encodings. Text and bytes from elsewhere never
// become objects here: str2var refuses the object notations before the
// reader can build anything, and bytes2var decodes without objects.
#include "modules/zvscript/zvscript_functions.h"

#include "core/class_db.h"
#include "core/io/json.h"
#include "core/io/marshalls.h"
#include "core/io/resource_loader.h"
#include "core/math/math_funcs.h"
#include "core/os/os.h"
#include "core/print_string.h"
#include "core/reference.h"
#include "core/variant_parser.h"
#include "modules/zvscript/zvscript.h"
#include "modules/zvscript/zvscript_instance.h"
#include "modules/zvscript/zvscript_language.h"
#include "modules/zvscript/zvscript_vm.h"

namespace {

// Bundles one call's arguments with its error slot, so a check can both test and report in one
// expression. The checks return false once they have filled in the error, which lets callers chain
// them with && and simply leave. A passing check leaves the error as it was.
struct Args {
	const Variant **args;
	int count;
	Variant::CallError &error;

	const Variant &operator[](int p_i) const { return *args[p_i]; }

	// On a wrong count, the argument field carries the expected count instead of an index: two
	// arguments to a function that takes exactly one report too many, with 1.
	bool count_between(int p_min, int p_max) {
		if (count < p_min) {
			error.error = Variant::CallError::CALL_TOO_FEW_ARGUMENTS;
			error.argument = p_min;
			return false;
		}
		if (count > p_max) {
			error.error = Variant::CallError::CALL_TOO_MANY_ARGUMENTS;
			error.argument = p_max;
			return false;
		}
		return true;
	}
	bool count_is(int p_count) { return count_between(p_count, p_count); }
	// Returns false so that it can end a check, as in string(). The first failure in an && chain
	// is the one reported, because the later checks do not run.
	bool invalid(int p_arg, Variant::Type p_expected) {
		error.error = Variant::CallError::CALL_INVALID_ARGUMENT;
		error.argument = p_arg;
		error.expected = p_expected;
		return false;
	}
	// p_expected only picks the type named in the error; the test is is_num() either way. With no
	// arguments it passes, so the count has to be checked first.
	bool numbers(Variant::Type p_expected = Variant::REAL) {
		for (int i = 0; i < count; i++) {
			if (!args[i]->is_num()) {
				return invalid(i, p_expected);
			}
		}
		return true;
	}
	bool string(int p_i) {
		return args[p_i]->get_type() == Variant::STRING || invalid(p_i, Variant::STRING);
	}
	// f() and i() convert without looking at the type or the count, so the count and type checks
	// must have passed before either is used.
	double f(int p_i) const { return double(*args[p_i]); }
	int64_t i(int p_i) const { return int64_t(*args[p_i]); }

	// The string forms of every argument, joined.
	String joined(const char *p_separator) const {
		// The separator goes between values only, and no arguments give an empty string, so
		// print() with nothing to print still sends an empty line.
		String s;
		for (int n = 0; n < count; n++) {
			if (n) {
				s += p_separator;
			}
			s += String(*args[n]);
		}
		return s;
	}
};

// An error or warning at the script line that called the function, when a
// script did; otherwise where the built-in runs.
void report(const String &p_text, ErrorHandlerType p_type) {
	String file;
	String function;
	int line = 0;
	if (ZVScriptVM::get_location(file, function, line)) {
		_err_print_error(function.utf8().get_data(), file.utf8().get_data(), line, p_text, p_type);
	} else {
		_err_print_error(FUNCTION_STR, __FILE__, __LINE__, p_text, p_type);
	}
}

// Builds the whole array at once. One argument is the end, counting from 0; two are start and end;
// the third is the step. The end itself is left out, and a step that points away from it gives an
// empty array, not an error.
void range(Args &a, Variant &r_ret) {
	if (!a.count_between(1, 3) || !a.numbers()) {
		return;
	}
	int64_t from = 0;
	int64_t to = 0;
	int64_t step = 1;
	if (a.count == 1) {
		to = a.i(0);
	} else {
		from = a.i(0);
		to = a.i(1);
		if (a.count == 3) {
			step = a.i(2);
		}
	}
	// Has to come before the count below, which divides by the step.
	if (step == 0) {
		a.error.error = Variant::CallError::CALL_INVALID_METHOD;
		r_ret = "Step argument is zero!";
		return;
	}
	// The number of values, in unsigned arithmetic so that no span overflows.
	uint64_t count = 0;
	if (step > 0 && from < to) {
		// Rounds the division up: range(2, 10, 3) gives (10 - 2 - 1) / 3 + 1 = 3 values, 2, 5 and
		// 8. The subtraction of 1 cannot wrap, since from < to here.
		count = (uint64_t(to) - uint64_t(from) - 1) / uint64_t(step) + 1;
	} else if (step < 0 && from > to) {
		// Subtracting the step from an unsigned zero gives its magnitude even for the lowest
		// int64_t, which has no positive counterpart. range(10, 2, -3) gives 7 / 3 + 1 = 3 values:
		// 10, 7 and 4.
		count = (uint64_t(from) - uint64_t(to) - 1) / (uint64_t(0) - uint64_t(step)) + 1;
	}
	Array arr;
	// The limit is tested first, because a larger count would be cut when narrowed to int and give
	// an array of the wrong size.
	if (count > uint64_t(INT32_MAX) || arr.resize(int(count)) != OK) {
		a.error.error = Variant::CallError::CALL_INVALID_METHOD;
		r_ret = "Cannot resize array.";
		return;
	}
	int64_t v = from;
	for (int n = 0; n < int(count); n++) {
		arr[n] = v;
		// The step is also added after the last value, where it may pass the end of the int64_t
		// range. Unsigned addition wraps there, while signed overflow would be undefined.
		v = int64_t(uint64_t(v) + uint64_t(step));
	}
	r_ret = arr;
}

void str2var(Args &a, Variant &r_ret) {
	if (!a.count_is(1) || !a.string(0)) {
		return;
	}
	const String text = a[0];
	int line = 1;
	// An empty result means no such notation was found. Otherwise line is where it stands, for the
	// message below.
	const String notation = VariantParser::find_object_notation(text, line);
	if (!notation.empty()) {
		a.invalid(0, Variant::STRING);
		r_ret = "Parse error at line " + itos(line) + ": Can't build objects from text here: '" + notation + "'.";
		return;
	}
	VariantParser::StreamString stream(text);
	String error;
	// The search above was given the same variable, so the count starts again for the parser.
	line = 1;
	Variant value;
	if (VariantParser::parse(&stream, value, error, line) != OK) {
		return; // nothing parsed: nil
	}
	r_ret = value;
}

void var2bytes(Args &a, Variant &r_ret) {
	if (!a.count_is(1)) {
		return;
	}
	// Objects travel as their ids, never with their properties.
	int len = 0;
	// The first pass has no buffer and only measures: it sets len, the array is sized to that, and
	// the second pass writes the bytes.
	Error err = encode_variant(a[0], nullptr, len, true);
	PoolByteArray bytes;
	if (err == OK && bytes.resize(len) == OK) {
		// The write access ends with this block, before the array is handed to the caller.
		PoolByteArray::Write w = bytes.write();
		err = encode_variant(a[0], w.ptr(), len, true);
	} else if (err == OK) {
		// A failed resize leaves err at OK, so it is turned into an error here and takes the same
		// exit as a failed encoding.
		err = ERR_OUT_OF_MEMORY;
	}
	if (err != OK) {
		a.invalid(0, Variant::NIL);
		r_ret = "Unexpected error encoding variable to bytes, likely unserializable type found (Object or RID).";
		return;
	}
	r_ret = bytes;
}

void bytes2var(Args &a, Variant &r_ret) {
	if (!a.count_is(1)) {
		return;
	}
	if (a[0].get_type() != Variant::POOL_BYTE_ARRAY) {
		a.invalid(0, Variant::POOL_BYTE_ARRAY);
		return;
	}
	// The local copy holds the array for as long as r points into it.
	const PoolByteArray bytes = a[0];
	PoolByteArray::Read r = bytes.read();
	Variant value;
	if (decode_variant(value, r.ptr(), bytes.size(), nullptr, false) != OK) {
		a.invalid(0, Variant::POOL_BYTE_ARRAY);
		r_ret = "Not enough bytes for decoding bytes, or invalid format.";
		return;
	}
	r_ret = value;
}

void weakref(Args &a, Variant &r_ret) {
	if (!a.count_is(1)) {
		return;
	}
	if (a[0].get_type() != Variant::OBJECT) {
		a.invalid(0, Variant::OBJECT);
		return;
	}
	Object *obj = a[0].get_validated_object();
	if (!obj) {
		return; // nil for a null or freed object
	}
	Ref<WeakRef> wref;
	wref.instance();
	// The cast looks at the object's real class: a Reference goes in through set_ref, everything
	// else through set_obj.
	Reference *ref = Object::cast_to<Reference>(obj);
	if (ref) {
		wref->set_ref(REF(ref));
	} else {
		wref->set_obj(obj);
	}
	r_ret = wref;
}

void funcref(Args &a, Variant &r_ret) {
	if (!a.count_is(2)) {
		return;
	}
	// A null or freed object is refused here, whereas weakref answers it with nil and no error.
	Object *obj = a[0].get_type() == Variant::OBJECT ? a[0].get_validated_object() : nullptr;
	if (!obj) {
		a.invalid(0, Variant::OBJECT);
		return;
	}
	if (a[1].get_type() != Variant::STRING && a[1].get_type() != Variant::NODE_PATH) {
		a.invalid(1, Variant::STRING);
		return;
	}
	// Made by name: the function reference class belongs to the script-facing services.
	Object *made = ClassDB::can_instance("FuncRef") ? ClassDB::instance("FuncRef") : nullptr;
	Reference *fref = Object::cast_to<Reference>(made);
	if (!fref) {
		// The class could be created but is not a Reference, so nothing else owns the object and
		// it must be deleted here.
		if (made) {
			memdelete(made);
		}
		a.error.error = Variant::CallError::CALL_INVALID_METHOD;
		return;
	}
	// Takes hold of the new object before anything is called on it, so its count keeps it alive
	// through both calls and into r_ret.
	REF held(fref);
	held->call("set_instance", a[0]);
	held->call("set_function", String(a[1]));
	r_ret = held;
}

// The failure of inst2dict and dict2inst: the text, with the argument refused.
void instance_error(Args &a, Variant &r_ret, const char *p_text) {
	a.invalid(0, Variant::DICTIONARY);
	r_ret = p_text;
}

// Turns a script instance into a dictionary that dict2inst can rebuild: the file's path, the path
// of inner classes within it, and one entry for each named member. Nil and a freed object give nil
// without an error.
void inst2dict(Args &a, Variant &r_ret) {
	if (!a.count_is(1)) {
		return;
	}
	if (a[0].get_type() == Variant::NIL) {
		return;
	}
	if (a[0].get_type() != Variant::OBJECT) {
		a.invalid(0, Variant::OBJECT);
		return;
	}
	Object *obj = a[0].get_validated_object();
	if (!obj) {
		return;
	}
	ScriptInstance *si = obj->get_script_instance();
	// The language has to match before the cast below, because other languages' instances are
	// ScriptInstances too.
	if (!si || si->get_language() != ZVScriptLanguage::get_singleton()) {
		instance_error(a, r_ret, "Not a script with an instance");
		return;
	}
	ZVScriptInstance *inst = static_cast<ZVScriptInstance *>(si);
	ZVScript *script = inst->get_zv_script();
	if (!script) {
		instance_error(a, r_ret, "Not based on a script");
		return;
	}
	// The inner-class path, outermost first, and the file's main script.
	Vector<StringName> names;
	// Climbs from the instance's class to the file's main script, collecting names innermost
	// first. For a class B inside A this gathers B, A, and the inversion makes it A, B. The main
	// script's own name is not included, since @path already stands for it.
	const ZVScript *root = script;
	while (root->get_owner_script()) {
		names.push_back(root->get_script_class_name());
		root = root->get_owner_script();
	}
	names.invert();
	// dict2inst finds the script again by loading this path, so a script without a resource file
	// could not be restored.
	if (!root->get_path().is_resource_file()) {
		instance_error(a, r_ret, "Not based on a resource file");
		return;
	}
	Dictionary d;
	d["@subpath"] = NodePath(names, false);
	d["@path"] = root->get_path();
	// Members in slot order: the base's first, as declared.
	Vector<StringName> by_index;
	// Turns the name-to-slot table around into slot-to-name. A slot that no name claims keeps an
	// empty name and is passed over below.
	by_index.resize(inst->get_member_count());
	for (const auto &E : script->get_member_indices()) {
		if (E.value().index >= 0 && E.value().index < by_index.size()) {
			by_index.write(E.value().index) = E.key();
		}
	}
	for (int i = 0; i < by_index.size(); i++) {
		if (by_index[i] != StringName() && !d.has(by_index[i])) {
			// Values are read straight from the slots, so no getter runs.
			d[by_index[i]] = inst->get_members()[i];
		}
	}
	r_ret = d;
}

// The reverse of inst2dict: loads the script at @path, walks down @subpath, makes an instance and
// fills its slots from the dictionary.
void dict2inst(Args &a, Variant &r_ret) {
	if (!a.count_is(1)) {
		return;
	}
	if (a[0].get_type() != Variant::DICTIONARY) {
		a.invalid(0, Variant::DICTIONARY);
		return;
	}
	const Dictionary d = a[0];
	if (!d.has("@path")) {
		instance_error(a, r_ret, "Invalid instance dictionary format (missing @path)");
		return;
	}
	const RES res = ResourceLoader::load(d["@path"]);
	if (res.is_null()) {
		instance_error(a, r_ret, "Invalid instance dictionary format (can't load script at @path)");
		return;
	}
	// The path may lead to another kind of resource. The reference is then null, and the next
	// check refuses it.
	Ref<ZVScript> script = res;
	if (script.is_null() || !script->is_valid()) {
		instance_error(a, r_ret, "Invalid instance dictionary format (invalid script at @path)");
		return;
	}
	// A dictionary without @subpath means the file's main script: the path is empty and the loop
	// does not run.
	const NodePath sub = d.has("@subpath") ? NodePath(d["@subpath"]) : NodePath();
	for (int i = 0; i < sub.get_name_count(); i++) {
		const Ref<ZVScript> *inner = script->get_subclasses().getptr(sub.get_name(i));
		if (!inner || inner->is_null()) {
			instance_error(a, r_ret, "Invalid instance dictionary (invalid subclasses)");
			return;
		}
		script = *inner;
	}
	Variant::CallError err;
	// Construction gets no arguments. It runs before the stored values are written, so those
	// replace whatever it assigned.
	Variant made = script->_new(nullptr, 0, err);
	Object *obj = made.get_validated_object();
	ZVScriptInstance *inst = obj ? static_cast<ZVScriptInstance *>(obj->get_script_instance()) : nullptr;
	if (err.error != Variant::CallError::CALL_OK || !inst || inst->get_language() != ZVScriptLanguage::get_singleton()) {
		a.error = err;
		return;
	}
	// Only names the script knows are taken. A member missing from the dictionary keeps its value
	// from construction, and other keys are ignored. Writing to the slots bypasses the setters.
	for (const auto &E : script->get_member_indices()) {
		const int index = E.value().index;
		if (d.has(E.key()) && index >= 0 && index < inst->get_member_count()) {
			inst->get_members()[index] = d[E.key()];
		}
	}
	r_ret = made;
}

} // namespace

// Each case checks its arguments, then sets r_ret. Cases that answer nil just leave r_ret alone,
// as do failures without a message, so the caller has to pass it in as nil.
void ZVScriptFunctions::call_engine(Function p_func, const Variant **p_args, int p_arg_count, Variant &r_ret, Variant::CallError &r_error) {
	Args a{ p_args, p_arg_count, r_error };
	switch (p_func) {
		case MATH_RANDOMIZE:
			if (a.count_is(0)) {
				Math::randomize();
			}
			break;
		case MATH_RAND:
			if (a.count_is(0)) {
				r_ret = int64_t(Math::rand());
			}
			break;
		case MATH_RANDF:
			if (a.count_is(0)) {
				r_ret = Math::randf();
			}
			break;
		case MATH_RANDOM:
			if (a.count_is(2) && a.numbers()) {
				r_ret = Math::random(a.f(0), a.f(1));
			}
			break;
		case MATH_SEED:
			if (a.count_is(1) && a.numbers(Variant::INT)) {
				Math::seed(uint64_t(a.i(0)));
			}
			break;
		case MATH_RANDSEED:
			if (a.count_is(1) && a.numbers(Variant::INT)) {
				// rand_from_seed advances the seed in place, so the call must come before both
				// pushes. The script gets the value first and then the seed to pass next time.
				uint64_t seed = uint64_t(a.i(0));
				const uint32_t value = Math::rand_from_seed(&seed);
				Array result;
				result.push_back(int64_t(value));
				result.push_back(int64_t(seed));
				r_ret = result;
			}
			break;
		case OBJ_WEAKREF:
			weakref(a, r_ret);
			break;
		case FUNC_FUNCREF:
			funcref(a, r_ret);
			break;
		case TEXT_PRINT:
		case TEXT_PRINT_DEBUG:
			// No call levels are recorded here, so print_debug adds no location.
			print_line(a.joined(""));
			break;
		case TEXT_PRINT_TABBED:
			print_line(a.joined("\t"));
			break;
		case TEXT_PRINT_SPACED:
			print_line(a.joined(" "));
			break;
		case TEXT_PRINTERR:
			print_error(a.joined(""));
			break;
		case TEXT_PRINTRAW:
			if (OS::get_singleton()) {
				// The text goes through "%s" so that percent signs in it are printed and not read
				// as format directives.
				OS::get_singleton()->print("%s", a.joined("").utf8().get_data());
			}
			break;
		case PUSH_ERROR:
		case PUSH_WARNING:
			if (a.count_is(1) && a.string(0)) {
				report(a[0], p_func == PUSH_ERROR ? ERR_HANDLER_ERROR : ERR_HANDLER_WARNING);
			}
			break;
		case VAR_TO_STR:
			if (a.count_is(1)) {
				String text;
				VariantWriter::write_to_string(a[0], text);
				r_ret = text;
			}
			break;
		case STR_TO_VAR:
			str2var(a, r_ret);
			break;
		case VAR_TO_BYTES:
			var2bytes(a, r_ret);
			break;
		case BYTES_TO_VAR:
			bytes2var(a, r_ret);
			break;
		case GEN_RANGE:
			range(a, r_ret);
			break;
		case RESOURCE_LOAD:
			if (a.count_is(1) && a.string(0)) {
				r_ret = ResourceLoader::load(a[0]);
			}
			break;
		case INST2DICT:
			inst2dict(a, r_ret);
			break;
		case DICT2INST:
			dict2inst(a, r_ret);
			break;
		case VALIDATE_JSON:
			if (a.count_is(1) && a.string(0)) {
				Variant value;
				String error;
				int line = 0;
				// An empty string means valid JSON; otherwise the result is the line, a colon and
				// the message. The parse runs before the other branch reads line and error.
				r_ret = JSON::parse(a[0], value, error, line) == OK ? String() : itos(line) + ":" + error;
			}
			break;
		case PARSE_JSON:
			if (a.count_is(1) && a.string(0)) {
				Variant value;
				String error;
				int line = 0;
				// Malformed text leaves the result nil and raises no error; validate_json is the
				// call that returns the reason.
				if (JSON::parse(a[0], value, error, line) == OK) {
					r_ret = value;
				}
			}
			break;
		case TO_JSON:
			if (a.count_is(1)) {
				r_ret = JSON::print(a[0]);
			}
			break;
		case HASH:
			if (a.count_is(1)) {
				r_ret = int64_t(a[0].hash());
			}
			break;
		case COLORN:
			if (a.count_between(1, 2) && a.string(0)) {
				if (a.count == 2 && !a[1].is_num()) {
					a.invalid(1, Variant::REAL);
					break;
				}
				Color color = Color::named(a[0]);
				// The alpha is overwritten in both cases: the second argument if given, otherwise
				// fully opaque.
				color.a = a.count == 2 ? float(a.f(1)) : 1.0f;
				r_ret = color;
			}
			break;
		case PRINT_STACK:
			// No call levels are recorded in this configuration: nothing to print.
			a.count_is(0);
			break;
		case GET_STACK:
			if (a.count_is(0)) {
				r_ret = Array();
			}
			break;
		case INSTANCE_FROM_ID:
			if (a.count_is(1)) {
				// Stricter than the numeric checks elsewhere: a real number is refused, not
				// converted to an id.
				if (a[0].get_type() != Variant::INT) {
					a.invalid(0, Variant::INT);
					break;
				}
				Object *obj = ObjectDB::get_instance(ObjectID(a.i(0)));
				if (obj) {
					r_ret = obj;
				}
			}
			break;
		case IS_INSTANCE_VALID:
			if (a.count_is(1)) {
				// Values that are not objects give false, not an argument error.
				r_ret = a[0].get_type() == Variant::OBJECT && a[0].get_validated_object() != nullptr;
			}
			break;
		default:
			// Reached by any function without a case above, such as the pure ones.
			r_error.error = Variant::CallError::CALL_INVALID_METHOD;
			break;
	}
}
