// What the file layer needs from the registry of mounted packs: res:// reads are
// offered to it before the file system. The registry derives from this class;
// constructing it installs it, destroying it removes it, and with none installed
// every read goes straight to the file system.
#pragma once

#include "core/ustring.h"

class FileAccess;

class PackedFileIndex {
	static PackedFileIndex *singleton;

protected:
	PackedFileIndex();

public:
	static PackedFileIndex *get_singleton() { return singleton; }

	// A disabled registry is bypassed by reads and modification times.
	virtual bool is_disabled() const = 0;
	// Whether the path, exactly as given, is registered (removed entries included).
	virtual bool has_path(const String &p_path) const = 0;
	// A reader for a registered, not removed entry; null when there is none or
	// its pack cannot be read. The caller owns the reader.
	virtual FileAccess *try_open_path(const String &p_path) = 0;

	virtual ~PackedFileIndex();
	PackedFileIndex(const PackedFileIndex &) = delete;
	PackedFileIndex &operator=(const PackedFileIndex &) = delete;
};
