// One-shot compression of a memory buffer in one of four modes (FastLZ, DEFLATE in a
// zlib stream, Zstandard, DEFLATE in a gzip stream). Decompression never writes past the
// capacity it is given; corrupt, truncated or oversized data gives -1 and a report.
#pragma once

#include "core/typedefs.h"

// Stored in block-compressed file headers and visible to scripts: the numbers must not change.
#define COMPRESSION_MODE_LIST(X) \
	X(COMPRESSION_FASTLZ, 0)     \
	X(COMPRESSION_DEFLATE, 1)    \
	X(COMPRESSION_ZSTD, 2)       \
	X(COMPRESSION_GZIP, 3)

class Compression {
public:
	enum Mode {
#define COMPRESSION_MODE_ENUM(m_name, m_value) m_name = m_value,
		COMPRESSION_MODE_LIST(COMPRESSION_MODE_ENUM)
#undef COMPRESSION_MODE_ENUM
	};

	// Class-wide parameters, set once at start-up from the "compression/formats/..."
	// project settings; the initial values are those settings' defaults.
	static int zlib_level; // -1: the library's default level
	static int gzip_level;
	static int zstd_level;
	static bool zstd_long_distance_matching;
	// Window of long-distance matching, as a power of two; also the largest window
	// the decompressor accepts while long-distance matching is on.
	static int zstd_window_log_size;

	// Bytes `compress` may need for p_src_size bytes; -1 for a bad mode or a size past int.
	static int get_max_compressed_buffer_size(int p_src_size, Mode p_mode);
	// p_dst must hold get_max_compressed_buffer_size(p_src_size, p_mode) bytes.
	// Returns the compressed size, or -1.
	static int compress(uint8_t *p_dst, const uint8_t *p_src, int p_src_size, Mode p_mode);
	// Returns the decompressed size (at most p_dst_max_size), or -1 when the data is corrupt,
	// truncated or does not fit. With p_report false, data that fails is not reported: for
	// callers that report bad input their own way (anyone may send a network peer garbage).
	static int decompress(uint8_t *p_dst, int p_dst_max_size, const uint8_t *p_src, int p_src_size, Mode p_mode, bool p_report = true);
};
