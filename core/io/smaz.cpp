// Smaz codec. The encoder finds the longest codebook prefix through an index of the
// codebook by first byte, built at compile time, so encoding touches only the few
// entries that can match.
#include "core/io/smaz.h"

#include "core/error_macros.h"

#include <cstring>

// Tokens:  0..253  codebook entry          254 X  one verbatim byte          255 N ...  N+1 verbatim bytes
namespace {

constexpr int CODEBOOK_SIZE = 254;
constexpr uint8_t TOKEN_VERBATIM_BYTE = 254;
constexpr uint8_t TOKEN_VERBATIM_RUN = 255;
constexpr int MAX_VERBATIM_RUN = 256;

struct CodebookEntry {
	uint8_t length;
	const char *bytes;
};

constexpr CodebookEntry codebook[CODEBOOK_SIZE] = {
#include "core/io/smaz_codebook.inc"
};

// Codes grouped by first byte, longest entry first within a group, so the first entry
// that matches is the longest one.
struct CodebookIndex {
	uint8_t codes[CODEBOOK_SIZE] = {};
	uint16_t start[257] = {};
};

constexpr CodebookIndex build_index() {
	CodebookIndex index;
	int count[256] = {};
	for (int i = 0; i < CODEBOOK_SIZE; i++) {
		count[uint8_t(codebook[i].bytes[0])]++;
	}
	for (int c = 0; c < 256; c++) {
		index.start[c + 1] = uint16_t(index.start[c] + count[c]);
	}
	int fill[256] = {};
	for (int i = 0; i < CODEBOOK_SIZE; i++) {
		int c = uint8_t(codebook[i].bytes[0]);
		int at = index.start[c] + fill[c]++;
		// Insertion by length, longest first.
		while (at > index.start[c] && codebook[index.codes[at - 1]].length < codebook[i].length) {
			index.codes[at] = index.codes[at - 1];
			at--;
		}
		index.codes[at] = uint8_t(i);
	}
	return index;
}

constexpr CodebookIndex codebook_index = build_index();

// Writes the pending verbatim bytes; false when they do not fit.
bool flush_verbatim(const uint8_t *p_bytes, int p_count, uint8_t *p_dst, int p_capacity, int &r_out) {
	if (p_count == 0) {
		return true;
	}
	if (p_count == 1) {
		if (p_capacity - r_out < 2) {
			return false;
		}
		p_dst[r_out++] = TOKEN_VERBATIM_BYTE;
		p_dst[r_out++] = p_bytes[0];
		return true;
	}
	if (p_capacity - r_out < p_count + 2) {
		return false;
	}
	p_dst[r_out++] = TOKEN_VERBATIM_RUN;
	p_dst[r_out++] = uint8_t(p_count - 1);
	memcpy(p_dst + r_out, p_bytes, p_count);
	r_out += p_count;
	return true;
}

} // namespace

int Smaz::compress(const uint8_t *p_src, int p_src_size, uint8_t *p_dst, int p_dst_capacity) {
	ERR_FAIL_COND_V(p_src_size < 0 || p_dst_capacity < 0, RESULT_CORRUPT);
	ERR_FAIL_COND_V(!p_src && p_src_size > 0, RESULT_CORRUPT);
	ERR_FAIL_COND_V(!p_dst && p_dst_capacity > 0, RESULT_CORRUPT);
	int out = 0;
	int verbatim_start = 0;
	int verbatim_count = 0;
	int i = 0;
	while (i < p_src_size) {
		const uint8_t c = p_src[i];
		const int left = p_src_size - i;
		int code = -1;
		for (int k = codebook_index.start[c]; k < codebook_index.start[c + 1]; k++) {
			const CodebookEntry &e = codebook[codebook_index.codes[k]];
			if (e.length <= left && memcmp(e.bytes, p_src + i, e.length) == 0) {
				code = codebook_index.codes[k];
				break;
			}
		}
		if (code < 0) {
			if (verbatim_count == 0) {
				verbatim_start = i;
			}
			verbatim_count++;
			i++;
			if (verbatim_count == MAX_VERBATIM_RUN) {
				if (!flush_verbatim(p_src + verbatim_start, verbatim_count, p_dst, p_dst_capacity, out)) {
					return RESULT_OUTPUT_FULL;
				}
				verbatim_count = 0;
			}
			continue;
		}
		// Pending verbatim bytes go first so the output keeps the input's order.
		if (!flush_verbatim(p_src + verbatim_start, verbatim_count, p_dst, p_dst_capacity, out)) {
			return RESULT_OUTPUT_FULL;
		}
		verbatim_count = 0;
		if (out >= p_dst_capacity) {
			return RESULT_OUTPUT_FULL;
		}
		p_dst[out++] = uint8_t(code);
		i += codebook[code].length;
	}
	if (!flush_verbatim(p_src + verbatim_start, verbatim_count, p_dst, p_dst_capacity, out)) {
		return RESULT_OUTPUT_FULL;
	}
	return out;
}

int Smaz::decompress(const uint8_t *p_src, int p_src_size, uint8_t *p_dst, int p_dst_capacity) {
	if (p_src_size < 0 || (!p_src && p_src_size > 0) || p_dst_capacity < 0 || (!p_dst && p_dst_capacity > 0)) {
		return RESULT_CORRUPT;
	}
	int out = 0;
	int i = 0;
	while (i < p_src_size) {
		const uint8_t b = p_src[i];
		const uint8_t *bytes;
		int count;
		if (b == TOKEN_VERBATIM_BYTE) {
			if (p_src_size - i < 2) {
				return RESULT_CORRUPT;
			}
			bytes = p_src + i + 1;
			count = 1;
			i += 2;
		} else if (b == TOKEN_VERBATIM_RUN) {
			if (p_src_size - i < 2) {
				return RESULT_CORRUPT;
			}
			count = int(p_src[i + 1]) + 1;
			if (p_src_size - i - 2 < count) {
				return RESULT_CORRUPT;
			}
			bytes = p_src + i + 2;
			i += 2 + count;
		} else {
			bytes = reinterpret_cast<const uint8_t *>(codebook[b].bytes);
			count = codebook[b].length;
			i++;
		}
		if (p_dst_capacity - out < count) {
			return RESULT_OUTPUT_FULL;
		}
		memcpy(p_dst + out, bytes, count);
		out += count;
	}
	return out;
}
