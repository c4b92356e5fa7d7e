// Variant construction, copying, conversion, printing, hashing and equality.
// Operators and member access are in variant_op.cpp; built-in methods and
// constructors in variant_call.cpp.
#include "core/variant.h"

#include "core/hashfuncs.h"
#include "core/object.h"
#include "core/print_string.h"
#include "core/reference.h"

#include <cmath>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#else
// Without the sanitizer these are expressions that only discard their arguments, so the calls
// below need no conditions of their own.
#define ASAN_POISON_MEMORY_REGION(m_addr, m_size) ((void)(m_addr), (void)(m_size))
#define ASAN_UNPOISON_MEMORY_REGION(m_addr, m_size) ((void)(m_addr), (void)(m_size))
#endif

String Variant::get_type_name(Variant::Type p_type) {
	switch (p_type) {
#define ZAVEL_VARIANT_NAME(m_name, m_text, m_storage, m_payload) \
	case m_name:                           \
		return m_text;
		// One case per entry of the type list, so a type added there gets its name here without
		// further work. A value outside the list falls through to the empty text.
		ZAVEL_VARIANT_TYPES(ZAVEL_VARIANT_NAME)
#undef ZAVEL_VARIANT_NAME
		default:
			break;
	}
	return "";
}

// Tells which conversions count as meaningful, for callers that check before converting. The
// conversion operators below do not consult it: they give a default value when they have nothing
// to convert. The order of the first tests matters, since the switch relies on both types being
// different and neither being NIL.
bool Variant::can_convert(Variant::Type p_type_from, Variant::Type p_type_to) {
	if (p_type_from == p_type_to) {
		return true;
	}
	if (p_type_to == NIL) {
		return true; // from is not NIL here
	}
	if (p_type_from == NIL) {
		// NIL passes as a null object but not as a number, a text or a container: NIL to OBJECT is
		// true, NIL to INT is false.
		return p_type_to == OBJECT;
	}
	// A range test, so it depends on the pool array types standing side by side in the enum, with
	// POOL_BYTE_ARRAY first and POOL_COLOR_ARRAY last.
	auto is_pool = [](Type t) { return t >= POOL_BYTE_ARRAY && t <= POOL_COLOR_ARRAY; };
	switch (p_type_to) {
		case BOOL:
			return p_type_from == INT || p_type_from == REAL || p_type_from == STRING;
		case INT:
			return p_type_from == BOOL || p_type_from == REAL || p_type_from == STRING;
		case REAL:
			return p_type_from == BOOL || p_type_from == INT || p_type_from == STRING;
		case STRING:
			return p_type_from != OBJECT;
		case TRANSFORM2D:
			return p_type_from == TRANSFORM;
		case QUAT:
			return p_type_from == BASIS;
		case BASIS:
			return p_type_from == QUAT || p_type_from == VECTOR3;
		case TRANSFORM:
			return p_type_from == TRANSFORM2D || p_type_from == QUAT || p_type_from == BASIS;
		case COLOR:
			return p_type_from == STRING || p_type_from == INT;
		case NODE_PATH:
			return p_type_from == STRING;
		case _RID:
			return p_type_from == OBJECT;
		case ARRAY:
			return is_pool(p_type_from);
		default:
			// A pool array can be made from an Array only. Going from one pool type to another is
			// refused, even between numbers, such as POOL_INT_ARRAY to POOL_REAL_ARRAY.
			if (is_pool(p_type_to)) {
				return p_type_from == ARRAY;
			}
			return false;
	}
}

// The narrower table: text is not parsed into a bool or a number, and only a node path turns into
// a string. The types without a case of their own follow can_convert, so STRING to COLOR still
// passes here.
bool Variant::can_convert_strict(Variant::Type p_type_from, Variant::Type p_type_to) {
	if (p_type_from == p_type_to) {
		return true;
	}
	if (p_type_to == NIL) {
		return true;
	}
	if (p_type_from == NIL) {
		return p_type_to == OBJECT;
	}
	switch (p_type_to) {
		case BOOL:
			return p_type_from == INT || p_type_from == REAL;
		case INT:
			return p_type_from == BOOL || p_type_from == REAL;
		case REAL:
			return p_type_from == BOOL || p_type_from == INT;
		case STRING:
			return p_type_from == NODE_PATH;
		default:
			return can_convert(p_type_from, p_type_to);
	}
}

// --- copying --------------------------------------------------------------------

void Variant::_set_object(Object *p_object, bool p_counted) {
	// Overwrites the storage without releasing anything, so the Variant must not own a value yet.
	// With p_counted the object has to be a Reference, because the cast below is unchecked.
	// _obj_is_ref ends up true only if a count was really taken; _clear_slow gives back a count
	// exactly when that flag is set.
	type = OBJECT;
	ObjData &od = _get_obj();
	od.obj = p_object;
	od.id = p_object ? p_object->get_instance_id() : 0;
	_obj_is_ref = false;
	if (p_counted && p_object) {
		Reference *ref = static_cast<Reference *>(p_object);
		if (ref->reference()) {
			_obj_is_ref = true;
		} else {
			// A dying reference cannot be revived: hold a null object instead.
			od.obj = nullptr;
			od.id = 0;
		}
	}
}

// The blocks of the boxed types come from a per-thread cache: copying a transform
// is a pop and a 24- or 48-byte copy, never a trip to the allocator once the cache
// holds blocks. A block released on another thread joins that thread's cache. A
// counted shared block was the other way; it costs an atomic increment and
// decrement per copy (what a handle copy costs) and a copy on every write through
// a shared value, where the cache costs neither.
namespace {

// The two block sizes, indexed by box_class. With 4-byte components, a Transform2D or AABB (6 of
// them) fills 24 bytes, a Transform (12) fills 48, and a Basis (9, so 36 bytes) takes a 48-byte
// block.
constexpr size_t BOX_SIZES[2] = { 24, 48 };
// Bounds what an idle thread can hold on to: 256 * 24 + 256 * 48 = 18432 bytes.
constexpr uint32_t BOX_CACHE_LIMIT = 256; // blocks kept per size and thread

// Picks the size class at compile time. box_new and box_delete must agree on it for the same T, or
// a 24-byte block could end up in the list of 48-byte ones.
template <class T>
constexpr int box_class() {
	static_assert(sizeof(T) <= 48, "a boxed value has at most 48 bytes");
	return sizeof(T) <= BOX_SIZES[0] ? 0 : 1;
}

// The link of a cached block lives in the block itself, over the dead value, so the lists need no
// memory of their own. Once a block is handed out, the link is overwritten.
struct BoxFree {
	BoxFree *next;
};

// Trivial, so reaching it costs no guard: the cleaner below is made on first use.
struct BoxCache {
	// One singly linked list per size class, used as a stack: the block released last is handed
	// out first.
	BoxFree *head[2];
	// Must match the length of the list in head, since box_delete compares it with
	// BOX_CACHE_LIMIT.
	uint32_t count[2];
	// Set once this thread has its BoxCacheCleaner; until then both box_new and box_delete take
	// the slow branch that makes one.
	bool registered;
	bool gone; // the thread is exiting: blocks go straight back
};
// One per thread, so the lists are changed without locks. Being thread_local without an
// initializer, it starts zeroed: empty lists and both flags false.
thread_local BoxCache box_cache;

// Gives the blocks of both lists back to the allocator. Each block is unpoisoned before its link
// is read, and the link is read before the block is freed, since it lies inside that block. The
// lists are left empty and usable.
void free_cached_boxes() {
	for (int c = 0; c < 2; c++) {
		BoxFree *b = box_cache.head[c];
		while (b) {
			ASAN_UNPOISON_MEMORY_REGION(b, BOX_SIZES[c]);
			BoxFree *next = b->next;
			Memory::free_static(b);
			b = next;
		}
		box_cache.head[c] = nullptr;
		box_cache.count[c] = 0;
	}
}

struct BoxCacheCleaner {
	~BoxCacheCleaner() {
		// Set before the lists are emptied: Variants destroyed later in the thread's exit then
		// free their blocks directly instead of filling a cache that nobody will empty again.
		box_cache.gone = true;
		free_cached_boxes();
	}
};

// Runs once per thread. Kept out of line because its callers are inlined into many places and need
// only the test of the flag there.
__attribute__((noinline)) void register_box_cache() {
	// Being static thread_local, the cleaner is constructed when control first passes here, and
	// that construction is what schedules its destructor for the end of the thread.
	static thread_local BoxCacheCleaner cleaner;
	(void)&cleaner;
	box_cache.registered = true;
}

// Returns a block holding a copy of p_value, owned by the caller and to be given back through
// box_delete with the same T. A cached block is reused when there is one; otherwise the allocator
// supplies a block of the full class size, not of sizeof(T), so that it can later serve another
// type of the same class.
template <class T>
_FORCE_INLINE_ T *box_new(const T &p_value) {
	constexpr int c = box_class<T>();
	// The cleaner is made here too, not only on the first release: one made
	// during the thread's exit (a static freed at the end) would never run.
	if (unlikely(!box_cache.registered)) {
		register_box_cache();
	}
	BoxFree *b = box_cache.head[c];
	void *mem;
	if (likely(b)) {
		// The block was poisoned when it was cached, so it has to be opened up before even its
		// link may be read.
		ASAN_UNPOISON_MEMORY_REGION(b, BOX_SIZES[c]);
		box_cache.head[c] = b->next;
		box_cache.count[c]--;
		mem = b;
	} else {
		mem = Memory::alloc_static(BOX_SIZES[c]);
		CRASH_COND(!mem);
	}
	return new (mem) T(p_value);
}

// Takes back a block made by box_new. It goes to the list of the thread that releases it, which
// need not be the one that allocated it.
template <class T>
_FORCE_INLINE_ void box_delete(T *p_value) {
	// No destructor is called here: the value is simply overwritten by the link. That is correct
	// only for types whose destructor does nothing.
	static_assert(std::is_trivially_destructible_v<T>, "a boxed value is plain data");
	constexpr int c = box_class<T>();
	if (unlikely(!box_cache.registered)) {
		register_box_cache();
	}
	// The 257th idle block of a size goes back to the allocator, as does any block released after
	// the cleaner has run.
	if (unlikely(box_cache.count[c] >= BOX_CACHE_LIMIT || box_cache.gone)) {
		Memory::free_static(p_value);
		return;
	}
	BoxFree *b = reinterpret_cast<BoxFree *>(p_value);
	b->next = box_cache.head[c];
	box_cache.head[c] = b;
	box_cache.count[c]++;
	ASAN_POISON_MEMORY_REGION(b, BOX_SIZES[c]); // a stale pointer into a cached block is still caught
}

} // namespace

// The switches over the non-plain types, generated from the storage column.
#define ZAVEL_VARIANT_COPY_PLAIN(m_name, m_payload)
// Expands to nothing because _copy_slow has its own OBJECT case, where the reference count must be
// handled. Plain types have no case at all and reach its default.
#define ZAVEL_VARIANT_COPY_OBJECT(m_name, m_payload)
// Copy-constructs into raw storage. Assignment would be wrong here, as there is no live object in
// _data._mem to assign to.
#define ZAVEL_VARIANT_COPY_HANDLE(m_name, m_payload) \
	case m_name:                                     \
		new (_data._mem) m_payload(*p_variant._as<m_payload>()); \
		break;
// A boxed value is not shared between Variants: the copy gets a block of its own, so a write
// through one does not show in the other.
#define ZAVEL_VARIANT_COPY_BOXED(m_name, m_payload) \
	case m_name:                                    \
		_data._ptr = box_new(*static_cast<const m_payload *>(p_variant._data._ptr)); \
		break;
// Pastes the storage column of the type list onto the macro name, so the entry itself chooses
// between PLAIN, OBJECT, HANDLE and BOXED.
#define ZAVEL_VARIANT_COPY(m_name, m_text, m_storage, m_payload) ZAVEL_VARIANT_COPY_##m_storage(m_name, m_payload)

#define ZAVEL_VARIANT_RELEASE_PLAIN(m_name, m_payload)
#define ZAVEL_VARIANT_RELEASE_OBJECT(m_name, m_payload)
// The destructor is called by hand because the handle was made with placement new; the storage
// itself belongs to the Variant and stays.
#define ZAVEL_VARIANT_RELEASE_HANDLE(m_name, m_payload) \
	case m_name:                                        \
		_as<m_payload>()->~m_payload();                 \
		break;
// The payload type decides the size class, so it has to be the one the block was made with.
#define ZAVEL_VARIANT_RELEASE_BOXED(m_name, m_payload) \
	case m_name:                                       \
		box_delete(static_cast<m_payload *>(_data._ptr)); \
		break;
#define ZAVEL_VARIANT_RELEASE(m_name, m_text, m_storage, m_payload) ZAVEL_VARIANT_RELEASE_##m_storage(m_name, m_payload)

#define ZAVEL_VARIANT_ASSIGN_PLAIN(m_name, m_payload)
#define ZAVEL_VARIANT_ASSIGN_OBJECT(m_name, m_payload)
// Both sides hold a live handle of the same type, so the handle's own assignment releases the old
// content and takes the new.
#define ZAVEL_VARIANT_ASSIGN_HANDLE(m_name, m_payload) \
	case m_name:                                       \
		*_as<m_payload>() = *p_variant._as<m_payload>(); \
		break;
// Copies over the value in the block already owned, without going through the box cache.
#define ZAVEL_VARIANT_ASSIGN_BOXED(m_name, m_payload) \
	case m_name:                                      \
		*static_cast<m_payload *>(_data._ptr) = *static_cast<const m_payload *>(p_variant._data._ptr); \
		break;
#define ZAVEL_VARIANT_ASSIGN(m_name, m_text, m_storage, m_payload) ZAVEL_VARIANT_ASSIGN_##m_storage(m_name, m_payload)

// Fills this Variant from p_variant as a constructor would: whatever the storage held before is
// overwritten, not released. A caller with a live value has to clear it first, or a box, a handle
// or a reference count would leak.
void Variant::_copy_slow(const Variant &p_variant) {
	type = p_variant.type;
	_obj_is_ref = false;
	switch (p_variant.type) {
		ZAVEL_VARIANT_TYPES(ZAVEL_VARIANT_COPY)
		case OBJECT: {
			const ObjData &src = p_variant._get_obj();
			if (p_variant._obj_is_ref && src.obj) {
				// The source's count keeps the object alive: a plain increment.
				static_cast<Reference *>(src.obj)->reference_held();
				_get_obj() = src;
				_obj_is_ref = true;
			} else {
				// An uncounted object copies as pointer and id only, so the copy keeps nothing
				// alive and depends on the id check in get_validated_object like its source.
				_get_obj() = src;
			}
		} break;
		default:
			_copy_bits(p_variant); // plain
			break;
	}
}

// Releases what the Variant owns and leaves it NIL. The type is reset only at the end because it
// selects what to release; once it is NIL, a second call finds nothing to do.
void Variant::_clear_slow() {
	switch (type) {
		ZAVEL_VARIANT_TYPES(ZAVEL_VARIANT_RELEASE)
		case OBJECT:
			if (_obj_is_ref) {
				// The count we hold kept the object alive, so it is valid here.
				Reference *ref = static_cast<Reference *>(_get_obj().obj);
				// The fields are emptied before the count is given back: deleting the object runs
				// its destructor, and if that reaches this Variant, it finds a null object and not
				// one being destroyed.
				_obj_is_ref = false;
				_get_obj().obj = nullptr;
				// A true result means that this was the last count, which makes this Variant the
				// one that must delete the object.
				if (ref && ref->unreference()) {
					memdelete(ref);
				}
			}
			_get_obj().obj = nullptr;
			_get_obj().id = 0;
			break;
		default:
			break;
	}
	type = NIL;
}

// Two paths. With equal types other than OBJECT, the payload is assigned in place, so a transform
// assigned over a transform reuses its block. Otherwise the new value is copied first, the old one
// released, and the copy moved in.
void Variant::_assign_slow(const Variant &p_variant) {
	if (this == &p_variant) {
		return;
	}
	if (type != p_variant.type || type == OBJECT) {
		// Keep the source alive: it may be held inside what we are about to release.
		Variant keep = p_variant;
		_clear_slow();
		*this = std::move(keep);
		return;
	}
	switch (type) {
		ZAVEL_VARIANT_TYPES(ZAVEL_VARIANT_ASSIGN)
		default:
			break; // plain types never come here
	}
}

void Variant::_move_assign_slow(Variant &&p_variant) {
	// Needed for correctness, not only speed: moving onto itself would carry the value into old,
	// which destroys it at the end of the function.
	if (this == &p_variant) {
		return;
	}
	Variant old(std::move(*this)); // released after the move, in case p_variant lives inside it
	_copy_bits(p_variant);
	// Ownership went over with the bits. The source has to become NIL, or its destructor would
	// release the same box, handle or count a second time.
	p_variant.type = NIL;
	p_variant._obj_is_ref = false;
}

#undef ZAVEL_VARIANT_COPY_PLAIN
#undef ZAVEL_VARIANT_COPY_OBJECT
#undef ZAVEL_VARIANT_COPY_HANDLE
#undef ZAVEL_VARIANT_COPY_BOXED
#undef ZAVEL_VARIANT_COPY
#undef ZAVEL_VARIANT_RELEASE_PLAIN
#undef ZAVEL_VARIANT_RELEASE_OBJECT
#undef ZAVEL_VARIANT_RELEASE_HANDLE
#undef ZAVEL_VARIANT_RELEASE_BOXED
#undef ZAVEL_VARIANT_RELEASE
#undef ZAVEL_VARIANT_ASSIGN_PLAIN
#undef ZAVEL_VARIANT_ASSIGN_OBJECT
#undef ZAVEL_VARIANT_ASSIGN_HANDLE
#undef ZAVEL_VARIANT_ASSIGN_BOXED
#undef ZAVEL_VARIANT_ASSIGN

// --- construction ---------------------------------------------------------------

Variant::Variant(const String &p_string) {
	// The constructors that build their payload directly follow one pattern: set the type, then
	// construct in the raw storage (handles) or in a new box. Type and payload must match, because
	// _clear_slow picks the destructor by type alone.
	type = STRING;
	new (_data._mem) String(p_string);
}
Variant::Variant(const StringName &p_string) {
	// A name is stored as ordinary text; there is no separate type for it, so get_type() reports
	// STRING.
	type = STRING;
	new (_data._mem) String(p_string.operator String());
}
Variant::Variant(const char *const p_cstring) {
	type = STRING;
	new (_data._mem) String(p_cstring);
}
Variant::Variant(const CharType *p_wstring) {
	type = STRING;
	new (_data._mem) String(p_wstring);
}
Variant::Variant(const ::AABB &p_aabb) {
	type = AABB;
	_data._aabb = box_new(p_aabb);
}
Variant::Variant(const Basis &p_matrix) {
	type = BASIS;
	_data._basis = box_new(p_matrix);
}
Variant::Variant(const Transform2D &p_transform) {
	type = TRANSFORM2D;
	_data._transform2d = box_new(p_transform);
}
Variant::Variant(const Transform &p_transform) {
	type = TRANSFORM;
	_data._transform = box_new(p_transform);
}
Variant::Variant(const NodePath &p_node_path) {
	type = NODE_PATH;
	new (_data._mem) NodePath(p_node_path);
}
Variant::Variant(const RefPtr &p_resource) {
	// The pointer comes from a RefPtr, so it is a Reference and may be counted. An empty RefPtr
	// gives a Variant of type OBJECT with a null object, not NIL.
	_set_object(p_resource.get_reference(), true);
}
// A Reference counts even when it comes as a plain pointer (a native method that
// returns one, code that wraps a fresh one): the value takes a count, adopting
// the one a fresh object is born with. One already dying cannot be counted and is
// held as a plain pointer, valid while the object lives.
Variant::Variant(const Object *p_object) {
	// The stored pointer is not const, so constness is dropped here; Variant does not remember
	// that it was given a const object.
	Object *obj = const_cast<Object *>(p_object);
	if (obj && obj->is_reference() && static_cast<Reference *>(obj)->init_ref()) {
		type = OBJECT;
		_get_obj().obj = obj;
		_get_obj().id = obj->get_instance_id();
		_obj_is_ref = true;
		return;
	}
	// Reached for a null pointer, for an object that is not a Reference and for a Reference whose
	// init_ref() failed. None of them is counted.
	_set_object(obj, false);
}
Variant::Variant(const Dictionary &p_dictionary) {
	type = DICTIONARY;
	new (_data._mem) Dictionary(p_dictionary);
}
Variant::Variant(const Array &p_array) {
	type = ARRAY;
	new (_data._mem) Array(p_array);
}
Variant::Variant(Dictionary &&p_dictionary) {
	// Inside the body p_dictionary is an lvalue like any named parameter, so it is the Steal tag
	// that selects a different constructor from the copying overload. The Array overload below
	// works the same way.
	type = DICTIONARY;
	new (_data._mem) Dictionary(p_dictionary, Dictionary::Steal());
}
Variant::Variant(Array &&p_array) {
	type = ARRAY;
	new (_data._mem) Array(p_array, Array::Steal());
}
Variant::Variant(const PoolVector<uint8_t> &p_raw_array) {
	type = POOL_BYTE_ARRAY;
	new (_data._mem) PoolByteArray(p_raw_array);
}
Variant::Variant(const PoolVector<int> &p_int_array) {
	type = POOL_INT_ARRAY;
	new (_data._mem) PoolIntArray(p_int_array);
}
Variant::Variant(const PoolVector<real_t> &p_real_array) {
	type = POOL_REAL_ARRAY;
	new (_data._mem) PoolRealArray(p_real_array);
}
Variant::Variant(const PoolVector<String> &p_string_array) {
	type = POOL_STRING_ARRAY;
	new (_data._mem) PoolStringArray(p_string_array);
}
Variant::Variant(const PoolVector<Vector2> &p_vector2_array) {
	type = POOL_VECTOR2_ARRAY;
	new (_data._mem) PoolVector2Array(p_vector2_array);
}
Variant::Variant(const PoolVector<Vector3> &p_vector3_array) {
	type = POOL_VECTOR3_ARRAY;
	new (_data._mem) PoolVector3Array(p_vector3_array);
}
Variant::Variant(const PoolVector<Color> &p_color_array) {
	type = POOL_COLOR_ARRAY;
	new (_data._mem) PoolColorArray(p_color_array);
}

// Copies a Vector element by element into a new pool array. Serves the element types that have a
// pool type of their own; the others go through _array_from_vector.
template <class T>
static PoolVector<T> _pool_from_vector(const Vector<T> &p_vector) {
	PoolVector<T> pool;
	int len = p_vector.size();
	pool.resize(len);
	typename PoolVector<T>::Write w = pool.write();
	for (int i = 0; i < len; i++) {
		w[i] = p_vector[i];
	}
	return pool;
}

// For element types without a pool array, such as Plane and RID: each element becomes a Variant in
// an ordinary Array.
template <class T>
static Array _array_from_vector(const Vector<T> &p_vector) {
	Array arr;
	arr.resize(p_vector.size());
	for (int i = 0; i < p_vector.size(); i++) {
		arr[i] = Variant(p_vector[i]);
	}
	return arr;
}

// Builds a complete Variant from the converted container and assigns it. As this is an assignment
// and not construction in place, it relies on the new Variant starting out as a valid NIL. The
// other Vector constructors do the same.
Variant::Variant(const Vector<Variant> &p_array) {
	*this = Variant(_array_from_vector(p_array));
}
Variant::Variant(const Vector<Plane> &p_array) {
	*this = Variant(_array_from_vector(p_array));
}
Variant::Variant(const Vector<RID> &p_array) {
	*this = Variant(_array_from_vector(p_array));
}
Variant::Variant(const Vector<uint8_t> &p_array) {
	*this = Variant(_pool_from_vector(p_array));
}
Variant::Variant(const Vector<int> &p_array) {
	*this = Variant(_pool_from_vector(p_array));
}
Variant::Variant(const Vector<real_t> &p_array) {
	*this = Variant(_pool_from_vector(p_array));
}
Variant::Variant(const Vector<String> &p_array) {
	*this = Variant(_pool_from_vector(p_array));
}
Variant::Variant(const Vector<StringName> &p_array) {
	// Written out because the element type changes on the way: each name is stored as a String,
	// which the shared template, with its single T, does not do.
	PoolStringArray pool;
	pool.resize(p_array.size());
	PoolStringArray::Write w = pool.write();
	for (int i = 0; i < p_array.size(); i++) {
		w[i] = p_array[i];
	}
	// Ends the write access before the pool is handed to the Variant; otherwise it would last
	// until the end of the constructor.
	w.release();
	*this = Variant(pool);
}
Variant::Variant(const Vector<Vector2> &p_array) {
	*this = Variant(_pool_from_vector(p_array));
}
Variant::Variant(const Vector<Vector3> &p_array) {
	*this = Variant(_pool_from_vector(p_array));
}
Variant::Variant(const Vector<Color> &p_array) {
	*this = Variant(_pool_from_vector(p_array));
}

// --- objects --------------------------------------------------------------------

Object *Variant::get_validated_object() const {
	// The one place that decides whether a held object may be used. It gives null for another
	// type, for a null object and for an uncounted pointer whose object is gone. Code that follows
	// the pointer should get it from here rather than from _get_obj().
	if (type != OBJECT) {
		return nullptr;
	}
	const ObjData &od = _get_obj();
	if (!od.obj) {
		return nullptr;
	}
	if (_obj_is_ref) {
		return od.obj; // our count keeps it alive
	}
	// A raw pointer may dangle: trust it only when its id still names it.
	return ObjectDB::get_instance(od.id) == od.obj ? od.obj : nullptr;
}

ObjectID Variant::get_object_instance_id() const {
	// The id as stored, without a lookup: it can name an object that no longer exists. It is 0 for
	// a null object and for other types.
	return type == OBJECT ? _get_obj().id : 0;
}

bool Variant::is_invalid_object() const {
	// True only for a pointer that was set and whose object has since gone. A null object is not
	// invalid in this sense, and neither is a value of another type.
	return type == OBJECT && _get_obj().obj && !get_validated_object();
}

// --- conversions ----------------------------------------------------------------

// Truncation toward zero; an out-of-range or NaN double gives what x86-64's
// conversion instruction gives (INT64_MIN) instead of undefined behaviour.
static inline int64_t _double_to_int64(double p_val) {
	// Written as a negated range test so that NaN, which fails both comparisons, is caught too.
	// 2^63 is excluded because it does not fit; -2^63 does fit but also takes this branch, which
	// returns the very same value.
	if (!(p_val > -9223372036854775808.0 && p_val < 9223372036854775808.0)) {
		return INT64_MIN;
	}
	return int64_t(p_val);
}

Variant::operator bool() const {
	return booleanize();
}

// The base of the integer conversions. Text is parsed, a real is cut toward zero (-2.7 gives -2),
// and types without a numeric reading give 0 without an error.
int64_t Variant::_to_int64() const {
	switch (type) {
		case BOOL:
			return _data._bool ? 1 : 0;
		case INT:
			return _data._int;
		case REAL:
			return _double_to_int64(_data._real);
		case STRING:
			return _as<String>()->to_int64();
		default:
			return 0;
	}
}

Variant::operator signed int() const {
	// Text goes through the int parser and not through the 64-bit one, so a number too large for
	// int is handled by to_int() and not by cutting bits. The narrower types below do the same and
	// then cut the int.
	if (type == STRING) {
		return _as<String>()->to_int();
	}
	// Keeps the low 32 bits: 4294967301, which is 2^32 + 5, gives 5.
	return int(int64_t(*this));
}
Variant::operator unsigned int() const {
	if (type == STRING) {
		return (unsigned int)_as<String>()->to_int();
	}
	return (unsigned int)int64_t(*this);
}
Variant::operator signed short() const {
	if (type == STRING) {
		return (signed short)_as<String>()->to_int();
	}
	// Wraps instead of clamping: 70000 gives 70000 - 65536 = 4464.
	return (signed short)int64_t(*this);
}
Variant::operator unsigned short() const {
	if (type == STRING) {
		return (unsigned short)_as<String>()->to_int();
	}
	return (unsigned short)int64_t(*this);
}
Variant::operator signed char() const {
	if (type == STRING) {
		return (signed char)_as<String>()->to_int();
	}
	return (signed char)int64_t(*this);
}
Variant::operator unsigned char() const {
	if (type == STRING) {
		return (unsigned char)_as<String>()->to_int();
	}
	// Keeps the low 8 bits, so 300 gives 44 and -1 gives 255.
	return (unsigned char)int64_t(*this);
}
Variant::operator uint64_t() const {
	// Goes through the signed value, so -1 becomes 2^64 - 1.
	return uint64_t(int64_t(*this));
}
Variant::operator long long() const {
	return (long long)int64_t(*this);
}
Variant::operator unsigned long long() const {
	return (unsigned long long)int64_t(*this);
}
Variant::operator char32_t() const {
	return char32_t(uint32_t(int64_t(*this)));
}

// The base of the floating-point conversions. An integer beyond 2^53 can be rounded:
// 9007199254740993 gives 9007199254740992.
double Variant::_to_double() const {
	switch (type) {
		case BOOL:
			return _data._bool ? 1.0 : 0.0;
		case INT:
			return double(_data._int);
		case REAL:
			return _data._real;
		case STRING:
			return _as<String>()->to_double();
		default:
			return 0;
	}
}

Variant::operator float() const {
	return float(double(*this));
}

Variant::operator StringName() const {
	// A path of exactly one name and no subname already holds the wanted StringName, which saves
	// printing the path and looking the text up again. Other paths, like the other types, go
	// through their printed form.
	if (type == NODE_PATH) {
		const NodePath &np = *_as<NodePath>();
		if (np.get_name_count() == 1 && np.get_subname_count() == 0) {
			return np.get_name(0);
		}
	}
	return StringName(operator String());
}

Variant::operator Vector2() const {
	if (type == VECTOR2) {
		return *_as<Vector2>();
	} else if (type == VECTOR3) {
		// The z component is dropped; the opposite conversion sets it to 0, so Vector3(1, 2, 3)
		// comes back as (1, 2, 0).
		return Vector2(_as<Vector3>()->x, _as<Vector3>()->y);
	}
	return Vector2();
}

Variant::operator Rect2() const {
	// The pattern for types that nothing else converts to: a wrong type gives a default value,
	// with no error. A caller who has to tell the two apart checks the type first.
	return type == RECT2 ? *_as<Rect2>() : Rect2();
}

Variant::operator Vector3() const {
	if (type == VECTOR3) {
		return *_as<Vector3>();
	} else if (type == VECTOR2) {
		return Vector3(_as<Vector2>()->x, _as<Vector2>()->y, 0.0);
	}
	return Vector3();
}

Variant::operator Plane() const {
	return type == PLANE ? *_as<Plane>() : Plane();
}

Variant::operator ::AABB() const {
	return type == AABB ? *_data._aabb : ::AABB();
}

// A rotation given as a quaternion or a vector is turned into a matrix by the Basis constructors.
// A transform gives its basis alone, and the origin is lost.
Variant::operator Basis() const {
	switch (type) {
		case BASIS:
			return *_data._basis;
		case QUAT:
			return Basis(*_as<Quat>());
		case VECTOR3:
			return Basis(*_as<Vector3>());
		case TRANSFORM:
			return _data._transform->basis;
		default:
			return Basis();
	}
}

Variant::operator Quat() const {
	switch (type) {
		case QUAT:
			return *_as<Quat>();
		case BASIS:
			// Uses get_rotation_quat() because a basis may hold more than a rotation, while a
			// quaternion can only carry that part.
			return _data._basis->get_rotation_quat();
		case TRANSFORM:
			return _data._transform->basis.get_rotation_quat();
		default:
			return Quat();
	}
}

Variant::operator Transform2D() const {
	if (type == TRANSFORM2D) {
		return *_data._transform2d;
	} else if (type == TRANSFORM) {
		const Transform &t = *_data._transform;
		Transform2D m;
		// The indices swap because Transform2D stores an axis per first index and Basis a row:
		// elements[0][1], the y of the first axis, is basis.elements[1][0]. The third axis and
		// origin z have no place in 2D and are dropped.
		m.elements[0][0] = t.basis.elements[0][0];
		m.elements[0][1] = t.basis.elements[1][0];
		m.elements[1][0] = t.basis.elements[0][1];
		m.elements[1][1] = t.basis.elements[1][1];
		m.elements[2][0] = t.origin[0];
		m.elements[2][1] = t.origin[1];
		return m;
	}
	return Transform2D();
}

Variant::operator Transform() const {
	switch (type) {
		case TRANSFORM:
			return *_data._transform;
		case BASIS:
			return Transform(*_data._basis, Vector3());
		case QUAT:
			return Transform(Basis(*_as<Quat>()), Vector3());
		case TRANSFORM2D: {
			const Transform2D &t = *_data._transform2d;
			// The entries not written below keep the values of a default Transform. The six that
			// are written are the ones operator Transform2D reads, so going from 2D to 3D and back
			// gives the same value.
			Transform m;
			m.basis.elements[0][0] = t.elements[0][0];
			m.basis.elements[1][0] = t.elements[0][1];
			m.basis.elements[0][1] = t.elements[1][0];
			m.basis.elements[1][1] = t.elements[1][1];
			m.origin[0] = t.elements[2][0];
			m.origin[1] = t.elements[2][1];
			return m;
		}
		default:
			return Transform();
	}
}

// Besides a colour it accepts the two types that can_convert lists: text through Color::html and
// an integer through Color::hex, of which only the low 32 bits are used.
Variant::operator Color() const {
	if (type == COLOR) {
		return *_as<Color>();
	} else if (type == STRING) {
		return Color::html(*_as<String>());
	} else if (type == INT) {
		return Color::hex(uint32_t(_data._int));
	}
	return Color();
}

Variant::operator NodePath() const {
	if (type == NODE_PATH) {
		return *_as<NodePath>();
	} else if (type == STRING) {
		return NodePath(*_as<String>());
	}
	return NodePath();
}

Variant::operator RID() const {
	if (type == _RID) {
		return *_as<RID>();
	}
	if (type == OBJECT) {
		// An object is asked for its RID by calling its "get_rid" method. A failed call or an
		// answer of another type falls through to the empty RID; testing for _RID also keeps this
		// from recursing through an object that returns an object.
		Object *obj = get_validated_object();
		if (obj) {
			Variant::CallError ce;
			Variant ret = obj->call("get_rid", nullptr, 0, ce);
			if (ce.error == Variant::CallError::CALL_OK && ret.get_type() == _RID) {
				return ret;
			}
		}
	}
	return RID();
}

Variant::operator RefPtr() const {
	// Only a counted object converts. For an uncounted one it is not known here that it is a
	// Reference, so the unchecked cast would be unfounded and the result is an empty RefPtr.
	if (type == OBJECT && _obj_is_ref) {
		return RefPtr(static_cast<Reference *>(_get_obj().obj));
	}
	return RefPtr();
}

Variant::operator Object *() const {
	// Gives null instead of a dangling pointer when an uncounted object has gone.
	return get_validated_object();
}

Variant::operator Dictionary() const {
	return type == DICTIONARY ? *_as<Dictionary>() : Dictionary();
}

// Copies a pool into a new Array, so changes to the result do not reach the pool.
template <class T>
static Array _array_from_pool(const PoolVector<T> &p_pool) {
	Array arr;
	int len = p_pool.size();
	arr.resize(len);
	typename PoolVector<T>::Read r = p_pool.read();
	for (int i = 0; i < len; i++) {
		arr[i] = Variant(r[i]);
	}
	return arr;
}

// An Array comes back as a copy of its handle, while pool arrays are converted element by element.
// Other types give an empty Array, and a single value is not wrapped into one.
Variant::operator Array() const {
	switch (type) {
		case ARRAY:
			return *_as<Array>();
		case POOL_BYTE_ARRAY:
			return _array_from_pool(*_as<PoolByteArray>());
		case POOL_INT_ARRAY:
			return _array_from_pool(*_as<PoolIntArray>());
		case POOL_REAL_ARRAY:
			return _array_from_pool(*_as<PoolRealArray>());
		case POOL_STRING_ARRAY:
			return _array_from_pool(*_as<PoolStringArray>());
		case POOL_VECTOR2_ARRAY:
			return _array_from_pool(*_as<PoolVector2Array>());
		case POOL_VECTOR3_ARRAY:
			return _array_from_pool(*_as<PoolVector3Array>());
		case POOL_COLOR_ARRAY:
			return _array_from_pool(*_as<PoolColorArray>());
		default:
			return Array();
	}
}

// Each element goes through the Variant conversion to T, so an unsuitable one becomes a default
// value and keeps its place. For an int pool, ["12", 3.9, null] gives 12, 3, 0.
template <class T>
static PoolVector<T> _pool_from_array(const Array &p_array) {
	PoolVector<T> pool;
	int len = p_array.size();
	pool.resize(len);
	typename PoolVector<T>::Write w = pool.write();
	for (int i = 0; i < len; i++) {
		w[i] = p_array[i];
	}
	return pool;
}

// Generates one operator per pool type. Only the same pool type or an Array gives content; another
// pool type gives an empty pool, in line with can_convert.
#define ZAVEL_POOL_CONVERSION(m_pool, m_elem, m_type)                   \
	Variant::operator PoolVector<m_elem>() const {                       \
		if (type == m_type) {                                            \
			return *_as<m_pool>();                                       \
		} else if (type == ARRAY) {                                      \
			return _pool_from_array<m_elem>(*_as<Array>());              \
		}                                                                \
		return m_pool();                                                 \
	}

ZAVEL_POOL_CONVERSION(PoolByteArray, uint8_t, POOL_BYTE_ARRAY)
ZAVEL_POOL_CONVERSION(PoolIntArray, int, POOL_INT_ARRAY)
ZAVEL_POOL_CONVERSION(PoolRealArray, real_t, POOL_REAL_ARRAY)
ZAVEL_POOL_CONVERSION(PoolStringArray, String, POOL_STRING_ARRAY)
ZAVEL_POOL_CONVERSION(PoolVector2Array, Vector2, POOL_VECTOR2_ARRAY)
ZAVEL_POOL_CONVERSION(PoolVector3Array, Vector3, POOL_VECTOR3_ARRAY)
ZAVEL_POOL_CONVERSION(PoolColorArray, Color, POOL_COLOR_ARRAY)
#undef ZAVEL_POOL_CONVERSION

template <class T>
static Vector<T> _vector_from_pool(const PoolVector<T> &p_pool) {
	// The size is set before ptrw() is taken, because resizing may move the elements and leave the
	// pointer behind.
	Vector<T> v;
	int len = p_pool.size();
	v.resize(len);
	typename PoolVector<T>::Read r = p_pool.read();
	T *w = v.ptrw();
	for (int i = 0; i < len; i++) {
		w[i] = r[i];
	}
	return v;
}

// The counterpart of _array_from_vector, for element types without a pool array. Elements convert
// one by one and become defaults where they do not fit.
template <class T>
static Vector<T> _vector_from_array(const Array &p_array) {
	Vector<T> v;
	int len = p_array.size();
	v.resize(len);
	T *w = v.ptrw();
	for (int i = 0; i < len; i++) {
		w[i] = p_array[i];
	}
	return v;
}

Variant::operator Vector<Variant>() const {
	// Taken as an Array first, so pool arrays work here as well and their elements come out as
	// separate Variants.
	Array arr = operator Array();
	Vector<Variant> v;
	v.resize(arr.size());
	for (int i = 0; i < arr.size(); i++) {
		v.write(i) = arr[i];
	}
	return v;
}
Variant::operator Vector<uint8_t>() const {
	// The pool operator does the type check and the conversion, and this only copies the result. A
	// value that is no array therefore gives an empty Vector. The operators for the other pool
	// element types work alike.
	return _vector_from_pool(operator PoolByteArray());
}
Variant::operator Vector<int>() const {
	return _vector_from_pool(operator PoolIntArray());
}
Variant::operator Vector<real_t>() const {
	return _vector_from_pool(operator PoolRealArray());
}
Variant::operator Vector<String>() const {
	return _vector_from_pool(operator PoolStringArray());
}
Variant::operator Vector<StringName>() const {
	PoolStringArray from = operator PoolStringArray();
	Vector<StringName> v;
	v.resize(from.size());
	PoolStringArray::Read r = from.read();
	for (int i = 0; i < from.size(); i++) {
		v.write(i) = StringName(r[i]);
	}
	return v;
}
Variant::operator Vector<Vector2>() const {
	return _vector_from_pool(operator PoolVector2Array());
}
Variant::operator Vector<Vector3>() const {
	return _vector_from_pool(operator PoolVector3Array());
}
Variant::operator Vector<Color>() const {
	return _vector_from_pool(operator PoolColorArray());
}
Variant::operator Vector<RID>() const {
	return _vector_from_array<RID>(operator Array());
}
Variant::operator Vector<Plane>() const {
	return _vector_from_array<Plane>(operator Array());
}

// --- printed form ---------------------------------------------------------------

template <class T>
static String _join_pool(const PoolVector<T> &p_pool) {
	// Elements are printed through Variant, so a pool of ints 1 and 2 reads "[1, 2]", just as an
	// Array with the same content does.
	String str = "[";
	typename PoolVector<T>::Read r = p_pool.read();
	for (int i = 0; i < p_pool.size(); i++) {
		if (i > 0) {
			str += ", ";
		}
		str += String(Variant(r[i]));
	}
	return str + "]";
}

// Produces the printed form, which is also what conversion to String gives for any type. p_depth
// counts the containers around this value: each container passes it on plus one, so one that
// contains itself ends at the limit instead of exhausting the stack.
String Variant::_stringify(int p_depth) const {
	switch (type) {
		case NIL:
			return "Null";
		case BOOL:
			return _data._bool ? "True" : "False";
		case INT:
			return itos(_data._int);
		case REAL:
			return rtos(_data._real);
		case STRING:
			return *_as<String>();
		case VECTOR2:
			// These returns use the conversion to String that the math types define themselves.
			return *_as<Vector2>();
		case RECT2:
			return *_as<Rect2>();
		case VECTOR3:
			return *_as<Vector3>();
		case TRANSFORM2D:
			return *_data._transform2d;
		case PLANE:
			return *_as<Plane>();
		case QUAT:
			return *_as<Quat>();
		case AABB:
			return *_data._aabb;
		case BASIS:
			return *_data._basis;
		case TRANSFORM:
			return *_data._transform;
		case COLOR:
			return *_as<Color>();
		case NODE_PATH:
			return *_as<NodePath>();
		case _RID:
			return "[RID]";
		case OBJECT: {
			// Validated first because get_class() is called on the object; one that has gone
			// prints like a null object.
			Object *obj = get_validated_object();
			if (!obj) {
				return "[Object:null]";
			}
			return "[" + obj->get_class() + ":" + itos(int64_t(obj->get_instance_id())) + "]";
		}
		case DICTIONARY: {
			if (p_depth > MAX_RECURSION_DEPTH) {
				ERR_PRINT("Max recursion reached");
				return "{...}";
			}
			const Dictionary &d = *_as<Dictionary>();
			// Key and value are kept as finished text, so sorting the pairs does not print
			// anything again.
			struct Pair {
				String key;
				String value;
				bool operator<(const Pair &p_other) const { return key < p_other.key; }
			};
			Vector<Pair> pairs;
			pairs.resize(d.size());
			int idx = 0;
			for (const Variant *k = d.next(nullptr); k; k = d.next(k)) {
				// The reference p stays good during the two nested calls since pairs got its full
				// size above and does not grow in the loop.
				Pair &p = pairs.write(idx++);
				p.key = k->_stringify(p_depth + 1);
				p.value = d[*k]._stringify(p_depth + 1);
			}
			// Sorted by printed key, so the text does not depend on the order of insertion. The
			// order is that of text and not of numbers: key 10 comes before key 9.
			pairs.sort();
			String str = "{";
			for (int i = 0; i < pairs.size(); i++) {
				if (i > 0) {
					str += ", ";
				}
				str += pairs[i].key + ":" + pairs[i].value;
			}
			return str + "}";
		}
		case ARRAY: {
			if (p_depth > MAX_RECURSION_DEPTH) {
				ERR_PRINT("Max recursion reached");
				return "[...]";
			}
			const Array &arr = *_as<Array>();
			String str = "[";
			for (int i = 0; i < arr.size(); i++) {
				if (i > 0) {
					str += ", ";
				}
				str += arr[i]._stringify(p_depth + 1);
			}
			return str + "]";
		}
		// Only the type name is given for bytes, not the content; colours below are treated the
		// same way.
		case POOL_BYTE_ARRAY:
			return "[PoolByteArray]";
		case POOL_INT_ARRAY:
			return _join_pool(*_as<PoolIntArray>());
		case POOL_REAL_ARRAY:
			return _join_pool(*_as<PoolRealArray>());
		case POOL_STRING_ARRAY:
			return _join_pool(*_as<PoolStringArray>());
		case POOL_VECTOR2_ARRAY:
			return _join_pool(*_as<PoolVector2Array>());
		case POOL_VECTOR3_ARRAY:
			return _join_pool(*_as<PoolVector3Array>());
		case POOL_COLOR_ARRAY:
			return "[PoolColorArray]";
		default:
			return "[" + get_type_name(type) + "]";
	}
}

Variant::operator String() const {
	return _stringify(0);
}

// --- hashing --------------------------------------------------------------------

static _FORCE_INLINE_ uint32_t _hash_f(double p_value, uint32_t p_prev) {
	// p_prev is the hash so far, so calls are chained to cover several components, and the order
	// in which they are chained is part of the result.
	return hash_djb2_one_float(p_value, p_prev);
}

// Hashes the raw memory of the elements. An empty pool returns p_empty before any access, so the
// buffer pointer is not needed when there are no elements.
template <class T>
static uint32_t _hash_bytes(const PoolVector<T> &p_pool, uint32_t p_empty) {
	int len = p_pool.size();
	if (len == 0) {
		return p_empty;
	}
	typename PoolVector<T>::Read r = p_pool.read();
	return hash_djb2_buffer(reinterpret_cast<const uint8_t *>(r.ptr()), len * int(sizeof(T)));
}

// The 32-bit hash; _keyed_hash below is the separate 64-bit one. The type is not mixed in, so true
// and the integer 1 both give 1, as different values may. Whoever uses it has to compare the
// values as well.
uint32_t Variant::_hash(int p_depth) const {
	switch (type) {
		case NIL:
			return 0;
		case BOOL:
			return _data._bool ? 1 : 0;
		case INT:
			// Only the low 32 bits count, so 5 and 2^32 + 5 collide.
			return uint32_t(_data._int);
		case REAL:
			return _hash_f(_data._real, 5381);
		case STRING:
			return _as<String>()->hash();
		case VECTOR2: {
			const Vector2 &v = *_as<Vector2>();
			// The innermost call runs first, so x is hashed before y and swapping them changes the
			// chain.
			return _hash_f(v.y, _hash_f(v.x, 5381));
		}
		case RECT2: {
			const Rect2 &r = *_as<Rect2>();
			uint32_t h = _hash_f(r.position.x, 5381);
			h = _hash_f(r.position.y, h);
			h = _hash_f(r.size.x, h);
			return _hash_f(r.size.y, h);
		}
		case VECTOR3: {
			const Vector3 &v = *_as<Vector3>();
			return _hash_f(v.z, _hash_f(v.y, _hash_f(v.x, 5381)));
		}
		case TRANSFORM2D: {
			uint32_t h = 5831;
			for (int i = 0; i < 3; i++) {
				for (int j = 0; j < 2; j++) {
					h = _hash_f(_data._transform2d->elements[i][j], h);
				}
			}
			return h;
		}
		case PLANE: {
			const Plane &p = *_as<Plane>();
			uint32_t h = _hash_f(p.normal.x, 5381);
			h = _hash_f(p.normal.y, h);
			h = _hash_f(p.normal.z, h);
			return _hash_f(p.d, h);
		}
		case QUAT: {
			const Quat &q = *_as<Quat>();
			uint32_t h = _hash_f(q.x, 5381);
			h = _hash_f(q.y, h);
			h = _hash_f(q.z, h);
			return _hash_f(q.w, h);
		}
		case AABB: {
			uint32_t h = 5831;
			for (int i = 0; i < 3; i++) {
				h = _hash_f(_data._aabb->position[i], h);
				h = _hash_f(_data._aabb->size[i], h);
			}
			return h;
		}
		case BASIS: {
			uint32_t h = 5831;
			for (int i = 0; i < 3; i++) {
				for (int j = 0; j < 3; j++) {
					h = _hash_f(_data._basis->elements[i][j], h);
				}
			}
			return h;
		}
		case TRANSFORM: {
			uint32_t h = 5831;
			for (int i = 0; i < 3; i++) {
				for (int j = 0; j < 3; j++) {
					h = _hash_f(_data._transform->basis.elements[i][j], h);
				}
				h = _hash_f(_data._transform->origin[i], h);
			}
			return h;
		}
		case COLOR: {
			const Color &c = *_as<Color>();
			uint32_t h = _hash_f(c.r, 5381);
			h = _hash_f(c.g, h);
			h = _hash_f(c.b, h);
			return _hash_f(c.a, h);
		}
		case NODE_PATH:
			return _as<NodePath>()->hash();
		case _RID:
			return hash_djb2_one_32(_as<RID>()->get_id());
		case OBJECT:
			// By address and without following the pointer: 5381 * 33 = 177573 is added to it and
			// the sum is cut to 32 bits.
			return uint32_t(uint64_t(5381) * 33 + uint64_t(uintptr_t(_get_obj().obj)));
		case DICTIONARY:
			// Containers get the depth so that their own recursion into elements can be limited.
			return _as<Dictionary>()->_hash(p_depth);
		case ARRAY:
			return _as<Array>()->_hash(p_depth);
		case POOL_BYTE_ARRAY:
			return _hash_bytes(*_as<PoolByteArray>(), 177573);
		case POOL_INT_ARRAY:
			return _hash_bytes(*_as<PoolIntArray>(), 177573);
		case POOL_REAL_ARRAY:
			return _hash_bytes(*_as<PoolRealArray>(), 720197712);
		case POOL_STRING_ARRAY: {
			uint32_t h = 5831;
			const PoolStringArray &arr = *_as<PoolStringArray>();
			PoolStringArray::Read r = arr.read();
			for (int i = 0; i < arr.size(); i++) {
				// Each text is reduced to its own hash first, and those are chained, so the order
				// of the strings matters.
				h = hash_djb2_one_32(r[i].hash(), h);
			}
			return h;
		}
		case POOL_VECTOR2_ARRAY: {
			uint32_t h = 5831;
			const PoolVector2Array &arr = *_as<PoolVector2Array>();
			PoolVector2Array::Read r = arr.read();
			for (int i = 0; i < arr.size(); i++) {
				h = _hash_f(r[i].x, h);
				h = _hash_f(r[i].y, h);
			}
			return h;
		}
		case POOL_VECTOR3_ARRAY: {
			uint32_t h = 5831;
			const PoolVector3Array &arr = *_as<PoolVector3Array>();
			PoolVector3Array::Read r = arr.read();
			for (int i = 0; i < arr.size(); i++) {
				h = _hash_f(r[i].x, h);
				h = _hash_f(r[i].y, h);
				h = _hash_f(r[i].z, h);
			}
			return h;
		}
		case POOL_COLOR_ARRAY: {
			uint32_t h = 5831;
			const PoolColorArray &arr = *_as<PoolColorArray>();
			PoolColorArray::Read r = arr.read();
			for (int i = 0; i < arr.size(); i++) {
				h = _hash_f(r[i].r, h);
				h = _hash_f(r[i].g, h);
				h = _hash_f(r[i].b, h);
				h = _hash_f(r[i].a, h);
			}
			return h;
		}
		default:
			return 0;
	}
}


// --- keyed hashing (container indexes) ---------------------------------------------
//
// Each type feeds what its hash_compare looks at: components by their hash bits
// (0 and -0, and all NaNs, alike), texts by their keyed hash, shared containers
// and objects by identity. The last word carries the type and the part count.

template <class T, int N>
static void _keyed_components(KeyedHasher &r_h, const T &p_value) {
	// Reads the value as N consecutive real_t, so the type must consist of exactly that many
	// components with no padding or other members. Changing such a type means changing N here and
	// in _hash_compare together.
	const real_t *c = reinterpret_cast<const real_t *>(&p_value);
	for (int i = 0; i < N; i++) {
		r_h.add_double(c[i]);
	}
}

// Feeds all components of all elements in order and closes with the type and the element count.
// p_last carries the type in its top byte and must have its low 32 bits free for the count.
template <class T, int N>
static uint64_t _keyed_pool_components(const PoolVector<T> &p_pool, uint64_t p_last) {
	KeyedHasher h;
	typename PoolVector<T>::Read r = p_pool.read();
	for (int i = 0; i < p_pool.size(); i++) {
		_keyed_components<T, N>(h, r[i]);
	}
	return h.finish(p_last | uint64_t(uint32_t(p_pool.size())));
}

// For integer elements only, where equal values have equal bytes; reals need the component version
// because 0 and -0 differ in their bytes. The type is mixed in by XOR, so a byte pool and an int
// pool with the same bytes get different results.
template <class T>
static uint64_t _keyed_pool_bytes(const PoolVector<T> &p_pool, Variant::Type p_type) {
	typename PoolVector<T>::Read r = p_pool.read();
	return hash_keyed_bytes(reinterpret_cast<const uint8_t *>(r.ptr()), size_t(p_pool.size()) * sizeof(T)) ^ uint64_t(p_type);
}

static uint64_t _keyed_name(const StringName &p_name) {
	return p_name.keyed_hash();
}

uint64_t Variant::_keyed_hash(int p_depth) const {
	// The type number sits in the top byte, leaving the low bits for a count. Type number 4 with 3
	// parts would give 0x0400000000000003.
	const uint64_t last = uint64_t(type) << 56;
	KeyedHasher h;
	switch (type) {
		case NIL:
			return hash_keyed_u64(0x4E494CULL);
		case BOOL:
			// The scalar cases feed one word without the type, so true and the integer 0x5452
			// share a hash. That costs a comparison at most, as _hash_compare looks at the type
			// first.
			return hash_keyed_u64(_data._bool ? 0x5452 : 0x4641);
		case INT:
			return hash_keyed_u64(uint64_t(_data._int));
		case REAL:
			// Hashes the normalised bits rather than the raw ones, because _same_f treats 0 and
			// -0, and any two NaNs, as the same key.
			return hash_keyed_u64(hash_double_bits(_data._real));
		case STRING: {
			const String &str = *_as<String>();
			return hash_keyed_text(str.c_str(), str.length());
		}
		case VECTOR2:
			_keyed_components<Vector2, 2>(h, *_as<Vector2>());
			break;
		case RECT2:
			_keyed_components<Rect2, 4>(h, *_as<Rect2>());
			break;
		case VECTOR3:
			_keyed_components<Vector3, 3>(h, *_as<Vector3>());
			break;
		case TRANSFORM2D:
			_keyed_components<Transform2D, 6>(h, *_data._transform2d);
			break;
		case PLANE:
			_keyed_components<Plane, 4>(h, *_as<Plane>());
			break;
		case QUAT:
			_keyed_components<Quat, 4>(h, *_as<Quat>());
			break;
		case AABB:
			_keyed_components<::AABB, 6>(h, *_data._aabb);
			break;
		case BASIS:
			_keyed_components<Basis, 9>(h, *_data._basis);
			break;
		case TRANSFORM:
			_keyed_components<Transform, 12>(h, *_data._transform);
			break;
		case COLOR:
			_keyed_components<Color, 4>(h, *_as<Color>());
			break;
		case NODE_PATH: {
			const NodePath &np = *_as<NodePath>();
			h.add(np.is_absolute() ? 1 : 0);
			for (int i = 0; i < np.get_name_count(); i++) {
				h.add(_keyed_name(np.get_name(i)));
			}
			// The number of names goes in between names and subnames, so two names "a", "b" do not
			// feed the same words as one name "a" with the subname "b".
			h.add(uint64_t(np.get_name_count()));
			for (int i = 0; i < np.get_subname_count(); i++) {
				h.add(_keyed_name(np.get_subname(i)));
			}
			return h.finish(last | uint64_t(uint32_t(np.get_subname_count())));
		}
		case _RID: {
			const RID &rid = *_as<RID>();
			h.add(uint64_t(uintptr_t(rid.get_data())));
			h.add(rid.get_id());
		} break;
		case OBJECT:
			h.add(uint64_t(uintptr_t(_get_obj().obj)));
			break;
		case DICTIONARY:
			h.add(uint64_t(uintptr_t(_as<Dictionary>()->id())));
			break;
		// Arrays hash by content, matching the element-wise comparison in _hash_compare. An array
		// used as a key must therefore stay unchanged: altering an element alters the hash, and
		// the entry would no longer be looked for where it was stored.
		case ARRAY: {
			if (p_depth > MAX_RECURSION_DEPTH) {
				ERR_PRINT("Max recursion reached");
				// Ends the recursion for an array that contains itself: the innermost level adds 0
				// and the levels around it finish normally.
				return 0;
			}
			const Array &arr = *_as<Array>();
			for (int i = 0; i < arr.size(); i++) {
				h.add(arr[i]._keyed_hash(p_depth + 1));
			}
			return h.finish(last | uint64_t(uint32_t(arr.size())));
		}
		case POOL_BYTE_ARRAY:
			return _keyed_pool_bytes(*_as<PoolByteArray>(), type);
		case POOL_INT_ARRAY:
			return _keyed_pool_bytes(*_as<PoolIntArray>(), type);
		case POOL_REAL_ARRAY:
			return _keyed_pool_components<real_t, 1>(*_as<PoolRealArray>(), last);
		case POOL_STRING_ARRAY: {
			const PoolStringArray &arr = *_as<PoolStringArray>();
			PoolStringArray::Read r = arr.read();
			for (int i = 0; i < arr.size(); i++) {
				h.add(hash_keyed_text(r[i].c_str(), r[i].length()));
			}
			return h.finish(last | uint64_t(uint32_t(arr.size())));
		}
		case POOL_VECTOR2_ARRAY:
			return _keyed_pool_components<Vector2, 2>(*_as<PoolVector2Array>(), last);
		case POOL_VECTOR3_ARRAY:
			return _keyed_pool_components<Vector3, 3>(*_as<PoolVector3Array>(), last);
		case POOL_COLOR_ARRAY:
			return _keyed_pool_components<Color, 4>(*_as<PoolColorArray>(), last);
		default:
			return 0;
	}
	// Reached by the cases that leave the switch with break. They have a fixed number of parts, so
	// the type alone closes the hash.
	return h.finish(last);
}

// Float equality for dictionary keys: NaN matches NaN so a NaN key is found again.
static _FORCE_INLINE_ bool _same_f(double p_a, double p_b) {
	return p_a == p_b || (std::isnan(p_a) && std::isnan(p_b));
}

// Same layout requirement as _keyed_components: N consecutive real_t and nothing else.
template <class T, int N>
static bool _same_components(const T &p_a, const T &p_b) {
	const real_t *a = reinterpret_cast<const real_t *>(&p_a);
	const real_t *b = reinterpret_cast<const real_t *>(&p_b);
	for (int i = 0; i < N; i++) {
		if (!_same_f(a[i], b[i])) {
			return false;
		}
	}
	return true;
}

// The sizes are compared first, so the loop, which runs over the length of p_a, stays inside p_b
// too.
template <class T, int N>
static bool _same_pool(const PoolVector<T> &p_a, const PoolVector<T> &p_b) {
	if (p_a.size() != p_b.size()) {
		return false;
	}
	typename PoolVector<T>::Read ra = p_a.read();
	typename PoolVector<T>::Read rb = p_b.read();
	for (int i = 0; i < p_a.size(); i++) {
		if (!_same_components<T, N>(ra[i], rb[i])) {
			return false;
		}
	}
	return true;
}

// Equality for container keys, to be kept in step with _keyed_hash: values equal here must hash
// alike. It departs from == for types made of reals, where a NaN matches a NaN, and for arrays,
// which pass that rule down to their elements. The remaining types use _equal.
bool Variant::_hash_compare(const Variant &p_variant, int p_depth) const {
	if (type != p_variant.type) {
		return false;
	}
	switch (type) {
		case REAL:
			return _same_f(_data._real, p_variant._data._real);
		case VECTOR2:
			return _same_components<Vector2, 2>(*_as<Vector2>(), *p_variant._as<Vector2>());
		case RECT2:
			return _same_components<Rect2, 4>(*_as<Rect2>(), *p_variant._as<Rect2>());
		case VECTOR3:
			return _same_components<Vector3, 3>(*_as<Vector3>(), *p_variant._as<Vector3>());
		case TRANSFORM2D:
			return _same_components<Transform2D, 6>(*_data._transform2d, *p_variant._data._transform2d);
		case PLANE:
			return _same_components<Plane, 4>(*_as<Plane>(), *p_variant._as<Plane>());
		case QUAT:
			return _same_components<Quat, 4>(*_as<Quat>(), *p_variant._as<Quat>());
		case AABB:
			return _same_components<::AABB, 6>(*_data._aabb, *p_variant._data._aabb);
		case BASIS:
			return _same_components<Basis, 9>(*_data._basis, *p_variant._data._basis);
		case TRANSFORM:
			return _same_components<Transform, 12>(*_data._transform, *p_variant._data._transform);
		case COLOR:
			return _same_components<Color, 4>(*_as<Color>(), *p_variant._as<Color>());
		case ARRAY: {
			if (p_depth > MAX_RECURSION_DEPTH) {
				ERR_PRINT("Max recursion reached");
				// Beyond the depth limit two arrays count as different, which is the answer that
				// cannot merge two distinct keys.
				return false;
			}
			const Array &a = *_as<Array>();
			const Array &b = *p_variant._as<Array>();
			if (a.size() != b.size()) {
				return false;
			}
			for (int i = 0; i < a.size(); i++) {
				if (!a[i]._hash_compare(b[i], p_depth + 1)) {
					return false;
				}
			}
			return true;
		}
		case POOL_REAL_ARRAY:
			return _same_pool<real_t, 1>(*_as<PoolRealArray>(), *p_variant._as<PoolRealArray>());
		case POOL_VECTOR2_ARRAY:
			return _same_pool<Vector2, 2>(*_as<PoolVector2Array>(), *p_variant._as<PoolVector2Array>());
		case POOL_VECTOR3_ARRAY:
			return _same_pool<Vector3, 3>(*_as<PoolVector3Array>(), *p_variant._as<PoolVector3Array>());
		case POOL_COLOR_ARRAY:
			return _same_pool<Color, 4>(*_as<PoolColorArray>(), *p_variant._as<PoolColorArray>());
		default:
			return _equal(*this, p_variant, p_depth);
	}
}


// --- equality and order ---------------------------------------------------------

template <class T>
static bool _pool_equal(const PoolVector<T> &p_a, const PoolVector<T> &p_b) {
	if (p_a.size() != p_b.size()) {
		return false;
	}
	// Two handles on the same block need no reading of elements. This also means that a pool
	// containing a NaN equals itself, though NaN == NaN is false.
	if (p_a.id() == p_b.id()) {
		return true;
	}
	typename PoolVector<T>::Read ra = p_a.read();
	typename PoolVector<T>::Read rb = p_b.read();
	for (int i = 0; i < p_a.size(); i++) {
		if (!(ra[i] == rb[i])) {
			return false;
		}
	}
	return true;
}

// The common core of == and its variants. Types must match exactly and no number is converted: the
// integer 1 and the real 1.0 are unequal here. p_depth limits nested arrays.
bool Variant::_equal(const Variant &p_a, const Variant &p_b, int p_depth) {
	if (p_a.type != p_b.type) {
		return false;
	}
	switch (p_a.type) {
		case NIL:
			return true;
		case BOOL:
			return p_a._data._bool == p_b._data._bool;
		case INT:
			return p_a._data._int == p_b._data._int;
		case REAL:
			return p_a._data._real == p_b._data._real;
		case STRING:
			return *p_a._as<String>() == *p_b._as<String>();
		case VECTOR2:
			return *p_a._as<Vector2>() == *p_b._as<Vector2>();
		case RECT2:
			return *p_a._as<Rect2>() == *p_b._as<Rect2>();
		case VECTOR3:
			return *p_a._as<Vector3>() == *p_b._as<Vector3>();
		case TRANSFORM2D:
			return *p_a._data._transform2d == *p_b._data._transform2d;
		case PLANE:
			return *p_a._as<Plane>() == *p_b._as<Plane>();
		case QUAT:
			return *p_a._as<Quat>() == *p_b._as<Quat>();
		case AABB:
			return *p_a._data._aabb == *p_b._data._aabb;
		case BASIS:
			return *p_a._data._basis == *p_b._data._basis;
		case TRANSFORM:
			return *p_a._data._transform == *p_b._data._transform;
		case COLOR:
			return *p_a._as<Color>() == *p_b._as<Color>();
		case NODE_PATH:
			return *p_a._as<NodePath>() == *p_b._as<NodePath>();
		case _RID:
			return *p_a._as<RID>() == *p_b._as<RID>();
		case OBJECT:
			// A dead object compares as null.
			return p_a.get_validated_object() == p_b.get_validated_object();
		case DICTIONARY:
			return *p_a._as<Dictionary>() == *p_b._as<Dictionary>();
		case ARRAY: {
			const Array &a = *p_a._as<Array>();
			const Array &b = *p_b._as<Array>();
			if (a.size() != b.size()) {
				return false;
			}
			// Tested before the depth check, so a self-containing array compared with itself
			// answers at once instead of recursing.
			if (a.id() == b.id()) {
				return true;
			}
			if (p_depth > MAX_RECURSION_DEPTH) {
				ERR_PRINT("Max recursion reached");
				// Two separate arrays that contain themselves can match at each level; they are
				// reported unequal once the limit is reached.
				return false;
			}
			for (int i = 0; i < a.size(); i++) {
				if (!_equal(a[i], b[i], p_depth + 1)) {
					return false;
				}
			}
			return true;
		}
		case POOL_BYTE_ARRAY:
			return _pool_equal(*p_a._as<PoolByteArray>(), *p_b._as<PoolByteArray>());
		case POOL_INT_ARRAY:
			return _pool_equal(*p_a._as<PoolIntArray>(), *p_b._as<PoolIntArray>());
		case POOL_REAL_ARRAY:
			return _pool_equal(*p_a._as<PoolRealArray>(), *p_b._as<PoolRealArray>());
		case POOL_STRING_ARRAY:
			return _pool_equal(*p_a._as<PoolStringArray>(), *p_b._as<PoolStringArray>());
		case POOL_VECTOR2_ARRAY:
			return _pool_equal(*p_a._as<PoolVector2Array>(), *p_b._as<PoolVector2Array>());
		case POOL_VECTOR3_ARRAY:
			return _pool_equal(*p_a._as<PoolVector3Array>(), *p_b._as<PoolVector3Array>());
		case POOL_COLOR_ARRAY:
			return _pool_equal(*p_a._as<PoolColorArray>(), *p_b._as<PoolColorArray>());
		default:
			return false;
	}
}

bool Variant::equal_same_type(const Variant &p_a, const Variant &p_b) {
	// Starts the recursion at depth 0. A pair of different types is not an error: _equal answers
	// false.
	return _equal(p_a, p_b, 0);
}

// Lexicographic: the first differing element decides; a proper prefix is smaller.
template <class T, class Less>
static bool _lex_less(const T *p_a, int p_a_len, const T *p_b, int p_b_len, Less p_less) {
	// Needs only a less-than: when neither element is below the other they count as tied and the
	// next pair decides. [1, 5] against [1, 2, 9] is settled at index 1, where 2 < 5 makes the
	// first one larger, so its shorter length plays no part.
	int n = MIN(p_a_len, p_b_len);
	for (int i = 0; i < n; i++) {
		if (p_less(p_a[i], p_b[i])) {
			return true;
		}
		if (p_less(p_b[i], p_a[i])) {
			return false;
		}
	}
	return p_a_len < p_b_len;
}

template <class T, class Less>
static bool _pool_less(const PoolVector<T> &p_a, const PoolVector<T> &p_b, Less p_less) {
	// Both accesses have to stay open while _lex_less works, since it receives bare pointers into
	// the pools.
	typename PoolVector<T>::Read ra = p_a.read();
	typename PoolVector<T>::Read rb = p_b.read();
	return _lex_less(ra.ptr(), p_a.size(), rb.ptr(), p_b.size(), p_less);
}

// Wraps the < operator in a function, so it can be passed to _pool_less like the component-wise
// orders below.
template <class T>
static bool _plain_less(const T &p_a, const T &p_b) {
	return p_a < p_b;
}

// y matters only when x is equal: (1, 9) comes before (2, 0), and (1, 2) before (1, 3).
static bool _vector2_less(const Vector2 &p_a, const Vector2 &p_b) {
	return p_a.x == p_b.x ? p_a.y < p_b.y : p_a.x < p_b.x;
}

// The same rule over three components: x first, then y, then z.
static bool _vector3_less(const Vector3 &p_a, const Vector3 &p_b) {
	if (p_a.x == p_b.x) {
		return p_a.y == p_b.y ? p_a.z < p_b.z : p_a.y < p_b.y;
	}
	return p_a.x < p_b.x;
}

// Walks r, g, b, a through a pointer to r, so the four have to follow one another in memory in
// that order.
static bool _color_less(const Color &p_a, const Color &p_b) {
	const real_t *a = &p_a.r;
	const real_t *b = &p_b.r;
	for (int i = 0; i < 4; i++) {
		if (a[i] != b[i]) {
			return a[i] < b[i];
		}
	}
	return false;
}

bool Variant::less_same_type(const Variant &p_a, const Variant &p_b, bool &r_valid) {
	// Becomes true once the depth limit was hit somewhere below. It is shared by the whole
	// recursion and not reported to the caller, who just gets false.
	bool cut = false;
	return _less(p_a, p_b, r_valid, 0, cut);
}

// Requires both values to have the same type: the switch looks at p_a only and then reads the same
// payload from p_b. r_valid turns false for types without an order, such as dictionaries and
// transforms. r_cut is only ever set here, so it must start as false.
bool Variant::_less(const Variant &p_a, const Variant &p_b, bool &r_valid, int p_depth, bool &r_cut) {
	r_valid = true;
	switch (p_a.type) {
		case BOOL:
			return !p_a._data._bool && p_b._data._bool;
		case INT:
			return p_a._data._int < p_b._data._int;
		case REAL:
			return p_a._data._real < p_b._data._real;
		case STRING:
			return *p_a._as<String>() < *p_b._as<String>();
		case VECTOR2:
			return _vector2_less(*p_a._as<Vector2>(), *p_b._as<Vector2>());
		case VECTOR3:
			return _vector3_less(*p_a._as<Vector3>(), *p_b._as<Vector3>());
		case _RID:
			return *p_a._as<RID>() < *p_b._as<RID>();
		case OBJECT:
			// The order of addresses: good for grouping equal objects, but it can differ from one
			// run to the next. Objects that have gone compare as null.
			return p_a.get_validated_object() < p_b.get_validated_object();
		case ARRAY: {
			const Array &a = *p_a._as<Array>();
			const Array &b = *p_b._as<Array>();
			// An array is not less than itself, and stopping here also spares a self-containing
			// array the recursion.
			if (a.id() == b.id()) {
				return false;
			}
			if (p_depth > MAX_RECURSION_DEPTH) {
				ERR_PRINT("Max recursion reached");
				r_cut = true;
				return false;
			}
			// Elements compare as operator< does (by type first), with the depth carried along.
			// Each level tries both directions, so without the cut a cycle would cost
			// two to the power of the depth.
			int n = MIN(a.size(), b.size());
			for (int i = 0; i < n; i++) {
				const Variant &x = a[i];
				const Variant &y = b[i];
				if (x.type != y.type) {
					// Mixed arrays are ordered by the type's place in the enum, so an integer
					// against a text is settled without looking at either value.
					return x.type < y.type;
				}
				bool element_valid;
				// element_valid is not looked at. Elements of a type without an order are less in
				// neither direction, so they count as tied: [{}, 1] is less than [{}, 2] because
				// of the second element.
				if (_less(x, y, element_valid, p_depth + 1, r_cut)) {
					return true;
				}
				// After a cut the first result says nothing, so the reverse comparison is skipped.
				if (r_cut || _less(y, x, element_valid, p_depth + 1, r_cut)) {
					return false;
				}
				// The reverse comparison can hit the limit too; its false must not be mistaken for
				// a tie.
				if (r_cut) {
					return false;
				}
			}
			// All shared positions are tied, so the shorter array comes first and equal lengths
			// are not less.
			return a.size() < b.size();
		}
		case POOL_BYTE_ARRAY:
			return _pool_less(*p_a._as<PoolByteArray>(), *p_b._as<PoolByteArray>(), _plain_less<uint8_t>);
		case POOL_INT_ARRAY:
			return _pool_less(*p_a._as<PoolIntArray>(), *p_b._as<PoolIntArray>(), _plain_less<int>);
		case POOL_REAL_ARRAY:
			return _pool_less(*p_a._as<PoolRealArray>(), *p_b._as<PoolRealArray>(), _plain_less<real_t>);
		case POOL_STRING_ARRAY:
			return _pool_less(*p_a._as<PoolStringArray>(), *p_b._as<PoolStringArray>(), _plain_less<String>);
		case POOL_VECTOR2_ARRAY:
			return _pool_less(*p_a._as<PoolVector2Array>(), *p_b._as<PoolVector2Array>(), _vector2_less);
		case POOL_VECTOR3_ARRAY:
			return _pool_less(*p_a._as<PoolVector3Array>(), *p_b._as<PoolVector3Array>(), _vector3_less);
		case POOL_COLOR_ARRAY:
			return _pool_less(*p_a._as<PoolColorArray>(), *p_b._as<PoolColorArray>(), _color_less);
		default:
			r_valid = false;
			return false;
	}
}

bool Variant::operator==(const Variant &p_variant) const {
	if (type != p_variant.type) {
		return false;
	}
	return _equal(*this, p_variant, 0);
}

bool Variant::operator!=(const Variant &p_variant) const {
	return !(*this == p_variant);
}

bool Variant::operator<(const Variant &p_variant) const {
	// Gives values of different types a fixed order by type number, so a mixed list can be sorted.
	// Within a type that has no order the answer is false both ways and the values count as tied,
	// because valid is not passed on.
	if (type != p_variant.type) {
		return type < p_variant.type;
	}
	bool valid;
	return less_same_type(*this, p_variant, valid);
}

// --- truthiness -----------------------------------------------------------------

template <class T>
static bool _all_components(const T &p_v, int p_count, real_t p_value) {
	// Looks at the first p_count values of p_v as real_t, so p_count must not exceed the number of
	// components. A NaN component makes the result false.
	const real_t *c = reinterpret_cast<const real_t *>(&p_v);
	for (int i = 0; i < p_count; i++) {
		if (c[i] != p_value) {
			return false;
		}
	}
	return true;
}

// Zero means the neutral value of the type: 0 for numbers, all components 0 for vectors, empty for
// texts and containers, null or gone for objects. Rotations and transforms are measured against
// their default value instead of against all zeros.
bool Variant::is_zero() const {
	switch (type) {
		case NIL:
			return true;
		case BOOL:
			return !_data._bool;
		case INT:
			return _data._int == 0;
		case REAL:
			return _data._real == 0;
		case STRING:
			return _as<String>()->empty();
		case VECTOR2:
			return _all_components(*_as<Vector2>(), 2, 0);
		case RECT2:
			return _all_components(*_as<Rect2>(), 4, 0);
		case VECTOR3:
			return _all_components(*_as<Vector3>(), 3, 0);
		case PLANE:
			return _all_components(*_as<Plane>(), 4, 0);
		case QUAT:
			return *_as<Quat>() == Quat();
		case COLOR:
			// Opaque black is the zero colour; with alpha 0 a colour does not count as zero.
			// zero() sets the same value.
			return *_as<Color>() == Color(0, 0, 0, 1);
		case TRANSFORM2D:
			return *_data._transform2d == Transform2D();
		case BASIS:
			return *_data._basis == Basis();
		case TRANSFORM:
			return *_data._transform == Transform();
		case AABB:
			return _all_components(*_data._aabb, 6, 0);
		case NODE_PATH:
			return _as<NodePath>()->is_empty();
		case _RID:
			return !_as<RID>()->is_valid();
		case OBJECT:
			return get_validated_object() == nullptr;
		case DICTIONARY:
			return _as<Dictionary>()->empty();
		case ARRAY:
			return _as<Array>()->empty();
		case POOL_BYTE_ARRAY:
			return _as<PoolByteArray>()->empty();
		case POOL_INT_ARRAY:
			return _as<PoolIntArray>()->empty();
		case POOL_REAL_ARRAY:
			return _as<PoolRealArray>()->empty();
		case POOL_STRING_ARRAY:
			return _as<PoolStringArray>()->empty();
		case POOL_VECTOR2_ARRAY:
			return _as<PoolVector2Array>()->empty();
		case POOL_VECTOR3_ARRAY:
			return _as<PoolVector3Array>()->empty();
		case POOL_COLOR_ARRAY:
			return _as<PoolColorArray>()->empty();
		default:
			return false;
	}
}

// Only types with a natural 1 are tested for it. For the rest it means not zero, so a non-empty
// text counts as one. The integer 2 is neither zero nor one, while NIL is both.
bool Variant::is_one() const {
	switch (type) {
		case NIL:
			return true;
		case BOOL:
			return _data._bool;
		case INT:
			return _data._int == 1;
		case REAL:
			return _data._real == 1;
		case VECTOR2:
			return _all_components(*_as<Vector2>(), 2, 1);
		case VECTOR3:
			return _all_components(*_as<Vector3>(), 3, 1);
		case RECT2:
			return _all_components(*_as<Rect2>(), 4, 1);
		case PLANE:
			return _all_components(*_as<Plane>(), 4, 1);
		case COLOR:
			return _all_components(*_as<Color>(), 4, 1);
		default:
			return !is_zero();
	}
}

// Resets small values in place and keeps their type, using values that is_zero() accepts. The
// types without a case here are handed to clear() instead.
void Variant::zero() {
	switch (type) {
		case BOOL:
			_data._bool = false;
			break;
		case INT:
			_data._int = 0;
			break;
		case REAL:
			_data._real = 0;
			break;
		case VECTOR2:
			*_as<Vector2>() = Vector2();
			break;
		case RECT2:
			*_as<Rect2>() = Rect2();
			break;
		case VECTOR3:
			*_as<Vector3>() = Vector3();
			break;
		case PLANE:
			*_as<Plane>() = Plane();
			break;
		case QUAT:
			*_as<Quat>() = Quat();
			break;
		case COLOR:
			*_as<Color>() = Color(0, 0, 0, 1);
			break;
		default:
			clear();
			break;
	}
}

// --- duplication ----------------------------------------------------------------

Variant Variant::_duplicate(bool p_deep, int p_depth) const {
	// Dictionaries and arrays copy their own content, with p_deep and the depth passed on. The
	// other types return an ordinary copy, which for an object means another Variant pointing to
	// the same object, even when p_deep is set.
	switch (type) {
		case DICTIONARY:
			return _as<Dictionary>()->_duplicate(p_deep, p_depth);
		case ARRAY:
			return _as<Array>()->_duplicate(p_deep, p_depth);
		default:
			return *this;
	}
}

Variant Variant::duplicate(bool p_deep) const {
	return _duplicate(p_deep, 0);
}

// --- formatting -----------------------------------------------------------------

String vformat(const String &p_text, const Variant &p1, const Variant &p2, const Variant &p3, const Variant &p4, const Variant &p5) {
	// The values end at the first NIL, as with every fixed-argument convenience call.
	const Variant *values[5] = { &p1, &p2, &p3, &p4, &p5 };
	// Collected up to the first NIL, so a NIL in the middle hides what follows: "%d %d" with 1,
	// NIL, 3 gets one argument and fails with "not enough arguments for format string".
	Array args;
	for (const Variant *v : values) {
		if (v->get_type() == Variant::NIL) {
			break;
		}
		args.push_back(*v);
	}
	bool error = false;
	String result = p_text.sprintf(args, &error);
	// On failure result holds the message of sprintf and not a partly formatted text. It is
	// reported here and still returned, so the caller gets the message in place of the text.
	if (error) {
		ERR_PRINT(result);
	}
	return result;
}
