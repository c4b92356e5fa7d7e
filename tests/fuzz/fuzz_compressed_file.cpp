// Two runs per input. As a block-compressed container (its first four bytes taken
// as the magic): every read stays within the claimed length and a seek reads what
// the sequential pass read. As content: written in the mode and block size picked
// by its first two bytes, then read back, it must come out unchanged.
#include "core/io/file_access_compressed.h"
#include "tests/fuzz/fuzz_memory_files.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A container may honestly expand to gigabytes; only this much of it is read.
constexpr uint64_t MAX_READ = 256 << 10;

void read_container(const uint8_t *p_data, size_t p_size) {
	auto &files = fuzz_support::FileAccessMemory::files();
	files["/fuzz/in"] = std::string(reinterpret_cast<const char *>(p_data), p_size);
	FileAccess *base = FileAccess::open("/fuzz/in", FileAccess::READ);
	uint8_t magic[4];
	if (!base || base->get_buffer(magic, 4) != 4) {
		if (base) {
			memdelete(base);
		}
		return;
	}
	FileAccessCompressed fac;
	if (fac.open_after_magic(base) != OK) {
		return; // the wrapper disposed of base
	}
	const uint64_t len = fac.get_len();
	const uint64_t limit = len < MAX_READ ? len : MAX_READ;
	std::vector<uint8_t> seq(static_cast<size_t>(limit));
	// Uneven chunks, so reads start and end at every offset within a block.
	uint64_t done = 0;
	for (size_t step = 1; done < limit; step = step * 3 % 8191 + 1) {
		int64_t want = int64_t(step < limit - done ? step : limit - done);
		int64_t got = fac.get_buffer(seq.data() + done, want);
		if (got < 0 || got > want) {
			abort();
		}
		done += uint64_t(got);
		if (got < want) {
			break;
		}
	}
	if (fac.get_position() != done) {
		abort();
	}
	for (uint64_t k = 0; k < 8 && done > 0; k++) {
		uint64_t at = (k * 2654435761u + p_size) % done;
		fac.seek(at);
		uint8_t b = fac.get_8();
		if (fac.get_error() == OK && b != seq[size_t(at)]) {
			abort();
		}
	}
}

void round_trip(const uint8_t *p_data, size_t p_size) {
	if (p_size < 2) {
		return;
	}
	const Compression::Mode mode = Compression::Mode(p_data[0] & 3);
	// From 64 bytes up: every block costs a codec set-up, so tiny ones only slow the run.
	const uint32_t block = 64 + uint32_t(p_data[1]) * 64;
	{
		FileAccessCompressed w;
		w.configure("FUZZ", mode, block);
		if (w.reopen("/fuzz/out", FileAccess::WRITE) != OK) {
			abort();
		}
		w.store_buffer(p_data, int64_t(p_size));
	}
	FileAccessCompressed r;
	r.configure("FUZZ");
	if (r.reopen("/fuzz/out", FileAccess::READ) != OK || r.get_len() != p_size) {
		abort();
	}
	std::vector<uint8_t> back(p_size);
	if (r.get_buffer(back.data(), int64_t(p_size)) != int64_t(p_size) || memcmp(back.data(), p_data, p_size) != 0) {
		abort();
	}
	size_t at = (p_size * 7) / 11;
	r.seek(at);
	if (r.get_8() != p_data[at]) {
		abort();
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	fuzz_support::setup_quiet();
	fuzz_support::use_memory_files();
	fuzz_support::FileAccessMemory::files().clear();
	read_container(data, size);
	round_trip(data, size);
	return 0;
}
