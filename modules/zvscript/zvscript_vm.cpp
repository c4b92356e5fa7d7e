// The interpreter loop: one function whose handlers jump straight to the next
// instruction's handler (computed goto). Calls between script functions push
// a frame and carry on in the same loop; only calls through engine code
// re-enter it. Integer and float operands take inline paths; every other
// combination goes to the general operator table, so results are the same.
// Handlers read every input before they write their result, which may be one
// of the inputs.
#include "modules/zvscript/zvscript_vm.h"

#include "core/class_db.h"
#include "core/math/math_funcs.h"
#include "core/object.h"
#include "core/reference.h"
#include "core/script_debugger.h"
#include "core/variant_internal.h"
#include "modules/zvscript/zvscript.h"
#include "modules/zvscript/zvscript_function_state.h"
#include "modules/zvscript/zvscript_functions.h"
#include "modules/zvscript/zvscript_instance.h"
#include "modules/zvscript/zvscript_language.h"
#include "modules/zvscript/zvscript_native_class.h"

#include <cstring>

// Runs prepared script code: `execute` keeps the current frame and instruction pointer and jumps
// from handler to handler through a table of labels. Operand words name Variants relative to the
// frame's base pointers. Call and member sites cache a record for one script and one epoch; a miss
// is resolved out of line and the new record is published for other threads. A call links the new
// frame to its caller and stores where the caller goes on, and `H_RETURN`, `leave` or `unwind`
// takes frames off again. The frame's own `ip` is updated just at such points, so code outside the
// loop must not expect it to follow each instruction.
typedef VariantInternal VI;

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
// Naming the register of a local variable is a GCC extension, and the register names used are
// those of x86-64. Elsewhere both macros are empty and the locals are ordinary ones.
#define ZAVEL_VM_REGISTER register
#define ZAVEL_VM_IN(m_reg) __asm__(m_reg)
#else
#define ZAVEL_VM_REGISTER
#define ZAVEL_VM_IN(m_reg)
#endif

namespace ZVScriptVM {

namespace {

// The low three bits of the word pick one of the bases, the rest is a byte offset from it. Word
// 130 gives base 2 (130 & 7) and offset 16 (130 >> 3). Nothing is checked, so the base must
// already be set.
_FORCE_INLINE_ Variant *operand(Frame *p_frame, uint32_t p_word) {
	return reinterpret_cast<Variant *>(reinterpret_cast<char *>(p_frame->bases[p_word & 7]) + (p_word >> 3));
}

// Reads the payload without looking at the type: the caller must know that the value is an INT.
_FORCE_INLINE_ int64_t ival(const Variant *p_v) {
	return VI::payload<int64_t>(*p_v);
}
// The same rule for REAL; a mixed pair has to be converted by the caller, as the operator handlers
// do.
_FORCE_INLINE_ double rval(const Variant *p_v) {
	return VI::payload<double>(*p_v);
}
_FORCE_INLINE_ bool is_num(Variant::Type p_t) {
	return p_t == Variant::INT || p_t == Variant::REAL;
}
// A BOOL is read directly; other types go by `booleanize`.
_FORCE_INLINE_ bool truth(const Variant *p_v) {
	return p_v->get_type() == Variant::BOOL ? VI::payload<bool>(*p_v) : p_v->booleanize();
}
// Signed overflow is undefined in C++, unsigned arithmetic wraps. Going through uint64_t makes the
// largest int plus 1 the smallest int, on every compiler setting.
_FORCE_INLINE_ int64_t wrap_add(int64_t p_a, int64_t p_b) {
	return int64_t(uint64_t(p_a) + uint64_t(p_b));
}
_FORCE_INLINE_ int64_t wrap_sub(int64_t p_a, int64_t p_b) {
	return int64_t(uint64_t(p_a) - uint64_t(p_b));
}
_FORCE_INLINE_ int64_t wrap_mul(int64_t p_a, int64_t p_b) {
	return int64_t(uint64_t(p_a) * uint64_t(p_b));
}

__attribute__((noinline)) void evaluate(int p_op, const Variant *p_a, const Variant *p_b, Variant *r_dst) {
	// The flag stops here: the script goes on with whatever the operator table left in the
	// destination.
	bool valid = true;
	Variant::evaluate(Variant::Operator(p_op), *p_a, *p_b, *r_dst, valid);
}

// --- caches ----------------------------------------------------------------------------

// Cached sites stop caching after this many misses (they see many scripts).
constexpr int MAX_MISSES = 8;

// Fills p_record for p_key: the function the site runs for that script.
void find_call_target(CallRecord *p_record, CallSite *p_site, const ZVScript *p_key, bool p_parent, uint64_t p_epoch) {
	// Every field is set again, because the thread's shared record is reused from one lookup to
	// the next.
	p_record->key = p_key;
	p_record->epoch = p_epoch;
	p_record->target = nullptr;
	p_record->prepared = nullptr;
	p_record->is_static = false;
	p_record->fast = false;
	// A parent call starts one script above the key, so a method that overrides another finds the
	// overridden one and not itself.
	const ZVScript *s = p_parent ? p_key->get_base() : p_key;
	// The nearest script that defines the name wins. If none does, `target` stays null, and that
	// answer is cached like any other; callers must test it.
	for (; s; s = s->get_base()) {
		p_record->target = s->get_function(p_site->name);
		if (p_record->target) {
			break;
		}
	}
	if (p_record->target) {
		const Prepared *tp = prepare(p_record->target);
		p_record->prepared = tp;
		p_record->is_static = p_record->target->is_static();
		// Decides whether arguments may go straight into the new frame's slots. The count must lie
		// between `required_args` and `total_args`: with 1 and 2, a call with one or two arguments
		// qualifies, one with three does not. Typed arguments, class constants or use of the class
		// need the work of `push_frame`, and member indices must fit the key's table.
		p_record->fast = p_site->argc >= tp->required_args && p_site->argc <= tp->total_args && !tp->typed_arguments && !tp->class_constant_count &&
				!tp->uses_class && tp->max_member < p_key->get_member_indices().size();
	}
}

// A site that keeps missing sees many scripts: it stops publishing records
// and looks up each time, into a record of the thread's own.
thread_local CallRecord megamorphic_record;

// A miss counts when the site sees another script; a record gone stale for
// its own script (the tables changed, or some script went away) does not, or
// a long run would leave every site uncached.
template <class T>
bool count_miss(std::atomic<int> &p_misses, const std::atomic<const T *> &p_record, const ZVScript *p_key) {
	// Acquire pairs with the release store that published the record, so that its `key` can be
	// read here.
	const T *current = p_record.load(std::memory_order_acquire);
	if (current && current->key == p_key) {
		// A stale record for the same script does not raise the count, but a site that is already
		// over the limit stays over it.
		return p_misses.load(std::memory_order_relaxed) >= MAX_MISSES;
	}
	// `fetch_add` returns the count before the increase: the first eight misses see 0 to 7 and
	// still publish, the ninth sees 8 and does not. The counter guards no other data, so relaxed
	// order is enough.
	return p_misses.fetch_add(1, std::memory_order_relaxed) >= MAX_MISSES;
}

__attribute__((noinline)) const CallRecord *resolve_call(Prepared *p_prepared, CallSite *p_site, const ZVScript *p_key, bool p_parent,
		uint64_t p_epoch) {
	if (count_miss(p_site->misses, p_site->record, p_key)) {
		// The result is overwritten by the thread's next lookup of this kind, so a caller must
		// take what it needs before anything can run another call.
		find_call_target(&megamorphic_record, p_site, p_key, p_parent, p_epoch);
		return &megamorphic_record;
	}
	// Filled in completely before it is published; the release store below makes the finished
	// fields visible to a thread that loads the pointer.
	CallRecord *r = new CallRecord;
	find_call_target(r, p_site, p_key, p_parent, p_epoch);
	MutexLock lock(p_prepared->mutex);
	// The list keeps each published record. Replacing the site's record deletes nothing here, so a
	// thread that has just loaded the old pointer can go on reading it.
	p_prepared->call_records.push_back(r);
	p_site->record.store(r, std::memory_order_release);
	return r;
}

_FORCE_INLINE_ const CallRecord *call_record(const Prepared *p_prepared, CallSite *p_site, const ZVScript *p_key, bool p_parent = false) {
	// The epoch is read before the lookup and stored in the record. If the tables change in
	// between, the record carries the older number and fails the next comparison, instead of
	// passing as current.
	const uint64_t e = get_epoch();
	const CallRecord *r = p_site->record.load(std::memory_order_acquire);
	// Both must match: the key alone would accept a record made before the script's tables
	// changed.
	if (likely(r && r->key == p_key && r->epoch == e)) {
		return r;
	}
	return resolve_call(const_cast<Prepared *>(p_prepared), p_site, p_key, p_parent, e);
}

thread_local MemberRecord megamorphic_member;

// Fills p_record for p_key: where the site's member is in that script's instances.
void find_member(MemberRecord *p_record, const MemberSite *p_site, const ZVScript *p_key, uint64_t p_epoch) {
	p_record->key = p_key;
	p_record->epoch = p_epoch;
	// An index of -1 stands for "no plain slot" and is cached too, so such a site goes to the slow
	// path without searching the table each time.
	p_record->index = -1;
	p_record->type = nullptr;
	const ZVScript::MemberInfo *m = p_key->get_member_indices().getptr(p_site->name);
	// Members with a setter or getter are left out, because a direct slot access would bypass the
	// accessor.
	if (m && !m->setter && !m->getter) {
		p_record->index = m->index;
		// Points into the script's own member table and is no copy, so it must be used only with a
		// record whose epoch is current. Null means that any value may be stored.
		p_record->type = m->data_type.has_type ? &m->data_type : nullptr;
	}
}

// As for calls: a site that sees many scripts looks up each time, into a
// record of the thread's own (read by the caller before its next lookup).
__attribute__((noinline)) const MemberRecord *resolve_member(Prepared *p_prepared, MemberSite *p_site, const ZVScript *p_key, uint64_t p_epoch) {
	if (count_miss(p_site->misses, p_site->record, p_key)) {
		find_member(&megamorphic_member, p_site, p_key, p_epoch);
		return &megamorphic_member;
	}
	MemberRecord *r = new MemberRecord;
	find_member(r, p_site, p_key, p_epoch);
	MutexLock lock(p_prepared->mutex);
	p_prepared->member_records.push_back(r);
	p_site->record.store(r, std::memory_order_release);
	return r;
}

// Whether a script instance is one of this language's. ScriptInstance has no
// type tag of its own: the class is told by its virtual table, first against
// that of ZVScriptInstance (one load), else by asking the language (a class
// derived from it).
_FORCE_INLINE_ ZVScriptInstance *zv_instance(ScriptInstance *p_si, ScriptLanguage *p_lang) {
	if (likely(*reinterpret_cast<void *const *>(p_si) == ZVScriptInstance::vtable_tag.load(std::memory_order_relaxed))) {
		return static_cast<ZVScriptInstance *>(p_si);
	}
	return p_si->get_language() == p_lang ? static_cast<ZVScriptInstance *>(p_si) : nullptr;
}

// The script instance of a ZVScript object value; null for anything else.
_FORCE_INLINE_ ZVScriptInstance *zv_instance(Object *p_obj, ScriptLanguage *p_lang) {
	ScriptInstance *si = p_obj->get_script_instance();
	return si ? zv_instance(si, p_lang) : nullptr;
}

// The slot of member p_site in the object p_base holds, or null when it is not
// a plain member of a script instance.
_FORCE_INLINE_ Variant *member_slot(const Prepared *p_prepared, MemberSite *p_site, const Variant *p_base, ScriptLanguage *p_lang,
		const MemberRecord *&r_record) {
	// Each null return below means "take the slow path", not an error: the by-name access then
	// deals with non-objects, null objects and other kinds of script instance.
	if (p_base->get_type() != Variant::OBJECT) {
		return nullptr;
	}
	Object *obj = object_of(p_base);
	if (!obj) {
		return nullptr;
	}
	ZVScriptInstance *inst = zv_instance(obj, p_lang);
	if (!inst) {
		return nullptr;
	}
	const ZVScript *key = inst->get_zv_script();
	const uint64_t e = get_epoch();
	const MemberRecord *r = p_site->record.load(std::memory_order_acquire);
	if (unlikely(!r || r->key != key || r->epoch != e)) {
		r = resolve_member(const_cast<Prepared *>(p_prepared), p_site, key, e);
	}
	// The index comes from the script's table but the slot from the instance. The upper test keeps
	// the access inside the instance's slots when the two counts differ.
	if (r->index < 0 || r->index >= inst->get_member_count()) {
		return nullptr;
	}
	// Set only together with a slot, so callers may read the record only after a non-null return.
	// The slot belongs to the instance and is merely lent.
	r_record = r;
	return inst->get_members() + r->index;
}

// --- out of line handlers -------------------------------------------------------------

__attribute__((noinline)) void extends_test(const Variant *p_value, const Variant *p_type, Variant *r_dst, ScriptLanguage *p_lang) {
	// Gathered in a local and written once at the end, since the destination may be the slot of
	// the value or the type.
	bool result = false;
	Object *obj = p_value->get_type() == Variant::OBJECT ? p_value->get_validated_object() : nullptr;
	Object *type = p_type->get_type() == Variant::OBJECT ? p_type->get_validated_object() : nullptr;
	if (obj && type) {
		if (ZVScript *script = Object::cast_to<ZVScript>(type)) {
			ZVScriptInstance *inst = zv_instance(obj, p_lang);
			// Scripts are compared by identity up the chain of bases, so an instance passes for
			// its own script and for any script it extends. Objects without an instance of this
			// language leave the result false.
			for (const ZVScript *s = inst ? inst->get_zv_script() : nullptr; s; s = s->get_base()) {
				if (s == script) {
					result = true;
					break;
				}
			}
		} else if (ZVScriptNativeClass *nc = Object::cast_to<ZVScriptNativeClass>(type)) {
			// A native class is tested by class name, and the object's script plays no part.
			result = ClassDB::is_parent_class(obj->get_class_name(), nc->get_name());
		}
	}
	VI::set_bool(*r_dst, result);
}

// Whether the object's script, or one of its bases, is p_script.
bool has_script(Object *p_obj, const Object *p_script) {
	Ref<Script> s = p_obj->get_script();
	// The bound ends the walk even if the chain of bases should lead back to itself.
	for (int depth = 0; s.is_valid() && depth < 1024; depth++) {
		if (s.ptr() == p_script) {
			return true;
		}
		s = s->get_base_script();
	}
	return false;
}

__attribute__((noinline)) void cast_to_native(const Variant *p_type, const Variant *p_source, Variant *r_dst) {
	Object *obj = p_source->get_type() == Variant::OBJECT ? p_source->get_validated_object() : nullptr;
	// Only an object that is there and of the wrong class turns into nil. Anything that yields no
	// object, a null value included, skips the test and is copied unchanged.
	if (obj) {
		Object *t = p_type->get_type() == Variant::OBJECT ? p_type->get_validated_object() : nullptr;
		ZVScriptNativeClass *nc = Object::cast_to<ZVScriptNativeClass>(t);
		if (!nc || !ClassDB::is_parent_class(obj->get_class_name(), nc->get_name())) {
			VI::set_nil(*r_dst);
			return;
		}
	}
	*r_dst = *p_source;
}

__attribute__((noinline)) void cast_to_script(const Variant *p_type, const Variant *p_source, Variant *r_dst) {
	Object *obj = p_source->get_type() == Variant::OBJECT ? p_source->get_validated_object() : nullptr;
	Object *t = p_type->get_type() == Variant::OBJECT ? p_type->get_validated_object() : nullptr;
	// Stricter than the native cast: without an object, or without a script to compare with, the
	// result is nil and not the source.
	if (obj && t && has_script(obj, t)) {
		*r_dst = *p_source;
	} else {
		VI::set_nil(*r_dst);
	}
}

__attribute__((noinline)) void construct(Frame *p_frame, const uint32_t *p_ip) {
	// Words: type at 1, count at 2, arguments from 3, then the destination. With two arguments
	// they are at 3 and 4, the destination is at 5 and the instruction is six words long, which is
	// the loop's step of 4 + count.
	const int type = int(p_ip[1]);
	const int argc = int(p_ip[2]);
	// Holds pointers to the operands, not copies, so the operands must stay put until the call is
	// done.
	const Variant **args = p_frame->call_args();
	for (int i = 0; i < argc; i++) {
		args[i] = operand(p_frame, p_ip[3 + i]);
	}
	Variant *dst = operand(p_frame, p_ip[3 + argc]);
	// The type is a raw word of the code, so it is checked before it is turned into the
	// enumeration; out of range gives nil.
	if (type < 0 || type >= Variant::VARIANT_MAX) {
		VI::set_nil(*dst);
		return;
	}
	Variant::CallError err;
	*dst = Variant::construct(Variant::Type(type), args, argc, err, true);
}

__attribute__((noinline)) void cast_to_builtin(Frame *p_frame, const uint32_t *p_ip) {
	const int type = int(p_ip[1]);
	// A cast has exactly one argument, so a local array of one takes the place of the frame's
	// argument array.
	const Variant *args[1] = { operand(p_frame, p_ip[2]) };
	Variant *dst = operand(p_frame, p_ip[3]);
	if (type < 0 || type >= Variant::VARIANT_MAX) {
		VI::set_nil(*dst);
		return;
	}
	Variant::CallError err;
	*dst = Variant::construct(Variant::Type(type), args, 1, err, true);
}

__attribute__((noinline)) void construct_array(Frame *p_frame, const uint32_t *p_ip) {
	const int count = int(p_ip[1]);
	// Built in a local and stored last, so the destination may also be an element: `a = [a, 1]`
	// reads the old `a` before the slot is replaced.
	Array a;
	a.resize(count);
	Variant *w = count > 0 ? &a[0] : nullptr; // the block is ours alone: one write check
	for (int i = 0; i < count; i++) {
		w[i] = *operand(p_frame, p_ip[2 + i]);
	}
	*operand(p_frame, p_ip[2 + count]) = std::move(a);
}

// The elements are temporaries that nothing reads again: taken, not copied.
__attribute__((noinline)) void construct_array_move(Frame *p_frame, const uint32_t *p_ip) {
	const int count = int(p_ip[1]);
	Array a;
	a.resize(count);
	Variant *w = count > 0 ? &a[0] : nullptr; // the block is ours alone: one write check
	for (int i = 0; i < count; i++) {
		w[i] = std::move(*operand(p_frame, p_ip[2 + i]));
	}
	*operand(p_frame, p_ip[2 + count]) = std::move(a);
}

__attribute__((noinline)) void construct_dictionary(Frame *p_frame, const uint32_t *p_ip) {
	const int count = int(p_ip[1]);
	Dictionary d;
	for (int i = 0; i < count; i++) {
		// Keys and values alternate from word 2: with two pairs the keys are at 2 and 4, the
		// values at 3 and 5, the destination at 6. They are entered in order, so for equal keys
		// the later value stays.
		d[*operand(p_frame, p_ip[2 + i * 2])] = *operand(p_frame, p_ip[3 + i * 2]);
	}
	*operand(p_frame, p_ip[2 + count * 2]) = std::move(d);
}

__attribute__((noinline)) void call_built_in(Frame *p_frame, const uint32_t *p_ip) {
	const int argc = int(p_ip[2]);
	const Variant **args = p_frame->call_args();
	for (int i = 0; i < argc; i++) {
		args[i] = operand(p_frame, p_ip[3 + i]);
	}
	Variant *dst = operand(p_frame, p_ip[3 + argc]);
	// The function writes to a local, and the destination is replaced only after it has returned;
	// until then the arguments, which may include that slot, keep their values.
	Variant ret;
	Variant::CallError err;
	Thread *t = get_thread();
	// The calling frame is marked as active during the call, and the earlier one is put back
	// afterwards, so that nested runs leave the thread as they found it.
	Frame *prev = t->active;
	t->active = p_frame;
	ZVScriptFunctions::call(ZVScriptFunctions::Function(p_ip[1]), args, argc, ret, err);
	t->active = prev;
	*dst = std::move(ret);
}

__attribute__((noinline)) void get_keyed(const Variant *p_source, const Variant *p_index, Variant *r_dst) {
	*r_dst = p_source->get(*p_index);
}

__attribute__((noinline)) void set_keyed(Variant *p_target, const Variant *p_index, const Variant *p_value) {
	p_target->set(*p_index, *p_value);
}

__attribute__((noinline)) void get_named_slow(const Variant *p_source, const StringName &p_name, Variant *r_dst) {
	*r_dst = p_source->get_named(p_name);
}

__attribute__((noinline)) void set_named_slow(Variant *p_target, const StringName &p_name, const Variant *p_value) {
	if (p_target->get_type() == Variant::OBJECT) {
		// The target may be a member that the object's setter replaces.
		Variant keep = *p_target;
		keep.set_named(p_name, *p_value);
		return;
	}
	// Values that are not objects must be changed in place: setting `x` of a vector on a copy
	// would leave the script's own vector as it was.
	p_target->set_named(p_name, *p_value);
}

_FORCE_INLINE_ Object *owner_of(Frame *p_frame) {
	// Null once the frame's instance is no longer live; each user has to handle that.
	return p_frame->live_instance() ? p_frame->bases[BASE_SELF]->get_validated_object() : nullptr;
}

__attribute__((noinline)) void get_member(Frame *p_frame, const uint32_t *p_ip) {
	Object *owner = owner_of(p_frame);
	if (owner) {
		// The destination is written only when the property was found. Without an owner, or
		// without the property, it keeps its earlier value.
		Variant value;
		if (ClassDB::get_property(owner, p_frame->function->get_global_name(int(p_ip[1])), value)) {
			*operand(p_frame, p_ip[2]) = value;
		}
	}
}

__attribute__((noinline)) void set_member(Frame *p_frame, const uint32_t *p_ip) {
	Object *owner = owner_of(p_frame);
	if (owner) {
		bool valid = false;
		ClassDB::set_property(owner, p_frame->function->get_global_name(int(p_ip[1])), *operand(p_frame, p_ip[2]), &valid);
	}
}

__attribute__((noinline)) bool iterate_begin(Variant *p_counter, const Variant *p_container, Variant *r_iterator) {
	bool valid = true;
	// False means there is no first element, and the caller leaves the loop at once. The counter
	// is whatever state the container's type needs and must be handed back unchanged to
	// `iterate_next`.
	if (!p_container->iter_init(*p_counter, valid)) {
		return false;
	}
	*r_iterator = p_container->iter_get(*p_counter, valid);
	return true;
}

__attribute__((noinline)) bool iterate_next(Variant *p_counter, const Variant *p_container, Variant *r_iterator) {
	bool valid = true;
	if (!p_container->iter_next(*p_counter, valid)) {
		return false;
	}
	*r_iterator = p_container->iter_get(*p_counter, valid);
	return true;
}

__attribute__((noinline)) void line(Frame *p_frame, int p_ip, int p_line, int p_depth) {
	ScriptDebugger *sd = ScriptDebugger::get_singleton();
	ZVScriptLanguage *lang = ZVScriptLanguage::get_singleton();
	if (!sd || !lang) {
		return;
	}
	bool do_break = false;
	if (sd->get_lines_left() > 0) {
		// Lines count down only while the debugger's depth is zero or less, so lines run at a
		// greater depth do not use up steps. With one line left the count drops to 0, and that is
		// what asks for a break.
		if (sd->get_depth() <= 0) {
			sd->set_lines_left(sd->get_lines_left() - 1);
		}
		do_break = sd->get_lines_left() == 0;
	}
	if (!do_break && sd->is_breakpoint(p_line, p_frame->function->get_source())) {
		do_break = true;
	}
	if (do_break) {
		// No debugger here takes a break from a language yet; the step count is kept.
		sd->set_lines_left(-1);
	}
}

__attribute__((noinline)) void fail(Frame *p_frame, int p_ip, uint32_t p_failure) {
	const Vector<String> &f = p_frame->prepared->failures;
	// The failure number is an index from the code word; one outside the list still gives a
	// message. Stopping the function is left to `H_FAIL`.
	const String why = p_failure < uint32_t(f.size()) ? f[int(p_failure)] : String("unknown operand");
	report_error(p_frame, p_ip, "Unusable operand: " + why + ".", false);
}

// The self value of a frame about to run on p_base: borrowed when the base
// outlives the call (a stack slot or the caller's own self), otherwise held.
_FORCE_INLINE_ void set_self(Frame *p_new, Frame *p_caller, uint32_t p_base_word, Variant *p_base) {
	const Base b = operand_base(p_base_word);
	// A stack slot of the caller outlives the call because the caller's frame stays beneath the
	// new one. A slot elsewhere, such as a member, may be overwritten while the callee runs, so
	// its value is copied into the new frame instead.
	if (b == BASE_STACK || b == BASE_SELF) {
		p_new->bases[BASE_SELF] = b == BASE_SELF ? p_caller->bases[BASE_SELF] : p_base;
	} else {
		*p_new->own_self() = *p_base;
	}
}

__attribute__((noinline)) void call_slow(Frame *p_frame, const uint32_t *p_ip, bool p_returns) {
	const int argc = int(p_ip[1]);
	const uint32_t base_word = p_ip[2];
	// The class value is made on demand and must exist before `operand` forms a pointer to it on
	// the next line.
	if (operand_base(base_word) == BASE_CLASS) {
		p_frame->make_class_value();
	}
	Variant *base = operand(p_frame, base_word);
	CallSite *site = &p_frame->prepared->call_sites[p_ip[3]];
	const Variant **args = p_frame->call_args();
	for (int i = 0; i < argc; i++) {
		args[i] = operand(p_frame, p_ip[4 + i]);
	}
	Variant::CallError err;
	if (p_returns) {
		Variant *dst = operand(p_frame, p_ip[4 + argc]);
		if (base->get_type() == Variant::OBJECT) {
			// The call may replace the slot that holds the object: hold it here.
			Variant held = *base;
			Variant ret;
			held.call_ptr(site->name, args, argc, &ret, err);
			*dst = std::move(ret);
		} else {
			base->call_ptr(site->name, args, argc, dst, err);
		}
	} else if (base->get_type() == Variant::OBJECT) {
		// The object is held here as well: the call may clear the slot it came from even when the
		// result is dropped.
		Variant held = *base;
		held.call_ptr(site->name, args, argc, nullptr, err);
	} else {
		base->call_ptr(site->name, args, argc, nullptr, err);
	}
}

// The parent call that no script of the chain answers: the engine class.
// False when the name is found nowhere, which stops the function.
__attribute__((noinline)) bool call_self_base_native(Frame *p_frame, const uint32_t *p_ip) {
	const CallSite *site = &p_frame->prepared->call_sites[p_ip[1]];
	ZVScriptLanguage *lang = ZVScriptLanguage::get_singleton();
	// A parent constructor that no script defines is nothing to complain about: the call counts as
	// done and the arguments are not even gathered.
	if (lang && site->name == lang->strings._init) {
		return true;
	}
	const ZVScript *root = p_frame->function->get_script();
	// The engine class is taken from the last script of the chain, the one that has no script
	// base.
	while (root && root->get_base()) {
		root = root->get_base();
	}
	if (!root || root->get_native().is_null()) {
		return false;
	}
	const MethodBind *method = ClassDB::get_method(root->get_native()->get_name(), site->name);
	if (!method) {
		return false;
	}
	Object *owner = owner_of(p_frame);
	const int argc = int(p_ip[2]);
	const Variant **args = p_frame->call_args();
	for (int i = 0; i < argc; i++) {
		args[i] = operand(p_frame, p_ip[3 + i]);
	}
	Variant *dst = operand(p_frame, p_ip[3 + argc]);
	// The method exists, so the function need not stop, but there is no object left to call it on.
	// The call is skipped and the destination keeps its value.
	if (!owner) {
		return true;
	}
	Variant::CallError err;
	Variant ret = method->call(owner, args, argc, err);
	*dst = std::move(ret);
	return true;
}

} // namespace

// Runs until the frame it was given has left; that frame must have a null `caller`, which is how
// `leave` and `unwind` recognise the end of the run. Frames pushed on the way are linked to it
// through `caller`. The outermost frame is popped here as well, so the caller of this function
// must not use it afterwards.
void execute(Thread *p_thread, Frame *p_frame, Variant &r_ret) {
	// In the order of the Opcode enumeration.
	static const void *const labels[VM_OPCODE_MAX] = {
#define ZAVEL_ZVSCRIPT_VM_LABEL(m_name) &&H_##m_name,
		ZAVEL_ZVSCRIPT_VM_OPCODES(ZAVEL_ZVSCRIPT_VM_LABEL)
#undef ZAVEL_ZVSCRIPT_VM_LABEL
#define ZAVEL_ZVSCRIPT_VM_FORM_LABEL(m_op, m_form, m_then) &&H_##m_op##_##m_form##_##m_then,
#define ZAVEL_ZVSCRIPT_VM_ARITHMETIC_LABELS(m_op) \
	ZAVEL_ZVSCRIPT_VM_FORMS(ZAVEL_ZVSCRIPT_VM_FORM_LABEL, m_op, N) ZAVEL_ZVSCRIPT_VM_FORMS(ZAVEL_ZVSCRIPT_VM_FORM_LABEL, m_op, A)
#define ZAVEL_ZVSCRIPT_VM_COMPARISON_LABELS(m_op)                   \
	ZAVEL_ZVSCRIPT_VM_FORMS(ZAVEL_ZVSCRIPT_VM_FORM_LABEL, m_op, N)   \
	ZAVEL_ZVSCRIPT_VM_FORMS(ZAVEL_ZVSCRIPT_VM_FORM_LABEL, m_op, T)   \
	ZAVEL_ZVSCRIPT_VM_FORMS(ZAVEL_ZVSCRIPT_VM_FORM_LABEL, m_op, F)
		ZAVEL_ZVSCRIPT_VM_ARITHMETIC(ZAVEL_ZVSCRIPT_VM_ARITHMETIC_LABELS)
		ZAVEL_ZVSCRIPT_VM_COMPARISONS(ZAVEL_ZVSCRIPT_VM_COMPARISON_LABELS)
#undef ZAVEL_ZVSCRIPT_VM_COMPARISON_LABELS
#undef ZAVEL_ZVSCRIPT_VM_ARITHMETIC_LABELS
#undef ZAVEL_ZVSCRIPT_VM_FORM_LABEL
	};

	// The frame and the instruction pointer are what every handler reads first:
	// GCC keeps them in registers of their own only when told which (the
	// allocator otherwise spills the frame in a function of this size).
	ZAVEL_VM_REGISTER Frame *frame ZAVEL_VM_IN("r14") = p_frame;
	// Starts at the frame's saved position and not at 0, so a frame can be entered in the middle
	// of its code.
	ZAVEL_VM_REGISTER const uint32_t *ip ZAVEL_VM_IN("r15") = frame->code + frame->ip;
	// The value a leaving frame hands back to its caller.
	Variant leaving;

// Decodes the operand afresh each time from the current `ip` and `frame`; after either has
// changed, the same number names a different operand.
#define OP(m_n) operand(frame, ip[m_n])
// The word at `ip` indexes the table directly, so each jump and step must end on the first word of
// an instruction.
#define DISPATCH() goto *labels[*ip]
// The step counts the opcode word too: an instruction with three operands uses NEXT(4).
#define NEXT(m_n)     \
	do {              \
		ip += (m_n);  \
		DISPATCH();   \
	} while (0)
// Targets are word indices from the start of the current frame's code. After `frame` has been
// switched, JUMP(0) therefore enters the callee, and JUMP(frame->ip) goes on in the caller.
#define JUMP(m_target)                            \
	do {                                          \
		ip = frame->code + (m_target);            \
		DISPATCH();                               \
	} while (0)
#define POS() int(ip - frame->code)

	DISPATCH();

	// --- operators: int and float inline, everything else through the table -------------
	// The operand forms: generic addresses, or byte offsets from the frame (stack)
	// and from the constant table.
#define OPND_S(m_n) reinterpret_cast<Variant *>(reinterpret_cast<char *>(frame) + ip[m_n])
// Here the whole word is the byte offset, with no base in the low bits, so it must not be mixed
// with words meant for `OP`.
#define OPND_K(m_n) reinterpret_cast<Variant *>(reinterpret_cast<char *>(frame->bases[BASE_CONSTANT]) + ip[m_n])
#define VM_A_G OP(2)
#define VM_B_G OP(3)
#define VM_D_G OP(4)
#define VM_A_SS OPND_S(2)
#define VM_B_SS OPND_S(3)
#define VM_D_SS OPND_S(4)
// The letters give the places of the left and right operand, S for stack and K for constant: `x +
// 1` with a local `x` fits SK, `1 + x` fits KS. The result is a stack slot in these forms.
#define VM_A_SK OPND_S(2)
#define VM_B_SK OPND_K(3)
#define VM_D_SK OPND_S(4)
#define VM_A_KS OPND_K(2)
#define VM_B_KS OPND_S(3)
#define VM_D_KS OPND_S(4)
	// What follows the result: the next instruction, or the fused one's effect.
#define VM_THEN_N(m_d) NEXT(5)
// The operator's five words are followed by the three of an assignment: opcode at 5, destination
// at 6, source at 7. The source is the result just computed, so word 7 is not read, and the step
// is 8 for both.
#define VM_THEN_A(m_d)          \
	do {                        \
		copy(OP(6), m_d);       \
		NEXT(8);                \
	} while (0)
// The fused branch has its opcode at 5, its condition at 6 and its target at 7. The condition is
// the result just written, so only the target is read; when the branch is not taken, the step
// covers all eight words.
#define VM_THEN_T(m_d)          \
	do {                        \
		if (truth(m_d)) {       \
			JUMP(ip[7]);        \
		}                       \
		NEXT(8);                \
	} while (0)
#define VM_THEN_F(m_d)          \
	do {                        \
		if (!truth(m_d)) {      \
			JUMP(ip[7]);        \
		}                       \
		NEXT(8);                \
	} while (0)
	// Each operator on two ints (x, y) and on two numbers as floats.
#define VM_INT_ADD VI::set_int(*d, wrap_add(x, y))
#define VM_REAL_ADD VI::set_real(*d, x + y)
#define VM_INT_SUBTRACT VI::set_int(*d, wrap_sub(x, y))
#define VM_REAL_SUBTRACT VI::set_real(*d, x - y)
#define VM_INT_MULTIPLY VI::set_int(*d, wrap_mul(x, y))
#define VM_REAL_MULTIPLY VI::set_real(*d, x * y)
	// Integer division by zero is the table's failure; INT64_MIN / -1 wraps.
#define VM_INT_DIVIDE                                      \
	if (unlikely(y == 0)) {                                \
		evaluate(Variant::OP_DIVIDE, a, b, d);             \
	} else {                                               \
		VI::set_int(*d, y == -1 ? wrap_sub(0, x) : x / y); \
	}
// No test for zero: division of floats by zero gives an infinity or NaN, and 1 / 0.0 comes here
// because one side is a float.
#define VM_REAL_DIVIDE VI::set_real(*d, x / y)
// The remainder by -1 is 0 for each x, but computing it for the smallest int overflows and traps
// on x86, so it is answered without dividing. Zero goes to the operator table.
#define VM_INT_MODULE                          \
	if (unlikely(y == 0)) {                    \
		evaluate(Variant::OP_MODULE, a, b, d); \
	} else {                                   \
		VI::set_int(*d, y == -1 ? 0 : x % y);  \
	}
// The table handles float remainders from the original operands; the casts to void merely keep the
// unused x and y from raising warnings.
#define VM_REAL_MODULE \
	(void)x;           \
	(void)y;           \
	evaluate(Variant::OP_MODULE, a, b, d)
#define VM_INT_EQUAL VI::set_bool(*d, x == y)
#define VM_REAL_EQUAL VI::set_bool(*d, x == y)
#define VM_INT_NOT_EQUAL VI::set_bool(*d, x != y)
#define VM_REAL_NOT_EQUAL VI::set_bool(*d, x != y)
#define VM_INT_LESS VI::set_bool(*d, x < y)
#define VM_REAL_LESS VI::set_bool(*d, x < y)
#define VM_INT_LESS_EQUAL VI::set_bool(*d, x <= y)
#define VM_REAL_LESS_EQUAL VI::set_bool(*d, x <= y)
#define VM_INT_GREATER VI::set_bool(*d, x > y)
#define VM_REAL_GREATER VI::set_bool(*d, x > y)
#define VM_INT_GREATER_EQUAL VI::set_bool(*d, x >= y)
#define VM_REAL_GREATER_EQUAL VI::set_bool(*d, x >= y)
// One handler for an operator, an operand form and a follow-up. Two ints are never turned into
// floats, so values beyond 2^53 still compare exactly; a mixed pair becomes two doubles, so 1 +
// 0.5 is 1.5. x and y are copied out before `d` is written, which lets `d` be the same slot as `a`
// or `b`.
#define VM_OPERATOR_HANDLER(m_op, m_form, m_then)                                   \
	H_##m_op##_##m_form##_##m_then : {                                              \
		const Variant *a = VM_A_##m_form;                                           \
		const Variant *b = VM_B_##m_form;                                           \
		Variant *d = VM_D_##m_form;                                                 \
		const Variant::Type ta = a->get_type();                                     \
		const Variant::Type tb = b->get_type();                                     \
		if (likely(ta == Variant::INT && tb == Variant::INT)) {                     \
			const int64_t x = ival(a);                                              \
			const int64_t y = ival(b);                                              \
			VM_INT_##m_op;                                                          \
		} else if (is_num(ta) && is_num(tb)) {                                      \
			const double x = ta == Variant::INT ? double(ival(a)) : rval(a);        \
			const double y = tb == Variant::INT ? double(ival(b)) : rval(b);        \
			VM_REAL_##m_op;                                                         \
		} else {                                                                    \
			evaluate(Variant::OP_##m_op, a, b, d);                                  \
		}                                                                           \
		VM_THEN_##m_then(d);                                                        \
	}
// Arithmetic is fused with a following assignment (A), comparisons below with a following branch
// (T, F); N is the unfused operator in both.
#define VM_ARITHMETIC_HANDLERS(m_op) \
	ZAVEL_ZVSCRIPT_VM_FORMS(VM_OPERATOR_HANDLER, m_op, N) ZAVEL_ZVSCRIPT_VM_FORMS(VM_OPERATOR_HANDLER, m_op, A)
#define VM_COMPARISON_HANDLERS(m_op)                        \
	ZAVEL_ZVSCRIPT_VM_FORMS(VM_OPERATOR_HANDLER, m_op, N)   \
	ZAVEL_ZVSCRIPT_VM_FORMS(VM_OPERATOR_HANDLER, m_op, T)   \
	ZAVEL_ZVSCRIPT_VM_FORMS(VM_OPERATOR_HANDLER, m_op, F)

	// Expands to the handlers themselves. The label table above is made from the same lists, so an
	// operator added to a list needs its VM_INT_ and VM_REAL_ macros here too.
	ZAVEL_ZVSCRIPT_VM_ARITHMETIC(VM_ARITHMETIC_HANDLERS)
	ZAVEL_ZVSCRIPT_VM_COMPARISONS(VM_COMPARISON_HANDLERS)

H_OP_NEGATE: {
	// Keeps the five words of a two-operand operator; the second operand is read only on the way
	// to the table.
	const Variant *a = OP(2);
	Variant *d = OP(4);
	if (a->get_type() == Variant::INT) {
		// Wraps like the other integer operators: the smallest int has no positive counterpart and
		// stays as it is.
		VI::set_int(*d, wrap_sub(0, ival(a)));
	} else if (a->get_type() == Variant::REAL) {
		VI::set_real(*d, -rval(a));
	} else {
		evaluate(Variant::OP_NEGATE, a, OP(3), d);
	}
	NEXT(5);
}
H_OP_NOT: {
	const Variant *a = OP(2);
	Variant *d = OP(4);
	VI::set_bool(*d, a->get_type() == Variant::BOOL ? !VI::payload<bool>(*a) : !a->booleanize());
	NEXT(5);
}
H_OPERATOR: {
	const Variant *a = OP(2);
	const Variant *b = OP(3);
	Variant *d = OP(4);
	// The bitwise operators on two ints, which need no table.
	if (a->get_type() == Variant::INT && b->get_type() == Variant::INT) {
		// An operator that is not listed leaves the switch and goes to the table, even for two
		// ints.
		switch (ip[1]) {
			case Variant::OP_BIT_AND:
				VI::set_int(*d, ival(a) & ival(b));
				NEXT(5);
			case Variant::OP_BIT_OR:
				VI::set_int(*d, ival(a) | ival(b));
				NEXT(5);
			case Variant::OP_BIT_XOR:
				VI::set_int(*d, ival(a) ^ ival(b));
				NEXT(5);
			default:
				break;
		}
	}
	evaluate(int(ip[1]), a, b, d);
	NEXT(5);
}

	// --- tests and casts --------------------------------------------------------------------
H_EXTENDS_TEST:
	extends_test(OP(1), OP(2), OP(3), ZVScriptLanguage::get_singleton());
	NEXT(4);
H_IS_BUILTIN: {
	// Compares the type tag alone, so an int is not a float, and an object variable without an
	// object still counts as OBJECT. The answer is taken before the destination, possibly the same
	// slot, is written.
	const bool is = OP(1)->get_type() == Variant::Type(ip[2]);
	VI::set_bool(*OP(3), is);
	NEXT(4);
}
H_CAST_TO_BUILTIN:
	cast_to_builtin(frame, ip);
	NEXT(4);
H_CAST_TO_NATIVE:
	cast_to_native(OP(1), OP(2), OP(3));
	NEXT(4);
H_CAST_TO_SCRIPT:
	cast_to_script(OP(1), OP(2), OP(3));
	NEXT(4);

	// --- access -------------------------------------------------------------------------------
	// A keyed read; GET_S is the form whose container and destination are
	// stack slots, given as byte offsets from the frame.
#define VM_GET_HANDLER(m_label, m_operand)                                           \
	m_label : {                                                                    \
		const Variant *src = m_operand(1);                                         \
		const Variant *idx = OP(2);                                                \
		Variant *d = m_operand(3);                                                 \
		if (src->get_type() == Variant::ARRAY && idx->get_type() == Variant::INT) { \
			const Array &arr = VI::payload<Array>(*src);                           \
			int64_t i = ival(idx);                                                 \
			const int size = arr.size();                                           \
			if (i < 0) {                                                           \
				i += size;                                                         \
			}                                                                      \
			if (likely(i >= 0 && i < size)) {                                      \
				copy(d, &arr[int(i)]);                                             \
			} else {                                                               \
				VI::set_nil(*d);                                                   \
			}                                                                      \
			NEXT(4);                                                               \
		}                                                                          \
		get_keyed(src, idx, d);                                                    \
		NEXT(4);                                                                   \
	}
	// A negative index counts from the end: in an array of 3, -1 becomes 2, while -4 becomes -1
	// and gives nil, as does 3. The index stays 64 bits wide until it has passed the range test,
	// so a huge value is not cut down to a valid one.
	VM_GET_HANDLER(H_GET, OP)
	VM_GET_HANDLER(H_GET_S, OPND_S)
#undef VM_GET_HANDLER
H_SET: {
	Variant *target = OP(1);
	const Variant *idx = OP(2);
	const Variant *value = OP(3);
	if (target->get_type() == Variant::ARRAY && idx->get_type() == Variant::INT) {
		Array &arr = VI::payload<Array>(*target);
		int64_t i = ival(idx);
		const int size = arr.size();
		if (i < 0) {
			i += size;
		}
		// A write outside the array is dropped: the array neither grows nor changes, and the
		// script goes on.
		if (likely(i >= 0 && i < size)) {
			copy(&arr[int(i)], value);
		}
		NEXT(4);
	}
	set_keyed(target, idx, value);
	NEXT(4);
}
	// Named members; the _S forms are those whose object and value are stack
	// slots, given as byte offsets from the frame.
#define VM_GET_NAMED_HANDLER(m_label, m_operand)                                                                      \
	m_label : {                                                                                                     \
		const Variant *src = m_operand(1);                                                                          \
		MemberSite *site = &frame->prepared->member_sites[ip[2]];                                                   \
		Variant *d = m_operand(3);                                                                                  \
		const MemberRecord *rec = nullptr;                                                                          \
		Variant *slot = member_slot(frame->prepared, site, src, ZVScriptLanguage::get_singleton(), rec);            \
		if (slot) {                                                                                                 \
			copy(d, slot);                                                                                          \
		} else {                                                                                                    \
			get_named_slow(src, site->name, d);                                                                     \
		}                                                                                                           \
		NEXT(4);                                                                                                    \
	}
// A typed member is written directly only if the value already has the right type. Everything else
// goes through `set_named_slow`, so the direct path never puts a value of another type into a
// typed slot.
#define VM_SET_NAMED_HANDLER(m_label, m_operand)                                                                      \
	m_label : {                                                                                                     \
		Variant *target = m_operand(1);                                                                             \
		MemberSite *site = &frame->prepared->member_sites[ip[2]];                                                   \
		const Variant *value = m_operand(3);                                                                        \
		const MemberRecord *rec = nullptr;                                                                          \
		Variant *slot = member_slot(frame->prepared, site, target, ZVScriptLanguage::get_singleton(), rec);         \
		if (slot && (!rec->type || rec->type->is_type(*value, false))) {                                            \
			copy(slot, value);                                                                                      \
		} else {                                                                                                    \
			set_named_slow(target, site->name, value);                                                              \
		}                                                                                                           \
		NEXT(4);                                                                                                    \
	}
	VM_GET_NAMED_HANDLER(H_GET_NAMED, OP)
	VM_GET_NAMED_HANDLER(H_GET_NAMED_S, OPND_S)
	VM_SET_NAMED_HANDLER(H_SET_NAMED, OP)
	VM_SET_NAMED_HANDLER(H_SET_NAMED_S, OPND_S)
#undef VM_GET_NAMED_HANDLER
#undef VM_SET_NAMED_HANDLER
H_GET_MEMBER:
	get_member(frame, ip);
	NEXT(3);
H_SET_MEMBER:
	set_member(frame, ip);
	NEXT(3);

	// --- assignment and construction -------------------------------------------------------
H_ASSIGN:
	copy(OP(1), OP(2));
	NEXT(3);
H_ASSIGN_MOVE:
	// The source is left as a moved-from value, so this form suits only a slot that is not read
	// again before it is next written.
	move(OP(1), OP(2));
	NEXT(3);
H_ASSIGN_TRUE:
	VI::set_bool(*OP(1), true);
	NEXT(2);
H_ASSIGN_FALSE:
	VI::set_bool(*OP(1), false);
	NEXT(2);
H_ASSIGN_TYPED:
	copy(OP(2), OP(3));
	NEXT(4);
H_CONSTRUCT:
	// `int(5)` needs no constructor: type and value already agree, so the value is copied and the
	// step of 5 equals the general 4 + 1.
	if (ip[2] == 1) {
		// A scalar made from a value of its own type is that value.
		const Variant *arg = OP(3);
		const Variant::Type type = arg->get_type();
		if (type == Variant::Type(ip[1]) && (type == Variant::INT || type == Variant::REAL || type == Variant::BOOL)) {
			copy(OP(4), arg);
			NEXT(5);
		}
	}
	construct(frame, ip);
	NEXT(4 + ip[2]);
H_CONSTRUCT_ARRAY:
	construct_array(frame, ip);
	NEXT(3 + ip[1]);
H_CONSTRUCT_ARRAY_MOVE:
	construct_array_move(frame, ip);
	NEXT(3 + ip[1]);
H_CONSTRUCT_DICTIONARY:
	construct_dictionary(frame, ip);
	NEXT(3 + ip[1] * 2);

	// --- calls ----------------------------------------------------------------------------------
H_CALL_BUILT_IN:
	if (ip[2] == 1) {
		// The common one-number functions, computed here as the table would.
		const Variant *x = OP(3);
		const Variant::Type tx = x->get_type();
		if (tx == Variant::REAL || tx == Variant::INT) {
			const double v = tx == Variant::INT ? double(ival(x)) : rval(x);
			double r;
			switch (ip[1]) {
				case ZVScriptFunctions::MATH_SQRT:
					r = Math::sqrt(v);
					break;
				case ZVScriptFunctions::MATH_SIN:
					r = Math::sin(v);
					break;
				case ZVScriptFunctions::MATH_COS:
					r = Math::cos(v);
					break;
				case ZVScriptFunctions::MATH_FLOOR:
					r = Math::floor(v);
					break;
				case ZVScriptFunctions::MATH_CEIL:
					r = Math::ceil(v);
					break;
				default:
					// A one-argument function without a case above takes the general path; nothing
					// has been written yet, so it starts afresh.
					goto built_in;
			}
			VI::set_real(*OP(4), r);
			NEXT(5);
		}
	}
built_in:
	// `ip` is a local of this loop; the position is stored in the frame so that code run by the
	// built-in can tell where the script stands.
	frame->ip = POS();
	call_built_in(frame, ip);
	// The built-in may itself have run scripts that passed the depth limit. This run then has to
	// end as well, before it carries out another instruction.
	if (unlikely(frame->thread->unwinding)) {
		goto unwind;
	}
	NEXT(4 + ip[2]);

H_CALL:
H_CALL_RETURN: {
	// Words: count at 1, base at 2, site at 3, arguments from 4, then the result. With two
	// arguments the result word is at 6 and the next instruction at 7, hence the 5 + argc below.
	const int argc = int(ip[1]);
	const uint32_t base_word = ip[2];
	// Only an address so far. For a class base the value may not have been made yet, so it must
	// not be read before `call_slow` has seen to that.
	Variant *base = OP(2);
	CallSite *site = &frame->prepared->call_sites[ip[3]];
	const CallRecord *rec = nullptr;
	ZVScriptInstance *inst = nullptr;
	if (likely(site->cacheable)) {
		const Base base_kind = operand_base(base_word);
		if (base_kind == BASE_SELF) {
			// A call on self: this frame's own instance, while it is still the owner's.
			inst = frame->live_instance();
			if (likely(inst)) {
				rec = call_record(frame->prepared, site, inst->get_zv_script());
			}
		} else if (base_kind == BASE_CLASS) {
			// The script itself (a static function's calls), whose value is made only when needed.
			rec = call_record(frame->prepared, site, frame->script());
			// Without an instance only a static function can run; for any other the record is
			// dropped and the slow path deals with the call.
			if (!rec->is_static) {
				rec = nullptr;
			}
		} else if (base->get_type() == Variant::OBJECT) {
			Object *obj = object_of(base);
			if (obj) {
				ScriptInstance *si = obj->get_script_instance();
				if (si) {
					inst = zv_instance(si, ZVScriptLanguage::get_singleton());
					if (inst) {
						rec = call_record(frame->prepared, site, inst->get_zv_script());
					}
				} else if (ZVScript *script = Object::cast_to<ZVScript>(obj)) {
					rec = call_record(frame->prepared, site, script);
					if (!rec->is_static) {
						rec = nullptr; // the script reports it
					}
				}
			}
		}
	}
	// Reached by non-objects, objects of other kinds and names that no script defines, such as
	// engine methods. `call_slow` then finds the method by name through the Variant itself.
	if (!rec || !rec->target) {
		frame->ip = POS();
		call_slow(frame, ip, ip[4 + argc] != NO_RESULT);
		if (unlikely(frame->thread->unwinding)) {
			goto unwind;
		}
		NEXT(5 + argc);
	}
	ZVScriptFunction *target = rec->target;
	const Prepared *tp = rec->prepared;
	Frame *nf = nullptr;
	if (likely(rec->fast)) {
		// A null frame is no failure yet: the general path below tries again with `push_frame`,
		// which is the one that fills in the error.
		nf = begin_frame(frame->thread, target, tp, inst, argc);
		if (likely(nf)) {
			Variant *slots = nf->stack();
			// Bit i says that argument i may be moved: the value 5, binary 101, covers arguments 0
			// and 2. From argument 64 on there is no bit, and shifting that far would be
			// undefined, so `i >= 64` must be tested before the shift.
			const uint64_t moves = site->moved_args;
			for (int i = 0; i < argc; i++) {
				Variant *arg = OP(4 + i);
				if (likely(plain(arg)) || i >= 64 || !((moves >> i) & 1)) {
					// The slots hold no Variant yet, so they are constructed in place; an
					// assignment would first treat the raw bytes as an old value.
					copy_new(&slots[i], arg);
				} else {
					new (&slots[i]) Variant(std::move(*arg));
				}
			}
			finish_frame_fast(nf, argc);
		}
	}
	if (!nf) {
		const Variant **args = frame->call_args();
		for (int i = 0; i < argc; i++) {
			args[i] = OP(4 + i);
		}
		Variant::CallError err;
		nf = push_frame(frame->thread, target, tp, inst, args, argc, err);
	}
	if (unlikely(!nf)) {
		// The overflow is reported here, where the caller's position and the function that could
		// not start are both known. The report comes before the test of `unwinding`, which then
		// decides whether the run ends.
		if (frame->thread->overflow_pending) {
			report_overflow(frame->thread, frame, POS(), target);
		}
		if (frame->thread->unwinding) {
			goto unwind;
		}
		// A call that was refused for another reason gives nil, and the caller goes on with its
		// next instruction.
		if (ip[4 + argc] != NO_RESULT) {
			VI::set_nil(*OP(4 + argc));
		}
		NEXT(5 + argc);
	}
	if (inst) {
		set_self(nf, frame, base_word, base);
		// The caller already covers its own instance for the length of the call. Another instance
		// could lose its last user while its function runs, so the frame takes a reference and is
		// flagged to show that it holds one.
		if (inst != frame->instance) {
			nf->flags |= FRAME_HELD;
			nf->block->reference();
		}
	}
	nf->caller = frame;
	// Stored as an operand word and not as a pointer; it is decoded against the caller's frame on
	// return.
	nf->result = ip[4 + argc];
	// Must be set before `frame` changes: the caller resumes at the word after this call, and
	// POS() is measured from its own code.
	frame->ip = POS() + 5 + argc;
	frame = nf;
	JUMP(0);
}

	// A call on self, the commonest between script functions, in its own short
	// path; anything unusual takes the general one above.
H_CALL_SELF: {
	const int argc = int(ip[1]);
	CallSite *site = &frame->prepared->call_sites[ip[3]];
	ZVScriptInstance *inst = frame->live_instance();
	// Going to the general handler is possible because the two instructions share one layout and
	// nothing has been changed up to here. The same holds for the two jumps back below.
	if (unlikely(!inst || !site->cacheable)) {
		goto H_CALL;
	}
	const CallRecord *rec = call_record(frame->prepared, site, inst->get_zv_script());
	if (unlikely(!rec->target || !rec->fast)) {
		goto H_CALL;
	}
	Frame *nf = begin_frame(frame->thread, rec->target, rec->prepared, inst, argc);
	if (unlikely(!nf)) {
		goto H_CALL;
	}
	Variant *slots = nf->stack();
	const uint64_t moves = site->moved_args;
	for (int i = 0; i < argc; i++) {
		Variant *arg = OP(4 + i);
		if (likely(plain(arg)) || i >= 64 || !((moves >> i) & 1)) {
			copy_new(&slots[i], arg);
		} else {
			new (&slots[i]) Variant(std::move(*arg));
		}
	}
	finish_frame_fast(nf, argc);
	// The caller's own instance (live_instance is the frame's), borrowed.
	nf->bases[BASE_SELF] = frame->bases[BASE_SELF];
	nf->caller = frame;
	nf->result = ip[4 + argc];
	frame->ip = POS() + 5 + argc;
	frame = nf;
	JUMP(0);
}

H_CALL_SELF_BASE: {
	const int argc = int(ip[2]);
	CallSite *site = &frame->prepared->call_sites[ip[1]];
	// The search starts from the script that declares the running function, not from the
	// instance's. If C extends B extends A, a parent call in B must reach A; starting from an
	// instance of C would find B again and never end.
	const ZVScript *own = frame->function->get_script();
	const CallRecord *rec = own ? call_record(frame->prepared, site, own, true) : nullptr;
	ZVScriptFunction *target = rec ? rec->target : nullptr;
	if (!target) {
		// No script above has the method, so the engine class is tried. An empty slot of the chain
		// and a missing script are treated alike.
		frame->ip = POS();
		if (!call_self_base_native(frame, ip)) {
			VI::set_nil(leaving);
			goto leave; // found nowhere: the function stops
		}
		if (unlikely(frame->thread->unwinding)) {
			goto unwind;
		}
		NEXT(4 + argc);
	}
	const Prepared *tp = rec->prepared;
	const Variant **args = frame->call_args();
	for (int i = 0; i < argc; i++) {
		args[i] = OP(3 + i);
	}
	Variant::CallError err;
	ZVScriptInstance *inst = frame->live_instance();
	Frame *nf = push_frame(frame->thread, target, tp, inst, args, argc, err);
	if (unlikely(!nf)) {
		if (frame->thread->overflow_pending) {
			report_overflow(frame->thread, frame, POS(), target);
		}
		if (frame->thread->unwinding) {
			goto unwind;
		}
		VI::set_nil(*OP(3 + argc));
		NEXT(4 + argc);
	}
	nf->bases[BASE_SELF] = frame->bases[BASE_SELF];
	if (inst && inst != frame->instance) {
		nf->flags |= FRAME_HELD;
		nf->block->reference();
	}
	nf->caller = frame;
	// One word shorter than `H_CALL`, as the base is always self: site at 1, count at 2, arguments
	// from 3, result at 3 + argc, and the next instruction at 4 + argc.
	nf->result = ip[3 + argc];
	frame->ip = POS() + 4 + argc;
	frame = nf;
	JUMP(0);
}

	// --- yield -----------------------------------------------------------------------------------
H_YIELD:
	// The state is made while the frame still exists, since `leave` pops it. It records the word
	// after this one-word instruction and becomes the value that the caller receives.
	leaving = ZVScriptFunctionState::make(frame, POS() + 1);
	goto leave;
H_YIELD_SIGNAL: {
	Object *obj = OP(1)->get_type() == Variant::OBJECT ? OP(1)->get_validated_object() : nullptr;
	if (!obj) {
		VI::set_nil(leaving);
		goto leave; // nothing to wait for: the function stops
	}
	const String signal = *OP(2);
	// The state must exist before the connection is made, because it is the target; 3 is the
	// length of this instruction.
	Ref<ZVScriptFunctionState> state = ZVScriptFunctionState::make(frame, POS() + 3);
	Vector<Variant> binds;
	// `connect` is given only a bare pointer. The state bound as an argument is a counted
	// reference, so the connection keeps it alive even if the script drops the returned value;
	// being one-shot, it lets go after the first signal.
	binds.push_back(state);
	obj->connect(signal, state.ptr(), "_signal_callback", binds, Object::CONNECT_ONESHOT);
	leaving = state;
	goto leave;
}
H_YIELD_RESUME:
	// Reached without a resumption (a resumption skips it): nothing was passed in.
	VI::set_nil(*OP(1));
	NEXT(2);

	// --- control flow ---------------------------------------------------------------------------
H_JUMP:
	JUMP(ip[1]);
H_JUMP_ITERATE:
	// Goes straight to the loop step without another dispatch, so the target must be an ITERATE;
	// the _S form below needs an ITERATE_S.
	ip = frame->code + ip[1];
	goto H_ITERATE;
H_JUMP_ITERATE_S:
	ip = frame->code + ip[1];
	goto H_ITERATE_S;
H_JUMP_IF: {
	const Variant *c = OP(1);
	if (c->get_type() == Variant::BOOL ? VI::payload<bool>(*c) : c->booleanize()) {
		JUMP(ip[2]);
	}
	NEXT(3);
}
H_JUMP_IF_NOT: {
	const Variant *c = OP(1);
	if (!(c->get_type() == Variant::BOOL ? VI::payload<bool>(*c) : c->booleanize())) {
		JUMP(ip[2]);
	}
	NEXT(3);
}
H_JUMP_TO_DEF_ARGUMENT: {
	const Prepared *p = frame->prepared;
	// `defarg` picks the place in the code from which the missing defaults are filled in. Outside
	// the table, for instance when negative, execution simply goes on with the next instruction.
	if (frame->defarg >= 0 && frame->defarg < p->defarg_count) {
		JUMP(p->defarg_targets[frame->defarg]);
	}
	NEXT(1);
}
H_ITERATE_BEGIN: {
	Variant *counter = OP(1);
	const Variant *container = OP(2);
	Variant *it = OP(4);
	// Looping over an int n counts from 0 to n - 1 without building a list. For zero or less the
	// loop is skipped: the counter is still set to 0, but the loop variable is left alone.
	if (container->get_type() == Variant::INT) {
		if (ival(container) > 0) {
			VI::set_int(*counter, 0);
			VI::set_int(*it, 0);
			NEXT(5);
		}
		VI::set_int(*counter, 0);
		JUMP(ip[3]);
	}
	if (iterate_begin(counter, container, it)) {
		NEXT(5);
	}
	JUMP(ip[3]);
}
	// The loop step; ITERATE_S is the form whose counter, container and
	// variable are stack slots, given as byte offsets from the frame.
#define VM_ITERATE_HANDLER(m_label, m_operand)                                                    \
	m_label : {                                                                                  \
		Variant *counter = m_operand(1);                                                         \
		const Variant *container = m_operand(2);                                                 \
		Variant *it = m_operand(4);                                                              \
		if (container->get_type() == Variant::INT && counter->get_type() == Variant::INT) {      \
			int64_t next;                                                                        \
			if (unlikely(__builtin_add_overflow(ival(counter), int64_t(1), &next))) {            \
				JUMP(ip[3]);                                                                     \
			}                                                                                    \
			VI::payload<int64_t>(*counter) = next;                                               \
			if (next < ival(container)) {                                                        \
				VI::set_int(*it, next);                                                          \
				NEXT(5);                                                                         \
			}                                                                                    \
			JUMP(ip[3]);                                                                         \
		}                                                                                        \
		if (container->get_type() == Variant::ARRAY && counter->get_type() == Variant::INT) {    \
			/* As the general step does: past the end stops, else the next element. */          \
			const Array &arr = VI::payload<Array>(*container);                                   \
			const int64_t idx = ival(counter);                                                   \
			const int size = arr.size();                                                         \
			if (idx >= size) {                                                                   \
				JUMP(ip[3]);                                                                     \
			}                                                                                    \
			if (likely(idx >= 0)) {                                                              \
				VI::payload<int64_t>(*counter) = idx + 1;                                        \
				if (idx + 1 < size) {                                                            \
					copy(it, &arr[int(idx + 1)]);                                                \
					NEXT(5);                                                                     \
				}                                                                                \
				JUMP(ip[3]);                                                                     \
			}                                                                                    \
		}                                                                                        \
		if (iterate_next(counter, container, it)) {                                              \
			NEXT(5);                                                                             \
		}                                                                                        \
		JUMP(ip[3]);                                                                             \
	}
	// For `3` the counter goes 0, 1, 2, and at 3 the loop ends with the variable still 2. An
	// array's size is read again at each step, so elements appended in the body are visited too,
	// and a shortened array ends the loop early. A counter of another type, or a negative one for
	// an array, goes to the general step.
	VM_ITERATE_HANDLER(H_ITERATE, OP)
	VM_ITERATE_HANDLER(H_ITERATE_S, OPND_S)
#undef VM_ITERATE_HANDLER
H_ASSERT:
	NEXT(2);
H_BREAKPOINT:
	NEXT(1);
H_LINE:
	// Without a debugger the instruction costs this one test.
	if (ScriptDebugger::get_singleton()) {
		line(frame, POS(), int(ip[1]), frame->thread->depth);
	}
	NEXT(2);
H_FAIL:
	fail(frame, POS(), ip[1]);
	VI::set_nil(leaving);
	goto leave;

	// --- leaving a frame ---------------------------------------------------------------------
H_RETURN: {
	Variant *v = OP(1);
	Frame *caller = frame->caller;
	if (likely(caller)) {
		// Straight into the caller's destination: the callee's slots are cleared next anyway.
		if (frame->result != NO_RESULT) {
			// The result word belongs to the caller, so it is decoded against the caller's frame,
			// and the value has to be transferred before the callee is popped.
			Variant *d = operand(caller, frame->result);
			// A stack slot dies with the frame and can give its value away. A member, a constant
			// or self lives on, so it must be copied.
			if (operand_base(ip[1]) == BASE_STACK) {
				move(d, v);
			} else {
				*d = *v;
			}
		}
		pop_frame(frame->thread, frame);
		frame = caller;
		if (unlikely(frame->thread->unwinding)) {
			goto unwind;
		}
		JUMP(frame->ip);
	}
	// The outermost frame has no caller's slot to write to, so the value goes through `leaving`
	// and on to `r_ret`, moved or copied by the same rule.
	if (operand_base(ip[1]) == BASE_STACK) {
		leaving = std::move(*v);
	} else {
		leaving = *v;
	}
	goto leave;
}
H_END:
	VI::set_nil(leaving);
	goto leave;

leave: {
	Frame *caller = frame->caller;
	if (!caller) {
		// No caller means the end of the run; the popped frame must not be touched after this.
		r_ret = std::move(leaving);
		pop_frame(frame->thread, frame);
		return;
	}
	// Read out before the pop, after which the frame's fields may no longer be used.
	const uint32_t result = frame->result;
	pop_frame(frame->thread, frame);
	frame = caller;
	if (result != NO_RESULT) {
		*operand(frame, result) = std::move(leaving);
	} else {
		// `leaving` lives as long as the whole run. Cleared here, it does not keep an unwanted
		// result, and any object in it, alive until some later return.
		VI::set_nil(leaving);
	}
	if (unlikely(frame->thread->unwinding)) {
		goto unwind;
	}
	JUMP(frame->ip);
}

unwind:
	// The depth limit was passed: every frame of this run returns nil at once.
	while (frame->caller) {
		// The link is read before the pop, and the loop stops at the outermost frame, which is
		// popped separately below.
		Frame *caller = frame->caller;
		pop_frame(frame->thread, frame);
		frame = caller;
	}
	pop_frame(frame->thread, frame);
	r_ret = Variant();
	return;

#undef OP
#undef DISPATCH
#undef NEXT
#undef JUMP
#undef POS
#undef OPND_S
#undef OPND_K
}

} // namespace ZVScriptVM
