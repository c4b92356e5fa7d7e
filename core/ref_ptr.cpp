// RefPtr counting: every handle holds one count; the last release deletes.
#include "core/ref_ptr.h"

#include "core/reference.h"

// Each count is asked of the Reference, which refuses once it is dying, and a refused handle stays
// null instead of pointing at it.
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
	Reference *r = ref;
	// Cleared before the release, so a destructor that reaches this handle finds it null.
	ref = nullptr;
	if (r && r->unreference()) {
		memdelete(r);
	}
}

RefPtr::~RefPtr() {
	unref();
}
