// Compression and decompression throughput of every mode on 16 MiB of mixed data
// (text, noise and structured records in 64 KiB chunks), as MB/s and as a fraction of
// memcpy over the same bytes, measured first in the same run.
#include "core/io/compression.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

// 16 << 20 is 16,777,216 bytes, which fits the int sizes the compression calls take. Split into 64
// KiB chunks, that makes 256: 128 of text, 64 of noise and 64 of records.
constexpr size_t DATA_SIZE = 16 << 20;
constexpr size_t CHUNK = 64 << 10;

// Advances the caller's state by a fixed odd step and scrambles the result, so the same seed
// yields the same sequence on every run.
uint64_t next_random(uint64_t &r_state) {
	uint64_t z = (r_state += 0x9E3779B97F4A7C15ull);
	z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
	z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
	return z ^ (z >> 31);
}

// Built on the first call and returned by reference afterwards. The fixed seed gives every mode
// and every run identical input.
const std::vector<uint8_t> &mixed_data() {
	static std::vector<uint8_t> data;
	if (!data.empty()) {
		return data;
	}
	static const char *const words[] = { "the", "player", "enters", "a", "dark", "room", "and", "finds", "an", "old",
		"sword", "while", "enemies", "wait", "network", "server", "sends", "state", "to", "every", "peer", "node" };
	uint64_t seed = 42;
	data.reserve(DATA_SIZE);
	for (size_t chunk = 0; data.size() < DATA_SIZE; chunk++) {
		// data.size() is a multiple of CHUNK here because the resize after the switch trims each
		// chunk to its end.
		size_t end = data.size() + CHUNK;
		switch (chunk % 4) {
			case 0:
			case 1: // text
				while (data.size() < end) {
					const char *w = words[next_random(seed) % (sizeof(words) / sizeof(words[0]))];
					data.insert(data.end(), w, w + strlen(w));
					data.push_back(next_random(seed) % 12 ? ' ' : '\n');
				}
				break;
			case 2: // noise
				while (data.size() < end) {
					data.push_back(uint8_t(next_random(seed)));
				}
				break;
			case 3: { // records: an id counting up, a small position, a flag word
				// Chunk 3 starts at id 3000 and chunk 7 at 7000. A chunk holds 65536 / 16 = 4096
				// records, so the id ranges of neighbouring record chunks overlap slightly.
				uint32_t id = uint32_t(chunk) * 1000;
				while (data.size() < end) {
					uint32_t record[4] = { id++, uint32_t(next_random(seed) % 1024), uint32_t(next_random(seed) % 1024), 0x00010000u };
					const uint8_t *b = reinterpret_cast<const uint8_t *>(record);
					data.insert(data.end(), b, b + sizeof(record));
				}
			} break;
		}
		// Text may run past the end by part of a word or its separator; this cuts it back to the
		// chunk boundary.
		data.resize(end);
	}
	data.resize(DATA_SIZE);
	return data;
}

// Stays 0 until BM_Memcpy succeeds; until then report() leaves out the of_memcpy counter instead
// of dividing by zero.
double memcpy_mb_s = 0.0;

// MB here means 10^6 bytes: 10 iterations in 0.1 s give 16,777,216 * 10 / 0.1 / 1e6, about 1678
// MB/s.
void report(benchmark::State &state, double p_seconds, int64_t p_iterations) {
	double mb_s = double(DATA_SIZE) * double(p_iterations) / p_seconds / 1e6;
	state.counters["MB/s"] = mb_s;
	if (memcpy_mb_s > 0.0) {
		state.counters["of_memcpy"] = mb_s / memcpy_mb_s;
	}
}

void BM_Memcpy(benchmark::State &state) {
	const std::vector<uint8_t> &src = mixed_data();
	std::vector<uint8_t> dst(DATA_SIZE);
	double seconds = 0.0;
	int64_t iterations = 0;
	for (auto _ : state) {
		auto t0 = std::chrono::steady_clock::now();
		memcpy(dst.data(), src.data(), DATA_SIZE);
		// With the clobber below, this makes the compiler treat the copied bytes as used, so it
		// cannot drop the memcpy.
		benchmark::DoNotOptimize(dst.data());
		benchmark::ClobberMemory();
		seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
		iterations++;
	}
	if (dst != src) {
		state.SkipWithError("memcpy copied wrong bytes");
		return;
	}
	// Stored before report() runs, so memcpy's own of_memcpy comes out as 1.
	memcpy_mb_s = double(DATA_SIZE) * double(iterations) / seconds / 1e6;
	report(state, seconds, iterations);
}

void BM_Compress(benchmark::State &state) {
	const Compression::Mode mode = Compression::Mode(state.range(0));
	const std::vector<uint8_t> &src = mixed_data();
	std::vector<uint8_t> packed(Compression::get_max_compressed_buffer_size(int(DATA_SIZE), mode));
	int size = 0;
	double seconds = 0.0;
	int64_t iterations = 0;
	for (auto _ : state) {
		auto t0 = std::chrono::steady_clock::now();
		size = Compression::compress(packed.data(), src.data(), int(DATA_SIZE), mode);
		benchmark::DoNotOptimize(size);
		seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
		iterations++;
	}
	// A wrong fast answer is no result.
	std::vector<uint8_t> back(DATA_SIZE);
	// The size test comes first, so a failed compression never reaches decompress. Only the last
	// iteration's output is checked, outside the timed loop.
	if (size <= 0 || Compression::decompress(back.data(), int(DATA_SIZE), packed.data(), size, mode) != int(DATA_SIZE) || back != src) {
		state.SkipWithError("round trip failed");
		return;
	}
	report(state, seconds, iterations);
	// Packed size over original size, so lower is better: 0.25 means a quarter of the input.
	state.counters["ratio"] = double(size) / double(DATA_SIZE);
}

void BM_Decompress(benchmark::State &state) {
	const Compression::Mode mode = Compression::Mode(state.range(0));
	const std::vector<uint8_t> &src = mixed_data();
	std::vector<uint8_t> packed(Compression::get_max_compressed_buffer_size(int(DATA_SIZE), mode));
	// Compressed once before the loop, so the timing covers decompression alone.
	int size = Compression::compress(packed.data(), src.data(), int(DATA_SIZE), mode);
	if (size <= 0) {
		state.SkipWithError("compression failed");
		return;
	}
	std::vector<uint8_t> out(DATA_SIZE);
	int n = 0;
	double seconds = 0.0;
	int64_t iterations = 0;
	for (auto _ : state) {
		auto t0 = std::chrono::steady_clock::now();
		n = Compression::decompress(out.data(), int(DATA_SIZE), packed.data(), size, mode);
		benchmark::DoNotOptimize(n);
		benchmark::ClobberMemory();
		seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
		iterations++;
	}
	if (n != int(DATA_SIZE) || out != src) {
		state.SkipWithError("decompressed wrong bytes");
		return;
	}
	report(state, seconds, iterations);
}

void modes(benchmark::internal::Benchmark *b) {
	b->ArgName("mode");
	// Steps through the enum by value, registering one run per mode from FASTLZ to GZIP inclusive.
	for (int mode = Compression::COMPRESSION_FASTLZ; mode <= Compression::COMPRESSION_GZIP; mode++) {
		b->Arg(mode);
	}
	b->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

// Registered first: the others divide by its figure.
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Compress)->Apply(modes);
BENCHMARK(BM_Decompress)->Apply(modes);

BENCHMARK_MAIN();
