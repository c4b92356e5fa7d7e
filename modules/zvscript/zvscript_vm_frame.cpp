// Frames on the thread's script stack: reserving one for a call (argument
// checks, conversions, defaults), releasing it, the depth limit and the
// native stack guard, the class constant tables a frame reads, and the
// messages that name a script's file, function and line.
#include "modules/zvscript/zvscript_vm.h"

#include "core/error_macros.h"
#include "core/os/memory.h"
#include "core/project_settings.h"
#include "modules/zvscript/zvscript.h"
#include "modules/zvscript/zvscript_instance.h"
#include "modules/zvscript/zvscript_language.h"

#include <pthread.h>

namespace ZVScriptVM {

// A class constant table is stamped with the epoch it was built under, and a stamp that no longer
// matches keeps that table from being used again.
std::atomic<uint64_t> epoch{ 1 };

} // namespace ZVScriptVM

// Makes cached class constant tables stale without touching them: the next frame that needs one
// finds a different epoch and builds anew.
void ZVScriptFunction::scripts_changed() {
	ZVScriptVM::epoch.fetch_add(1, std::memory_order_acq_rel);
}

namespace ZVScriptVM {

// --- the thread's script stack ---------------------------------------------------------

namespace {

// Stack segments: frames of one segment are contiguous; a frame that does not
// fit moves to the next, kept for reuse once made.
struct alignas(16) Segment {
	// Both links are needed: reserve() moves forward through next, while the thread's clean-up
	// goes back through prev to find the first segment.
	Segment *prev = nullptr;
	Segment *next = nullptr;
	// Bytes available after the header; the header itself is not counted.
	size_t size = 0;
	char *data() { return reinterpret_cast<char *>(this + 1); }
};
// data() starts right behind the header, so a header size that is not a multiple of 16 would shift
// the frames off the segment's own alignment.
static_assert(sizeof(Segment) % 16 == 0, "segment data is 16-aligned");

constexpr size_t SEGMENT_SIZE = 64 * 1024;
// Native stack kept free below the guard: engine code between two script
// levels (signals, calls by name) must still fit.
constexpr size_t NATIVE_MARGIN = 64 * 1024;

// The links stay null; the caller joins the segment to the list.
Segment *new_segment(size_t p_size) {
	void *mem = Memory::alloc_static(sizeof(Segment) + p_size);
	Segment *s = new (mem) Segment;
	s->size = p_size;
	return s;
}

thread_local Thread *tls_thread = nullptr;

// The current segment may sit anywhere in the list, so the walk first goes back to the head and
// then frees forward, reading next before the segment holding it is gone.
struct ThreadCleanup {
	~ThreadCleanup() {
		Thread *t = tls_thread;
		if (!t) {
			return;
		}
		// Cleared before anything is freed, so a lookup through tls_thread cannot reach a dying
		// Thread.
		tls_thread = nullptr;
		Segment *s = static_cast<Segment *>(t->segment);
		while (s && s->prev) {
			s = s->prev;
		}
		while (s) {
			Segment *next = s->next;
			Memory::free_static(s);
			s = next;
		}
		memdelete(t);
	}
};
thread_local ThreadCleanup tls_cleanup;

// The stack grows down towards addr, so the limit lies the margin above that lowest address. With
// 8 MiB the margin is 64 KiB; with 256 KiB it is an eighth, 32 KiB. A null result, when the
// attributes can't be read, turns the guard off.
char *native_stack_limit() {
	pthread_attr_t attr;
	if (pthread_getattr_np(pthread_self(), &attr) != 0) {
		return nullptr;
	}
	void *addr = nullptr;
	size_t size = 0;
	char *limit = nullptr;
	if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr) {
		// Small stacks keep an eighth free when that is less than the margin.
		const size_t margin = MIN(NATIVE_MARGIN, size / 8);
		limit = static_cast<char *>(addr) + margin;
	}
	pthread_attr_destroy(&attr);
	return limit;
}

} // namespace

Thread *get_thread() {
	Thread *t = tls_thread;
	if (likely(t)) {
		return t;
	}
	(void)&tls_cleanup; // registers the thread's clean-up
	t = memnew(Thread);
	Segment *s = new_segment(SEGMENT_SIZE);
	t->segment = s;
	t->top = s->data();
	t->end = s->data() + s->size;
	ZVScriptLanguage *lang = ZVScriptLanguage::get_singleton();
	// A starting value: ZVScriptFunction::call reads the setting again whenever the thread enters
	// at depth 0.
	t->max_depth = lang ? lang->get_max_call_stack() : 1024;
	t->native_limit = native_stack_limit();
	tls_thread = t;
	return t;
}

// Bumps top within the current segment, or moves to the next one and leaves the rest of this one
// unused. The old top and segment are not saved here, so a caller that wants to go back must note
// them first.
static char *reserve(Thread *p_thread, size_t p_bytes) {
	if (likely(p_thread->top + p_bytes <= p_thread->end)) {
		char *at = p_thread->top;
		p_thread->top += p_bytes;
		return at;
	}
	Segment *cur = static_cast<Segment *>(p_thread->segment);
	Segment *next = cur->next;
	if (next && next->size < p_bytes) {
		// Too small for this frame: replace it (and those after it, all unused).
		Segment *s = next;
		while (s) {
			Segment *after = s->next;
			Memory::free_static(s);
			s = after;
		}
		next = nullptr;
		cur->next = nullptr;
	}
	if (!next) {
		// A frame of 100000 bytes gets a segment of exactly that size; one of 2000 bytes gets the
		// usual 65536.
		next = new_segment(MAX(SEGMENT_SIZE, p_bytes));
		next->prev = cur;
		cur->next = next;
	}
	p_thread->segment = next;
	p_thread->top = next->data() + p_bytes;
	p_thread->end = next->data() + next->size;
	return next->data();
}

// --- reporting --------------------------------------------------------------------------

int get_line(const Frame *p_frame, int p_ip) {
	return p_frame->function->get_line(p_ip);
}

// Reads tls_thread directly, so asking for a location does not create a script stack. On false the
// outputs are left as they were.
bool get_location(String &r_file, String &r_function, int &r_line) {
	Thread *t = tls_thread;
	if (!t || !t->active) {
		return false;
	}
	const ZVScriptFunction *f = t->active->function;
	r_file = f->get_source().empty() ? String("built-in") : String(f->get_source());
	r_function = f->get_name();
	r_line = get_line(t->active, t->active->ip);
	return true;
}

void report_error(const Frame *p_frame, int p_ip, const String &p_text, bool p_script_error) {
	const ZVScriptFunction *f = p_frame->function;
	String file = f->get_source();
	if (file.empty()) {
		file = "built-in";
	}
	const String func = f->get_name();
	// The utf8() temporaries live until the end of this statement, which keeps the get_data()
	// pointers valid during the call.
	_err_print_error(func.utf8().get_data(), file.utf8().get_data(), get_line(p_frame, p_ip), p_text,
			p_script_error ? ERR_HANDLER_SCRIPT : ERR_HANDLER_ERROR);
}

// Clears the pending mark, so one overflow gives one message. Without a frame, as when native code
// made the call, the function's initial line stands in for the current one.
void report_overflow(Thread *p_thread, const Frame *p_frame, int p_ip, const ZVScriptFunction *p_function) {
	p_thread->overflow_pending = false;
	const String text = "Stack overflow (stack size: " + itos(p_thread->max_depth) + "). Check for infinite recursion in your script.";
	if (p_frame) {
		report_error(p_frame, p_ip, text, true);
		return;
	}
	String file = p_function->get_source();
	if (file.empty()) {
		file = "built-in";
	}
	const String func = p_function->get_name();
	_err_print_error(func.utf8().get_data(), file.utf8().get_data(), p_function->get_initial_line(), text, ERR_HANDLER_SCRIPT);
}

// --- class constants ---------------------------------------------------------------------

static const Variant *find_class_constant(const ZVScript *p_script, const StringName &p_name) {
	// Enclosing scripts are tried before the next base. For B inside Outer, with B extending A,
	// the order is B, Outer, A, then the scripts around A; the first match wins.
	for (const ZVScript *s = p_script; s; s = s->get_base()) {
		for (const ZVScript *o = s; o; o = o->get_owner_script()) {
			const Variant *v = o->get_constants_map().getptr(p_name);
			if (v) {
				return v;
			}
		}
	}
	return nullptr;
}

static const ClassConstantTable *class_constants_for(Prepared *p_prepared, ZVScriptFunction *p_function, const ZVScript *p_script) {
	// Read once, before the lookups: if scripts change while a table is being built, it carries
	// the older number and is rejected at the next use.
	const uint64_t e = get_epoch();
	const ClassConstantTable *t = p_prepared->class_constant_table.load(std::memory_order_acquire);
	if (likely(t && t->key == p_script && t->epoch == e)) {
		return t;
	}
	MutexLock lock(p_prepared->mutex);
	// Looked up again under the lock, because another thread may have just built the table, or the
	// published pointer may have moved to a different script's table.
	for (int i = 0; i < p_prepared->tables.size(); i++) {
		if (p_prepared->tables[i]->key == p_script && p_prepared->tables[i]->epoch == e) {
			t = p_prepared->tables[i];
			p_prepared->class_constant_table.store(t, std::memory_order_release);
			return t;
		}
	}
	ClassConstantTable *made = new ClassConstantTable;
	made->key = p_script;
	made->epoch = e;
	made->values = new const Variant *[p_prepared->class_constant_count];
	for (int i = 0; i < p_prepared->class_constant_count; i++) {
		const StringName name = p_function->get_global_name(p_prepared->class_constants[i]);
		made->values[i] = find_class_constant(p_script, name);
		// Keeps the index of the first name not found, which finish_frame_slow reports.
		if (!made->values[i] && made->missing < 0) {
			made->missing = i;
		}
	}
	p_prepared->tables.push_back(made);
	p_prepared->class_constant_table.store(made, std::memory_order_release);
	return made;
}

// --- frames -------------------------------------------------------------------------------

Variant shared_nil;

static void argument_error(Variant::CallError &r_error, int p_arg, const ZVScriptDataType &p_type) {
	r_error.error = Variant::CallError::CALL_INVALID_ARGUMENT;
	r_error.argument = p_arg;
	r_error.expected = p_type.kind == ZVScriptDataType::BUILTIN ? p_type.builtin_type : Variant::OBJECT;
}

// For a wrong count, r_error.argument holds the limit that was broken; for a wrong type, the
// argument's index. Bit i of typed_arguments marks argument i for checking: a mask of 5 checks
// arguments 0 and 2. Arguments from 64 on have no bit, so their types are looked up one by one.
bool check_arguments(ZVScriptFunction *p_function, const Prepared *p_prepared, const Variant *const *p_args, int p_argcount,
		Variant::CallError &r_error) {
	if (unlikely(p_argcount < p_prepared->required_args)) {
		r_error.error = Variant::CallError::CALL_TOO_FEW_ARGUMENTS;
		r_error.argument = p_prepared->required_args;
		return false;
	}
	if (unlikely(p_argcount > p_prepared->total_args)) {
		r_error.error = Variant::CallError::CALL_TOO_MANY_ARGUMENTS;
		r_error.argument = p_prepared->total_args;
		return false;
	}
	if (p_prepared->typed_arguments || p_prepared->total_args > 64) {
		for (int i = 0; i < p_argcount; i++) {
			if (i < 64 && !(p_prepared->typed_arguments & (uint64_t(1) << i))) {
				continue;
			}
			const ZVScriptDataType type = p_function->get_argument_type(i);
			if (type.has_type && !type.is_type(*p_args[i], true)) {
				argument_error(r_error, i, type);
				return false;
			}
		}
	}
	return true;
}

// The pointer array begins where the frame's slot_count Variants end.
const Variant **Frame::call_args() {
	return reinterpret_cast<const Variant **>(stack() + prepared->slot_count);
}

ZVScript *Frame::script() const {
	return block ? block->script.ptr() : function->get_script();
}

// Built on demand in raw storage; the flag makes repeated calls harmless and tells
// release_frame_extras to destroy the value.
void Frame::make_class_value() {
	if (flags & FRAME_CLASS_VALUE) {
		return;
	}
	ZVScript *s = script();
	new (class_storage) Variant(s ? Variant(static_cast<Object *>(s)) : Variant());
	flags |= FRAME_CLASS_VALUE;
}

void release_frame_extras(Frame *p_frame) {
	if (p_frame->flags & FRAME_OWNS_SELF) {
		reinterpret_cast<Variant *>(p_frame->self_storage)->~Variant();
	}
	if (p_frame->flags & FRAME_CLASS_VALUE) {
		reinterpret_cast<Variant *>(p_frame->class_storage)->~Variant();
	}
	// Dropped last, so the block is still held while destroying self, which may let go of the
	// owner.
	if (p_frame->flags & FRAME_HELD) {
		p_frame->block->unreference();
	}
	p_frame->flags = 0;
}

// On failure the frame is already popped, so the caller must not touch it after a false result.
bool finish_frame_slow(Thread *p_thread, Frame *p_frame) {
	const Prepared *p = p_frame->prepared;
	ZVScriptInstance *inst = p_frame->instance;
	if (p->uses_class) {
		p_frame->make_class_value();
	}
	// A max_member of 3 needs at least four members; without an instance, any index from 0 up
	// fails.
	if (p->max_member >= 0 && (!inst || p->max_member >= inst->get_member_count())) {
		report_error(p_frame, 0, "Member " + itos(p->max_member) + " out of range: the function does not belong to this instance.", false);
		pop_frame(p_thread, p_frame);
		return false;
	}
	if (p->class_constant_count) {
		const ClassConstantTable *t = class_constants_for(const_cast<Prepared *>(p), p_frame->function, p_frame->script());
		// Class constants take the slots directly after the stack_size ones. They are assigned
		// below, not constructed, so these slots must already hold valid Variants.
		Variant *slots = p_frame->stack() + p->stack_size;
		for (int i = 0; i < p->class_constant_count; i++) {
			if (t->values[i]) {
				slots[i] = *t->values[i];
			}
		}
		p_frame->bases[BASE_CLASS_CONSTANT] = slots;
		if (unlikely(t->missing >= 0)) {
			report_error(p_frame, 0, "Class constant '" + String(p_frame->function->get_global_name(p->class_constants[t->missing])) + "' not found.", false);
			pop_frame(p_thread, p_frame);
			return false;
		}
	}
	return true;
}

// The frame in a new segment, past the depth limit, or while the chain unwinds.
static Frame *begin_frame_slow(Thread *p_thread, ZVScriptFunction *p_function, const Prepared *p_prepared, ZVScriptInstance *p_instance,
		int p_argcount) {
	// Tested before the depth, so an overflow is marked pending once and not again by calls tried
	// while the chain ends.
	if (p_thread->unwinding) {
		return nullptr; // the chain is being stopped: nothing new starts
	}
	if (p_thread->depth >= p_thread->max_depth) {
		p_thread->unwinding = true;
		p_thread->overflow_pending = true;
		return nullptr;
	}
	// Saved before reserve() can change both.
	char *prev_top = p_thread->top;
	void *prev_segment = p_thread->segment;
	reserve(p_thread, p_prepared->frame_bytes);
	// Now it fits: the common path fills it.
	p_thread->top = p_thread->top - p_prepared->frame_bytes;
	Frame *f = begin_frame(p_thread, p_function, p_prepared, p_instance, p_argcount);
	// begin_frame ran with the new segment already current, so its record is replaced by the
	// caller's position, where popping must return.
	f->prev_top = prev_top;
	f->prev_segment = prev_segment;
	return f;
}

// Does not check arguments: push_frame does that first, while a resumption passes a null p_args
// with a count of 0.
Frame *enter_frame(Thread *p_thread, ZVScriptFunction *p_function, const Prepared *p_prepared, ZVScriptInstance *p_instance,
		const Variant *const *p_args, int p_argcount) {
	Frame *f = begin_frame(p_thread, p_function, p_prepared, p_instance, p_argcount);
	if (unlikely(!f)) {
		f = begin_frame_slow(p_thread, p_function, p_prepared, p_instance, p_argcount);
		if (!f) {
			return nullptr;
		}
	}
	Variant *stack = f->stack();
	if (!p_prepared->typed_arguments) {
		for (int i = 0; i < p_argcount; i++) {
			copy_new(&stack[i], p_args[i]);
		}
	} else {
		for (int i = 0; i < p_argcount; i++) {
			const Variant &arg = *p_args[i];
			if (i < 64 && (p_prepared->typed_arguments & (uint64_t(1) << i))) {
				const ZVScriptDataType type = p_function->get_argument_type(i);
				if (type.kind == ZVScriptDataType::BUILTIN && arg.get_type() != type.builtin_type) {
					// A declared built-in type takes the argument converted.
					Variant::CallError ce;
					const Variant *cargs[1] = { &arg };
					// An int parameter given 2.0 gets the int 2. Placement new is used because the
					// slot holds no Variant yet.
					new (&stack[i]) Variant(Variant::construct(type.builtin_type, cargs, 1, ce, true));
					continue;
				}
			}
			new (&stack[i]) Variant(arg);
		}
	}
	return finish_frame(p_thread, f, p_argcount) ? f : nullptr;
}

// Null has several causes: r_error tells of refused arguments, and overflow_pending of a depth
// limit just reached.
Frame *push_frame(Thread *p_thread, ZVScriptFunction *p_function, const Prepared *p_prepared, ZVScriptInstance *p_instance,
		const Variant *const *p_args, int p_argcount, Variant::CallError &r_error) {
	if (!check_arguments(p_function, p_prepared, p_args, p_argcount, r_error)) {
		return nullptr;
	}
	return enter_frame(p_thread, p_function, p_prepared, p_instance, p_args, p_argcount);
}

// Leaves top alone, so the caller has to restore it as well. The segment being left stays linked
// for reuse.
void restore_segment(Thread *p_thread, void *p_segment) {
	Segment *s = static_cast<Segment *>(p_segment);
	p_thread->segment = s;
	p_thread->end = s->data() + s->size;
}

} // namespace ZVScriptVM
