// FileAccess: one open file, whatever stores it (the platform file system, a pack,
// a zip entry, a remote server). Concrete classes provide the byte primitives;
// every multi-byte, text and hashing operation is built on them here, so every
// implementation reads and writes the same formats.
#pragma once

#include "core/error_list.h"
#include "core/os/memory.h"
#include "core/typedefs.h"
#include "core/ustring.h"

class FileAccess {
public:
	// Numbered as files and the script API see them.
	enum AccessType {
		ACCESS_RESOURCES,
		ACCESS_USERDATA,
		ACCESS_FILESYSTEM,
		ACCESS_MAX
	};

	// A bit set; these four values are the only ones accepted.
	enum ModeFlags {
		READ = 1,
		WRITE = 2,
		READ_WRITE = 3,
		WRITE_READ = 7,
	};

	typedef FileAccess *(*CreateFunc)();

private:
	bool endian_swap = false;
	AccessType _access_type = ACCESS_FILESYSTEM;

	static CreateFunc create_func[ACCESS_MAX];
	static bool backup_save;

	template <class T>
	static FileAccess *_create_builtin() {
		return memnew(T);
	}

protected:
	AccessType get_access_type() const { return _access_type; }
	// Maps "res://" and "user://" to native paths for this accessor's access type.
	String fix_path(const String &p_path) const;

	virtual Error _open(const String &p_path, int p_mode_flags) = 0;
	virtual uint64_t _get_modified_time(const String &p_file) = 0;
	virtual void _set_access_type(AccessType p_access);

public:
	virtual void close() = 0;
	virtual bool is_open() const = 0;

	// The path as the caller gave it, and as mapped to the platform.
	virtual String get_path() const { return ""; }
	virtual String get_path_absolute() const { return ""; }

	virtual void seek(uint64_t p_position) = 0;
	// Relative to the end; p_position is usually 0 or negative.
	virtual void seek_end(int64_t p_position = 0) = 0;
	virtual uint64_t get_position() const = 0;
	virtual uint64_t get_len() const = 0;

	virtual bool eof_reached() const = 0;

	virtual uint8_t get_8() = 0;
	virtual uint16_t get_16();
	virtual uint32_t get_32();
	virtual uint64_t get_64();
	virtual float get_float();
	virtual double get_double();
	virtual real_t get_real();

	// Reads up to p_length bytes; returns the count read, -1 when nothing is open.
	virtual int64_t get_buffer(uint8_t *p_dst, int64_t p_length);
	virtual String get_line();
	virtual String get_token();
	virtual Vector<String> get_csv_line(const String &p_delim = ",");
	// From the current position to the end, decoded as UTF-8 (up to a NUL byte).
	virtual String get_as_utf8_string();

	// When set, multi-byte values are big-endian.
	virtual void set_endian_swap(bool p_swap) { endian_swap = p_swap; }
	bool get_endian_swap() const { return endian_swap; }

	virtual Error get_error() const = 0;
	virtual void flush() = 0;

	virtual void store_8(uint8_t p_dest) = 0;
	virtual void store_16(uint16_t p_dest);
	virtual void store_32(uint32_t p_dest);
	virtual void store_64(uint64_t p_dest);
	virtual void store_float(float p_dest);
	virtual void store_double(double p_dest);
	virtual void store_real(real_t p_real);

	virtual void store_string(const String &p_string);
	virtual void store_line(const String &p_line);
	virtual void store_csv_line(const Vector<String> &p_values, const String &p_delim = ",");

	// A 32-bit byte length, then the UTF-8 bytes, no terminator.
	virtual void store_pascal_string(const String &p_string);
	virtual String get_pascal_string();

	virtual void store_buffer(const uint8_t *p_src, int64_t p_length);

	virtual bool file_exists(const String &p_name) = 0;

	virtual Error reopen(const String &p_path, int p_mode_flags);
	virtual Error _chmod(const String &p_path, int p_mod) { return ERR_UNAVAILABLE; }

	// --- creation ------------------------------------------------------------
	static FileAccess *create(AccessType p_access);
	static FileAccess *create_for_path(const String &p_path);
	// Reads of res:// paths go to the mounted packs first. The caller owns the result.
	static FileAccess *open(const String &p_path, int p_mode_flags, Error *r_error = nullptr);
	static CreateFunc get_create_func(AccessType p_access);

	template <class T>
	static void make_default(AccessType p_access) {
		create_func[p_access] = _create_builtin<T>;
	}

	// Writes opened with WRITE go to path + ".tmp" and replace the file on close.
	static void set_backup_save(bool p_enable) { backup_save = p_enable; }
	static bool is_backup_save_enabled() { return backup_save; }

	// --- whole files ---------------------------------------------------------
	static bool exists(const String &p_name);
	static uint64_t get_modified_time(const String &p_file);
	static String get_md5(const String &p_file);
	static String get_sha256(const String &p_file);
	static String get_multiple_md5(const Vector<String> &p_file);
	// With r_error given, a file that cannot be opened is not reported.
	static Vector<uint8_t> get_file_as_array(const String &p_path, Error *r_error = nullptr);
	static String get_file_as_string(const String &p_path, Error *r_error = nullptr);

	FileAccess() = default;
	FileAccess(const FileAccess &) = delete;
	FileAccess &operator=(const FileAccess &) = delete;
	virtual ~FileAccess() {}
};

// Scoped owner: deletes the file (closing it) when it goes out of scope.
class FileAccessRef {
	FileAccess *f;

public:
	FileAccess *operator->() const { return f; }
	FileAccess *get() const { return f; }
	explicit operator bool() const { return f != nullptr; }
	// Gives up ownership.
	FileAccess *release() {
		FileAccess *r = f;
		f = nullptr;
		return r;
	}

	FileAccessRef(FileAccess *p_f) :
			f(p_f) {}
	FileAccessRef(FileAccessRef &&p_from) noexcept :
			f(p_from.release()) {}
	FileAccessRef(const FileAccessRef &) = delete;
	FileAccessRef &operator=(const FileAccessRef &) = delete;
	~FileAccessRef() {
		if (f) {
			memdelete(f);
		}
	}
};
