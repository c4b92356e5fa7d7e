// Variant: the dynamic value of the engine. Script values, properties, call
// arguments, settings and network payloads are all Variants.
//
//   +--------+--------+-------------+---------------------------------+
//   | type:32 | ref:8  | (padding)   | payload: 16 bytes, 8-aligned    |
//   +--------+--------+-------------+---------------------------------+
//   0        4        5             8                                 24
//
// Scalars, strings, handles and the small math types (Vector2, Rect2, Vector3,
// Plane, Quat, Color) live in the payload; Transform2D, AABB, Basis and
// Transform are held in a block the Variant owns. OBJECT keeps the object
// pointer and its instance id, so a dead object is detected rather than touched;
// `ref` marks a counted reference (the Variant holds one count). Every live
// Reference is held counted, however it arrives (a Ref, a RefPtr, a plain pointer).
// The type numbers are written to files and wires: never reorder them.
#pragma once

#include "core/array.h"
#include "core/color.h"
#include "core/dictionary.h"
#include "core/hashfuncs.h"
#include "core/math/aabb.h"
#include "core/math/basis.h"
#include "core/math/plane.h"
#include "core/math/quat.h"
#include "core/math/rect2.h"
#include "core/math/transform.h"
#include "core/math/transform_2d.h"
#include "core/math/vector2.h"
#include "core/math/vector3.h"
#include "core/node_path.h"
#include "core/pool_vector.h"
#include "core/rid.h"
#include "core/string_name.h"
#include "core/ustring.h"

#include <new>
#include <type_traits>
#include <utility>

class Object;
class RefPtr;
struct PropertyInfo;
struct MethodInfo;
template <class T>
class List;

typedef PoolVector<uint8_t> PoolByteArray;
typedef PoolVector<int> PoolIntArray;
typedef PoolVector<real_t> PoolRealArray;
typedef PoolVector<String> PoolStringArray;
typedef PoolVector<Vector2> PoolVector2Array;
typedef PoolVector<Vector3> PoolVector3Array;
typedef PoolVector<Color> PoolColorArray;

// X(enumerator, type name, storage, payload type). The storage column is the one
// place that says how a type's payload is copied and released; the copy, assignment
// and destruction code (inline and out of line) is generated from it:
//   PLAIN   the payload's bytes are the value: a copy copies the 24 bytes of the
//           Variant, and there is nothing to release (no switch, no call);
//   HANDLE  a class with its own copy and destructor (a counted or copy-on-write
//           handle) constructed in the payload;
//   BOXED   too large for the payload: a pointer to a block the Variant owns, taken
//           from a per-thread cache of blocks (copied on copy, returned on release);
//   OBJECT  the object pointer and instance id, counted when `ref` is set.
#define ZAVEL_VARIANT_TYPES(X)                                                   \
	X(NIL, "Nil", PLAIN, VariantNilPayload)                                      \
	X(BOOL, "bool", PLAIN, bool)                                                 \
	X(INT, "int", PLAIN, int64_t)                                                \
	X(REAL, "float", PLAIN, double)                                              \
	X(STRING, "String", HANDLE, String)                                          \
	X(VECTOR2, "Vector2", PLAIN, Vector2)                                        \
	X(RECT2, "Rect2", PLAIN, Rect2)                                              \
	X(VECTOR3, "Vector3", PLAIN, Vector3)                                        \
	X(TRANSFORM2D, "Transform2D", BOXED, Transform2D)                            \
	X(PLANE, "Plane", PLAIN, Plane)                                              \
	X(QUAT, "Quat", PLAIN, Quat)                                                 \
	X(AABB, "AABB", BOXED, ::AABB)                                               \
	X(BASIS, "Basis", BOXED, Basis)                                              \
	X(TRANSFORM, "Transform", BOXED, Transform)                                  \
	X(COLOR, "Color", PLAIN, Color)                                              \
	X(NODE_PATH, "NodePath", HANDLE, NodePath)                                   \
	X(_RID, "RID", PLAIN, RID)                                                   \
	X(OBJECT, "Object", OBJECT, VariantNilPayload)                               \
	X(DICTIONARY, "Dictionary", HANDLE, Dictionary)                              \
	X(ARRAY, "Array", HANDLE, Array)                                             \
	X(POOL_BYTE_ARRAY, "PoolByteArray", HANDLE, PoolByteArray)                   \
	X(POOL_INT_ARRAY, "PoolIntArray", HANDLE, PoolIntArray)                      \
	X(POOL_REAL_ARRAY, "PoolRealArray", HANDLE, PoolRealArray)                   \
	X(POOL_STRING_ARRAY, "PoolStringArray", HANDLE, PoolStringArray)             \
	X(POOL_VECTOR2_ARRAY, "PoolVector2Array", HANDLE, PoolVector2Array)          \
	X(POOL_VECTOR3_ARRAY, "PoolVector3Array", HANDLE, PoolVector3Array)          \
	X(POOL_COLOR_ARRAY, "PoolColorArray", HANDLE, PoolColorArray)

// The payload type of NIL (and the placeholder of OBJECT, whose payload is private).
struct VariantNilPayload {};

// X(enumerator, printed name); the numbers are the script constants OP_*.
#define ZAVEL_VARIANT_OPERATORS(X)          \
	X(OP_EQUAL, "==")                       \
	X(OP_NOT_EQUAL, "!=")                   \
	X(OP_LESS, "<")                         \
	X(OP_LESS_EQUAL, "<=")                  \
	X(OP_GREATER, ">")                      \
	X(OP_GREATER_EQUAL, ">=")               \
	X(OP_ADD, "+")                          \
	X(OP_SUBTRACT, "-")                     \
	X(OP_MULTIPLY, "*")                     \
	X(OP_DIVIDE, "/")                       \
	X(OP_NEGATE, "- (negation)")            \
	X(OP_POSITIVE, "+ (positive)")          \
	X(OP_MODULE, "%")                       \
	X(OP_STRING_CONCAT, "+ (concatenation)") \
	X(OP_SHIFT_LEFT, "<<")                  \
	X(OP_SHIFT_RIGHT, ">>")                 \
	X(OP_BIT_AND, "&")                      \
	X(OP_BIT_OR, "|")                       \
	X(OP_BIT_XOR, "^")                      \
	X(OP_BIT_NEGATE, "~")                   \
	X(OP_AND, "and")                        \
	X(OP_OR, "or")                          \
	X(OP_XOR, "xor")                        \
	X(OP_NOT, "not")                        \
	X(OP_IN, "in")

enum VariantStorage {
	VARIANT_STORAGE_PLAIN,
	VARIANT_STORAGE_HANDLE,
	VARIANT_STORAGE_BOXED,
	VARIANT_STORAGE_OBJECT,
};

class Variant {
public:
	enum Type {
#define ZAVEL_VARIANT_ENUM(m_name, m_text, m_storage, m_payload) m_name,
		ZAVEL_VARIANT_TYPES(ZAVEL_VARIANT_ENUM)
#undef ZAVEL_VARIANT_ENUM
				VARIANT_MAX
	};

	// A fixed underlying type: an operator number read from bytecode may be out of
	// range, and evaluate() must be able to look at it before refusing it.
	enum Operator : int {
#define ZAVEL_VARIANT_OP_ENUM(m_name, m_text) m_name,
		ZAVEL_VARIANT_OPERATORS(ZAVEL_VARIANT_OP_ENUM)
#undef ZAVEL_VARIANT_OP_ENUM
				OP_MAX
	};

	// Result record of every dynamic call.
	struct CallError {
		enum Error {
			CALL_OK,
			CALL_INVALID_METHOD,
			CALL_INVALID_ARGUMENT,
			CALL_TOO_MANY_ARGUMENTS,
			CALL_TOO_FEW_ARGUMENTS,
			CALL_INSTANCE_IS_NULL,
		};
		Error error = CALL_OK;
		int argument = 0; // bad argument index, or the expected count
		Type expected = NIL;
	};

	// Nesting beyond this depth in printing, hashing, comparing or deep
	// duplication is treated as a cycle: reported and cut off.
	static constexpr int MAX_RECURSION_DEPTH = 1024;

private:
	struct ObjData {
		Object *obj;
		ObjectID id;
	};

	Type type = NIL;
	bool _obj_is_ref = false;

	union {
		bool _bool;
		int64_t _int;
		double _real;
		Transform2D *_transform2d;
		::AABB *_aabb;
		Basis *_basis;
		Transform *_transform;
		void *_ptr;
		alignas(8) uint8_t _mem[16];
	} _data alignas(8);

	template <class T>
	T *_as() { return reinterpret_cast<T *>(_data._mem); }
	template <class T>
	const T *_as() const { return reinterpret_cast<const T *>(_data._mem); }

	ObjData &_get_obj() { return *_as<ObjData>(); }
	const ObjData &_get_obj() const { return *_as<ObjData>(); }

	// The plain types, from the storage column of the type list.
#define ZAVEL_VARIANT_PLAIN_BIT(m_name, m_text, m_storage, m_payload) | (VARIANT_STORAGE_##m_storage == VARIANT_STORAGE_PLAIN ? (1u << m_name) : 0u)
	static constexpr uint32_t PLAIN_TYPES = 0u ZAVEL_VARIANT_TYPES(ZAVEL_VARIANT_PLAIN_BIT);
#undef ZAVEL_VARIANT_PLAIN_BIT

	// Nil, bool, int and float lead the list and lie below this power of two, so
	// testing one type for them is one compare, and testing two is one compare of
	// their OR. The other plain types take the bit test after it.
	static constexpr uint32_t LOW_PLAIN_END = 1u << (31 - __builtin_clz(uint32_t(__builtin_ctz(~PLAIN_TYPES))));
	static_assert(LOW_PLAIN_END >= 4 && (PLAIN_TYPES & (LOW_PLAIN_END - 1)) == LOW_PLAIN_END - 1, "nil, bool, int and float must lead the plain types");

	// The bit test reads the type again, so the compare before it can take the type
	// straight from memory instead of keeping a copy in a register for the test.
	static _FORCE_INLINE_ Type _reread(const Type &p_type) { return *static_cast<const volatile Type *>(&p_type); }
	_FORCE_INLINE_ bool _is_plain() const {
		return likely(uint32_t(type) < LOW_PLAIN_END) || is_plain_type(_reread(type));
	}
	_FORCE_INLINE_ bool _both_plain(const Variant &p_variant) const {
		return likely((uint32_t(type) | uint32_t(p_variant.type)) < LOW_PLAIN_END) ||
				(is_plain_type(_reread(type)) && is_plain_type(_reread(p_variant.type)));
	}

	// The header as one 8-byte word: the type in its low half, the counted flag and
	// the padding zero (right for every type but a counted object). A value is
	// often made and copied at once (a call's argument or result, a VM register):
	// one store of the whole header lets the copy's load of it be served from the
	// store, where a 4-byte and a 1-byte store would stall it.
	_FORCE_INLINE_ void _set_head(Type p_type) {
		const uint64_t head = uint32_t(p_type);
		__builtin_memcpy(static_cast<void *>(this), &head, sizeof(head));
	}

	// All 24 bytes: for a plain type that is the whole value. Three 8-byte words, for
	// the same reason: a 16-byte load spanning the header and an 8-byte payload store
	// could not be served from the stores. The empty asm keeps the compiler from
	// merging the words into 16-byte moves; a payload shorter than 16 bytes leaves
	// bytes unset, which are copied as they are.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"
	// Returns the header word copied, whose low half is the type (little-endian).
	_FORCE_INLINE_ uint64_t _copy_bits(const Variant &p_variant) {
		const char *from = reinterpret_cast<const char *>(&p_variant);
		uint64_t w0, w1, w2;
		__builtin_memcpy(&w0, from, 8);
		__builtin_memcpy(&w1, from + 8, 8);
		__builtin_memcpy(&w2, from + 16, 8);
		__asm__("" : "+r"(w0), "+r"(w1), "+r"(w2));
		char *to = reinterpret_cast<char *>(this);
		__builtin_memcpy(to, &w0, 8);
		__builtin_memcpy(to + 8, &w1, 8);
		__builtin_memcpy(to + 16, &w2, 8);
		return w0;
	}
#pragma GCC diagnostic pop
	// The out-of-line halves of copying, assigning and releasing: reached only when
	// a value of a non-plain type is involved.
	void _copy_slow(const Variant &p_variant);
	void _assign_slow(const Variant &p_variant);
	void _move_assign_slow(Variant &&p_variant);
	void _clear_slow();
	void _set_object(Object *p_object, bool p_counted);
	// The conversions of every other type (the common one is inline).
	int64_t _to_int64() const;
	double _to_double() const;
	static bool _equal(const Variant &p_a, const Variant &p_b, int p_depth);
	// r_cut is set when the nesting limit was hit: the whole comparison stops there.
	static bool _less(const Variant &p_a, const Variant &p_b, bool &r_valid, int p_depth, bool &r_cut);

	String _stringify(int p_depth) const;
	uint32_t _hash(int p_depth) const;
	uint64_t _keyed_hash(int p_depth) const;
	bool _hash_compare(const Variant &p_variant, int p_depth) const;
	Variant _duplicate(bool p_deep, int p_depth) const;

	friend class Array;
	friend class Dictionary;
	// Payload access for the operator, member and method tables (variant_internal.h),
	// and read-only unboxing of checked values (variant_unbox.h).
	friend class VariantInternal;
	friend struct VariantUnbox;

public:
	_FORCE_INLINE_ Type get_type() const { return type; }
	// True for the types whose payload is plain bytes (nil, bool, int, float, the small
	// math types, RID): copying them is a 24-byte copy and releasing them is nothing.
	static constexpr bool is_plain_type(Type p_type) { return (PLAIN_TYPES >> uint32_t(p_type)) & 1u; }
	static String get_type_name(Variant::Type p_type);
	static bool can_convert(Type p_type_from, Type p_type_to);
	static bool can_convert_strict(Type p_type_from, Type p_type_to);

	bool is_ref() const { return type == OBJECT && _obj_is_ref; }
	bool is_num() const { return type == INT || type == REAL; }
	bool is_array() const { return type >= ARRAY; }
	bool is_shared() const { return type == OBJECT || type == ARRAY || type == DICTIONARY; }
	bool is_zero() const;
	bool is_one() const;

	// --- conversions: never fail; an unconvertible source gives the target's default.
	operator bool() const;
	operator signed int() const;
	operator unsigned int() const;
	operator signed short() const;
	operator unsigned short() const;
	operator signed char() const;
	operator unsigned char() const;
	// An int read as an int, and a float as a float, never leave the line.
	_FORCE_INLINE_ operator int64_t() const {
		if (likely(type == INT)) {
			return _data._int;
		}
		return _to_int64();
	}
	operator uint64_t() const;
	operator long long() const;
	operator unsigned long long() const;
	operator char32_t() const;
	operator float() const;
	_FORCE_INLINE_ operator double() const {
		if (likely(type == REAL)) {
			return _data._real;
		}
		return _to_double();
	}
	operator String() const;
	operator StringName() const;
	operator Vector2() const;
	operator Rect2() const;
	operator Vector3() const;
	operator Plane() const;
	operator ::AABB() const;
	operator Quat() const;
	operator Basis() const;
	operator Transform() const;
	operator Transform2D() const;
	operator Color() const;
	operator NodePath() const;
	operator RID() const;
	operator RefPtr() const;
	operator Object *() const;
	operator Dictionary() const;
	operator Array() const;
	operator PoolVector<uint8_t>() const;
	operator PoolVector<int>() const;
	operator PoolVector<real_t>() const;
	operator PoolVector<String>() const;
	operator PoolVector<Vector2>() const;
	operator PoolVector<Vector3>() const;
	operator PoolVector<Color>() const;
	operator Vector<Variant>() const;
	operator Vector<uint8_t>() const;
	operator Vector<int>() const;
	operator Vector<real_t>() const;
	operator Vector<String>() const;
	operator Vector<StringName>() const;
	operator Vector<Vector2>() const;
	operator Vector<Vector3>() const;
	operator Vector<Color>() const;
	operator Vector<RID>() const;
	operator Vector<Plane>() const;

	// The live object, or null for a non-object, a null object or one already freed.
	Object *get_validated_object() const;
	// The instance id an OBJECT value was made with (0 otherwise); valid even after the object died.
	ObjectID get_object_instance_id() const;
	// True for an OBJECT value whose object has been freed.
	bool is_invalid_object() const;

	// --- construction (the plain types inline: a header and a payload store)
	_FORCE_INLINE_ Variant(bool p_bool) { _set_head(BOOL); _data._int = p_bool; } // the whole word, read back as _bool
	_FORCE_INLINE_ Variant(signed int p_int) { _set_head(INT); _data._int = p_int; }
	_FORCE_INLINE_ Variant(unsigned int p_int) { _set_head(INT); _data._int = p_int; }
	_FORCE_INLINE_ Variant(signed short p_short) { _set_head(INT); _data._int = p_short; }
	_FORCE_INLINE_ Variant(unsigned short p_short) { _set_head(INT); _data._int = p_short; }
	_FORCE_INLINE_ Variant(signed char p_char) { _set_head(INT); _data._int = p_char; }
	_FORCE_INLINE_ Variant(unsigned char p_char) { _set_head(INT); _data._int = p_char; }
	_FORCE_INLINE_ Variant(int64_t p_int) { _set_head(INT); _data._int = p_int; }
	_FORCE_INLINE_ Variant(uint64_t p_int) { _set_head(INT); _data._int = int64_t(p_int); }
	_FORCE_INLINE_ Variant(long long p_int) { _set_head(INT); _data._int = int64_t(p_int); }
	_FORCE_INLINE_ Variant(unsigned long long p_int) { _set_head(INT); _data._int = int64_t(p_int); }
	_FORCE_INLINE_ Variant(float p_float) { _set_head(REAL); _data._real = p_float; }
	_FORCE_INLINE_ Variant(double p_double) { _set_head(REAL); _data._real = p_double; }
	Variant(const String &p_string);
	Variant(const StringName &p_string);
	Variant(const char *const p_cstring);
	Variant(const CharType *p_wstring);
	_FORCE_INLINE_ Variant(const Vector2 &p_vector2) { _set_head(VECTOR2); new (_data._mem) Vector2(p_vector2); }
	_FORCE_INLINE_ Variant(const Rect2 &p_rect2) { _set_head(RECT2); new (_data._mem) Rect2(p_rect2); }
	_FORCE_INLINE_ Variant(const Vector3 &p_vector3) { _set_head(VECTOR3); new (_data._mem) Vector3(p_vector3); }
	_FORCE_INLINE_ Variant(const Plane &p_plane) { _set_head(PLANE); new (_data._mem) Plane(p_plane); }
	Variant(const ::AABB &p_aabb);
	_FORCE_INLINE_ Variant(const Quat &p_quat) { _set_head(QUAT); new (_data._mem) Quat(p_quat); }
	Variant(const Basis &p_matrix);
	Variant(const Transform2D &p_transform);
	Variant(const Transform &p_transform);
	_FORCE_INLINE_ Variant(const Color &p_color) { _set_head(COLOR); new (_data._mem) Color(p_color); }
	Variant(const NodePath &p_node_path);
	_FORCE_INLINE_ Variant(const RID &p_rid) { _set_head(_RID); new (_data._mem) RID(p_rid); }
	Variant(const RefPtr &p_resource);
	// A Reference is counted (a fresh one's initial count is adopted, so the value
	// owns it); any other object is held by pointer and instance id only.
	Variant(const Object *p_object);
	Variant(const Dictionary &p_dictionary);
	Variant(const Array &p_array);
	// Take the block of a container about to go (a temporary, a returned local)
	// without a count round trip; the source is left fit only to be destroyed.
	Variant(Dictionary &&p_dictionary);
	Variant(Array &&p_array);
	Variant(const PoolVector<uint8_t> &p_raw_array);
	Variant(const PoolVector<int> &p_int_array);
	Variant(const PoolVector<real_t> &p_real_array);
	Variant(const PoolVector<String> &p_string_array);
	Variant(const PoolVector<Vector2> &p_vector2_array);
	Variant(const PoolVector<Vector3> &p_vector3_array);
	Variant(const PoolVector<Color> &p_color_array);
	Variant(const Vector<Variant> &p_array);
	Variant(const Vector<uint8_t> &p_array);
	Variant(const Vector<int> &p_array);
	Variant(const Vector<real_t> &p_array);
	Variant(const Vector<String> &p_array);
	Variant(const Vector<StringName> &p_array);
	Variant(const Vector<Vector2> &p_array);
	Variant(const Vector<Vector3> &p_array);
	Variant(const Vector<Color> &p_array);
	Variant(const Vector<Plane> &p_array);
	Variant(const Vector<RID> &p_array);

	// Copy, move, assignment and destruction: a plain value never leaves these lines.
	// A copy moves the 24 bytes first, as a struct's would: for a plain source that is
	// the whole copy (the default header is a dead store), and any other type is then
	// copied properly over them.
	_FORCE_INLINE_ Variant(const Variant &p_variant) {
		const Type source_type = Type(uint32_t(_copy_bits(p_variant)));
		if (unlikely(uint32_t(source_type) >= LOW_PLAIN_END) && !is_plain_type(source_type)) {
			_copy_slow(p_variant);
		}
	}
	// Every payload is relocatable: move the bytes and leave the source NIL.
	_FORCE_INLINE_ Variant(Variant &&p_variant) noexcept {
		_copy_bits(p_variant);
		p_variant._set_head(NIL);
	}
	_FORCE_INLINE_ Variant() { _set_head(NIL); }
	_FORCE_INLINE_ ~Variant() {
		if (unlikely(!_is_plain())) {
			_clear_slow();
		}
	}
	_FORCE_INLINE_ void operator=(const Variant &p_variant) {
		if (likely(_both_plain(p_variant))) {
			_copy_bits(p_variant); // also right for self-assignment
		} else {
			_assign_slow(p_variant);
		}
	}
	_FORCE_INLINE_ void operator=(Variant &&p_variant) noexcept {
		if (likely(_is_plain())) {
			_copy_bits(p_variant);
			if (this != &p_variant) {
				p_variant._set_head(NIL);
			}
		} else {
			_move_assign_slow(std::move(p_variant));
		}
	}

	// --- inspection and identity
	void zero();
	// Becomes NIL, releasing the payload.
	_FORCE_INLINE_ void clear() {
		if (unlikely(!_is_plain())) {
			_clear_slow();
		}
		_set_head(NIL);
	}
	Variant duplicate(bool p_deep = false) const;
	bool booleanize() const { return !is_zero(); }

	// Integer keys, the most common dictionary keys, are answered inline.
	_FORCE_INLINE_ uint32_t hash() const {
		if (type == INT) {
			return uint32_t(_data._int);
		}
		return _hash(0);
	}
	// The index hash of containers keyed by values (Dictionary keys): keyed by the
	// process secret and over all 64 bits of an int, so keys chosen to collide under
	// hash() spread like any others. Keys equal by hash_compare hash alike. It changes
	// from run to run: never store it.
	_FORCE_INLINE_ uint32_t keyed_hash() const {
		if (type == INT) {
			return hash_keyed_fold(hash_keyed_u64(uint64_t(_data._int)));
		}
		return hash_keyed_fold(_keyed_hash(0));
	}
	_FORCE_INLINE_ bool hash_compare(const Variant &p_variant) const {
		if (type == INT && p_variant.type == INT) {
			return _data._int == p_variant._data._int;
		}
		return _hash_compare(p_variant, 0);
	}

	// Same-type equality and order, the cores of OP_EQUAL and OP_LESS: equality
	// compares numbers numerically, text as text, containers element by element;
	// order is lexicographic for arrays and pools (a proper prefix is smaller).
	// `r_valid` is false where the type has no order.
	static bool equal_same_type(const Variant &p_a, const Variant &p_b);
	static bool less_same_type(const Variant &p_a, const Variant &p_b, bool &r_valid);

	bool operator==(const Variant &p_variant) const;
	bool operator!=(const Variant &p_variant) const;
	bool operator<(const Variant &p_variant) const;

	// --- operators, member access, iteration (variant_op.cpp)
	static String get_operator_name(Operator p_op);
	// One handler per operator and left type (OP_MAX rows of VARIANT_MAX); each switches
	// on the right type. Inline, so a call costs one indirect jump into the handler.
	typedef void (*Evaluator)(const Variant &p_a, const Variant &p_b, Variant &r_ret, bool &r_valid);
	static const Evaluator *const operator_evaluators;
	static void _evaluate_unknown_operator(Variant &r_ret, bool &r_valid);

	static _FORCE_INLINE_ void evaluate(const Operator &p_op, const Variant &p_a, const Variant &p_b, Variant &r_ret, bool &r_valid) {
		if (unlikely(uint32_t(p_op) >= uint32_t(OP_MAX))) {
			_evaluate_unknown_operator(r_ret, r_valid);
			return;
		}
		r_valid = true;
		operator_evaluators[int(p_op) * VARIANT_MAX + p_a.type](p_a, p_b, r_ret, r_valid);
	}
	static _FORCE_INLINE_ Variant evaluate(const Operator &p_op, const Variant &p_a, const Variant &p_b) {
		bool valid = true;
		Variant res;
		evaluate(p_op, p_a, p_b, res, valid);
		return res;
	}

	void set_named(const StringName &p_index, const Variant &p_value, bool *r_valid = nullptr);
	Variant get_named(const StringName &p_index, bool *r_valid = nullptr) const;
	void set(const Variant &p_index, const Variant &p_value, bool *r_valid = nullptr);
	Variant get(const Variant &p_index, bool *r_valid = nullptr) const;
	bool in(const Variant &p_index, bool *r_valid = nullptr) const;
	bool iter_init(Variant &r_iter, bool &r_valid) const;
	bool iter_next(Variant &r_iter, bool &r_valid) const;
	Variant iter_get(const Variant &r_iter, bool &r_valid) const;

	// The members named access reaches (for editors and completion); an object lists its properties.
	void get_property_list(List<PropertyInfo> *p_list) const;

	static void interpolate(const Variant &a, const Variant &b, float c, Variant &r_dst);
	static void blend(const Variant &a, const Variant &b, float c, Variant &r_dst);

	// --- built-in methods and constructors (variant_call.cpp)
	void call_ptr(const StringName &p_method, const Variant **p_args, int p_argcount, Variant *r_ret, CallError &r_error);
	Variant call(const StringName &p_method, const Variant **p_args, int p_argcount, CallError &r_error);
	Variant call(const StringName &p_method, const Variant &p_arg1 = Variant(), const Variant &p_arg2 = Variant(),
			const Variant &p_arg3 = Variant(), const Variant &p_arg4 = Variant(), const Variant &p_arg5 = Variant());
	bool has_method(const StringName &p_method) const;
	void get_method_list(List<MethodInfo> *p_list) const;
	static bool is_method_const(Variant::Type p_type, const StringName &p_method);
	static Variant::Type get_method_return_type(Variant::Type p_type, const StringName &p_method, bool *r_has_return = nullptr);
	static Vector<Variant::Type> get_method_argument_types(Variant::Type p_type, const StringName &p_method);
	static Vector<StringName> get_method_argument_names(Variant::Type p_type, const StringName &p_method);
	// The defaults of the trailing arguments, in argument order.
	static Vector<Variant> get_method_default_arguments(Variant::Type p_type, const StringName &p_method);

	static Variant construct(const Variant::Type, const Variant **p_args, int p_argcount, CallError &r_error, bool p_strict = true);
	static void get_constructor_list(Variant::Type p_type, List<MethodInfo> *p_list);

	static void get_constants_for_type(Variant::Type p_type, List<StringName> *p_constants);
	static bool has_constant(Variant::Type p_type, const StringName &p_value);
	static Variant get_constant_value(Variant::Type p_type, const StringName &p_value, bool *r_valid = nullptr);

	static String get_call_error_text(Object *p_base, const StringName &p_method, const Variant **p_argptrs, int p_argcount, const Variant::CallError &ce);

	// The text form of this value (as the text value writer writes it).
	String get_construct_string() const;

	// Registers and frees the built-in method, constructor and constant tables.
	static void register_types();
	static void unregister_types();
};

static_assert(sizeof(Variant) == 24, "Variant must stay 24 bytes: 8-byte header and 16-byte payload");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the header word holds the type in its low half");

// What the storage column promises: plain payloads are bare bytes, and every
// payload but a boxed one fits the 16 bytes.
#define ZAVEL_VARIANT_CHECK_STORAGE(m_name, m_text, m_storage, m_payload)                                                           \
	static_assert(VARIANT_STORAGE_##m_storage != VARIANT_STORAGE_PLAIN || std::is_trivially_copyable_v<m_payload>, #m_name " is not plain"); \
	static_assert(VARIANT_STORAGE_##m_storage == VARIANT_STORAGE_BOXED || sizeof(m_payload) <= 16, #m_name " does not fit the payload");
ZAVEL_VARIANT_TYPES(ZAVEL_VARIANT_CHECK_STORAGE)
#undef ZAVEL_VARIANT_CHECK_STORAGE

// Hasher and comparator for containers keyed by Variant (Dictionary keys):
// indexing by Variant::keyed_hash, equality by hash_compare, so NaN keys are found again.
struct VariantHasher {
	static _FORCE_INLINE_ uint32_t hash(const Variant &p_variant) { return p_variant.keyed_hash(); }
};

struct VariantComparator {
	static _FORCE_INLINE_ bool compare(const Variant &p_lhs, const Variant &p_rhs) { return p_lhs.hash_compare(p_rhs); }
};

// The built-in method, constructor and constant tables; Variant::register_types()
// builds them (and the member tables) once at start-up, unregister_types() frees them.
void register_variant_methods();
void unregister_variant_methods();

String vformat(const String &p_text, const Variant &p1 = Variant(), const Variant &p2 = Variant(), const Variant &p3 = Variant(),
		const Variant &p4 = Variant(), const Variant &p5 = Variant());
