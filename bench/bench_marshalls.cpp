// Binary value encoding throughput on three payloads (a 1 MB PoolByteArray, an
// Array of 100,000 mixed scalars, a nested Dictionary of 10,000 string keys), as
// MB/s of encoded bytes and as a fraction of memcpy of the same bytes, which is
// measured first in the same run. Encoding is timed as callers do it: measure, then write.
#include "core/io/marshalls.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

// Payloads start from a fixed seed, so each run encodes the same values.
uint64_t next_random(uint64_t &r_state) {
	uint64_t z = (r_state += 0x9E3779B97F4A7C15ull);
	z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
	z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
	return z ^ (z >> 31);
}

// The order must match payload_names, and PAYLOAD_MAX sizes the names, the fixtures and the
// argument list. A new entry also needs its own case in make_payload, or it falls into the default
// and becomes a dictionary.
enum Payload {
	PAYLOAD_BYTES,
	PAYLOAD_SCALARS,
	PAYLOAD_DICTIONARY,
	PAYLOAD_MAX
};

const char *payload_names[PAYLOAD_MAX] = { "pool_byte_array_1mb", "array_100k_scalars", "dictionary_10k_keys" };

Variant make_payload(int p_which) {
	uint64_t seed = 7;
	switch (p_which) {
		case PAYLOAD_BYTES: {
			PoolByteArray bytes;
			bytes.resize(1 << 20);
			PoolByteArray::Write w = bytes.write();
			for (int i = 0; i < bytes.size(); i++) {
				w[i] = uint8_t(next_random(seed));
			}
			// Ends the write access before the array is handed out as a Variant.
			w.release();
			return bytes;
		}
		case PAYLOAD_SCALARS: {
			Array a;
			for (int i = 0; i < 100000; i++) {
				uint64_t r = next_random(seed);
				// The remainder picks the type and the rest of r the value. For r = 9, 9 % 5 is 4
				// and bit 3 is set, so true is added; r = 4 also lands there but gives false.
				switch (r % 5) {
					case 0: a.push_back(int64_t(r % 1000)); break;
					case 1: a.push_back(int64_t(r)); break; // needs the wide form
					case 2: a.push_back(double(r % 4096) * 0.25); break; // exact as a float
					case 3: a.push_back(double(r) * 1e-10); break; // needs a double
					default: a.push_back(bool(r & 8)); break;
				}
			}
			return a;
		}
		default: {
			Dictionary outer;
			for (int i = 0; i < 100; i++) {
				Dictionary inner;
				for (int j = 0; j < 100; j++) {
					String key = "entity_" + itos(i) + "_property_" + itos(j);
					// Each inner dictionary gets 34 integers, 33 strings and 33 vectors.
					switch (j % 3) {
						case 0: inner[key] = j; break;
						case 1: inner[key] = "value " + itos(int64_t(next_random(seed) % 100000)); break;
						default: inner[key] = Vector2(float(i), float(j)); break;
					}
				}
				outer["group_" + itos(i)] = inner;
			}
			return outer;
		}
	}
}

struct Fixture {
	Variant value;
	std::vector<uint8_t> encoded;
	// Stays 0 until BM_Memcpy has run for this payload; written by report().
	double memcpy_mb_s = 0.0;
};

Fixture &fixture(int p_which) {
	static Fixture fixtures[PAYLOAD_MAX];
	Fixture &f = fixtures[p_which];
	if (f.encoded.empty()) {
		f.value = make_payload(p_which);
		int len = 0;
		// With a null buffer the call only sets len, which then sizes the real buffer. The bytes
		// kept here are the reference for both the encode and the decode check.
		encode_variant(f.value, nullptr, len);
		f.encoded.resize(size_t(len));
		encode_variant(f.value, f.encoded.data(), len);
	}
	return f;
}

void report(benchmark::State &state, Fixture &p_f, double p_seconds, int64_t p_iterations, bool p_is_memcpy) {
	// Megabytes are 10^6 bytes: 1,000,000 bytes encoded 1000 times in 0.5 s give 2000 MB/s.
	// Against a memcpy figure of 8000 that shows as 0.25 in of_memcpy.
	double mb_s = double(p_f.encoded.size()) * double(p_iterations) / p_seconds / 1e6;
	state.counters["MB/s"] = mb_s;
	state.counters["bytes"] = double(p_f.encoded.size());
	if (p_is_memcpy) {
		p_f.memcpy_mb_s = mb_s;
	} else if (p_f.memcpy_mb_s > 0.0) {
		state.counters["of_memcpy"] = mb_s / p_f.memcpy_mb_s;
	}
	state.SetLabel(payload_names[state.range(0)]);
}

void BM_Memcpy(benchmark::State &state) {
	Fixture &f = fixture(int(state.range(0)));
	std::vector<uint8_t> dst(f.encoded.size());
	double seconds = 0.0;
	int64_t iterations = 0;
	for (auto _ : state) {
		auto t0 = std::chrono::steady_clock::now();
		memcpy(dst.data(), f.encoded.data(), f.encoded.size());
		benchmark::ClobberMemory();
		// Summed by hand because report() needs the elapsed time while the benchmark function is
		// still running.
		seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
		iterations++;
	}
	report(state, f, seconds, iterations, true);
}

void BM_Encode(benchmark::State &state) {
	Fixture &f = fixture(int(state.range(0)));
	// Allocated once, outside the timing, at the size of the reference encoding.
	std::vector<uint8_t> out(f.encoded.size());
	double seconds = 0.0;
	int64_t iterations = 0;
	for (auto _ : state) {
		auto t0 = std::chrono::steady_clock::now();
		int len = 0;
		encode_variant(f.value, nullptr, len);
		encode_variant(f.value, out.data(), len);
		benchmark::ClobberMemory();
		seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
		iterations++;
	}
	// Compared after the loop to keep it out of the timing; since each pass overwrites out, this
	// checks the last one.
	if (out != f.encoded) {
		state.SkipWithError("encoded different bytes");
		return;
	}
	report(state, f, seconds, iterations, false);
}

void BM_Decode(benchmark::State &state) {
	Fixture &f = fixture(int(state.range(0)));
	double seconds = 0.0;
	int64_t iterations = 0;
	// Kept across passes, so replacing the previous value is part of what is timed.
	Variant v;
	for (auto _ : state) {
		auto t0 = std::chrono::steady_clock::now();
		int used = 0;
		Error err = decode_variant(v, f.encoded.data(), int(f.encoded.size()), &used);
		benchmark::DoNotOptimize(err);
		seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
		iterations++;
		// used must cover the whole buffer, so a decoder that stops early fails even when it
		// returns OK.
		if (err != OK || used != int(f.encoded.size())) {
			state.SkipWithError("decoding failed");
			return;
		}
	}
	// A wrong fast answer is no result: the decoded value must encode to the same bytes.
	int len = 0;
	encode_variant(v, nullptr, len);
	std::vector<uint8_t> again(static_cast<size_t>(len));
	encode_variant(v, again.data(), len);
	if (again != f.encoded) {
		state.SkipWithError("decoded a different value");
		return;
	}
	report(state, f, seconds, iterations, false);
}

void payloads(benchmark::internal::Benchmark *b) {
	b->ArgName("payload");
	for (int i = 0; i < PAYLOAD_MAX; i++) {
		// The index comes back as state.range(0), which selects both the fixture and the label.
		b->Arg(i);
	}
	b->Unit(benchmark::kMicrosecond)->UseRealTime();
}

} // namespace

// Registered first: the others divide by its figure.
BENCHMARK(BM_Memcpy)->Apply(payloads);
BENCHMARK(BM_Encode)->Apply(payloads);
BENCHMARK(BM_Decode)->Apply(payloads);

BENCHMARK_MAIN();
