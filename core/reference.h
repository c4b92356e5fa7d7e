// Reference: an Object with an atomic reference count, freed when the last Ref
// lets go. RefPtr is the type-erased counted handle a Variant can hold.
#pragma once

#include "core/object.h"
#include "core/safe_refcount.h"

class Reference : public Object {
	SafeRefCount refcount;
	SafeRefCount refcount_init;

public:
	static String get_class_static() { return "Reference"; }
	String get_class() const override { return "Reference"; }
	bool is_class(const String &p_class) const override { return p_class == "Reference" || Object::is_class(p_class); }

	_FORCE_INLINE_ bool is_referenced() const { return refcount_init.get() != 1; }
	bool init_ref();
	// True when the count was incremented (never from zero).
	bool reference();
	// True when the object should now be deleted.
	bool unreference();
	int reference_get_count() const;

	Reference();
	~Reference() override;
};

class RefPtr {
	Reference *ref = nullptr;

public:
	Reference *get_reference() const { return ref; }
	bool is_null() const { return ref == nullptr; }
	void unref();

	RefPtr &operator=(const RefPtr &p_other);
	bool operator==(const RefPtr &p_other) const { return ref == p_other.ref; }

	RefPtr() = default;
	// Takes a new count on p_ref (the first Ref of a fresh object takes its initial count).
	explicit RefPtr(Reference *p_ref);
	RefPtr(const RefPtr &p_other);
	~RefPtr();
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

public:
	_FORCE_INLINE_ T *operator->() const { return reference; }
	_FORCE_INLINE_ T *operator*() const { return reference; }
	_FORCE_INLINE_ T *ptr() const { return reference; }
	bool operator==(const T *p_ptr) const { return reference == p_ptr; }
	bool operator!=(const T *p_ptr) const { return reference != p_ptr; }
	bool operator==(const Ref<T> &p_r) const { return reference == p_r.reference; }
	bool operator!=(const Ref<T> &p_r) const { return reference != p_r.reference; }
	bool operator<(const Ref<T> &p_r) const { return reference < p_r.reference; }

	RefPtr get_ref_ptr() const { return reference ? RefPtr(reference) : RefPtr(); }
	operator Variant() const { return Variant(get_ref_ptr()); }

	void operator=(const Ref &p_from) { ref(p_from); }

	template <class T_Other>
	void operator=(const Ref<T_Other> &p_from) {
		unref();
		T *r = dynamic_cast<T *>(p_from.ptr());
		if (r && r->reference()) {
			reference = r;
		}
	}

	void operator=(const RefPtr &p_refptr) {
		unref();
		T *r = dynamic_cast<T *>(p_refptr.get_reference());
		if (r && r->reference()) {
			reference = r;
		}
	}

	void operator=(const Variant &p_variant) { *this = RefPtr(p_variant); }

	Ref(const Ref &p_from) { ref(p_from); }
	template <class T_Other>
	Ref(const Ref<T_Other> &p_from) { *this = p_from; }
	Ref(T *p_reference) {
		if (p_reference) {
			ref_pointer(p_reference);
		}
	}
	Ref(const Variant &p_variant) { *this = RefPtr(p_variant); }
	Ref(const RefPtr &p_refptr) { *this = p_refptr; }

	_FORCE_INLINE_ bool is_valid() const { return reference != nullptr; }
	_FORCE_INLINE_ bool is_null() const { return reference == nullptr; }

	void unref() {
		if (reference && reference->unreference()) {
			memdelete(reference);
		}
		reference = nullptr;
	}

	void instance() { ref_pointer(memnew(T)); }

	Ref() = default;
	~Ref() { unref(); }
};

typedef Ref<Reference> REF;
