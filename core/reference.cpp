// Reference counting: the first Ref takes the initial count, so a fresh object
// held by one Ref has a count of 1; a count that reached 0 is never revived.
#include "core/reference.h"

bool Reference::init_ref() {
	if (!reference()) {
		return false; // dying
	}
	// A new object starts with a count of 1 that nobody holds: the first Ref adopts it.
	if (!is_referenced() && refcount_init.unref()) {
		unreference();
	}
	return true;
}

bool Reference::reference() {
	return refcount.ref();
}

bool Reference::unreference() {
	return refcount.unref();
}

int Reference::reference_get_count() const {
	return int(refcount.get());
}

Reference::Reference() {
	refcount.init();
	refcount_init.init();
}

Reference::~Reference() {
}

RefPtr::RefPtr(Reference *p_ref) {
	if (p_ref && p_ref->init_ref()) {
		ref = p_ref;
	}
}

RefPtr::RefPtr(const RefPtr &p_other) {
	if (p_other.ref && p_other.ref->reference()) {
		ref = p_other.ref;
	}
}

RefPtr &RefPtr::operator=(const RefPtr &p_other) {
	if (p_other.ref == ref) {
		return *this;
	}
	unref();
	if (p_other.ref && p_other.ref->reference()) {
		ref = p_other.ref;
	}
	return *this;
}

void RefPtr::unref() {
	if (ref && ref->unreference()) {
		memdelete(ref);
	}
	ref = nullptr;
}

RefPtr::~RefPtr() {
	unref();
}
