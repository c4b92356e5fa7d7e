// Instancing a packed scene of 1,000 nodes against creating and adding the same
// nodes by hand, measured in the same run: a root, 9 branch nodes and 990
// timers with two properties set, every node owned by the root. Both sides
// build the tree and free it again; each checks the tree it built.
#include "bench/bench_ratio.h"
#include "core/class_db.h"
#include "core/message_queue.h"
#include "core/register_core_types.h"
#include "platform/headless/os_server.h"
#include "scene/main/node.h"
#include "scene/main/timer.h"
#include "scene/resources/packed_scene.h"

#include <cstdio>

namespace {

constexpr int BRANCHES = 9;
constexpr int LEAVES_PER_BRANCH = 110;
constexpr int NODE_COUNT = 1 + BRANCHES + BRANCHES * LEAVES_PER_BRANCH; // 1000

// Names made once, as a loaded scene has them in its tables.
struct Names {
	StringName root = "Level";
	Vector<StringName> branches;
	Vector<StringName> leaves;
	Names() {
		for (int b = 0; b < BRANCHES; b++) {
			branches.push_back("Branch" + itos(b));
		}
		for (int l = 0; l < LEAVES_PER_BRANCH; l++) {
			leaves.push_back("Timer" + itos(l));
		}
	}
};

Node *build_by_hand(const Names &p_names) {
	Node *root = memnew(Node);
	root->set_name(p_names.root);
	for (int b = 0; b < BRANCHES; b++) {
		Node *branch = memnew(Node);
		branch->set_name(p_names.branches[b]);
		root->add_child(branch);
		branch->set_owner(root);
		for (int l = 0; l < LEAVES_PER_BRANCH; l++) {
			Timer *t = memnew(Timer);
			t->set_name(p_names.leaves[l]);
			t->set_wait_time(0.5f + l);
			t->set_one_shot(true);
			branch->add_child(t);
			t->set_owner(root);
		}
	}
	return root;
}

int count_nodes(const Node *p_node) {
	int n = 1;
	for (int i = 0; i < p_node->get_child_count(); i++) {
		n += count_nodes(p_node->get_child(i));
	}
	return n;
}

// The tree has every node, named and set as built, each owned by the root.
bool tree_is_right(Node *p_root, const Names &p_names) {
	if (count_nodes(p_root) != NODE_COUNT || p_root->get_child_count() != BRANCHES) {
		return false;
	}
	Node *branch = p_root->get_child(BRANCHES - 1);
	if (branch->get_name() != p_names.branches[BRANCHES - 1] || branch->get_owner() != p_root) {
		return false;
	}
	Timer *t = Object::cast_to<Timer>(branch->get_child(LEAVES_PER_BRANCH - 1));
	return t && t->get_name() == p_names.leaves[LEAVES_PER_BRANCH - 1] && t->get_owner() == p_root &&
			t->get_wait_time() == 0.5f + (LEAVES_PER_BRANCH - 1) && t->is_one_shot();
}

void instance_packed(benchmark::State &p_state) {
	Names names;
	Node *original = build_by_hand(names);
	Ref<PackedScene> scene;
	scene.instance();
	if (scene->pack(original) != OK || scene->get_state()->get_node_count() != NODE_COUNT) {
		p_state.SkipWithError("packing failed");
	}
	memdelete(original);
	bool right = true;
	for (auto _ : p_state) {
		Node *root = scene->instance();
		p_state.PauseTiming();
		right = right && root && tree_is_right(root, names);
		p_state.ResumeTiming();
		memdelete(root);
	}
	if (!right) {
		p_state.SkipWithError("instanced tree is wrong");
	}
	p_state.SetItemsProcessed(int64_t(p_state.iterations()) * NODE_COUNT);
}

void create_by_hand(benchmark::State &p_state) {
	Names names;
	bool right = true;
	for (auto _ : p_state) {
		Node *root = build_by_hand(names);
		p_state.PauseTiming();
		right = right && tree_is_right(root, names);
		p_state.ResumeTiming();
		memdelete(root);
	}
	if (!right) {
		p_state.SkipWithError("hand-made tree is wrong");
	}
	p_state.SetItemsProcessed(int64_t(p_state.iterations()) * NODE_COUNT);
}

} // namespace

int main(int argc, char **argv) {
	OS_Server os;
	os.initialize_core();
	StringName::setup();
	register_core_types();
	ClassDB::register_class<Node>();
	ClassDB::register_class<Timer>();
	ClassDB::register_class<SceneState>();
	ClassDB::register_class<PackedScene>();
	MessageQueue *queue = new MessageQueue();

	benchmark::RegisterBenchmark("instance 1000 nodes, per node [zavel]", instance_packed)->Unit(benchmark::kMicrosecond);
	benchmark::RegisterBenchmark("instance 1000 nodes, per node [baseline]", create_by_hand)->Unit(benchmark::kMicrosecond);

	benchmark::Initialize(&argc, argv);
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.print_ratios();
	benchmark::Shutdown();

	delete queue;
	unregister_core_types();
	return 0;
}
