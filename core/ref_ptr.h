// RefPtr: the type-erased counted handle to a Reference. Object holds its script
// through one and a Variant converts to and from it, so it stays small and
// knows Reference only by a forward declaration.
#pragma once

class Reference;

class RefPtr {
	Reference *ref = nullptr;

public:
	Reference *get_reference() const { return ref; }
	bool is_null() const { return ref == nullptr; }
	void unref();

	RefPtr &operator=(const RefPtr &p_other);
	bool operator==(const RefPtr &p_other) const { return ref == p_other.ref; }
	bool operator!=(const RefPtr &p_other) const { return ref != p_other.ref; }

	RefPtr() = default;
	// Takes a new count on p_ref (the first handle of a fresh object takes its initial count).
	explicit RefPtr(Reference *p_ref);
	RefPtr(const RefPtr &p_other);
	~RefPtr();
};
