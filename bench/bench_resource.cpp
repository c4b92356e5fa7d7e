// Resource and deferred-call paths against plain C++ measured in the same run:
// a cached ResourceLoader::load of a loaded path against a HashMap lookup of
// the same key, and 100,000 deferred calls pushed and flushed against 100,000
// direct Object::call()s. Each loop checks its result.
#include "bench/bench_ratio.h"
#include "core/class_db.h"
#include "core/io/resource_loader.h"
#include "core/message_queue.h"
#include "core/os/project_paths.h"
#include "core/register_core_types.h"
#include "platform/headless/os_server.h"

namespace {

class BenchTarget : public Object {
	ZCLASS(BenchTarget, Object);

public:
	int64_t acc = 0;
	void add(int64_t p_value) { acc += p_value; }

protected:
	static void _bind_methods() { ClassDB::bind_method(D_METHOD("add", "value"), &BenchTarget::add); }
};

void check(benchmark::State &p_state, bool p_ok) {
	if (!p_ok) {
		p_state.SkipWithError("wrong result");
	}
}

// A project-sized cache: the path looked up is one of a thousand.
const int CACHED = 1000;
const char *const KEY = "res://levels/forest/props/tree_500.res";

String cached_path(int p_i) {
	return "res://levels/forest/props/tree_" + itos(p_i) + ".res";
}

void cached_load(benchmark::State &p_state) {
	Vector<RES> held;
	for (int i = 0; i < CACHED; i++) {
		Ref<Resource> r;
		r.instance();
		r->set_path(cached_path(i));
		held.push_back(r);
	}
	const String key = KEY;
	Resource *expected = ResourceCache::get(key);
	int64_t hits = 0;
	for (auto _ : p_state) {
		RES r = ResourceLoader::load(key);
		hits += r.ptr() == expected;
	}
	check(p_state, expected && hits == int64_t(p_state.iterations()));
}

void hash_map_lookup(benchmark::State &p_state) {
	Vector<RES> held;
	HashMap<String, Resource *> map;
	for (int i = 0; i < CACHED; i++) {
		Ref<Resource> r;
		r.instance();
		held.push_back(r);
		map[cached_path(i)] = r.ptr();
	}
	const String key = KEY;
	Resource *expected = map[key];
	int64_t hits = 0;
	for (auto _ : p_state) {
		Resource *const *found = map.getptr(key);
		benchmark::DoNotOptimize(found);
		hits += found && *found == expected;
	}
	check(p_state, hits == int64_t(p_state.iterations()));
}

const int CALLS = 100000;

void deferred_calls(benchmark::State &p_state) {
	BenchTarget *t = memnew(BenchTarget);
	const StringName name = "add";
	ObjectID id = t->get_instance_id();
	int64_t rounds = 0;
	for (auto _ : p_state) {
		for (int i = 0; i < CALLS; i++) {
			MessageQueue::get_singleton()->push_call(id, name, int64_t(i & 7) + 1);
		}
		MessageQueue::get_singleton()->flush();
		rounds++;
	}
	int64_t per_round = 0;
	for (int i = 0; i < CALLS; i++) {
		per_round += (i & 7) + 1;
	}
	check(p_state, t->acc == rounds * per_round);
	memdelete(t);
}

void direct_calls(benchmark::State &p_state) {
	BenchTarget *t = memnew(BenchTarget);
	const StringName name = "add";
	Variant arg;
	const Variant *args[1] = { &arg };
	int64_t rounds = 0;
	for (auto _ : p_state) {
		for (int i = 0; i < CALLS; i++) {
			arg = int64_t(i & 7) + 1;
			Variant::CallError ce;
			t->call(name, args, 1, ce);
		}
		rounds++;
	}
	int64_t per_round = 0;
	for (int i = 0; i < CALLS; i++) {
		per_round += (i & 7) + 1;
	}
	check(p_state, t->acc == rounds * per_round);
	memdelete(t);
}

void register_all() {
	benchmark::RegisterBenchmark("cached ResourceLoader::load [zavel]", cached_load);
	benchmark::RegisterBenchmark("cached ResourceLoader::load [baseline]", hash_map_lookup);
	benchmark::RegisterBenchmark("100000 calls deferred and flushed [zavel]", deferred_calls)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("100000 calls deferred and flushed [baseline]", direct_calls)->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char **argv) {
	OS_Server os;
	os.initialize_core();
	register_all();
	StringName::setup();
	register_core_types();
	ClassDB::register_class<BenchTarget>();
	// A project directory, so paths are localised as in a game.
	ProjectPaths::set_resource_path("/srv/game");
	{
		// Room for every call of a round: a header and one value each.
		MessageQueue queue(16 * 1024);
		benchmark::Initialize(&argc, argv);
		RatioReporter reporter;
		benchmark::RunSpecifiedBenchmarks(&reporter);
		reporter.print_ratios();
		benchmark::Shutdown();
	}
	unregister_core_types();
	return 0;
}
