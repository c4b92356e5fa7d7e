// Compression modes over zlib, libzstd and our FastLZ codec. The libraries allocate
// through the engine allocator, and every size crossing into them is checked to fit
// their types first.
#include "core/io/compression.h"

#include "core/error_macros.h"
#include "core/io/fastlz.h"
#include "core/os/memory.h"
#include "core/ustring.h"

#include <climits>
#include <cstring>

#include <zlib.h>
// For the custom-allocator constructors of the contexts.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

int Compression::zlib_level = Z_DEFAULT_COMPRESSION;
int Compression::gzip_level = Z_DEFAULT_COMPRESSION;
int Compression::zstd_level = 3;
bool Compression::zstd_long_distance_matching = false;
int Compression::zstd_window_log_size = 27;

namespace {

// FastLZ's encoder is meant for inputs of at least this many bytes; shorter ones are
// zero-padded up to it, and decompression cuts the padding off again.
constexpr int FASTLZ_MIN_INPUT = 16;
// A gzip wrapper (10-byte header, 8-byte trailer) costs 12 bytes more than a zlib one (2 + 4).
constexpr int GZIP_EXTRA_WRAPPER = 12;

voidpf zlib_alloc(voidpf, uInt p_items, uInt p_size) {
	return Memory::alloc_static(size_t(p_items) * size_t(p_size));
}

void zlib_free(voidpf, voidpf p_ptr) {
	Memory::free_static(p_ptr);
}

void *zstd_alloc(void *, size_t p_size) {
	return Memory::alloc_static(p_size);
}

void zstd_free(void *, void *p_ptr) {
	Memory::free_static(p_ptr);
}

const ZSTD_customMem zstd_memory = { zstd_alloc, zstd_free, nullptr };

// Setting up a decompression context costs more than decompressing a small block,
// and block-compressed files decompress one small block at a time: each thread
// keeps one context and resets it between calls.
struct CachedDCtx {
	ZSTD_DCtx *dctx = nullptr;
	ZSTD_DCtx *get() {
		if (!dctx) {
			dctx = ZSTD_createDCtx_advanced(zstd_memory);
		}
		return dctx;
	}
	~CachedDCtx() {
		ZSTD_freeDCtx(dctx);
	}
};
thread_local CachedDCtx cached_dctx;

void init_zlib_stream(z_stream &r_strm) {
	memset(&r_strm, 0, sizeof(r_strm));
	r_strm.zalloc = zlib_alloc;
	r_strm.zfree = zlib_free;
}

int zlib_window_bits(Compression::Mode p_mode) {
	return p_mode == Compression::COMPRESSION_GZIP ? 31 : 15;
}

void explain_does_not_fit(int p_dst_max_size) {
	ERR_EXPLAIN("Decompressed data does not fit in the destination buffer (" + itos(p_dst_max_size) + " bytes).");
}

} // namespace

int Compression::get_max_compressed_buffer_size(int p_src_size, Mode p_mode) {
	ERR_FAIL_COND_V(p_src_size < 0, -1);
	int64_t bound = 0;
	switch (p_mode) {
		case COMPRESSION_FASTLZ: {
			bound = MAX(int64_t(p_src_size) + int64_t(p_src_size) * 6 / 100, int64_t(66));
		} break;
		case COMPRESSION_DEFLATE:
		case COMPRESSION_GZIP: {
			// compressBound is the bound of a zlib stream at the default level, memory level 8
			// and default strategy, without setting one up (that costs a quarter megabyte).
			bound = int64_t(compressBound(uLong(p_src_size)));
			if (p_mode == COMPRESSION_GZIP) {
				bound += GZIP_EXTRA_WRAPPER;
			}
		} break;
		case COMPRESSION_ZSTD: {
			size_t zbound = ZSTD_compressBound(size_t(p_src_size));
			ERR_FAIL_COND_V(ZSTD_isError(zbound), -1);
			bound = int64_t(zbound);
		} break;
		default: {
			ERR_FAIL_V(-1);
		}
	}
	ERR_FAIL_COND_V(bound > INT_MAX, -1);
	return int(bound);
}

int Compression::compress(uint8_t *p_dst, const uint8_t *p_src, int p_src_size, Mode p_mode) {
	ERR_FAIL_COND_V(p_src_size < 0, -1);
	ERR_FAIL_COND_V(!p_src && p_src_size > 0, -1);
	ERR_FAIL_NULL_V(p_dst, -1);
	switch (p_mode) {
		case COMPRESSION_FASTLZ: {
			int bound = get_max_compressed_buffer_size(p_src_size, p_mode);
			ERR_FAIL_COND_V(bound < 0, -1);
			uint8_t padded[FASTLZ_MIN_INPUT];
			const uint8_t *src = p_src;
			int size = p_src_size;
			if (size < FASTLZ_MIN_INPUT) {
				memset(padded, 0, sizeof(padded));
				if (size > 0) {
					memcpy(padded, p_src, size);
				}
				src = padded;
				size = FASTLZ_MIN_INPUT;
			}
			int ret = FastLZ::compress(src, size, p_dst, bound, FastLZ::get_default_level(size));
			ERR_FAIL_COND_V(ret < 0, -1);
			return ret;
		}
		case COMPRESSION_DEFLATE:
		case COMPRESSION_GZIP: {
			int bound = get_max_compressed_buffer_size(p_src_size, p_mode);
			ERR_FAIL_COND_V(bound < 0, -1);
			int level = p_mode == COMPRESSION_GZIP ? gzip_level : zlib_level;
			z_stream strm;
			init_zlib_stream(strm);
			int err = deflateInit2(&strm, level, Z_DEFLATED, zlib_window_bits(p_mode), 8, Z_DEFAULT_STRATEGY);
			ERR_FAIL_COND_V(err != Z_OK, -1);
			strm.next_in = const_cast<Bytef *>(p_src);
			strm.avail_in = uInt(p_src_size);
			strm.next_out = p_dst;
			strm.avail_out = uInt(bound);
			err = deflate(&strm, Z_FINISH);
			int size = bound - int(strm.avail_out);
			deflateEnd(&strm);
			// Anything but the stream's end means the output was cut short.
			ERR_FAIL_COND_V(err != Z_STREAM_END, -1);
			return size;
		}
		case COMPRESSION_ZSTD: {
			int bound = get_max_compressed_buffer_size(p_src_size, p_mode);
			ERR_FAIL_COND_V(bound < 0, -1);
			ZSTD_CCtx *cctx = ZSTD_createCCtx_advanced(zstd_memory);
			ERR_FAIL_NULL_V(cctx, -1);
			size_t ret = ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, zstd_level);
			if (!ZSTD_isError(ret) && zstd_long_distance_matching) {
				ret = ZSTD_CCtx_setParameter(cctx, ZSTD_c_enableLongDistanceMatching, 1);
				if (!ZSTD_isError(ret)) {
					ret = ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, zstd_window_log_size);
				}
			}
			if (!ZSTD_isError(ret)) {
				ret = ZSTD_compress2(cctx, p_dst, size_t(bound), p_src, size_t(p_src_size));
			}
			ZSTD_freeCCtx(cctx);
			ERR_FAIL_COND_V(ZSTD_isError(ret), -1);
			return int(ret);
		}
		default: {
			ERR_FAIL_V(-1);
		}
	}
}

// A failure the data itself causes: reported unless the caller asked not to.
#define DATA_FAIL_COND_V(m_cond)                                                                                        \
	do {                                                                                                                \
		if (unlikely(m_cond)) {                                                                                         \
			if (p_report) {                                                                                             \
				_err_print_error(FUNCTION_STR, __FILE__, __LINE__, "Condition ' " _STR(m_cond) " ' is true. returned: -1"); \
			}                                                                                                           \
			return -1;                                                                                                  \
		}                                                                                                               \
		_ERR_PASS();                                                                                                    \
	} while (0)

int Compression::decompress(uint8_t *p_dst, int p_dst_max_size, const uint8_t *p_src, int p_src_size, Mode p_mode, bool p_report) {
	ERR_FAIL_COND_V(p_src_size < 0 || p_dst_max_size < 0, -1);
	ERR_FAIL_COND_V(!p_src && p_src_size > 0, -1);
	ERR_FAIL_COND_V(!p_dst && p_dst_max_size > 0, -1);
	switch (p_mode) {
		case COMPRESSION_FASTLZ: {
			uint8_t padded[FASTLZ_MIN_INPUT];
			const bool small = p_dst_max_size < FASTLZ_MIN_INPUT;
			int ret = small ? FastLZ::decompress(p_src, p_src_size, padded, FASTLZ_MIN_INPUT)
							: FastLZ::decompress(p_src, p_src_size, p_dst, p_dst_max_size);
			if (ret == FastLZ::RESULT_OUTPUT_FULL && p_report) {
				explain_does_not_fit(p_dst_max_size);
			}
			DATA_FAIL_COND_V(ret < 0);
			if (small) {
				if (ret > p_dst_max_size) {
					// Only the zero padding added by `compress` may be cut off.
					bool padding_only = true;
					for (int i = p_dst_max_size; i < ret; i++) {
						padding_only = padding_only && padded[i] == 0;
					}
					if (!padding_only && p_report) {
						explain_does_not_fit(p_dst_max_size);
					}
					DATA_FAIL_COND_V(!padding_only);
					ret = p_dst_max_size;
				}
				if (ret > 0) {
					memcpy(p_dst, padded, ret);
				}
			}
			return ret;
		}
		case COMPRESSION_DEFLATE:
		case COMPRESSION_GZIP: {
			z_stream strm;
			init_zlib_stream(strm);
			int err = inflateInit2(&strm, zlib_window_bits(p_mode));
			ERR_FAIL_COND_V(err != Z_OK, -1);
			// zlib refuses a null output pointer even with no room behind it.
			Bytef no_output;
			strm.next_in = const_cast<Bytef *>(p_src);
			strm.avail_in = uInt(p_src_size);
			strm.next_out = p_dst ? p_dst : &no_output;
			strm.avail_out = uInt(p_dst_max_size);
			err = inflate(&strm, Z_FINISH);
			int size = p_dst_max_size - int(strm.avail_out);
			inflateEnd(&strm);
			// Data larger than the buffer fails here too, with the same report as damaged data.
			DATA_FAIL_COND_V(err != Z_STREAM_END);
			return size;
		}
		case COMPRESSION_ZSTD: {
			// The library reads an empty input as zero frames; for us it is a truncated one.
			DATA_FAIL_COND_V(p_src_size == 0);
			ZSTD_DCtx *dctx = cached_dctx.get();
			ERR_FAIL_NULL_V(dctx, -1);
			size_t ret = ZSTD_DCtx_reset(dctx, ZSTD_reset_session_and_parameters);
			if (!ZSTD_isError(ret) && zstd_long_distance_matching) {
				ret = ZSTD_DCtx_setParameter(dctx, ZSTD_d_windowLogMax, zstd_window_log_size);
			}
			if (!ZSTD_isError(ret)) {
				ret = ZSTD_decompressDCtx(dctx, p_dst, size_t(p_dst_max_size), p_src, size_t(p_src_size));
			}
			if (ZSTD_isError(ret) && ZSTD_getErrorCode(ret) == ZSTD_error_dstSize_tooSmall && p_report) {
				explain_does_not_fit(p_dst_max_size);
			}
			DATA_FAIL_COND_V(ZSTD_isError(ret));
			return int(ret);
		}
		default: {
			ERR_FAIL_V(-1);
		}
	}
}

#undef DATA_FAIL_COND_V
