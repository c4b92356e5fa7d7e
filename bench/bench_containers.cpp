// OrderedHashMap (what Dictionary stands on) against std::unordered_map:
// inserting, finding and erasing 1,000,000 int keys and 100,000 String keys,
// each pair measured in the same run and checked for the same answers; and the
// counting allocator under them against the bare C allocator, on 1 and 4 threads.
#include "bench/bench_ratio.h"
#include "bench/bench_keys.h"
#include "core/ordered_hash_map.h"
#include "core/os/memory.h"
#include "core/ustring.h"

#include <algorithm>
#include <random>
#include <cstdlib>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>


static std::vector<String> zavel_text_keys() {
	std::vector<String> out;
	for (const std::string &k : text_keys()) {
		out.push_back(String(k.c_str()));
	}
	return out;
}

static std::vector<std::u32string> std_text_keys() {
	std::vector<std::u32string> out;
	for (const std::string &k : text_keys()) {
		out.emplace_back(k.begin(), k.end());
	}
	return out;
}

// The same three phases for any map: insert into an empty map, find every key,
// erase every key; only the named phase is timed.
enum Phase {
	INSERT,
	FIND,
	ERASE,
};

// p_probe holds the same keys as p_keys in separate copies, so that finding and
// erasing compare texts instead of meeting the very blocks the map stored.
template <class M, class K, class Insert, class Find, class Erase>
static void run_phase(benchmark::State &state, Phase p_phase, const std::vector<K> &p_keys, const std::vector<K> &p_probe, Insert p_insert, Find p_find, Erase p_erase) {
	M full;
	if (p_phase == FIND) {
		for (size_t i = 0; i < p_keys.size(); i++) {
			p_insert(full, p_keys[i], int(i));
		}
	}
	for (auto _ : state) {
		if (p_phase == INSERT) {
			M m;
			for (size_t i = 0; i < p_keys.size(); i++) {
				p_insert(m, p_keys[i], int(i));
			}
			if (size_t(m.size()) != p_keys.size()) {
				state.SkipWithError("wrong size after insert");
			}
			state.PauseTiming();
			{
				M gone = std::move(m);
			}
			state.ResumeTiming();
		} else if (p_phase == FIND) {
			int64_t sum = 0;
			for (size_t i = 0; i < p_probe.size(); i++) {
				sum += p_find(full, p_probe[i]);
			}
			if (sum != int64_t(p_keys.size()) * int64_t(p_keys.size() - 1) / 2) {
				state.SkipWithError("wrong values found");
			}
		} else {
			state.PauseTiming();
			M m;
			for (size_t i = 0; i < p_keys.size(); i++) {
				p_insert(m, p_keys[i], int(i));
			}
			state.ResumeTiming();
			for (size_t i = 0; i < p_probe.size(); i++) {
				p_erase(m, p_probe[i]);
			}
			if (m.size() != 0) {
				state.SkipWithError("keys left after erase");
			}
		}
	}
}

template <class K>
using ZMap = OrderedHashMap<K, int>;

template <class K, class H = std::hash<K>>
using SMap = std::unordered_map<K, int, H>;

#define ZAVEL_OPS                                                        \
	[](auto &m, const auto &k, int v) { m.insert(k, v); },              \
			[](auto &m, const auto &k) -> int64_t { return *m.getptr(k); }, \
			[](auto &m, const auto &k) { m.erase(k); }

#define STD_OPS                                                              \
	[](auto &m, const auto &k, int v) { m.emplace(k, v); },                 \
			[](auto &m, const auto &k) -> int64_t { return m.find(k)->second; }, \
			[](auto &m, const auto &k) { m.erase(k); }

static void int_zavel(benchmark::State &state) {
	run_phase<ZMap<int64_t>>(state, Phase(state.range(0)), int_keys(), int_keys(), ZAVEL_OPS);
}

static void int_baseline(benchmark::State &state) {
	run_phase<SMap<int64_t>>(state, Phase(state.range(0)), int_keys(), int_keys(), STD_OPS);
}

static void string_zavel(benchmark::State &state) {
	static std::vector<String> keys = zavel_text_keys();
	static std::vector<String> probe = zavel_text_keys();
	run_phase<ZMap<String>>(state, Phase(state.range(0)), keys, probe, ZAVEL_OPS);
}

static void string_baseline(benchmark::State &state) {
	static std::vector<std::u32string> keys = std_text_keys();
	run_phase<SMap<std::u32string>>(state, Phase(state.range(0)), keys, keys, STD_OPS);
}

// Texts whose unkeyed djb2 hashes are all equal ("ab" and "bA" hash alike), against
// as many ordinary texts of the same length: what a hostile peer would send.
static std::vector<String> flood_keys(bool p_colliding) {
	std::vector<String> out;
	for (int i = 0; i < STRING_KEYS; i++) {
		std::string s;
		if (p_colliding) {
			for (int bit = 0; bit < 17; bit++) {
				s += (i >> bit) & 1 ? "bA" : "ab";
			}
		} else {
			s = std::to_string(i);
			s = std::string(34 - s.size(), 'k') + s;
		}
		out.push_back(String(s.c_str()));
	}
	return out;
}

static void string_flood_zavel(benchmark::State &state) {
	static std::vector<String> keys = flood_keys(true);
	run_phase<ZMap<String>>(state, INSERT, keys, keys, ZAVEL_OPS);
}

static void string_flood_baseline(benchmark::State &state) {
	static std::vector<String> keys = flood_keys(false);
	run_phase<ZMap<String>>(state, INSERT, keys, keys, ZAVEL_OPS);
}

// Each thread keeps 16 blocks of 32 to 80 bytes and replaces one per step.
static const int ALLOC_STEPS = 200000;

template <class Alloc, class Free>
static void churn(benchmark::State &state, Alloc p_alloc, Free p_free) {
	const int threads = int(state.range(0));
	for (auto _ : state) {
		std::vector<std::thread> workers;
		std::vector<int> failures(size_t(threads), 0);
		for (int t = 0; t < threads; t++) {
			workers.emplace_back([&, t]() {
				void *keep[16] = {};
				for (int i = 0; i < ALLOC_STEPS; i++) {
					int k = i & 15;
					p_free(keep[k]);
					keep[k] = p_alloc(size_t(32 + (i & 3) * 16));
					failures[size_t(t)] += keep[k] ? 0 : 1;
				}
				for (void *p : keep) {
					p_free(p);
				}
			});
		}
		for (std::thread &w : workers) {
			w.join();
		}
		for (int f : failures) {
			if (f) {
				state.SkipWithError("allocation failed");
			}
		}
	}
}

static void churn_zavel(benchmark::State &state) {
	const uint64_t before = Memory::get_alloc_count();
	churn(state, Memory::alloc_static, Memory::free_static);
	// Every allocation of every thread is in the sum (std::thread adds a few of its own).
	const uint64_t made = Memory::get_alloc_count() - before;
	const uint64_t ours = uint64_t(state.iterations()) * uint64_t(state.range(0)) * ALLOC_STEPS;
	if (made < ours || made > ours + uint64_t(state.iterations()) * 64 * uint64_t(state.range(0))) {
		state.SkipWithError("allocations miscounted");
	}
}

static void churn_baseline(benchmark::State &state) {
	churn(state, malloc, free);
}

static const char *phase_names[] = { "insert", "find", "erase" };

static void register_all() {
	for (int phase = 0; phase < 3; phase++) {
		std::string p = phase_names[phase];
		benchmark::RegisterBenchmark(("1M int keys " + p + " [zavel]").c_str(), int_zavel)->Arg(phase)->Unit(benchmark::kMillisecond);
		benchmark::RegisterBenchmark(("1M int keys " + p + " [baseline]").c_str(), int_baseline)->Arg(phase)->Unit(benchmark::kMillisecond);
		benchmark::RegisterBenchmark(("100k String keys " + p + " [zavel]").c_str(), string_zavel)->Arg(phase)->Unit(benchmark::kMillisecond);
		benchmark::RegisterBenchmark(("100k String keys " + p + " [baseline]").c_str(), string_baseline)->Arg(phase)->Unit(benchmark::kMillisecond);
	}
	benchmark::RegisterBenchmark("100k djb2-colliding String keys insert [zavel]", string_flood_zavel)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("100k djb2-colliding String keys insert [baseline]", string_flood_baseline)->Unit(benchmark::kMillisecond);
	for (int threads : { 1, 4 }) {
		std::string n = "alloc+free 200k per thread, threads:" + std::to_string(threads);
		benchmark::RegisterBenchmark((n + " [zavel]").c_str(), churn_zavel)->Arg(threads)->Unit(benchmark::kMillisecond)->UseRealTime();
		benchmark::RegisterBenchmark((n + " [baseline]").c_str(), churn_baseline)->Arg(threads)->Unit(benchmark::kMillisecond)->UseRealTime();
	}
}

int main(int argc, char **argv) {
	register_all();
	return run_benchmarks_with_ratios(argc, argv);
}
