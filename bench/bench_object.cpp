// The object model's hot paths against plain C++ measured in the same run: a
// dynamic call by name, a call through a kept method handle and a raw-pointer
// call of a bound two-argument method against a direct virtual call; a property
// read by name against a direct getter call; emission to 1 and 10 slots; and
// object validation (ObjectDB and Variant) against an array index.
// Each loop checks its result, so a fast wrong answer fails the run.
#include "bench/bench_ratio.h"
#include "core/class_db.h"
#include "core/register_core_types.h"

#include <unordered_map>
#include <vector>

namespace {

// The baseline: what a C++ caller pays without reflection.
struct PlainBase {
	virtual int64_t add(int64_t p_a, int64_t p_b) = 0;
	virtual void on_signal() = 0;
	virtual int64_t get_value() const = 0;
	virtual ~PlainBase() {}
};

// Out of line, so the compiler makes a real indirect call instead of inlining a guessed target.
struct Plain : PlainBase {
	int64_t acc = 0;
	__attribute__((noinline)) int64_t add(int64_t p_a, int64_t p_b) override {
		acc += p_a + p_b;
		return acc;
	}
	__attribute__((noinline)) void on_signal() override { acc++; }
	__attribute__((noinline)) int64_t get_value() const override { return acc; }
};

class BenchTarget : public Object {
	ZCLASS(BenchTarget, Object);

public:
	int64_t acc = 0;
	int64_t add(int64_t p_a, int64_t p_b) {
		acc += p_a + p_b;
		return acc;
	}
	void on_signal() { acc++; }
	void set_value(int64_t p_value) { acc = p_value; }
	int64_t get_value() const { return acc; }

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("add", "a", "b"), &BenchTarget::add);
		ClassDB::bind_method(D_METHOD("on_signal"), &BenchTarget::on_signal);
		ClassDB::bind_method(D_METHOD("set_value", "value"), &BenchTarget::set_value);
		ClassDB::bind_method(D_METHOD("get_value"), &BenchTarget::get_value);
		ADD_PROPERTY(PropertyInfo(Variant::INT, "value"), "set_value", "get_value");
		ADD_SIGNAL(MethodInfo("ping"));
	}
};

PlainBase *make_plain() {
	PlainBase *p = new Plain;
	benchmark::DoNotOptimize(p); // no devirtualisation
	return p;
}

void check(benchmark::State &p_state, int64_t p_got, int64_t p_expected) {
	if (p_got != p_expected) {
		p_state.SkipWithError("wrong result");
	}
}

// One virtual call per slot, as many slots as the case has.
void baseline_calls(benchmark::State &p_state, int p_calls) {
	PlainBase *p = make_plain();
	int64_t n = 0;
	for (auto _ : p_state) {
		for (int i = 0; i < p_calls; i++) {
			benchmark::DoNotOptimize(p);
			p->on_signal();
		}
		n++;
	}
	check(p_state, static_cast<Plain *>(p)->acc, n * p_calls);
	delete p;
}

void baseline_add(benchmark::State &p_state) {
	PlainBase *p = make_plain();
	int64_t i = 0;
	int64_t last = 0;
	for (auto _ : p_state) {
		benchmark::DoNotOptimize(p);
		last = p->add(i, 1);
		benchmark::DoNotOptimize(last);
		i++;
	}
	check(p_state, last, i * (i - 1) / 2 + i);
	delete p;
}

void call_by_name(benchmark::State &p_state) {
	BenchTarget *t = memnew(BenchTarget);
	const StringName name = "add";
	Variant a = 0;
	Variant b = 1;
	const Variant *args[2] = { &a, &b };
	int64_t i = 0;
	int64_t last = 0;
	for (auto _ : p_state) {
		a = i;
		Variant::CallError ce;
		Variant ret = t->call(name, args, 2, ce);
		last = ret;
		i++;
	}
	check(p_state, last, i * (i - 1) / 2 + i);
	memdelete(t);
}

// The handle a caller (the script VM, the scene tree) looks up once and keeps.
void cached_handle_call(benchmark::State &p_state) {
	BenchTarget *t = memnew(BenchTarget);
	const MethodBind *mb = ClassDB::get_method("BenchTarget", "add");
	Variant a = 0;
	Variant b = 1;
	const Variant *args[2] = { &a, &b };
	int64_t i = 0;
	int64_t last = 0;
	for (auto _ : p_state) {
		a = i;
		Variant::CallError ce;
		Variant ret = mb->call(t, args, 2, ce);
		last = ret;
		i++;
	}
	check(p_state, last, i * (i - 1) / 2 + i);
	memdelete(t);
}

// The same calls with the arguments already values, as a caller that keeps its
// values as Variants (the script VM's stack) makes them: the cost of the call
// itself, without boxing a fresh argument each time.
void baseline_add_constant(benchmark::State &p_state) {
	PlainBase *p = make_plain();
	int64_t last = 0;
	for (auto _ : p_state) {
		benchmark::DoNotOptimize(p);
		last = p->add(2, 1);
		benchmark::DoNotOptimize(last);
	}
	check(p_state, last, int64_t(p_state.iterations()) * 3);
	delete p;
}

template <bool BY_NAME>
void call_with_values(benchmark::State &p_state) {
	BenchTarget *t = memnew(BenchTarget);
	const StringName name = "add";
	const MethodBind *mb = ClassDB::get_method("BenchTarget", "add");
	const Variant a = 2;
	const Variant b = 1;
	const Variant *args[2] = { &a, &b };
	int64_t last = 0;
	for (auto _ : p_state) {
		Variant::CallError ce;
		Variant ret = BY_NAME ? t->call(name, args, 2, ce) : mb->call(t, args, 2, ce);
		last = ret;
	}
	check(p_state, last, int64_t(p_state.iterations()) * 3);
	memdelete(t);
}

void baseline_getter(benchmark::State &p_state) {
	PlainBase *p = make_plain();
	static_cast<Plain *>(p)->acc = 42;
	int64_t sum = 0;
	for (auto _ : p_state) {
		benchmark::DoNotOptimize(p);
		sum += p->get_value();
	}
	check(p_state, sum, int64_t(p_state.iterations()) * 42);
	delete p;
}

void property_get_by_name(benchmark::State &p_state) {
	BenchTarget *t = memnew(BenchTarget);
	t->acc = 42;
	const StringName name = "value";
	int64_t sum = 0;
	for (auto _ : p_state) {
		bool valid = false;
		Variant v = t->get(name, &valid);
		sum += valid ? int64_t(v) : 0;
	}
	check(p_state, sum, int64_t(p_state.iterations()) * 42);
	memdelete(t);
}

void ptrcall(benchmark::State &p_state) {
	BenchTarget *t = memnew(BenchTarget);
	const MethodBind *mb = ClassDB::get_method("BenchTarget", "add");
	int64_t a = 0;
	int64_t b = 1;
	const void *args[2] = { &a, &b };
	int64_t ret = 0;
	for (auto _ : p_state) {
		mb->ptrcall(t, args, &ret);
		benchmark::DoNotOptimize(ret);
		a++;
	}
	check(p_state, ret, a * (a - 1) / 2 + a);
	memdelete(t);
}

void emit(benchmark::State &p_state, int p_slots) {
	BenchTarget *source = memnew(BenchTarget);
	std::vector<BenchTarget *> targets;
	for (int i = 0; i < p_slots; i++) {
		targets.push_back(memnew(BenchTarget));
		source->connect("ping", targets.back(), "on_signal");
	}
	const StringName name = "ping";
	int64_t n = 0;
	for (auto _ : p_state) {
		source->emit_signal(name, nullptr, 0);
		n++;
	}
	int64_t total = 0;
	for (BenchTarget *t : targets) {
		total += t->acc;
		memdelete(t);
	}
	check(p_state, total, n * p_slots);
	memdelete(source);
}

const int LOOKUP_OBJECTS = 1000;

void objectdb_lookup(benchmark::State &p_state) {
	std::vector<Object *> objects;
	std::vector<ObjectID> ids;
	for (int i = 0; i < LOOKUP_OBJECTS; i++) {
		objects.push_back(memnew(Object));
		ids.push_back(objects.back()->get_instance_id());
	}
	int i = 0;
	int64_t found = 0;
	for (auto _ : p_state) {
		Object *o = ObjectDB::get_instance(ids[i]);
		benchmark::DoNotOptimize(o);
		found += o == objects[i];
		i = (i + 1) % LOOKUP_OBJECTS;
	}
	check(p_state, found, int64_t(p_state.iterations()));
	for (Object *o : objects) {
		memdelete(o);
	}
}

// What a validation costs at best: one load from an array by index.
void array_index(benchmark::State &p_state) {
	std::vector<Object *> objects;
	for (int i = 0; i < LOOKUP_OBJECTS; i++) {
		objects.push_back(reinterpret_cast<Object *>(uintptr_t(i * 64 + 64)));
	}
	std::vector<Object *> slots = objects;
	std::vector<int> index;
	for (int i = 0; i < LOOKUP_OBJECTS; i++) {
		index.push_back(i);
	}
	benchmark::DoNotOptimize(slots.data());
	benchmark::DoNotOptimize(index.data());
	int i = 0;
	int64_t found = 0;
	for (auto _ : p_state) {
		Object *o = slots[index[i]];
		benchmark::DoNotOptimize(o);
		found += o == objects[i];
		i = (i + 1) % LOOKUP_OBJECTS;
	}
	check(p_state, found, int64_t(p_state.iterations()));
}

// A Variant holding a plain (uncounted) object checks the object is alive on every use.
void variant_validation(benchmark::State &p_state) {
	std::vector<Object *> objects;
	std::vector<Variant> values;
	for (int i = 0; i < LOOKUP_OBJECTS; i++) {
		objects.push_back(memnew(Object));
		values.push_back(Variant(objects.back()));
	}
	// One dead object among them: its value must read as null.
	Variant dead = Variant(memnew(Object));
	memdelete(dead.operator Object *());
	int i = 0;
	int64_t found = 0;
	for (auto _ : p_state) {
		Object *o = values[i].get_validated_object();
		benchmark::DoNotOptimize(o);
		found += o == objects[i];
		i = (i + 1) % LOOKUP_OBJECTS;
	}
	check(p_state, found + (dead.get_validated_object() == nullptr), int64_t(p_state.iterations()) + 1);
	values.clear();
	for (Object *o : objects) {
		memdelete(o);
	}
}

// The same lookups in a plain hash map, for scale.
void unordered_map_lookup(benchmark::State &p_state) {
	std::unordered_map<ObjectID, Object *> map;
	std::vector<ObjectID> ids;
	for (int i = 0; i < LOOKUP_OBJECTS; i++) {
		ids.push_back(i * 7 + 2);
		map[ids.back()] = reinterpret_cast<Object *>(uintptr_t(ids.back()));
	}
	int i = 0;
	int64_t found = 0;
	for (auto _ : p_state) {
		auto it = map.find(ids[i]);
		Object *o = it == map.end() ? nullptr : it->second;
		benchmark::DoNotOptimize(o);
		found += o != nullptr;
		i = (i + 1) % LOOKUP_OBJECTS;
	}
	check(p_state, found, int64_t(p_state.iterations()));
}

void register_all() {
	benchmark::RegisterBenchmark("Object::call add(a, b) [zavel]", call_by_name);
	benchmark::RegisterBenchmark("Object::call add(a, b) [baseline]", baseline_add);
	benchmark::RegisterBenchmark("cached MethodBind call add(a, b) [zavel]", cached_handle_call);
	benchmark::RegisterBenchmark("cached MethodBind call add(a, b) [baseline]", baseline_add);
	benchmark::RegisterBenchmark("Object::call add(2, 1), values kept [zavel]", call_with_values<true>);
	benchmark::RegisterBenchmark("Object::call add(2, 1), values kept [baseline]", baseline_add_constant);
	benchmark::RegisterBenchmark("cached MethodBind call add(2, 1), values kept [zavel]", call_with_values<false>);
	benchmark::RegisterBenchmark("cached MethodBind call add(2, 1), values kept [baseline]", baseline_add_constant);
	benchmark::RegisterBenchmark("property get by name [zavel]", property_get_by_name);
	benchmark::RegisterBenchmark("property get by name [baseline]", baseline_getter);
	benchmark::RegisterBenchmark("ptrcall add(a, b) [zavel]", ptrcall);
	benchmark::RegisterBenchmark("ptrcall add(a, b) [baseline]", baseline_add);
	benchmark::RegisterBenchmark("emit_signal, 1 slot [zavel]", [](benchmark::State &s) { emit(s, 1); });
	benchmark::RegisterBenchmark("emit_signal, 1 slot [baseline]", [](benchmark::State &s) { baseline_calls(s, 1); });
	benchmark::RegisterBenchmark("emit_signal, 10 slots [zavel]", [](benchmark::State &s) { emit(s, 10); });
	benchmark::RegisterBenchmark("emit_signal, 10 slots [baseline]", [](benchmark::State &s) { baseline_calls(s, 10); });
	benchmark::RegisterBenchmark("ObjectDB lookup [zavel]", objectdb_lookup);
	benchmark::RegisterBenchmark("ObjectDB lookup [baseline]", array_index);
	benchmark::RegisterBenchmark("Variant object validation [zavel]", variant_validation);
	benchmark::RegisterBenchmark("Variant object validation [baseline]", array_index);
	benchmark::RegisterBenchmark("ObjectDB lookup vs unordered_map [zavel]", objectdb_lookup);
	benchmark::RegisterBenchmark("ObjectDB lookup vs unordered_map [baseline]", unordered_map_lookup);
}

} // namespace

int main(int argc, char **argv) {
	register_all();
	StringName::setup();
	register_core_types();
	ClassDB::register_class<BenchTarget>();
	benchmark::Initialize(&argc, argv);
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.print_ratios();
	benchmark::Shutdown();
	unregister_core_types();
	return 0;
}
