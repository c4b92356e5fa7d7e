// DirAccess: a cursor on one directory of "res://", "user://" or the platform
// file system. Concrete classes list, create and remove; recursive creation,
// copying and erasing are built on those here.
#pragma once

#include "core/error_list.h"
#include "core/os/memory.h"
#include "core/typedefs.h"
#include "core/ustring.h"

class DirAccess {
public:
	// Same numbering as FileAccess::AccessType.
	enum AccessType {
		ACCESS_RESOURCES,
		ACCESS_USERDATA,
		ACCESS_FILESYSTEM,
		ACCESS_MAX
	};

	typedef DirAccess *(*CreateFunc)();

private:
	AccessType _access_type = ACCESS_FILESYSTEM;
	static CreateFunc create_func[ACCESS_MAX];

	Error _copy_dir(DirAccess *p_target_da, const String &p_to, int p_chmod_flags);
	Error _erase_recursive();

	template <class T>
	static DirAccess *_create_builtin() {
		return memnew(T);
	}

protected:
	// The native directory of the access type's root; "" for plain paths.
	String _get_root_path() const;
	// "res://", "user://" or "".
	String _get_root_string() const;
	AccessType get_access_type() const { return _access_type; }
	String fix_path(const String &p_path) const;

public:
	virtual Error list_dir_begin() = 0;
	String get_next(bool *p_is_dir);
	// The next entry name ("." and ".." included); "" when the listing is over.
	virtual String get_next() = 0;
	virtual bool current_is_dir() const = 0;
	virtual bool current_is_hidden() const = 0;
	// A symbolic link is never followed when erasing; other accessors have none.
	virtual bool current_is_link() const { return false; }
	virtual void list_dir_end() = 0;

	virtual int get_drive_count() = 0;
	virtual String get_drive(int p_drive) = 0;
	virtual int get_current_drive();

	virtual Error change_dir(String p_dir) = 0;
	virtual String get_current_dir() = 0;
	virtual Error make_dir(String p_dir) = 0;
	virtual Error make_dir_recursive(String p_dir);
	// Removes everything inside the current directory; the directory itself stays.
	virtual Error erase_contents_recursive();

	virtual bool file_exists(String p_file) = 0;
	virtual bool dir_exists(String p_dir) = 0;
	virtual uint64_t get_space_left() = 0;

	virtual Error copy(String p_from, String p_to, int p_chmod_flags = -1);
	virtual Error rename(String p_from, String p_to) = 0;
	virtual Error remove(String p_name) = 0;
	virtual String get_filesystem_type() const = 0;

	Error copy_dir(String p_from, String p_to, int p_chmod_flags = -1);

	static bool exists(const String &p_dir);
	static String get_full_path(const String &p_path, AccessType p_access);
	static DirAccess *create_for_path(const String &p_path);
	static DirAccess *create(AccessType p_access);
	// The caller owns the result; null (with r_error set) when the directory cannot be entered.
	static DirAccess *open(const String &p_path, Error *r_error = nullptr);
	static CreateFunc get_create_func(AccessType p_access);

	template <class T>
	static void make_default(AccessType p_access) {
		create_func[p_access] = _create_builtin<T>;
	}

	DirAccess() = default;
	DirAccess(const DirAccess &) = delete;
	DirAccess &operator=(const DirAccess &) = delete;
	virtual ~DirAccess() {}
};

// Scoped owner: deletes the accessor when it goes out of scope.
class DirAccessRef {
	DirAccess *d;

public:
	DirAccess *operator->() const { return d; }
	DirAccess *get() const { return d; }
	explicit operator bool() const { return d != nullptr; }
	DirAccess *release() {
		DirAccess *r = d;
		d = nullptr;
		return r;
	}

	DirAccessRef(DirAccess *p_d) :
			d(p_d) {}
	DirAccessRef(DirAccessRef &&p_from) noexcept :
			d(p_from.release()) {}
	DirAccessRef(const DirAccessRef &) = delete;
	DirAccessRef &operator=(const DirAccessRef &) = delete;
	~DirAccessRef() {
		if (d) {
			memdelete(d);
		}
	}
};
