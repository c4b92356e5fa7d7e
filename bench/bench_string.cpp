// String and StringName against plain C++ equivalents (std::u32string, a counted
// handle, a raw pointer comparison, a std::unordered_set of texts), each pair
// measured in the same run and checked for the same answer.
#include "bench/bench_ratio.h"
#include "core/string_name.h"
#include "core/ustring.h"

#include <atomic>
#include <string>
#include <unordered_set>
#include <vector>

// Times one operation per loop iteration on inputs built before the loop, so setup stays out of
// the result. The lookup and comparison cases draw on texts(), the hash, find and split cases on
// long_text(), and to_string() turns either into a String, so both sides of a pair work on the
// same characters. Where a case checks its answer, a wrong one ends in SkipWithError instead of a
// time. The two names of a registered pair differ just in the bracketed suffix, and main hands the
// registered set to run_benchmarks_with_ratios.
static const int NAME_COUNT = 64;

static std::vector<std::u32string> texts() {
	std::vector<std::u32string> t;
	for (int i = 0; i < NAME_COUNT; i++) {
		// The multiplier spreads the numbers out (0, 7919, 15838 up to 498897), so the 64 texts
		// are distinct but share a 14-character prefix, and a comparison has to reach the digits
		// to tell two apart.
		std::string s = "property_name_" + std::to_string(i * 7919);
		// The iterator pair widens each char to one char32_t, which is correct here because the
		// text is plain ASCII.
		t.emplace_back(s.begin(), s.end());
	}
	return t;
}

static String to_string(const std::u32string &p_s) {
	return String(p_s.c_str(), int(p_s.size()));
}

// --- names -------------------------------------------------------------------------

static void name_copy_zavel(benchmark::State &state) {
	StringName source("existing_name");
	for (auto _ : state) {
		StringName copy = source;
		benchmark::DoNotOptimize(copy);
	}
	// Only source may still hold the name, so each copy must have given its reference back at the
	// end of its iteration. Another live StringName with this text would also raise the count and
	// fail the check.
	if (source.refcount() != 1) {
		state.SkipWithError("reference count leaked");
	}
}

// A handle to a counted block, the way any thread-safe shared handle works: one
// atomic add to copy, one atomic subtract to drop. (std::shared_ptr is no fair
// baseline here: libstdc++ drops its atomics while a process has one thread.)
struct CountedText {
	// Starts at 1 to stand for the first handle, whose constructor takes the block without adding
	// to the count.
	std::atomic<uint32_t> count{ 1 };
	std::u32string text;
};

class CountedHandle {
	CountedText *block;

public:
	// Adopts the reference the block was created with. Use it once per block: a second handle
	// built from the same raw pointer would not be counted, and the block would be deleted twice.
	explicit CountedHandle(CountedText *p_block) :
			block(p_block) {}
	// Relaxed order is enough to add a reference, because the handle being copied already keeps
	// the block alive.
	CountedHandle(const CountedHandle &p_other) :
			block(p_other.block) { block->count.fetch_add(1, std::memory_order_relaxed); }
	~CountedHandle() {
		// fetch_sub returns the value before the subtraction, so 1 means this was the last handle.
		// The acquire-release order makes what other owners did to the block visible before it is
		// deleted.
		if (block->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
			delete block;
		}
	}
	uint32_t count() const { return block->count.load(); }
};

static void name_copy_baseline(benchmark::State &state) {
	CountedText *text = new CountedText;
	text->text = U"existing_name";
	// source takes over the block and frees it when the function returns, so text needs no delete
	// of its own.
	CountedHandle source(text);
	for (auto _ : state) {
		CountedHandle copy = source;
		benchmark::DoNotOptimize(copy);
	}
	if (source.count() != 1) {
		state.SkipWithError("reference count leaked");
	}
}

// Interning a text whose entry already exists: hash, bucket walk, compare, count.
static void name_from_text_zavel(benchmark::State &state) {
	std::vector<std::u32string> t = texts();
	std::vector<String> strings;
	// Holds a handle to each name for the whole run, so the timed constructor meets an existing
	// entry instead of making and dropping one.
	std::vector<StringName> keep;
	for (const std::u32string &s : t) {
		strings.push_back(to_string(s));
		keep.push_back(StringName(strings.back()));
	}
	size_t i = 0;
	int64_t found = 0;
	for (auto _ : state) {
		StringName n(strings[i]);
		found += (n == keep[i]) ? 1 : 0;
		benchmark::DoNotOptimize(n);
		i = (i + 1) % strings.size();
	}
	if (found != int64_t(state.iterations())) {
		state.SkipWithError("interning returned another entry");
	}
}

static void name_from_text_baseline(benchmark::State &state) {
	std::vector<std::u32string> t = texts();
	// The set stores its own copies of the texts, so a successful lookup has to compare characters
	// and cannot rely on a shared buffer.
	std::unordered_set<std::u32string> table(t.begin(), t.end());
	size_t i = 0;
	int64_t found = 0;
	for (auto _ : state) {
		auto it = table.find(t[i]);
		found += (it != table.end()) ? 1 : 0;
		benchmark::DoNotOptimize(it);
		i = (i + 1) % t.size();
	}
	if (found != int64_t(state.iterations())) {
		state.SkipWithError("lookup failed");
	}
}

static void name_compare_zavel(benchmark::State &state) {
	std::vector<StringName> names;
	for (const std::u32string &s : texts()) {
		names.push_back(StringName(to_string(s)));
	}
	int64_t equal = 0;
	size_t i = 0;
	for (auto _ : state) {
		// With 64 names, i and i * 7 % 64 agree only at 0 and 32 (32 * 7 = 224, and 224 % 64 =
		// 32), so most comparisons are unequal. The first iteration uses i = 0, so even a very
		// short run sees an equal pair.
		equal += (names[i] == names[(i * 7) % names.size()]) ? 1 : 0;
		i = (i + 1) % names.size();
	}
	benchmark::DoNotOptimize(equal);
	if (equal == 0) {
		state.SkipWithError("no equal pair seen");
	}
}

static void name_compare_baseline(benchmark::State &state) {
	std::vector<std::u32string> t = texts();
	std::vector<const std::u32string *> ptrs;
	for (const std::u32string &s : t) {
		// These pointers lead into t, which must not grow or be reordered while they are in use.
		ptrs.push_back(&s);
	}
	int64_t equal = 0;
	size_t i = 0;
	for (auto _ : state) {
		equal += (ptrs[i] == ptrs[(i * 7) % ptrs.size()]) ? 1 : 0;
		i = (i + 1) % ptrs.size();
	}
	benchmark::DoNotOptimize(equal);
	if (equal == 0) {
		state.SkipWithError("no equal pair seen");
	}
}

// --- strings -----------------------------------------------------------------------

static const int PIECES = 1000;

static void concat_zavel(benchmark::State &state) {
	String piece = "0123456789abcdef";
	for (auto _ : state) {
		// A fresh string per iteration puts the growth from empty to 16,000 characters, and the
		// release of the buffer, inside the timed part.
		String s;
		for (int i = 0; i < PIECES; i++) {
			s += piece;
		}
		if (s.length() != PIECES * 16) {
			state.SkipWithError("wrong length");
		}
		benchmark::DoNotOptimize(s);
	}
}

static void concat_baseline(benchmark::State &state) {
	std::u32string piece = U"0123456789abcdef";
	for (auto _ : state) {
		std::u32string s;
		for (int i = 0; i < PIECES; i++) {
			s += piece;
		}
		if (s.size() != PIECES * 16) {
			state.SkipWithError("wrong length");
		}
		benchmark::DoNotOptimize(s);
	}
}

// Builds 4000 pieces of 6 characters such as "worda," and then "needle", 24,006 characters in all.
// The needle occurs only at the very end, so a search crosses the whole text.
static std::u32string long_text() {
	std::u32string t;
	for (int i = 0; i < 4000; i++) {
		t += U"word";
		t += char32_t('a' + i % 26);
		t += U',';
	}
	t += U"needle";
	return t;
}

static void hash_zavel(benchmark::State &state) {
	String s = to_string(long_text());
	// Works out the expected value once, outside the timing: start at 5381, multiply by 33 and add
	// each character, wrapping at 32 bits. For "a" that is 5381 * 33 + 97 = 177670. String::hash()
	// has to keep to this formula for the check to pass.
	uint32_t expected = 5381;
	for (int i = 0; i < s.length(); i++) {
		expected = expected * 33 + uint32_t(s[i]);
	}
	for (auto _ : state) {
		uint32_t h = s.hash();
		if (h != expected) {
			state.SkipWithError("wrong hash");
		}
		benchmark::DoNotOptimize(h);
	}
}

static void hash_baseline(benchmark::State &state) {
	std::u32string s = long_text();
	for (auto _ : state) {
		uint32_t h = 5381;
		for (char32_t c : s) {
			h = h * 33 + uint32_t(c);
		}
		benchmark::DoNotOptimize(h);
	}
}

static void find_zavel(benchmark::State &state) {
	String s = to_string(long_text());
	String needle = "needle";
	// The needle is the last 6 characters, so the expected position is 24006 - 6 = 24000.
	int expected = s.length() - 6;
	for (auto _ : state) {
		int pos = s.find(needle);
		if (pos != expected) {
			state.SkipWithError("wrong position");
		}
		benchmark::DoNotOptimize(pos);
	}
}

static void find_baseline(benchmark::State &state) {
	std::u32string s = long_text();
	std::u32string needle = U"needle";
	for (auto _ : state) {
		size_t pos = s.find(needle);
		benchmark::DoNotOptimize(pos);
	}
}

static void split_zavel(benchmark::State &state) {
	String s = to_string(long_text());
	for (auto _ : state) {
		Vector<String> parts = s.split(",");
		// 4000 commas cut the text into 4001 pieces, the last being "needle".
		if (parts.size() != 4001) {
			state.SkipWithError("wrong piece count");
		}
		benchmark::DoNotOptimize(parts);
	}
}

static void split_baseline(benchmark::State &state) {
	std::u32string s = long_text();
	for (auto _ : state) {
		std::vector<std::u32string> parts;
		size_t from = 0;
		while (true) {
			size_t end = s.find(U',', from);
			// No comma is left, so the remainder is the final piece. This branch is the only way
			// out of the loop, and it would still add an empty piece if the text ended in a comma.
			if (end == std::u32string::npos) {
				parts.push_back(s.substr(from));
				break;
			}
			parts.push_back(s.substr(from, end - from));
			from = end + 1;
		}
		if (parts.size() != 4001) {
			state.SkipWithError("wrong piece count");
		}
		benchmark::DoNotOptimize(parts);
	}
}

BENCHMARK(name_copy_zavel)->Name("StringName copy [zavel]");
BENCHMARK(name_copy_baseline)->Name("StringName copy [baseline]");
BENCHMARK(name_from_text_zavel)->Name("StringName from existing text [zavel]");
BENCHMARK(name_from_text_baseline)->Name("StringName from existing text [baseline]");
BENCHMARK(name_compare_zavel)->Name("StringName compare [zavel]");
BENCHMARK(name_compare_baseline)->Name("StringName compare [baseline]");
BENCHMARK(concat_zavel)->Name("String concat 1000x16 [zavel]");
BENCHMARK(concat_baseline)->Name("String concat 1000x16 [baseline]");
BENCHMARK(hash_zavel)->Name("String hash 24k [zavel]");
BENCHMARK(hash_baseline)->Name("String hash 24k [baseline]");
BENCHMARK(find_zavel)->Name("String find 24k [zavel]");
BENCHMARK(find_baseline)->Name("String find 24k [baseline]");
BENCHMARK(split_zavel)->Name("String split 4001 [zavel]");
BENCHMARK(split_baseline)->Name("String split 4001 [baseline]");

int main(int argc, char **argv) {
	return run_benchmarks_with_ratios(argc, argv);
}
