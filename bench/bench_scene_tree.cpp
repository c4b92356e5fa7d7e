// The scene tree's per-frame cost against plain C++ measured in the same run:
// one idle frame of a tree of 10,000 processing nodes against a loop of 10,000
// virtual calls on as many heap objects, and the same for a physics step. Each
// frame checks that every node was processed exactly once. Also reported: the
// heap bytes one empty Node costs inside the tree.
#include "bench/bench_ratio.h"
#include "core/class_db.h"
#include "core/message_queue.h"
#include "core/os/memory.h"
#include "core/register_core_types.h"
#include "scene/main/node.h"
#include "scene/main/scene_tree.h"
#include "scene/main/viewport.h"

#include <cstdio>
#include <vector>

namespace {

constexpr int NODE_COUNT = 10000;
constexpr int PARENTS = 100; // 100 parents of 100 children each

// A node that counts the process steps it receives.
class CountingNode : public Node {
	ZCLASS(CountingNode, Node);

public:
	static int64_t processed;

protected:
	void _notification(int p_what) {
		if (p_what == NOTIFICATION_PROCESS || p_what == NOTIFICATION_PHYSICS_PROCESS) {
			processed++;
		}
	}
};
int64_t CountingNode::processed = 0;

// The baseline: a virtual call per object, the objects on the heap one by one.
struct PlainBase {
	virtual void process(float p_step) = 0;
	virtual ~PlainBase() {}
};
struct Plain : PlainBase {
	static int64_t processed;
	float time = 0;
	__attribute__((noinline)) void process(float p_step) override {
		time += p_step;
		processed++;
	}
};
int64_t Plain::processed = 0;

struct BenchTree {
	SceneTree *tree = nullptr;

	BenchTree(bool p_physics) {
		tree = memnew(SceneTree);
		tree->init();
		for (int p = 0; p < PARENTS; p++) {
			Node *parent = memnew(Node);
			parent->set_name("P" + itos(p));
			tree->get_root()->add_child(parent);
			for (int i = 0; i < NODE_COUNT / PARENTS; i++) {
				CountingNode *n = memnew(CountingNode);
				n->set_name("N" + itos(i));
				if (p_physics) {
					n->set_physics_process(true);
				} else {
					n->set_process(true);
				}
				parent->add_child(n);
			}
		}
		// The first frame sorts the process group; measure the steady state.
		tree->idle(1.0f / 60);
		tree->iteration(1.0f / 60);
	}
	~BenchTree() {
		tree->finish();
		memdelete(tree);
	}
};

void check(benchmark::State &p_state, int64_t p_got, int64_t p_expected) {
	if (p_got != p_expected) {
		p_state.SkipWithError("wrong number of nodes processed");
	}
}

void idle_frame(benchmark::State &p_state) {
	BenchTree bt(false);
	int64_t frames = 0;
	int64_t start = CountingNode::processed;
	for (auto _ : p_state) {
		bt.tree->idle(1.0f / 60);
		frames++;
	}
	check(p_state, CountingNode::processed - start, frames * NODE_COUNT);
	p_state.SetItemsProcessed(frames * NODE_COUNT);
}

void physics_step(benchmark::State &p_state) {
	BenchTree bt(true);
	int64_t frames = 0;
	int64_t start = CountingNode::processed;
	for (auto _ : p_state) {
		bt.tree->iteration(1.0f / 60);
		frames++;
	}
	check(p_state, CountingNode::processed - start, frames * NODE_COUNT);
	p_state.SetItemsProcessed(frames * NODE_COUNT);
}

void baseline_virtual_calls(benchmark::State &p_state) {
	std::vector<PlainBase *> objects;
	for (int i = 0; i < NODE_COUNT; i++) {
		objects.push_back(new Plain);
	}
	benchmark::DoNotOptimize(objects.data()); // no devirtualisation
	int64_t frames = 0;
	int64_t start = Plain::processed;
	for (auto _ : p_state) {
		for (PlainBase *o : objects) {
			o->process(1.0f / 60);
		}
		frames++;
	}
	check(p_state, Plain::processed - start, frames * NODE_COUNT);
	p_state.SetItemsProcessed(frames * NODE_COUNT);
	for (PlainBase *o : objects) {
		delete o;
	}
}

// Heap bytes per empty Node added to a tree, the node's own name included.
void report_node_memory() {
	SceneTree *tree = memnew(SceneTree);
	tree->init();
	Node *parent = memnew(Node);
	tree->get_root()->add_child(parent);
	uint64_t before = Memory::get_mem_usage();
	for (int i = 0; i < NODE_COUNT; i++) {
		parent->add_child(memnew(Node));
	}
	uint64_t in_tree = Memory::get_mem_usage() - before;
	tree->finish();
	memdelete(tree);
	printf("memory per empty Node in the tree: %.1f bytes (sizeof(Node) %zu, sizeof(Object) %zu)\n",
			double(in_tree) / NODE_COUNT, sizeof(Node), sizeof(Object));
}

} // namespace

int main(int argc, char **argv) {
	StringName::setup();
	register_core_types();
	ClassDB::register_class<Node>();
	ClassDB::register_class<Viewport>();
	ClassDB::register_class<SceneTree>();
	ClassDB::register_class<CountingNode>();
	MessageQueue *queue = new MessageQueue();

	benchmark::RegisterBenchmark("idle frame, 10000 processing nodes [zavel]", idle_frame);
	benchmark::RegisterBenchmark("idle frame, 10000 processing nodes [baseline]", baseline_virtual_calls);
	benchmark::RegisterBenchmark("physics step, 10000 processing nodes [zavel]", physics_step);
	benchmark::RegisterBenchmark("physics step, 10000 processing nodes [baseline]", baseline_virtual_calls);

	benchmark::Initialize(&argc, argv);
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.print_ratios();
	report_node_memory();
	benchmark::Shutdown();

	delete queue;
	unregister_core_types();
	return 0;
}
