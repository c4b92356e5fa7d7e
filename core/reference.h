// Reference: an Object with an atomic reference count, freed when the last Ref
// lets go; WeakRef names one by instance id only. A count that reached zero is
// never incremented again, so a dying object cannot be revived.
#pragma once

#include "core/object.h"
#include "core/safe_refcount.h"

class Reference : public Object {
	ZCLASS(Reference, Object);

	SafeRefCount refcount;
	// Set until the first Ref adopts the count of 1 the object was born with.
	SafeRefCount refcount_init;
	// Counts taken through the script-facing reference(): a script may release
	// only these, never one that a handle elsewhere still relies on.
	std::atomic<uint32_t> script_refs{ 0 };

	bool _script_reference();
	bool _script_unreference();
	// Tells the script instance and the bound languages of a count of 2 or less.
	void _notify_referenced();

protected:
	static void _bind_methods();

public:
	_FORCE_INLINE_ bool is_referenced() const { return refcount_init.get() != 1; }
	// Takes the first count; false when the object is already dying.
	bool init_ref();
	// True when the count was incremented (never from zero).
	bool reference();
	// For a caller that holds a count already (a copy of a counted value): the
	// count cannot be zero, so this cannot fail.
	void reference_held();
	// True when the object should now be deleted.
	bool unreference();
	int reference_get_count() const;

	Reference();
	~Reference() override;
};

template <class T>
class Ref {
	T *reference = nullptr;

	void ref(const Ref &p_from) {
		if (p_from.reference == reference) {
			return;
		}
		unref();
		reference = p_from.reference;
		if (reference && !reference->reference()) {
			reference = nullptr;
		}
	}

	void ref_pointer(T *p_ref) {
		ERR_FAIL_COND(!p_ref);
		if (p_ref->init_ref()) {
			reference = p_ref;
		}
	}

	// Takes a count on another handle's object when it is a T.
	void _take(Reference *p_ref) {
		T *r = Object::cast_to<T>(p_ref);
		if (r == reference) {
			return;
		}
		unref();
		if (r && r->reference()) {
			reference = r;
		}
	}

public:
	_FORCE_INLINE_ T *operator->() const { return reference; }
	_FORCE_INLINE_ T *operator*() const { return reference; }
	_FORCE_INLINE_ T *ptr() const { return reference; }
	bool operator==(const T *p_ptr) const { return reference == p_ptr; }
	bool operator!=(const T *p_ptr) const { return reference != p_ptr; }
	bool operator==(const Ref<T> &p_r) const { return reference == p_r.reference; }
	bool operator!=(const Ref<T> &p_r) const { return reference != p_r.reference; }
	bool operator<(const Ref<T> &p_r) const { return reference < p_r.reference; }
	// Handles of related classes compare by object, without converting one into the
	// other (both conversions exist, which left the plain forms ambiguous).
	template <class T_Other>
	bool operator==(const Ref<T_Other> &p_r) const { return static_cast<const Object *>(reference) == static_cast<const Object *>(p_r.ptr()); }
	template <class T_Other>
	bool operator!=(const Ref<T_Other> &p_r) const { return !(*this == p_r); }

	RefPtr get_ref_ptr() const { return reference ? RefPtr(reference) : RefPtr(); }
	operator Variant() const { return Variant(get_ref_ptr()); }

	void operator=(const Ref &p_from) { ref(p_from); }
	template <class T_Other>
	void operator=(const Ref<T_Other> &p_from) { _take(p_from.ptr()); }
	void operator=(const RefPtr &p_refptr) { _take(p_refptr.get_reference()); }
	void operator=(const Variant &p_variant) { *this = RefPtr(p_variant); }

	Ref(const Ref &p_from) { ref(p_from); }
	template <class T_Other>
	Ref(const Ref<T_Other> &p_from) { _take(p_from.ptr()); }
	Ref(T *p_reference) {
		if (p_reference) {
			ref_pointer(p_reference);
		}
	}
	Ref(const Variant &p_variant) { *this = RefPtr(p_variant); }
	Ref(const RefPtr &p_refptr) { _take(p_refptr.get_reference()); }

	_FORCE_INLINE_ bool is_valid() const { return reference != nullptr; }
	_FORCE_INLINE_ bool is_null() const { return reference == nullptr; }

	void unref() {
		T *r = reference;
		reference = nullptr; // cleared first: the destructor may look at this handle
		if (r && r->unreference()) {
			memdelete(r);
		}
	}

	void instance() { ref_pointer(memnew(T)); }

	Ref() = default;
	~Ref() { unref(); }
};

typedef Ref<Reference> REF;

class WeakRef : public Reference {
	ZCLASS(WeakRef, Reference);

	ObjectID ref = 0;

protected:
	static void _bind_methods();

public:
	// NIL when the object is gone; a counted value for a Reference (an empty
	// object value once it is being destroyed); a plain object value otherwise.
	Variant get_ref() const;
	void set_obj(Object *p_object);
	void set_ref(const REF &p_ref);
};
