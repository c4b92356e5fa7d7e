// Variant operators and Dictionary against plain C++: evaluate() on int and float
// addition and Vector2 scaling against the same operation on native values, and
// Dictionary insert, lookup and erase of 1,000,000 int keys and 100,000 string keys
// against std::unordered_map. Each pair runs in the same process and is checked for
// the same answer.
#include "bench/bench_ratio.h"
#include "bench/bench_keys.h"
#include "core/dictionary.h"
#include "core/variant.h"

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

// --- operators ----------------------------------------------------------------------
//
// Each iteration is one dependent step acc = acc op x, so neither side can fold the
// loop away; the native side keeps its values opaque to the optimiser the same way.

static const int STEPS = 1000;

static void add_int_zavel(benchmark::State &state) {
	const Variant one = 1;
	Variant acc = 0;
	bool valid = true;
	for (auto _ : state) {
		for (int i = 0; i < STEPS; i++) {
			Variant::evaluate(Variant::OP_ADD, acc, one, acc, valid);
		}
		benchmark::DoNotOptimize(acc);
	}
	if (!valid || int64_t(acc) != int64_t(state.iterations()) * STEPS) {
		state.SkipWithError("wrong sum");
	}
}

static void add_int_baseline(benchmark::State &state) {
	int64_t one = 1;
	int64_t acc = 0;
	for (auto _ : state) {
		for (int i = 0; i < STEPS; i++) {
			benchmark::DoNotOptimize(one);
			acc = acc + one;
			benchmark::DoNotOptimize(acc);
		}
	}
	if (acc != int64_t(state.iterations()) * STEPS) {
		state.SkipWithError("wrong sum");
	}
}

static void add_real_zavel(benchmark::State &state) {
	const Variant step = 0.5;
	Variant acc = 0.0;
	bool valid = true;
	for (auto _ : state) {
		for (int i = 0; i < STEPS; i++) {
			Variant::evaluate(Variant::OP_ADD, acc, step, acc, valid);
		}
		benchmark::DoNotOptimize(acc);
	}
	if (!valid || double(acc) != double(state.iterations()) * STEPS * 0.5) {
		state.SkipWithError("wrong sum");
	}
}

static void add_real_baseline(benchmark::State &state) {
	double step = 0.5;
	double acc = 0;
	for (auto _ : state) {
		for (int i = 0; i < STEPS; i++) {
			benchmark::DoNotOptimize(step);
			acc = acc + step;
			benchmark::DoNotOptimize(acc);
		}
	}
	if (acc != double(state.iterations()) * STEPS * 0.5) {
		state.SkipWithError("wrong sum");
	}
}

// Scaling by exactly 1 keeps the value fixed, so the check stays exact.
static void scale_vector2_zavel(benchmark::State &state) {
	const Variant factor = 1.0;
	Variant acc = Vector2(3, 4);
	bool valid = true;
	for (auto _ : state) {
		for (int i = 0; i < STEPS; i++) {
			Variant::evaluate(Variant::OP_MULTIPLY, acc, factor, acc, valid);
		}
		benchmark::DoNotOptimize(acc);
	}
	if (!valid || Vector2(acc) != Vector2(3, 4)) {
		state.SkipWithError("wrong product");
	}
}

static void scale_vector2_baseline(benchmark::State &state) {
	double factor = 1.0;
	Vector2 acc(3, 4);
	for (auto _ : state) {
		for (int i = 0; i < STEPS; i++) {
			benchmark::DoNotOptimize(factor);
			acc = acc * real_t(factor);
			benchmark::DoNotOptimize(acc);
		}
	}
	if (acc != Vector2(3, 4)) {
		state.SkipWithError("wrong product");
	}
}

BENCHMARK(add_int_zavel)->Name("evaluate int + int x1000 [zavel]");
BENCHMARK(add_int_baseline)->Name("evaluate int + int x1000 [baseline]");
BENCHMARK(add_real_zavel)->Name("evaluate float + float x1000 [zavel]");
BENCHMARK(add_real_baseline)->Name("evaluate float + float x1000 [baseline]");
BENCHMARK(scale_vector2_zavel)->Name("evaluate Vector2 * float x1000 [zavel]");
BENCHMARK(scale_vector2_baseline)->Name("evaluate Vector2 * float x1000 [baseline]");

// --- Dictionary ---------------------------------------------------------------------


static std::vector<Variant> variant_int_keys() {
	std::vector<Variant> out;
	for (int64_t k : int_keys()) {
		out.push_back(k);
	}
	return out;
}

// Separate String blocks for every call, so lookups compare texts rather than meet
// the very blocks the dictionary stored.
static std::vector<Variant> variant_text_keys() {
	std::vector<Variant> out;
	for (const std::string &k : text_keys()) {
		out.push_back(String(k.c_str()));
	}
	return out;
}

enum Phase {
	INSERT,
	FIND,
	ERASE,
};

struct DictionaryOps {
	typedef Dictionary Map;
	static void insert(Dictionary &m, const Variant &k, int v) { m[k] = v; }
	static int64_t find(const Dictionary &m, const Variant &k) { return int64_t(*m.getptr(k)); }
	static void erase(Dictionary &m, const Variant &k) { m.erase(k); }
	static int size(const Dictionary &m) { return m.size(); }
};

template <class K>
struct StdOps {
	typedef std::unordered_map<K, int64_t> Map;
	static void insert(Map &m, const K &k, int v) { m[k] = v; }
	static int64_t find(const Map &m, const K &k) { return m.find(k)->second; }
	static void erase(Map &m, const K &k) { m.erase(k); }
	static int size(const Map &m) { return int(m.size()); }
};

template <class Ops, class K>
static void run_phase(benchmark::State &state, const std::vector<K> &p_keys, const std::vector<K> &p_probe) {
	typedef typename Ops::Map M;
	const Phase phase = Phase(state.range(0));
	M full;
	if (phase == FIND) {
		for (size_t i = 0; i < p_keys.size(); i++) {
			Ops::insert(full, p_keys[i], int(i));
		}
	}
	for (auto _ : state) {
		if (phase == INSERT) {
			M m;
			for (size_t i = 0; i < p_keys.size(); i++) {
				Ops::insert(m, p_keys[i], int(i));
			}
			if (size_t(Ops::size(m)) != p_keys.size()) {
				state.SkipWithError("wrong size after insert");
			}
			state.PauseTiming();
			{
				M gone = std::move(m);
			}
			state.ResumeTiming();
		} else if (phase == FIND) {
			int64_t sum = 0;
			for (size_t i = 0; i < p_probe.size(); i++) {
				sum += Ops::find(full, p_probe[i]);
			}
			if (sum != int64_t(p_keys.size()) * int64_t(p_keys.size() - 1) / 2) {
				state.SkipWithError("wrong values found");
			}
		} else {
			state.PauseTiming();
			M m;
			for (size_t i = 0; i < p_keys.size(); i++) {
				Ops::insert(m, p_keys[i], int(i));
			}
			state.ResumeTiming();
			for (size_t i = 0; i < p_probe.size(); i++) {
				Ops::erase(m, p_probe[i]);
			}
			if (Ops::size(m) != 0) {
				state.SkipWithError("keys left after erase");
			}
			state.PauseTiming();
			{
				M gone = std::move(m);
			}
			state.ResumeTiming();
		}
	}
}

static void dict_int_zavel(benchmark::State &state) {
	static std::vector<Variant> keys = variant_int_keys();
	run_phase<DictionaryOps>(state, keys, keys);
}

static void dict_int_baseline(benchmark::State &state) {
	run_phase<StdOps<int64_t>>(state, int_keys(), int_keys());
}

// The same keys probed in an order unrelated to insertion, so neither map meets
// its entries in allocation order.
template <class K>
static std::vector<K> reshuffled(std::vector<K> p_keys) {
	std::mt19937_64 rng(7);
	std::shuffle(p_keys.begin(), p_keys.end(), rng);
	return p_keys;
}

static void dict_int_other_order_zavel(benchmark::State &state) {
	static std::vector<Variant> keys = variant_int_keys();
	static std::vector<Variant> probe = reshuffled(keys);
	run_phase<DictionaryOps>(state, keys, probe);
}

static void dict_int_other_order_baseline(benchmark::State &state) {
	static std::vector<int64_t> probe = reshuffled(int_keys());
	run_phase<StdOps<int64_t>>(state, int_keys(), probe);
}

static void dict_string_zavel(benchmark::State &state) {
	static std::vector<Variant> keys = variant_text_keys();
	static std::vector<Variant> probe = variant_text_keys();
	run_phase<DictionaryOps>(state, keys, probe);
}

static void dict_string_baseline(benchmark::State &state) {
	static std::vector<std::string> probe = text_keys();
	run_phase<StdOps<std::string>>(state, text_keys(), probe);
}

static const char *phase_names[] = { "insert", "find", "erase" };

static void register_dictionary() {
	for (int phase = 0; phase < 3; phase++) {
		std::string p = phase_names[phase];
		benchmark::RegisterBenchmark(("Dictionary 1M int keys " + p + " [zavel]").c_str(), dict_int_zavel)->Arg(phase)->Unit(benchmark::kMillisecond);
		benchmark::RegisterBenchmark(("Dictionary 1M int keys " + p + " [baseline]").c_str(), dict_int_baseline)->Arg(phase)->Unit(benchmark::kMillisecond);
		benchmark::RegisterBenchmark(("Dictionary 100k string keys " + p + " [zavel]").c_str(), dict_string_zavel)->Arg(phase)->Unit(benchmark::kMillisecond);
		benchmark::RegisterBenchmark(("Dictionary 100k string keys " + p + " [baseline]").c_str(), dict_string_baseline)->Arg(phase)->Unit(benchmark::kMillisecond);
	}
	benchmark::RegisterBenchmark("Dictionary 1M int keys find, other order [zavel]", dict_int_other_order_zavel)->Arg(FIND)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("Dictionary 1M int keys find, other order [baseline]", dict_int_other_order_baseline)->Arg(FIND)->Unit(benchmark::kMillisecond);
}

int main(int argc, char **argv) {
	register_dictionary();
	return run_benchmarks_with_ratios(argc, argv);
}
