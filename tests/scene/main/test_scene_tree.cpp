// SceneTree driven frame by frame: processing order across priorities and tree
// order, pause modes, deletion at the end of the frame, group calls with their
// flags (and members freed or added while a call runs), one-shot timers, scene
// changes, quitting, screen stretch, and the tree's own safety rules.
#include "scene/main/scene_tree.h"

#include "core/os/os.h"
#include "scene/main/timer.h"
#include "scene/resources/instance_placeholder.h"
#include "scene/resources/packed_scene.h"
#include "scene/resources/resource_format_text.h"
#include "scene/resources/world.h"
#include "tests/test_temp_dir.h"
#include "servers/physics_2d/physics_2d_server_sw.h"
#include "servers/physics_server.h"
#include "tests/scene/main/scene_test_support.h"

#include <thread>

using namespace scene_test;

// Each row lives through a whole tree: init, one step that must not quit, the request, then both
// steps. The rows set the two accept flags to opposite values where a request is expected to
// matter, so reading the wrong flag fails. For example, a quit request with accept_quit false and
// quit_on_go_back true must not quit. The focus-out row has both flags on and still expects no
// quit.
TEST(SceneTree, QuitRequestsFollowTheAcceptFlags) {
	TestEnvironment::install();
	struct Case {
		int notification;
		bool accept_quit, quit_on_go_back, quits;
	} cases[] = {
		{ MainLoop::NOTIFICATION_WM_QUIT_REQUEST, true, false, true },
		{ MainLoop::NOTIFICATION_WM_QUIT_REQUEST, false, true, false },
		{ MainLoop::NOTIFICATION_WM_GO_BACK_REQUEST, false, true, true },
		{ MainLoop::NOTIFICATION_WM_GO_BACK_REQUEST, true, false, false },
		{ MainLoop::NOTIFICATION_WM_FOCUS_OUT, true, true, false },
	};
	for (const Case &c : cases) {
		// The tree is built inside the loop so that a quit flag raised by one row cannot carry
		// over into the next.
		SceneTree tree;
		tree.set_auto_accept_quit(c.accept_quit);
		tree.set_quit_on_go_back(c.quit_on_go_back);
		tree.init();
		EXPECT_FALSE(tree.iteration(1.0f / 60));
		tree.notification(c.notification);
		// The quit flag is what both per-frame callbacks hand back to the frame driver.
		EXPECT_EQ(tree.iteration(1.0f / 60), c.quits) << c.notification;
		EXPECT_EQ(tree.idle(0.01f), c.quits) << c.notification;
		tree.finish();
	}
}

// Two iterations and one idle step must give frame 2, so only physics steps move the counter. The
// lengths 0.25 and 0.125 are exact in binary, which is why plain equality works here without a
// tolerance.
TEST(SceneTree, CountsPhysicsFramesAndKeepsStepLengths) {
	TestEnvironment::install();
	SceneTree tree;
	EXPECT_EQ(SceneTree::get_singleton(), &tree);
	tree.init();
	tree.iteration(0.25f);
	tree.iteration(0.25f);
	tree.idle(0.125f);
	EXPECT_EQ(tree.get_frame(), 2u);
	EXPECT_EQ(tree.get_physics_process_time(), 0.25f);
	EXPECT_EQ(tree.get_idle_process_time(), 0.125f);
	// A quit asked for between steps shows up in the very next callback, with no extra frame in
	// between.
	tree.quit();
	EXPECT_TRUE(tree.idle(0.125f));
	tree.finish();
}

namespace {

class SceneTreeTest : public SceneFixture {
protected:
	// Adds the new node as the last child, so the order of the calls in a test is also the sibling
	// order that its expectations rely on. The parent owns the node afterwards; the returned
	// pointer goes stale once the node or its parent is freed.
	LogNode *add(Node *p_parent, const char *p_name) {
		LogNode *n = LogNode::make(p_name);
		p_parent->add_child(n);
		return n;
	}
};

TEST_F(SceneTreeTest, ProcessingFollowsPriorityThenTreeOrderInternalFirst) {
	// root / S { A { A1 }, B, C }
	LogNode *S = add(root(), "S");
	LogNode *A = add(S, "A");
	LogNode *A1 = add(A, "A1");
	LogNode *B = add(S, "B");
	LogNode *C = add(S, "C");
	// The rows are deliberately out of tree order. Nodes are switched on as C, A1, B, A, S, so an
	// expected C, S, A1, B, A can come only from sorting: C at -1, then the zeros S, A1 and B in
	// tree order, then A at 2.
	struct Setup {
		LogNode *node;
		int priority;
		bool internal;
	} setups[] = { { C, -1, false }, { A1, 0, false }, { B, 0, true }, { A, 2, false }, { S, 0, false } };
	for (const Setup &s : setups) {
		s.node->set_process(true);
		s.node->set_physics_process(true);
		s.node->set_process_priority(s.priority);
		if (s.internal) {
			s.node->set_process_internal(true);
			s.node->set_physics_process_internal(true);
		}
	}
	// Entering the tree may have logged lines too. Clearing here makes the first entry in the log
	// the first thing the frame did.
	log.clear();
	frame();
	// B:iprocess stands before C:process although C has the lower priority, because the internal
	// pass is finished before the normal one starts. Priority sorts only within a pass.
	std::vector<std::string> expected_idle = { "B:iprocess", "C:process", "S:process", "A1:process", "B:process", "A:process" };
	std::vector<std::string> expected_physics = { "B:iphysics", "C:physics", "S:physics", "A1:physics", "B:physics", "A:physics" };
	EXPECT_EQ(filter(log, { "iprocess", "process" }), expected_idle);
	EXPECT_EQ(filter(log, { "iphysics", "physics" }), expected_physics);
	// All physics of a frame comes before its idle step.
	EXPECT_EQ(log.front(), "B:iphysics");

	// A priority changed inside the tree re-sorts the group; so does a move.
	A->set_process_priority(-5);
	S->move_child(C, 0);
	log.clear();
	frame();
	// A now leads with -5, C follows with -1, and S, A1 and B share 0 and fall back to tree order.
	// The internal entry of B is left out by the filter.
	EXPECT_EQ(filter(log, { "process" }), (std::vector<std::string>{ "A:process", "C:process", "S:process", "A1:process", "B:process" }));
}

TEST_F(SceneTreeTest, PauseModesDecideWhoProcesses) {
	LogNode *S = add(root(), "S");
	LogNode *stop = add(S, "Stop");
	LogNode *go = add(S, "Go");
	LogNode *under_go = add(go, "UnderGo");
	LogNode *inherit = add(S, "Inherit");
	stop->set_pause_mode(Node::PAUSE_MODE_STOP);
	go->set_pause_mode(Node::PAUSE_MODE_PROCESS);
	// UnderGo and Inherit get no mode of their own. UnderGo keeps running under pause because its
	// parent Go does, while Inherit finds no processing ancestor and stops along with Stop.
	for (LogNode *n : { stop, go, under_go, inherit }) {
		n->set_process(true);
	}
	tree->set_pause(true);
	log.clear();
	frame();
	EXPECT_EQ(filter(log, { "process" }), (std::vector<std::string>{ "Go:process", "UnderGo:process" }));
	tree->set_pause(false);
	log.clear();
	frame();
	// Only the count is checked: after unpausing, all four nodes run again whatever their mode.
	EXPECT_EQ(filter(log, { "process" }).size(), 4u);
}

// Stands in for the 3D server. Each method does nothing except set_active, which keeps every value
// in order, so a repeated or missing switch shows up in the vector.
class RecordingPhysics : public PhysicsServer {
public:
	std::vector<bool> active;
	void init() override {}
	void step(float p_step) override {}
	void sync() override {}
	void flush_queries() override {}
	void end_sync() override {}
	void finish() override {}
	void set_active(bool p_active) override { active.push_back(p_active); }
};

class RecordingPhysics2D : public Physics2DServerSW {
public:
	std::vector<bool> active;
	void set_active(bool p_active) override {
		active.push_back(p_active);
		// Unlike the 3D recorder, this one extends a working server and passes the value on, so
		// the real server still changes state as well as being observed.
		Physics2DServerSW::set_active(p_active);
	}
};

TEST_F(SceneTreeTest, PausingSwitchesBothPhysicsServers) {
	// The test hands neither server to the tree; creating them is enough for the pause calls to
	// reach them. Both are freed by hand at the end of the test.
	RecordingPhysics *ps = memnew(RecordingPhysics);
	RecordingPhysics2D *ps2d = memnew(RecordingPhysics2D);
	tree->set_pause(true);
	// Pausing an already paused tree must not reach the servers. Three calls therefore record two
	// values, and the value is the inverse of the pause: false for pausing, true for resuming.
	tree->set_pause(true);
	tree->set_pause(false);
	EXPECT_EQ(ps->active, (std::vector<bool>{ false, true }));
	EXPECT_EQ(ps2d->active, (std::vector<bool>{ false, true }));
	memdelete(ps);
	memdelete(ps2d);
}

TEST_F(SceneTreeTest, QueueFreeDuringAWalkWaitsForTheEndOfTheFrameAndRemovedNodesAreSkipped) {
	LogNode *S = add(root(), "S");
	LogNode *A = add(S, "A");
	LogNode *B = add(S, "B");
	LogNode *C = add(S, "C");
	LogNode *D = add(S, "D");
	for (LogNode *n : { A, B, C, D }) {
		n->set_process(true);
	}
	// The ids are taken while the nodes are alive. Looking up an id gives null for a dead object,
	// so the checks below need not touch a stale pointer.
	ObjectID b = B->get_instance_id();
	ObjectID c = C->get_instance_id();
	// Runs inside A's own processing, in the middle of the walk over A, B, C, D. It clears itself
	// as its last step: the captures are not read after that, and the next frame does not act on B
	// and C again.
	A->hook = [&](LogNode *p_self, int p_what) {
		if (p_what == Node::NOTIFICATION_PROCESS) {
			B->queue_delete(); // still processes this frame
			S->remove_child(C); // skipped for the rest of the walk
			p_self->hook = nullptr;
		}
	};
	log.clear();
	tree->idle(0.1f);
	EXPECT_EQ(filter(log, { "process" }), (std::vector<std::string>{ "A:process", "B:process", "D:process" }));
	EXPECT_EQ(ObjectDB::get_instance(b), nullptr);
	// Removing C from its parent does not destroy it. It belongs to the test from then on, hence
	// the explicit delete below.
	EXPECT_NE(ObjectDB::get_instance(c), nullptr);
	memdelete(C);

	// A node freed outright by an earlier one is not touched.
	D->hook = nullptr;
	ObjectID d = D->get_instance_id();
	// D is still due in this walk when A deletes it, so the walk has to notice the deletion before
	// it reaches D. Only A may appear in the log.
	A->hook = [&](LogNode *p_self, int p_what) {
		if (p_what == Node::NOTIFICATION_PROCESS) {
			memdelete(D);
			p_self->hook = nullptr;
		}
	};
	log.clear();
	tree->idle(0.1f);
	EXPECT_EQ(filter(log, { "process" }), (std::vector<std::string>{ "A:process" }));
	EXPECT_EQ(ObjectDB::get_instance(d), nullptr);

	// And one that frees itself while processing is destroyed once its turn ends.
	LogNode *E = add(S, "E");
	E->set_process(true);
	LogNode *F = add(S, "F");
	F->set_process(true);
	E->hook = [&](LogNode *p_self, int p_what) {
		if (p_what == Node::NOTIFICATION_PROCESS) {
			// The node dies inside its own notification. Its entry is already logged by then, and
			// the walk must still go on to F without using E again.
			memdelete(p_self);
		}
	};
	log.clear();
	tree->idle(0.1f);
	EXPECT_EQ(filter(log, { "process" }), (std::vector<std::string>{ "A:process", "E:process", "F:process" }));
	// Five of the six nodes hung under S in this test have had their turn at leaving or staying:
	// B, C, D and E are gone, which leaves A and F.
	EXPECT_EQ(S->get_child_count(), 2);
}

// Destroying one queued object queues another: the flush must neither hold its
// lock while destroying nor stop before the new entry.
class QueuesOnDeath : public Node {
	ZCLASS(QueuesOnDeath, Node);

public:
	// A plain pointer that owns nothing. The target has to be alive when this node is destroyed,
	// since the destruction notification calls into it.
	Node *next = nullptr;

protected:
	void _notification(int p_what) {
		if (p_what == NOTIFICATION_PREDELETE && next) {
			next->queue_delete();
		}
	}
};

TEST_F(SceneTreeTest, AQueueFreeMadeDuringADestructionIsServedInTheSameFlush) {
	QueuesOnDeath *first = memnew(QueuesOnDeath);
	Node *second = memnew(Node);
	first->next = second;
	ObjectID s = second->get_instance_id();
	root()->add_child(first);
	root()->add_child(second);
	first->queue_delete();
	// One idle step has to do both deletions. The first node is destroyed, its notification queues
	// the second, and the same flush must pick that up, leaving the queue empty and the root
	// without children.
	tree->idle(0.1f);
	EXPECT_EQ(ObjectDB::get_instance(s), nullptr);
	EXPECT_EQ(tree->get_delete_queue_size(), 0);
	EXPECT_EQ(root()->get_child_count(), 0);
}

// Its destruction waits for another thread that queues a node for deletion: with
// the queue's lock held during destructions, that thread could never finish.
class WaitsOnDeath : public Node {
	ZCLASS(WaitsOnDeath, Node);

public:
	Node *other = nullptr;

protected:
	void _notification(int p_what) {
		if (p_what == NOTIFICATION_PREDELETE && other) {
			SceneTree *tree = SceneTree::get_singleton();
			// The thread gets copies of the two pointers rather than the node itself, which is
			// already being destroyed while the thread runs.
			Node *target = other;
			std::thread t([tree, target] { tree->queue_delete(target); });
			// The destroying thread blocks here until the other has finished queueing. If the
			// queue's lock were held across the destruction, the two would wait for each other and
			// the test would hang rather than report a failure.
			t.join();
		}
	}
};

TEST_F(SceneTreeTest, ADestructionMayWaitForAThreadThatQueuesADeletion) {
	WaitsOnDeath *first = memnew(WaitsOnDeath);
	Node *second = memnew(Node);
	first->other = second;
	ObjectID s = second->get_instance_id();
	root()->add_child(first);
	root()->add_child(second);
	first->queue_delete();
	tree->idle(0.1f);
	// The node queued from the other thread is gone as well, so an entry added by another thread
	// during the flush is served by that same flush.
	EXPECT_EQ(ObjectDB::get_instance(s), nullptr);
}

TEST_F(SceneTreeTest, GroupCallsFollowTheirFlags) {
	LogNode *S = add(root(), "S");
	LogNode *A = add(S, "A");
	LogNode *B = add(S, "B");
	A->add_to_group("g");
	B->add_to_group("g");

	// The second list of a row is what the step adds after the log is cleared. With no flags, two
	// calls are both kept and give A, B, A, B. With the unique flag the two identical calls merge
	// into one A, B. Combined with realtime, unique has no effect: both calls run at once, giving
	// four entries and nothing left to flush.
	struct Case {
		int flags;
		int calls; // how many times the same call is made in one frame
		std::vector<std::string> before_flush, after_flush;
	} cases[] = {
		{ 0, 2, {}, { "A:ping4", "B:ping4", "A:ping4", "B:ping4" } },
		{ SceneTree::GROUP_CALL_REVERSE, 1, {}, { "B:ping4", "A:ping4" } },
		{ SceneTree::GROUP_CALL_REALTIME, 1, { "A:ping4", "B:ping4" }, {} },
		{ SceneTree::GROUP_CALL_REALTIME | SceneTree::GROUP_CALL_REVERSE, 1, { "B:ping4", "A:ping4" }, {} },
		{ SceneTree::GROUP_CALL_UNIQUE, 2, {}, { "A:ping4", "B:ping4" } },
		{ SceneTree::GROUP_CALL_UNIQUE | SceneTree::GROUP_CALL_REALTIME, 2, { "A:ping4", "B:ping4", "A:ping4", "B:ping4" }, {} },
	};
	for (const Case &c : cases) {
		log.clear();
		for (int i = 0; i < c.calls; i++) {
			tree->call_group_flags(c.flags, "g", "ping", 4);
		}
		EXPECT_EQ(log, c.before_flush) << c.flags;
		log.clear();
		tree->iteration(0.1f); // flushes unique calls, then the deferred queue
		EXPECT_EQ(log, c.after_flush) << c.flags;
	}

	// The script forms: flags first, and call_group with the deferred default.
	log.clear();
	tree->call("call_group_flags", int(SceneTree::GROUP_CALL_REALTIME), "g", "ping", 9);
	EXPECT_EQ(log, (std::vector<std::string>{ "A:ping9", "B:ping9" }));
	log.clear();
	tree->call("call_group", "g", "ping", 8);
	EXPECT_TRUE(log.empty());
	// Flushing the message queue alone is enough for call_group, because only unique calls wait in
	// the tree itself.
	queue->flush();
	EXPECT_EQ(log, (std::vector<std::string>{ "A:ping8", "B:ping8" }));

	// Notifications and sets, deferred and realtime.
	log.clear();
	tree->notify_group_flags(SceneTree::GROUP_CALL_REALTIME, "g", Node::NOTIFICATION_PATH_CHANGED);
	EXPECT_EQ(log, (std::vector<std::string>{ "A:path", "B:path" }));
	tree->set_group("g", "value", 11);
	// The deferred set has not reached the members yet, so the old value 0 is still there until
	// the flush.
	EXPECT_EQ(A->get_value(), 0);
	queue->flush();
	EXPECT_EQ(A->get_value(), 11);
	EXPECT_EQ(B->get_value(), 11);
	tree->set_group_flags(SceneTree::GROUP_CALL_REALTIME, "g", "value", 12);
	EXPECT_EQ(B->get_value(), 12);

	// A missing group is no error.
	ErrorCapture errors;
	tree->call_group("nobody", "ping");
	EXPECT_EQ(errors.count(), 0u);
}

TEST_F(SceneTreeTest, AGroupCallThatFreesOrAddsMembersCallsEachRemainingMemberOnce) {
	LogNode *S = add(root(), "S");
	std::vector<LogNode *> m;
	// The indices used below follow this order: m[0] is A, m[1] B, m[2] C, m[3] D and m[4] E.
	for (const char *n : { "A", "B", "C", "D", "E" }) {
		m.push_back(add(S, n));
		m.back()->add_to_group("g");
	}
	// Created without a parent, so it joins the group before it enters the tree. Only the hook of
	// B puts it under S.
	LogNode *late = LogNode::make("Late");
	// B frees C and D, adds a new member, and moves E to the front.
	m[1]->hook = [&](LogNode *p_self, int p_what) {
		if (p_what == Node::NOTIFICATION_PATH_CHANGED) {
			memdelete(m[2]);
			// D is left alive but out of the tree, in contrast to C, which is destroyed on the
			// spot. The walk must skip both. D is finally destroyed by the frame() call that
			// follows the two walks.
			m[3]->queue_delete();
			S->remove_child(m[3]);
			late->add_to_group("g");
			S->add_child(late);
			S->move_child(m[4], 0);
			p_self->hook = nullptr;
		}
	};
	log.clear();
	// The walk covers the members that were in the group when it began. E is still called once
	// although it moved in front of the current position, and Late is not called because it joined
	// during the walk.
	tree->notify_group_flags(SceneTree::GROUP_CALL_REALTIME, "g", Node::NOTIFICATION_PATH_CHANGED);
	EXPECT_EQ(filter(log, { "path" }), (std::vector<std::string>{ "A:path", "B:path", "E:path" }));
	// The next walk sees the new order and the new member.
	log.clear();
	tree->notify_group_flags(SceneTree::GROUP_CALL_REALTIME, "g", Node::NOTIFICATION_PATH_CHANGED);
	EXPECT_EQ(log, (std::vector<std::string>{ "E:path", "A:path", "B:path", "Late:path" }));
	frame();

	// A member freed by an earlier one, in both directions, with calls and notifications.
	struct Case {
		int flags;
		bool notify;
		std::vector<std::string> expected;
	} cases[] = {
		{ SceneTree::GROUP_CALL_REALTIME, true, { "X:path", "Y:path" } },
		{ SceneTree::GROUP_CALL_REALTIME | SceneTree::GROUP_CALL_REVERSE, true, { "Z:path", "Y:path" } },
		{ SceneTree::GROUP_CALL_REALTIME, false, { "X:ping1", "Y:ping1" } },
		{ SceneTree::GROUP_CALL_REALTIME | SceneTree::GROUP_CALL_REVERSE, false, { "Z:ping1", "Y:ping1" } },
	};
	for (const Case &c : cases) {
		LogNode *X = add(S, "X");
		LogNode *Y = add(S, "Y");
		LogNode *Z = add(S, "Z");
		for (LogNode *n : { X, Y, Z }) {
			n->add_to_group("h");
		}
		// The doomed node must be one the walk has not reached yet. Forwards, X is called first
		// and deletes Z; in reverse, Z is called first and deletes X. Y is called in every row.
		bool reverse = c.flags & SceneTree::GROUP_CALL_REVERSE;
		LogNode *first = reverse ? Z : X;
		LogNode *doomed = reverse ? X : Z;
		first->hook = [&](LogNode *p_self, int p_what) {
			if (p_what == (c.notify ? int(Node::NOTIFICATION_PATH_CHANGED) : LogNode::HOOK_PING)) {
				memdelete(doomed);
				p_self->hook = nullptr;
			}
		};
		log.clear();
		if (c.notify) {
			tree->notify_group_flags(c.flags, "h", Node::NOTIFICATION_PATH_CHANGED);
		} else {
			tree->call_group_flags(c.flags, "h", "ping", 1);
		}
		EXPECT_EQ(filter(log, { "path", "ping1" }), c.expected);
		log.clear();
		// The pointer of the doomed node is only compared here, never followed. Freeing the other
		// two empties the group, so the next row starts with three new members.
		for (LogNode *n : { X, Y, Z }) {
			if (n != doomed) {
				memdelete(n);
			}
		}
	}
}

TEST_F(SceneTreeTest, OneShotTimersFireInTheRightFrame) {
	// Passing false as the second argument makes a timer stand still while the tree is paused, as
	// the later part of this test shows. The tree is not paused here, so both timers count down.
	Ref<SceneTreeTimer> t = tree->create_timer(1.0f);
	Ref<SceneTreeTimer> paused_stop = tree->create_timer(0.5f, false);
	LogNode *sink = add(root(), "Sink");
	// The bound value ends up in the log entry: the first timer logs ping1 and the second ping2,
	// which lets one sink tell them apart.
	t->connect("timeout", sink, "ping", varray(1));
	paused_stop->connect("timeout", sink, "ping", varray(2));
	EXPECT_EQ(tree->get_timer_count(), 2);

	// 0.25 steps: 0.75, 0.5, 0.25, 0.0 (not yet below zero), then -0.25 fires.
	for (int step = 1; step <= 4; step++) {
		tree->idle(0.25f);
	}
	EXPECT_EQ(filter(log, { "ping1" }).size(), 0u);
	EXPECT_EQ(filter(log, { "ping2" }).size(), 1u); // 0.5 - 0.75 fired on the third step
	tree->idle(0.25f);
	EXPECT_EQ(filter(log, { "ping1" }).size(), 1u);
	// The tree has let go of both timers, though the references held by this test still keep the
	// objects themselves alive.
	EXPECT_EQ(tree->get_timer_count(), 0); // dropped after firing

	// A timer that does not run while paused, and one made inside a timeout handler.
	log.clear();
	Ref<SceneTreeTimer> frozen = tree->create_timer(0.1f, false);
	Ref<SceneTreeTimer> running = tree->create_timer(0.1f, true);
	frozen->connect("timeout", sink, "ping", varray(3));
	running->connect("timeout", sink, "ping", varray(4));
	tree->set_pause(true);
	// The step of 0.2 is longer than both timers, so only the pause can hold one back: running
	// goes to -0.1 and fires, while frozen stays at 0.1 until the tree is resumed.
	tree->idle(0.2f);
	EXPECT_EQ(filter(log, { "ping3", "ping4" }), (std::vector<std::string>{ "Sink:ping4" }));
	EXPECT_FLOAT_EQ(frozen->get_time_left(), 0.1f);
	tree->set_pause(false);
	tree->idle(0.2f);
	EXPECT_EQ(filter(log, { "ping3" }).size(), 1u);
}

// Makes a new timer from inside a timeout; the new one must wait for the next frame.
class TimerSpawner : public Node {
	ZCLASS(TimerSpawner, Node);

public:
	Ref<SceneTreeTimer> spawned;
	int fired = 0;
	// Called while the tree is still going through its timers, which is exactly when the list
	// grows. The reference is kept so that the test can read the new timer's time left.
	void on_first() { spawned = get_tree()->create_timer(0.01f); }
	void on_second() { fired++; }

protected:
	// The signals are connected by method name, so both handlers have to be bound under those
	// names.
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("on_first"), &TimerSpawner::on_first);
		ClassDB::bind_method(D_METHOD("on_second"), &TimerSpawner::on_second);
	}
};

TEST_F(SceneTreeTest, ATimerMadeInATimeoutHandlerStartsCountingNextFrame) {
	TimerSpawner *n = memnew(TimerSpawner);
	root()->add_child(n);
	Ref<SceneTreeTimer> first = tree->create_timer(0.05f);
	first->connect("timeout", n, "on_first");
	// The first timer goes from 0.05 to -0.05 and fires. Had the new timer of 0.01 been counted
	// down in the same pass, it would already stand at -0.09.
	tree->idle(0.1f);
	ASSERT_TRUE(n->spawned.is_valid());
	EXPECT_FLOAT_EQ(n->spawned->get_time_left(), 0.01f); // untouched this frame
	n->spawned->connect("timeout", n, "on_second");
	// The second step takes the new timer from 0.01 to -0.09, so it fires exactly once.
	tree->idle(0.1f);
	EXPECT_EQ(n->fired, 1);
}

TEST_F(SceneTreeTest, SceneChangesWaitForTheDeferredFlush) {
	LogNode *old_scene = add(root(), "Old");
	tree->set_current_scene(old_scene);
	ObjectID old_id = old_scene->get_instance_id();
	LogNode *next = LogNode::make("Next");
	// Queueing changes nothing visible: the old scene stays current and the new one has no parent
	// yet. One physics step then makes the swap and also destroys the old scene.
	EXPECT_EQ(tree->_queue_scene_change(next), OK);
	EXPECT_EQ(tree->get_current_scene(), old_scene);
	EXPECT_EQ(next->get_parent(), nullptr);
	tree->iteration(0.1f);
	EXPECT_EQ(ObjectDB::get_instance(old_id), nullptr);
	EXPECT_EQ(tree->get_current_scene(), next);
	EXPECT_EQ(next->get_parent(), root());

	// A change to no scene leaves none.
	tree->_queue_scene_change(nullptr);
	queue->flush();
	EXPECT_EQ(tree->get_current_scene(), nullptr);

	// The current scene must be a child of the root.
	LogNode *elsewhere = LogNode::make("Elsewhere");
	// Elsewhere is not in the tree at all. Inner thus has a parent that is not the root, which is
	// what both refusals below need.
	LogNode *inner = add(elsewhere, "Inner");
	ErrorCapture errors;
	tree->set_current_scene(inner);
	EXPECT_EQ(errors.message(), "Condition ' p_scene && p_scene->get_parent() != root ' is true.");
	errors.clear();
	tree->call("_change_scene", inner); // reachable from scripts: a parented node is refused
	EXPECT_EQ(errors.message(), "Condition ' p_to && p_to->get_parent() ' is true.");
	memdelete(elsewhere);

	// Nor while the root walks its children (pausing tells the whole tree): the old scene stays.
	LogNode *kept = LogNode::make("Kept");
	tree->add_current_scene(kept);
	LogNode *refused = LogNode::make("Refused");
	// The hook runs while the root is still passing the pause notification down, so its children
	// cannot be changed. Clearing the captured errors first leaves only the message of this
	// refused change.
	kept->hook = [&](LogNode *, int p_what) {
		if (p_what == Node::NOTIFICATION_PAUSED) {
			errors.clear();
			tree->call("_change_scene", refused);
		}
	};
	tree->set_pause(true);
	EXPECT_EQ(errors.message(), "Condition ' root && root->is_blocked() ' is true.");
	kept->hook = nullptr;
	tree->set_pause(false);
	EXPECT_EQ(tree->get_current_scene(), kept);
	EXPECT_EQ(kept->get_parent(), root());
	EXPECT_EQ(refused->get_parent(), nullptr);
	// The refused scene was never adopted by the tree, so the test still owns it and has to free
	// it.
	memdelete(refused);
	root()->remove_child(kept);
	memdelete(kept);

	// Removing the current scene from the tree clears it.
	LogNode *current = LogNode::make("Current");
	tree->add_current_scene(current);
	EXPECT_EQ(tree->get_current_scene(), current);
	root()->remove_child(current);
	EXPECT_EQ(tree->get_current_scene(), nullptr);
	memdelete(current);
}

TEST_F(SceneTreeTest, ChangeSceneWithAPathThatDoesNotLoadKeepsTheCurrentScene) {
	LogNode *current = LogNode::make("Current");
	tree->add_current_scene(current);
	ErrorCapture errors;
	EXPECT_EQ(tree->change_scene("res://does/not/exist.tscn"), ERR_CANT_OPEN);
	// The frame gives a wrongly queued change the chance to run, so the check after it shows that
	// the failed load queued nothing.
	frame();
	EXPECT_EQ(tree->get_current_scene(), current);

	// A scene that makes no node is refused; null changes to no scene at the next flush.
	Ref<PackedScene> empty;
	// This creates the PackedScene resource, not nodes from it. It holds no scene, so making nodes
	// from it yields null and the change is refused.
	empty.instance();
	EXPECT_EQ(tree->change_scene_to(empty), ERR_CANT_CREATE);
	EXPECT_TRUE(errors.has("Condition ' !new_scene ' is true. returned: ERR_CANT_CREATE"));
	// A null resource is a valid request, unlike an empty scene. It is queued like any other
	// change, so the current scene survives until the frame below.
	EXPECT_EQ(tree->change_scene_to(RES()), OK);
	EXPECT_EQ(tree->get_current_scene(), current);
	frame();
	EXPECT_EQ(tree->get_current_scene(), nullptr);
	EXPECT_EQ(root()->get_child_count(), 0);
}

// Scenes from text files under a scratch "res://".
class SceneFilesTest : public SceneTreeTest {
protected:
	TempDir dir;
	// A plain pointer rather than a member object, so that the scope can begin after the base
	// setup and end after the tree has been torn down.
	ResourcePathScope *res_scope = nullptr;
	Ref<ResourceFormatLoaderText> loader;

	void SetUp() override {
		SceneTreeTest::SetUp();
		// The scene files name their node types as text, and such a name can only become a node if
		// its class is registered. Timer is needed for the Clock node below.
		ClassDB::register_class<Timer>();
		ClassDB::register_class<SceneState>();
		ClassDB::register_class<PackedScene>();
		res_scope = new ResourcePathScope(String::utf8(dir.get().c_str()));
		loader.instance();
		ResourceLoader::add_resource_format_loader(loader, true);
		// Builds Level / Spawn / Clock. The parent paths are relative to the scene's root node, so
		// "." is Level itself. The tests rely on the wait time of 2.5 being different from the 4.0
		// they set later.
		dir.write("level.tscn",
				"[zv_scene format=2]\n\n"
				"[node name=\"Level\" type=\"Node\"]\n\n"
				"[node name=\"Spawn\" type=\"Node\" parent=\".\"]\n\n"
				"[node name=\"Clock\" type=\"Timer\" parent=\"Spawn\"]\n"
				"wait_time = 2.5\n");
		dir.write("other.tscn", "[zv_scene format=2]\n\n[node name=\"Other\" type=\"Node\"]\n");
	}
	void TearDown() override {
		SceneTreeTest::TearDown();
		ResourceLoader::remove_resource_format_loader(loader);
		loader.unref();
		delete res_scope;
	}
};

TEST_F(SceneFilesTest, ChangeAndReloadScenesAtTheEndOfTheFrame) {
	EXPECT_EQ(tree->change_scene("res://level.tscn"), OK);
	EXPECT_EQ(tree->get_current_scene(), nullptr);
	frame();
	Node *level = tree->get_current_scene();
	ASSERT_NE(level, nullptr);
	EXPECT_EQ(name_of(level), "Level");
	EXPECT_EQ(to_std(level->get_filename()), "res://level.tscn");
	EXPECT_EQ(level->get_parent(), root());
	ObjectID first = level->get_instance_id();

	EXPECT_EQ(tree->reload_current_scene(), OK);
	frame();
	ASSERT_NE(tree->get_current_scene(), nullptr);
	// Ids are compared because a new node may be placed at the address of the old one, where
	// comparing pointers would wrongly report the same scene.
	EXPECT_NE(tree->get_current_scene()->get_instance_id(), first);
	EXPECT_EQ(ObjectDB::get_instance(first), nullptr);
	EXPECT_EQ(name_of(tree->get_current_scene()), "Level");

	EXPECT_EQ(tree->call("change_scene", "res://other.tscn"), Variant(int(OK)));
	frame();
	EXPECT_EQ(name_of(tree->get_current_scene()), "Other");
	// One child proves that each former scene left the root and was not merely replaced as the
	// current one.
	EXPECT_EQ(root()->get_child_count(), 1);
}

TEST_F(SceneFilesTest, DuplicatingAnInstancedSceneInstancesItAgainAndKeepsWhatWasAdded) {
	Ref<PackedScene> scene = ResourceLoader::load("res://level.tscn");
	ASSERT_TRUE(scene.is_valid());
	Node *level = scene->instance();
	ASSERT_NE(level, nullptr);
	root()->add_child(level);
	Node *clock = level->get_node(NodePath("Spawn/Clock"));
	// The file says 2.5. A copy made by loading the scene again must therefore also take over this
	// changed value, which the check for 4.0 below tells apart.
	clock->set("wait_time", 4.0);
	LogNode *extra = LogNode::make("Extra"); // added below an instanced node: not part of the scene
	level->get_node(NodePath("Spawn"))->add_child(extra);
	LogNode *top = LogNode::make("Top");
	level->add_child(top);

	// Both ways of copying have to give the same nodes and values; only the ownership of the
	// scene's nodes differs. The flags are printed so that a failure names its row.
	struct Case {
		int flags;
		bool instanced;
	} cases[] = { { 15, true }, { Node::DUPLICATE_GROUPS, false } };
	for (const Case &c : cases) {
		Node *copy = level->duplicate(c.flags);
		ASSERT_NE(copy, nullptr) << c.flags;
		EXPECT_EQ(to_std(copy->get_filename()), "res://level.tscn");
		Node *spawn = copy->get_node_or_null(NodePath("Spawn"));
		ASSERT_NE(spawn, nullptr);
		// Instancing the scene already creates Clock. If the copy then also duplicated it as a
		// child, the count would be 3 instead of 2.
		EXPECT_EQ(spawn->get_child_count(), 2) << c.flags; // Clock and Extra, each once
		EXPECT_EQ(double(copy->get_node(NodePath("Spawn/Clock"))->get("wait_time")), 4.0) << c.flags;
		EXPECT_NE(copy->get_node_or_null(NodePath("Spawn/Extra")), nullptr) << c.flags;
		EXPECT_NE(copy->get_node_or_null(NodePath("Top")), nullptr) << c.flags;
		EXPECT_EQ(copy->get_child_count(), 2) << c.flags;
		// An instanced copy owns the scene's nodes again; a plain copy owns none.
		EXPECT_EQ(copy->get_node(NodePath("Spawn/Clock"))->get_owner() == copy, c.instanced) << c.flags;
		// The copy was never put under a parent, so nothing else would free it.
		memdelete(copy);
	}
}

TEST_F(SceneFilesTest, APlaceholderDuplicatesAsAPlaceholder) {
	ClassDB::register_class<InstancePlaceholder>();
	InstancePlaceholder *ip = memnew(InstancePlaceholder);
	ip->set_name("Later");
	ip->set_instance_path("res://level.tscn");
	Node *copy = ip->duplicate();
	// The copy must be another placeholder that carries the path, not the nodes of the scene which
	// the path names.
	InstancePlaceholder *dup = Object::cast_to<InstancePlaceholder>(copy);
	ASSERT_NE(dup, nullptr);
	EXPECT_EQ(to_std(dup->get_instance_path()), "res://level.tscn");
	EXPECT_EQ(name_of(dup), "Later");
	memdelete(copy);
	memdelete(ip);
}

TEST_F(SceneTreeTest, TheRootHasAWorldThatNestedViewportsFind) {
	ASSERT_TRUE(root()->get_world().is_valid());
	Viewport *inner = memnew(Viewport);
	root()->add_child(inner);
	// The inner viewport has no world of its own. The lookup has to climb to the root's viewport
	// to find one, whereas a node below still reports the nearest viewport, the inner one.
	EXPECT_TRUE(inner->get_world().is_null());
	EXPECT_EQ(inner->find_world(), root()->get_world());
	LogNode *below = add(inner, "Below");
	EXPECT_EQ(below->get_viewport(), inner);
}

TEST_F(SceneTreeTest, QuitWithAnExitCode) {
	OS *os = OS::get_singleton();
	// The exit code belongs to the OS object and outlives this test, so it is saved here and put
	// back at the end.
	int before = os->get_exit_code();
	tree->quit();
	// Quitting without an argument leaves the code as it was; only the call with 7 changes it.
	EXPECT_EQ(os->get_exit_code(), before);
	EXPECT_TRUE(tree->iteration(0.1f));
	tree->call("quit", 7);
	EXPECT_EQ(os->get_exit_code(), 7);
	os->set_exit_code(before);
}

TEST_F(SceneTreeTest, FrameSignalsNodeBookkeepingAndVersions) {
	LogNode *watcher = add(root(), "W");
	tree->connect("idle_frame", watcher, "ping", varray(1));
	tree->connect("physics_frame", watcher, "ping", varray(2));
	frame();
	EXPECT_EQ(filter(log, { "ping1", "ping2" }), (std::vector<std::string>{ "W:ping2", "W:ping1" }));
	// The version is only required to grow, since one added node may raise it by more than one.
	// The node count is exact: up by one on adding, back to the former value on deletion.
	int64_t version = tree->get_tree_version();
	int count = tree->get_node_count();
	LogNode *n = add(root(), "N");
	EXPECT_GT(tree->get_tree_version(), version);
	EXPECT_EQ(tree->get_node_count(), count + 1);
	memdelete(n);
	EXPECT_EQ(tree->get_node_count(), count);
}

TEST_F(SceneTreeTest, TheTreeRefusesWhatWouldPullItApart) {
	ErrorCapture errors;
	// A reference is freed by its last reference, never by the queue.
	Ref<Reference> ref;
	ref.instance();
	tree->queue_delete(ref.ptr());
	EXPECT_EQ(tree->get_delete_queue_size(), 0);
	EXPECT_TRUE(errors.has("Can't queue a reference for deletion"));
	tree->queue_delete(nullptr);
	EXPECT_TRUE(errors.has("Parameter ' p_object ' is null."));

	// The running tree cannot be freed from under the frame driver.
	errors.clear();
	Variant::CallError ce;
	tree->call("free", nullptr, 0, ce);
	EXPECT_TRUE(errors.has("Can't free the running scene tree"));
	EXPECT_EQ(SceneTree::get_singleton(), tree);

	// Freeing the root takes the whole tree down but leaves the tree usable.
	LogNode *S = add(root(), "S");
	// S is made to process so that it is registered for frame callbacks when the root is freed.
	// The frame at the end of the test then shows that running without a root, and with that
	// registration gone, still works.
	S->set_process(true);
	Variant::CallError ce2;
	root()->call("free", nullptr, 0, ce2);
	EXPECT_EQ(tree->get_root(), nullptr);
	EXPECT_EQ(tree->get_node_count(), 0);
	frame();
}

TEST_F(SceneTreeTest, ScreenStretchSizesTheRoot) {
	Size2 window(OS::get_singleton()->get_video_mode().width, OS::get_singleton()->get_video_mode().height);
	frame(); // the first idle step reads the window size
	EXPECT_EQ(root()->get_size(), window);
	EXPECT_FALSE(root()->is_size_override_enabled());

	// In 2D mode the root keeps the window size and the base becomes an override; in viewport mode
	// the root itself takes the base size and has no override. For a window of 1024x600, the
	// expand row starts from a 600x600 base and widens it to floor(600 * 1024 / 600) = 1024 by
	// 600. The override size is read only in rows that enable it.
	struct Case {
		SceneTree::StretchMode mode;
		SceneTree::StretchAspect aspect;
		Size2 base;
		Size2 size;
		bool override_enabled;
		Size2 override_size;
	} cases[] = {
		{ SceneTree::STRETCH_MODE_2D, SceneTree::STRETCH_ASPECT_IGNORE, window / 2, window, true, window / 2 },
		{ SceneTree::STRETCH_MODE_VIEWPORT, SceneTree::STRETCH_ASPECT_IGNORE, window / 2, window / 2, false, Size2() },
		{ SceneTree::STRETCH_MODE_VIEWPORT, SceneTree::STRETCH_ASPECT_KEEP, Size2(window.x / 2, window.x / 2), Size2(window.x / 2, window.x / 2), false, Size2() },
		{ SceneTree::STRETCH_MODE_2D, SceneTree::STRETCH_ASPECT_EXPAND, Size2(window.y, window.y), window, true, Size2(std::floor(window.y * window.x / window.y), window.y) },
		{ SceneTree::STRETCH_MODE_2D, SceneTree::STRETCH_ASPECT_KEEP, Size2(0, 0), window, false, Size2() }, // no base size: no stretch
		{ SceneTree::STRETCH_MODE_DISABLED, SceneTree::STRETCH_ASPECT_KEEP, Size2(10, 10), window, false, Size2() },
	};
	for (const Case &c : cases) {
		// The new size is checked without running a frame, so a change of the stretch settings has
		// to take effect at once.
		tree->set_screen_stretch(c.mode, c.aspect, c.base);
		EXPECT_EQ(root()->get_size(), c.size) << c.mode << " " << c.aspect;
		EXPECT_EQ(root()->is_size_override_enabled(), c.override_enabled) << c.mode << " " << c.aspect;
		if (c.override_enabled) {
			EXPECT_EQ(root()->get_size_override(), c.override_size) << c.mode << " " << c.aspect;
		}
	}
}

// The callback is a plain function without arguments and cannot carry state, so the count is kept
// outside it.
int idle_callback_calls = 0;
void count_idle_callback() {
	idle_callback_calls++;
}

TEST_F(SceneTreeTest, IdleCallbacksRunAfterEveryStep) {
	SceneTree::add_idle_callback(count_idle_callback);
	// The counter outlives the test, so the check uses the difference: one call from the physics
	// step and one from the idle step.
	int before = idle_callback_calls;
	tree->iteration(0.1f);
	tree->idle(0.1f);
	EXPECT_EQ(idle_callback_calls, before + 2);
}

} // namespace
