// Variant operators and Dictionary against plain C++: evaluate() on int and float
// addition and Vector2 scaling against the same operation on native values,
// Dictionary insert, lookup and erase of 1,000,000 int keys and 100,000 string keys
// against std::unordered_map, keys built to collide against ordinary keys, and
// copying scalar Variants against a plain 24-byte struct. Each pair runs in the
// same process and is checked for the same answer.
#include "bench/bench_ratio.h"
#include "bench/bench_keys.h"
#include "core/dictionary.h"
#include "core/os/memory.h"
#include "core/variant.h"
#include "core/variant_dispatch.h"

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

// acc is the left operand and the result at once, so evaluate() has to cope with writing over its
// own input. The sum carries on across iterations: after 10 of them it must be 10 * 1000 = 10000.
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
			// Makes the compiler assume that one may have changed. Without this and the barrier on
			// acc, the 1000 additions could shrink to a single acc += 1000.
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
	// Comparing doubles with != is sound here because 0.5 and its running multiples are exact in
	// binary until the sum grows far beyond what a run reaches. Three iterations give exactly
	// 1500.0. A step such as 0.1 would gather rounding errors and fail.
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
	// A REAL factor against a VECTOR2 value makes this a mixed-type operation, unlike the
	// additions above, whose operands share one type.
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

// The same additions through an evaluator resolved once for the pair of types.
template <class T>
static void resolved_add(benchmark::State &state, Variant::Type p_type, T p_step) {
	// T has to be the native type that a Variant of p_type holds, as in the two callers: int64_t
	// with INT and double with REAL. Both operands are built from T, while the evaluator is picked
	// by p_type alone.
	const Variant step = p_step;
	Variant acc = T(0);
	// The lookup by operator and types happens once, before the loop, so a step pays for the call
	// through the evaluator and not for the selection. The evaluator fits this pair of types only,
	// which holds because acc keeps its type from step to step.
	const Variant::Evaluator add = VariantDispatch::get_operator_evaluator(Variant::OP_ADD, p_type, p_type);
	bool valid = true;
	for (auto _ : state) {
		for (int i = 0; i < STEPS; i++) {
			add(acc, step, acc, valid);
		}
		benchmark::DoNotOptimize(acc);
	}
	if (!valid || T(acc) != T(state.iterations()) * STEPS * p_step) {
		state.SkipWithError("wrong sum");
	}
}

static void resolved_add_int_zavel(benchmark::State &state) {
	resolved_add<int64_t>(state, Variant::INT, 1);
}

static void resolved_add_real_zavel(benchmark::State &state) {
	resolved_add<double>(state, Variant::REAL, 0.5);
}

BENCHMARK(add_int_zavel)->Name("evaluate int + int x1000 [zavel]");
BENCHMARK(add_int_baseline)->Name("evaluate int + int x1000 [baseline]");
BENCHMARK(add_real_zavel)->Name("evaluate float + float x1000 [zavel]");
BENCHMARK(add_real_baseline)->Name("evaluate float + float x1000 [baseline]");
BENCHMARK(scale_vector2_zavel)->Name("evaluate Vector2 * float x1000 [zavel]");
BENCHMARK(scale_vector2_baseline)->Name("evaluate Vector2 * float x1000 [baseline]");
BENCHMARK(resolved_add_int_zavel)->Name("resolved int + int x1000 [zavel]");
// The native loop is registered a second time under the resolved name, so this case too has a
// baseline of its own. The same is done for the float pair below.
BENCHMARK(add_int_baseline)->Name("resolved int + int x1000 [baseline]");
BENCHMARK(resolved_add_real_zavel)->Name("resolved float + float x1000 [zavel]");
BENCHMARK(add_real_baseline)->Name("resolved float + float x1000 [baseline]");

// --- built-in methods and members by handle -------------------------------------------

static void dot_by_name_zavel(benchmark::State &state) {
	Variant a = Vector2(3, 4);
	const Variant b = Vector2(1, 0.5f);
	const Variant *args[] = { &b };
	// A function-local static is built on the first call, after main has run StringName::setup().
	// At namespace scope it would be built before main.
	static const StringName dot("dot");
	double sum = 0;
	for (auto _ : state) {
		Variant::CallError ce;
		// A new result Variant is made and dropped in each iteration, and that is part of the time
		// measured. The handle version below reuses one result instead.
		Variant r = a.call(dot, args, 1, ce);
		sum += double(r);
	}
	// The expected product is 3 * 1 + 4 * 0.5 = 5, exact in floating point, so the sum can be
	// compared without a tolerance.
	if (sum != 5.0 * double(state.iterations())) {
		state.SkipWithError("wrong dot product");
	}
}

static void dot_by_handle_zavel(benchmark::State &state) {
	Variant a = Vector2(3, 4);
	const Variant b = Vector2(1, 0.5f);
	const Variant *args[] = { &b };
	// Finding the method by name is done once here, so the loop measures just the call through the
	// handle.
	const VariantBuiltInMethod *dot = VariantDispatch::get_builtin_method(Variant::VECTOR2, "dot");
	double sum = 0;
	Variant r;
	for (auto _ : state) {
		// This call takes neither an argument count nor an error slot, so the caller has to pass
		// arguments that already match the method: here one VECTOR2.
		VariantDispatch::call_builtin_validated(dot, a, args, r);
		sum += double(r);
	}
	if (sum != 5.0 * double(state.iterations())) {
		state.SkipWithError("wrong dot product");
	}
}

static void dot_baseline(benchmark::State &state) {
	Vector2 a(3, 4);
	Vector2 b(1, 0.5f);
	double sum = 0;
	for (auto _ : state) {
		// Forces a to be read again in each iteration; otherwise the product could be worked out
		// once or at compile time.
		benchmark::DoNotOptimize(a);
		sum += double(a.dot(b));
	}
	if (sum != 5.0 * double(state.iterations())) {
		state.SkipWithError("wrong dot product");
	}
}

static void member_by_name_zavel(benchmark::State &state) {
	const Variant v = Vector2(3, 4);
	static const StringName y("y");
	double sum = 0;
	for (auto _ : state) {
		sum += double(v.get_named(y));
	}
	if (sum != 4.0 * double(state.iterations())) {
		state.SkipWithError("wrong member");
	}
}

static void member_by_index_zavel(benchmark::State &state) {
	const Variant v = Vector2(3, 4);
	// The name is turned into an index and the index into a getter before the loop, which leaves
	// one indirect call per read. The getter was fetched for VECTOR2, so v has to stay a Vector2.
	const VariantDispatch::MemberGetter get = VariantDispatch::get_member_getter(Variant::VECTOR2, VariantDispatch::get_member_index(Variant::VECTOR2, "y"));
	double sum = 0;
	for (auto _ : state) {
		sum += double(get(v));
	}
	if (sum != 4.0 * double(state.iterations())) {
		state.SkipWithError("wrong member");
	}
}

static void member_baseline(benchmark::State &state) {
	Vector2 v(3, 4);
	double sum = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(v);
		sum += double(v.y);
	}
	if (sum != 4.0 * double(state.iterations())) {
		state.SkipWithError("wrong member");
	}
}

BENCHMARK(dot_by_name_zavel)->Name("Vector2.dot by name [zavel]");
BENCHMARK(dot_baseline)->Name("Vector2.dot by name [baseline]");
BENCHMARK(dot_by_handle_zavel)->Name("Vector2.dot by handle [zavel]");
BENCHMARK(dot_baseline)->Name("Vector2.dot by handle [baseline]");
BENCHMARK(member_by_name_zavel)->Name("Vector2.y by name [zavel]");
BENCHMARK(member_baseline)->Name("Vector2.y by name [baseline]");
BENCHMARK(member_by_index_zavel)->Name("Vector2.y by index [zavel]");
BENCHMARK(member_baseline)->Name("Vector2.y by index [baseline]");

// --- Dictionary ---------------------------------------------------------------------


static std::vector<Variant> variant_int_keys() {
	// Keeps the order of int_keys(), so the Dictionary and the std::unordered_map receive the same
	// keys in the same sequence.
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

// The values travel as the benchmark's Arg and also index phase_names, so the order here and the
// order of the names must change together.
enum Phase {
	INSERT,
	FIND,
	ERASE,
};

// Gives Dictionary the same static interface that StdOps gives std::unordered_map, so run_phase is
// written once and the choice of map is settled at compile time.
struct DictionaryOps {
	typedef Dictionary Map;
	static void insert(Dictionary &m, const Variant &k, int v) { m[k] = v; }
	// The pointer is used without a check, so the key must be present. run_phase meets this by
	// probing only for keys it has inserted.
	static int64_t find(const Dictionary &m, const Variant &k) { return int64_t(*m.getptr(k)); }
	static void erase(Dictionary &m, const Variant &k) { m.erase(k); }
	static int size(const Dictionary &m) { return m.size(); }
};

template <class K>
struct StdOps {
	typedef std::unordered_map<K, int64_t> Map;
	static void insert(Map &m, const K &k, int v) { m[k] = v; }
	// Needs a key that is present, just as the Dictionary version does: find() returns end() for a
	// missing key, and reading through that is undefined.
	static int64_t find(const Map &m, const K &k) { return m.find(k)->second; }
	static void erase(Map &m, const K &k) { m.erase(k); }
	static int size(const Map &m) { return int(m.size()); }
};

template <class Ops, class K>
static void run_phase(benchmark::State &state, const std::vector<K> &p_keys, const std::vector<K> &p_probe) {
	// p_keys must be free of duplicates, and p_probe must hold the same keys in whatever order.
	// The size check after inserting, the sum after finding and the empty map after erasing all
	// rest on this.
	typedef typename Ops::Map M;
	const Phase phase = Phase(state.range(0));
	M full;
	// Lookups leave the map unchanged, so FIND fills one map before timing starts and uses it in
	// each iteration. For the other phases it stays empty.
	if (phase == FIND) {
		for (size_t i = 0; i < p_keys.size(); i++) {
			Ops::insert(full, p_keys[i], int(i));
		}
	}
	for (auto _ : state) {
		if (phase == INSERT) {
			// Starts empty with no space reserved, so the insert time includes the growth of the
			// table.
			M m;
			for (size_t i = 0; i < p_keys.size(); i++) {
				Ops::insert(m, p_keys[i], int(i));
			}
			if (size_t(Ops::size(m)) != p_keys.size()) {
				state.SkipWithError("wrong size after insert");
			}
			state.PauseTiming();
			{
				// gone dies at the inner brace, before the clock starts again, so the storage it
				// took over from the map is released outside the insert time.
				M gone = std::move(m);
			}
			state.ResumeTiming();
		} else if (phase == FIND) {
			int64_t sum = 0;
			for (size_t i = 0; i < p_probe.size(); i++) {
				sum += Ops::find(full, p_probe[i]);
			}
			// The values are the insertion indexes 0 to n - 1, which add up to n * (n - 1) / 2 in
			// whatever order they are probed. For 100,000 keys that is 4999950000, beyond 32 bits,
			// hence the int64_t arithmetic.
			if (sum != int64_t(p_keys.size()) * int64_t(p_keys.size() - 1) / 2) {
				state.SkipWithError("wrong values found");
			}
		} else {
			// Erasing uses the map up, so each iteration needs a new full one, built while the
			// clock is stopped.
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
				// There is still something to free after the last erase: std::unordered_map keeps
				// its bucket array when it becomes empty.
				M gone = std::move(m);
			}
			state.ResumeTiming();
		}
	}
}

static void dict_int_zavel(benchmark::State &state) {
	// Static, because the benchmark library calls this function again for each phase and may
	// repeat it to settle the iteration count. The keys are then built only once.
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
	// The fixed seed makes the shuffle repeatable. Its swaps depend on the generator and the
	// number of keys, not on their type, so the Variant keys and the native keys end up in the
	// same new order and both maps are probed alike.
	std::mt19937_64 rng(7);
	std::shuffle(p_keys.begin(), p_keys.end(), rng);
	return p_keys;
}

static void dict_int_other_order_zavel(benchmark::State &state) {
	static std::vector<Variant> keys = variant_int_keys();
	// Shuffles a copy, since reshuffled() takes its argument by value. keys keeps the insertion
	// order.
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
	// A copy with its own text buffers, which matches the separate probe set on the Dictionary
	// side.
	static std::vector<std::string> probe = text_keys();
	run_phase<StdOps<std::string>>(state, text_keys(), probe);
}

static const char *phase_names[] = { "insert", "find", "erase" };

static void register_dictionary() {
	// Runs through the Phase values, and Arg(phase) is what run_phase reads back through
	// state.range(0).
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

// --- keys chosen to collide -----------------------------------------------------------
//
// What a hostile peer would send: integers that share their low 32 bits, and texts
// whose unkeyed djb2 hashes are all equal ("ab" and "bA" hash alike, so every string
// of 17 such pairs does). Each is timed against as many ordinary keys of the same type.

static const int FLOOD_KEYS = 100000;

static std::vector<Variant> shifted_int_keys() {
	std::vector<Variant> out;
	for (int64_t i = 0; i < FLOOD_KEYS; i++) {
		// Gives 4294967296, 8589934592 and so on, with the low half zero in each key. The shift is
		// done unsigned, and the largest key, 100000 shifted by 32, still fits in an int64_t. A
		// hash that looked at the low half alone would see one value for the whole set.
		out.push_back(int64_t(uint64_t(i + 1) << 32));
	}
	return out;
}

static std::vector<Variant> plain_int_keys() {
	std::vector<Variant> out;
	for (int64_t i = 0; i < FLOOD_KEYS; i++) {
		// Gives 1, 7920, 15839 up to 791892082. These fit in 32 bits, so their low halves all
		// differ, in contrast to the shifted keys.
		out.push_back(i * 7919 + 1);
	}
	return out;
}

static std::vector<Variant> djb2_colliding_keys() {
	std::vector<Variant> out;
	for (int i = 0; i < FLOOD_KEYS; i++) {
		std::string s;
		for (int bit = 0; bit < 17; bit++) {
			// Each bit of i picks one pair, lowest bit first, so i = 1 gives "bA" followed by
			// sixteen "ab". 17 bits tell 131072 numbers apart, enough for 100,000 distinct keys.
			// The pairs collide because 97 * 33 + 98 and 98 * 33 + 65 are both 3299.
			s += (i >> bit) & 1 ? "bA" : "ab";
		}
		out.push_back(String(s.c_str()));
	}
	return out;
}

static std::vector<Variant> plain_text_keys() {
	std::vector<Variant> out;
	for (int i = 0; i < FLOOD_KEYS; i++) {
		std::string s = std::to_string(i);
		// Pads to 34 characters, the length of the 17 pairs above, so both text sets cost the same
		// to read and differ only in how they hash. Number 7 becomes 33 times 'k' and then "7".
		// The numbers have at most 5 digits, so the padding length cannot go below zero.
		s = std::string(34 - s.size(), 'k') + s;
		out.push_back(String(s.c_str()));
	}
	return out;
}

// Times filling a dictionary and looking up each key as one figure, since colliding keys would
// slow both.
static void flood_phase(benchmark::State &state, const std::vector<Variant> &p_keys) {
	for (auto _ : state) {
		Dictionary d;
		for (size_t i = 0; i < p_keys.size(); i++) {
			d[p_keys[i]] = int(i);
		}
		int64_t sum = 0;
		for (size_t i = 0; i < p_keys.size(); i++) {
			sum += int64_t(*d.getptr(p_keys[i]));
		}
		// The size shows that no two keys were taken for the same one, and the sum shows that each
		// lookup reached its own value.
		if (d.size() != int(p_keys.size()) || sum != int64_t(p_keys.size()) * int64_t(p_keys.size() - 1) / 2) {
			state.SkipWithError("wrong dictionary contents");
		}
		state.PauseTiming();
		{
			Dictionary gone = d;
			// Swapping in an empty dictionary, with gone ending at the next brace, lets go of the
			// full one while the clock is stopped.
			d = Dictionary();
		}
		state.ResumeTiming();
	}
}

struct FloodKeys {
	std::vector<Variant> shifted_ints = shifted_int_keys();
	std::vector<Variant> plain_ints = plain_int_keys();
	std::vector<Variant> colliding_texts = djb2_colliding_keys();
	std::vector<Variant> plain_texts = plain_text_keys();
};

static const FloodKeys &flood_keys() {
	// Built on the first call, which main makes through warm_flood_cases() after the set-up of
	// StringName and Variant. As a global it would create its Variants before main.
	static FloodKeys keys;
	return keys;
}

// Whichever case runs first would otherwise also pay for the process's first
// trips to the system for this much memory: every key set is made, and a map of
// each built and dropped, before any is timed.
static void warm_flood_cases() {
	const FloodKeys &k = flood_keys();
	for (const std::vector<Variant> *keys : { &k.shifted_ints, &k.plain_ints, &k.colliding_texts, &k.plain_texts }) {
		// Dropped at the end of each pass, so its memory is free again before the next key set is
		// tried.
		Dictionary warm;
		for (size_t i = 0; i < keys->size(); i++) {
			warm[(*keys)[i]] = int(i);
		}
	}
}

static void flood_int_zavel(benchmark::State &state) {
	flood_phase(state, flood_keys().shifted_ints);
}

// The baseline is the same Dictionary code with ordinary keys, not a std::unordered_map. The ratio
// therefore shows what collisions cost, and the text pair below works the same way.
static void flood_int_baseline(benchmark::State &state) {
	flood_phase(state, flood_keys().plain_ints);
}

static void flood_string_zavel(benchmark::State &state) {
	flood_phase(state, flood_keys().colliding_texts);
}

static void flood_string_baseline(benchmark::State &state) {
	flood_phase(state, flood_keys().plain_texts);
}

// --- copying scalar values -------------------------------------------------------------
//
// A step copies one slot of a small ring into another, the way a VM moves values
// between registers; the baseline moves a plain 24-byte struct the same way. Every
// step goes through memory on both sides (DoNotOptimize), so neither folds away.

struct Plain24 {
	uint64_t a, b, c;
};

// Must stay a power of two, because slots are chosen with i & (RING - 1).
static const int RING = 64;

// Declared without a general body, so a value type needs its own specialisation before the copy
// cases can be built for it.
template <class T>
static void fill_ring(T *p_ring, bool p_mixed, bool p_real);

template <>
void fill_ring<Variant>(Variant *p_ring, bool p_mixed, bool p_real) {
	for (int i = 0; i < RING; i++) {
		// In a mixed ring the odd slots hold floats and the even slots ints: slot 3 gets 3.5 and
		// slot 4 gets 4. Otherwise p_real decides for the whole ring.
		bool real = p_mixed ? (i & 1) : p_real;
		p_ring[i] = real ? Variant(double(i) + 0.5) : Variant(int64_t(i));
	}
}

template <>
void fill_ring<Plain24>(Plain24 *p_ring, bool p_mixed, bool p_real) {
	for (int i = 0; i < RING; i++) {
		// Both flags are ignored, since copying a plain struct costs the same whatever it
		// contains. The second field carries the slot number, which value_of() reads back.
		p_ring[i] = Plain24{ uint64_t(i & 1), uint64_t(i), 0 };
	}
}

static int64_t value_of(const Variant &p_v) {
	// Doubling turns the halves into whole numbers, so nothing is lost in the cast: 3.5 becomes 7,
	// while the int 3 becomes 6 and stays distinct from it.
	return int64_t(double(p_v) * 2);
}

static int64_t value_of(const Plain24 &p_v) {
	return int64_t(p_v.b);
}

// Sum of the ring's values, read back after the copies to check them.
template <class T>
static int64_t ring_sum(const T *p_ring) {
	// The sum does not depend on order, which lets a shifted copy be compared with its source. An
	// int ring gives 2 * 2016 = 4032, a float ring 4096 and a mixed ring 4064.
	int64_t sum = 0;
	for (int i = 0; i < RING; i++) {
		sum += value_of(p_ring[i]);
	}
	return sum;
}

// Passed as the benchmark's Arg and used in the same order by copy_kind_names, so the two lists
// must be kept in step.
enum CopyKind {
	COPY_INT,
	COPY_REAL,
	COPY_MIXED, // every assignment changes the type (int over float, float over int)
};

// dst[i] = src[i + 1] over the ring: with a mixed ring every assignment changes the type.
template <class T>
static void assign_case(benchmark::State &state) {
	CopyKind kind = CopyKind(state.range(0));
	T src[RING];
	T dst[RING];
	fill_ring(src, kind == COPY_MIXED, kind == COPY_REAL);
	fill_ring(dst, kind == COPY_MIXED, kind == COPY_REAL);
	for (auto _ : state) {
		for (int i = 0; i < STEPS; i++) {
			T &d = dst[i & (RING - 1)];
			// The mask wraps both indexes: step 63 copies src[0] into dst[63], and step 64 starts
			// again at dst[0]. 1000 steps cover the 64 slots several times, so dst ends up as src
			// rotated by one place, with an equal sum.
			d = src[(i + 1) & (RING - 1)];
			benchmark::DoNotOptimize(d);
		}
	}
	int64_t expected = ring_sum(src);
	if (ring_sum(dst) != expected) {
		state.SkipWithError("wrong values after assignment");
	}
}

// A copy made and dropped per step: construction and destruction.
template <class T>
static void construct_case(benchmark::State &state) {
	CopyKind kind = CopyKind(state.range(0));
	T src[RING];
	fill_ring(src, kind == COPY_MIXED, kind == COPY_REAL);
	int64_t check = 0;
	for (auto _ : state) {
		for (int i = 0; i < STEPS; i++) {
			// The copy ends with each step, so its destructor is timed along with its constructor.
			// The barrier keeps the unused object from being removed.
			T copy(src[i & (RING - 1)]);
			benchmark::DoNotOptimize(copy);
		}
		// One more copy per iteration, kept long enough to be compared. Step 999 falls on slot 999
		// & 63 = 39. This check runs inside the timed body, but only once per 1000 steps.
		T last(src[(STEPS - 1) & (RING - 1)]);
		check += value_of(last) == value_of(src[(STEPS - 1) & (RING - 1)]) ? 0 : 1;
	}
	if (check != 0) {
		state.SkipWithError("wrong copy");
	}
}

static void assign_zavel(benchmark::State &state) {
	assign_case<Variant>(state);
}
static void assign_baseline(benchmark::State &state) {
	assign_case<Plain24>(state);
}
static void construct_zavel(benchmark::State &state) {
	construct_case<Variant>(state);
}
static void construct_baseline(benchmark::State &state) {
	construct_case<Plain24>(state);
}

// --- values that must not allocate ------------------------------------------------------
//
// Variant(StringName) and a Transform2D copy, each against the copy of a counted
// handle; "allocs" is the number of allocations per value made.

static void name_variant_zavel(benchmark::State &state) {
	StringName name("existing_property_name");
	// Read after the name exists, so the allocations made for the name itself are not counted.
	uint64_t before = Memory::get_alloc_count();
	int64_t bad = 0;
	for (auto _ : state) {
		Variant v(name);
		benchmark::DoNotOptimize(v);
		bad += v.get_type() == Variant::STRING ? 0 : 1;
	}
	// The growth of the counter divided by the values made: 0 means no allocation at all, 1 means
	// one per value. It has to be read before anything else allocates.
	state.counters["allocs"] = double(Memory::get_alloc_count() - before) / double(state.iterations());
	if (bad) {
		state.SkipWithError("not a STRING");
	}
}

// A name from a static C string, as SNAME makes them.
static void static_name_variant_zavel(benchmark::State &state) {
	StringName name(StaticCString::create("existing_static_name"));
	uint64_t before = Memory::get_alloc_count();
	int64_t bad = 0;
	for (auto _ : state) {
		Variant v(name);
		benchmark::DoNotOptimize(v);
		bad += v.get_type() == Variant::STRING ? 0 : 1;
	}
	state.counters["allocs"] = double(Memory::get_alloc_count() - before) / double(state.iterations());
	// Turning the name back into text happens after the counter was read, so whatever it allocates
	// does not show in "allocs".
	if (bad || String(Variant(name)) != "existing_static_name") {
		state.SkipWithError("not the name's text");
	}
}

static void name_variant_baseline(benchmark::State &state) {
	Variant text = String("existing_property_name");
	uint64_t before = Memory::get_alloc_count();
	for (auto _ : state) {
		Variant v(text);
		benchmark::DoNotOptimize(v);
	}
	state.counters["allocs"] = double(Memory::get_alloc_count() - before) / double(state.iterations());
}

static void transform2d_copy_zavel(benchmark::State &state) {
	Variant t = Transform2D(0.5, Vector2(3, 4));
	uint64_t before = Memory::get_alloc_count();
	for (auto _ : state) {
		Variant copy(t);
		benchmark::DoNotOptimize(copy);
	}
	state.counters["allocs"] = double(Memory::get_alloc_count() - before) / double(state.iterations());
	// Looks at the source and not at a copy: making and dropping the copies must have left t as it
	// was.
	if (Transform2D(t) != Transform2D(0.5, Vector2(3, 4))) {
		state.SkipWithError("wrong transform");
	}
}

static void transform2d_copy_baseline(benchmark::State &state) {
	// The array is made before the counter is read, so its own storage does not appear in
	// "allocs".
	Variant handle = Array();
	uint64_t before = Memory::get_alloc_count();
	for (auto _ : state) {
		Variant copy(handle);
		benchmark::DoNotOptimize(copy);
	}
	state.counters["allocs"] = double(Memory::get_alloc_count() - before) / double(state.iterations());
}

static const char *copy_kind_names[] = { "int", "float", "int/float" };

static void register_values() {
	benchmark::RegisterBenchmark("Dictionary 100k int keys sharing low 32 bits [zavel]", flood_int_zavel)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("Dictionary 100k int keys sharing low 32 bits [baseline]", flood_int_baseline)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("Dictionary 100k djb2-colliding string keys [zavel]", flood_string_zavel)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("Dictionary 100k djb2-colliding string keys [baseline]", flood_string_baseline)->Unit(benchmark::kMillisecond);
	for (int kind = 0; kind < 3; kind++) {
		std::string k = copy_kind_names[kind];
		benchmark::RegisterBenchmark(("Variant " + k + " assign x1000 [zavel]").c_str(), assign_zavel)->Arg(kind);
		benchmark::RegisterBenchmark(("Variant " + k + " assign x1000 [baseline]").c_str(), assign_baseline)->Arg(kind);
		benchmark::RegisterBenchmark(("Variant " + k + " copy+destroy x1000 [zavel]").c_str(), construct_zavel)->Arg(kind);
		benchmark::RegisterBenchmark(("Variant " + k + " copy+destroy x1000 [baseline]").c_str(), construct_baseline)->Arg(kind);
	}
	benchmark::RegisterBenchmark("Variant(StringName) [zavel]", name_variant_zavel);
	benchmark::RegisterBenchmark("Variant(StringName) [baseline]", name_variant_baseline);
	benchmark::RegisterBenchmark("Variant(StringName) static name [zavel]", static_name_variant_zavel);
	// Uses the same baseline as the ordinary name, so both kinds of name are measured against
	// copying a Variant that holds a String.
	benchmark::RegisterBenchmark("Variant(StringName) static name [baseline]", name_variant_baseline);
	benchmark::RegisterBenchmark("Variant Transform2D copy [zavel]", transform2d_copy_zavel);
	benchmark::RegisterBenchmark("Variant Transform2D copy [baseline]", transform2d_copy_baseline);
}

int main(int argc, char **argv) {
	// Registering only records names and functions, so it can come before the set-up calls. The
	// set-up must come before warm_flood_cases(), which already creates Variants and dictionaries,
	// and the warming has to be finished before the first benchmark is timed.
	register_values();
	register_dictionary();
	StringName::setup();
	Variant::register_types(); // the method and member tables
	warm_flood_cases();
	return run_benchmarks_with_ratios(argc, argv);
}
