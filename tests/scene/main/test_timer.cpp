// Timer driven by the scene tree's steps: the firing frames of repeating and
// one-shot timers, catching up after long steps, start/stop/pause, autostart,
// and switching between idle and physics counting.
#include "scene/main/timer.h"

#include "tests/scene/main/scene_test_support.h"

using namespace scene_test;

namespace {

class TimerTest : public SceneFixture {
protected:
	Timer *timer = nullptr;
	LogNode *sink = nullptr;

	void SetUp() override {
		SceneFixture::SetUp();
		ClassDB::register_class<Timer>();
		sink = LogNode::make("Sink");
		root()->add_child(sink);
		timer = memnew(Timer);
		timer->connect("timeout", sink, "ping", varray(1));
	}

	// Idle steps of p_step; the numbers of the steps at which the timer fired.
	std::vector<int> run_idle(int p_steps, float p_step) {
		std::vector<int> fired;
		for (int i = 1; i <= p_steps; i++) {
			log.clear();
			tree->idle(p_step);
			for (const std::string &e : log) {
				if (e == "Sink:ping1") {
					fired.push_back(i);
				}
			}
		}
		return fired;
	}
};

TEST_F(TimerTest, FiringStepsForFixedSteps) {
	struct Case {
		float wait;
		bool one_shot;
		float step;
		int steps;
		std::vector<int> fired;
		bool stopped_after;
	} cases[] = {
		{ 1.0f, false, 0.3f, 8, { 4, 7 }, false },   // -0.2 reloads to 0.8; then 0.5, 0.2, -0.1
		{ 1.0f, true, 0.3f, 8, { 4 }, true },
		// Far behind: one firing and one reload per step; a time left at or below 0 reads as stopped.
		{ 0.1f, false, 0.35f, 3, { 1, 2, 3 }, true },
		{ 0.5f, false, 0.5f, 3, { 2, 3 }, true }, // reaching exactly 0 is not yet a timeout
	};
	for (const Case &c : cases) {
		timer->set_wait_time(c.wait);
		timer->set_one_shot(c.one_shot);
		root()->add_child(timer);
		timer->start();
		EXPECT_EQ(run_idle(c.steps, c.step), c.fired) << c.wait << " " << c.step;
		EXPECT_EQ(timer->is_stopped(), c.stopped_after);
		root()->remove_child(timer);
		timer->stop();
	}
	memdelete(timer);
}

TEST_F(TimerTest, CatchingUpTakesOneReloadPerFiring) {
	timer->set_wait_time(1.0f);
	root()->add_child(timer);
	timer->start();
	EXPECT_EQ(run_idle(1, 2.5f), (std::vector<int>{ 1 }));
	EXPECT_NEAR(timer->get_time_left(), 0.0f, 1e-6); // -1.5 + 1 is still negative: reported as 0
	EXPECT_EQ(run_idle(1, 0.1f), (std::vector<int>{ 1 })); // -0.6 fires again, reloads to 0.4
	EXPECT_NEAR(timer->get_time_left(), 0.4f, 1e-5);
	memdelete(timer);
}

TEST_F(TimerTest, StartStopAndWaitTime) {
	root()->add_child(timer);
	timer->set_wait_time(3.0f);
	timer->start(0);
	EXPECT_FLOAT_EQ(timer->get_wait_time(), 3.0f);
	EXPECT_FLOAT_EQ(timer->get_time_left(), 3.0f);
	timer->start(2);
	EXPECT_FLOAT_EQ(timer->get_wait_time(), 2.0f);
	EXPECT_FLOAT_EQ(timer->get_time_left(), 2.0f);
	EXPECT_FALSE(timer->is_stopped());
	timer->stop();
	EXPECT_TRUE(timer->is_stopped());
	EXPECT_EQ(timer->get_time_left(), 0.0f);
	EXPECT_TRUE(run_idle(3, 1.0f).empty());

	ErrorCapture errors;
	timer->set_wait_time(0);
	timer->set_wait_time(-1);
	EXPECT_EQ(errors.count(), 2u);
	EXPECT_EQ(errors.message(), "Condition ' p_time <= 0 ' is true.");
	EXPECT_FLOAT_EQ(timer->get_wait_time(), 2.0f);
	memdelete(timer);
}

TEST_F(TimerTest, AutostartAndStopBeforeReady) {
	struct Case {
		bool stop_first;
		std::vector<int> fired;
	} cases[] = { { false, { 2 } }, { true, {} } };
	for (const Case &c : cases) {
		Timer *t = memnew(Timer);
		t->connect("timeout", sink, "ping", varray(1));
		t->set_wait_time(0.15f);
		t->set_autostart(true);
		if (c.stop_first) {
			t->stop();
		}
		root()->add_child(t);
		EXPECT_FALSE(t->has_autostart()); // used up (or cancelled)
		EXPECT_EQ(run_idle(3, 0.1f), c.fired) << c.stop_first;
		memdelete(t);
	}
	memdelete(timer);
}

TEST_F(TimerTest, PausedTimersKeepTheirTimeAndTreePauseStopsThem) {
	root()->add_child(timer);
	timer->set_wait_time(1.0f);
	timer->start();
	run_idle(2, 0.25f);
	timer->set_paused(true);
	EXPECT_TRUE(run_idle(10, 0.25f).empty());
	EXPECT_FLOAT_EQ(timer->get_time_left(), 0.5f);
	timer->set_paused(false);
	EXPECT_EQ(run_idle(3, 0.25f), (std::vector<int>{ 3 }));

	// The tree's pause stops it like any node, unless its mode says process.
	timer->start();
	tree->set_pause(true);
	EXPECT_TRUE(run_idle(5, 0.25f).empty());
	timer->set_pause_mode(Node::PAUSE_MODE_PROCESS);
	EXPECT_EQ(run_idle(5, 0.25f), (std::vector<int>{ 5 }));
	tree->set_pause(false);
	memdelete(timer);
}

TEST_F(TimerTest, PhysicsModeCountsPhysicsStepsAndSwitchingKeepsItRunning) {
	root()->add_child(timer);
	timer->set_wait_time(1.0f);
	timer->start();
	timer->set_timer_process_mode(Timer::TIMER_PROCESS_PHYSICS);
	EXPECT_TRUE(timer->is_physics_processing_internal());
	EXPECT_FALSE(timer->is_processing_internal());
	// Idle steps no longer count.
	EXPECT_TRUE(run_idle(5, 0.5f).empty());
	EXPECT_FLOAT_EQ(timer->get_time_left(), 1.0f);
	int fired_at = 0;
	for (int i = 1; i <= 6 && !fired_at; i++) {
		log.clear();
		tree->iteration(0.25f);
		if (!filter(log, { "ping1" }).empty()) {
			fired_at = i;
		}
	}
	EXPECT_EQ(fired_at, 5);

	// Back to idle while running.
	timer->set_timer_process_mode(Timer::TIMER_PROCESS_IDLE);
	EXPECT_TRUE(timer->is_processing_internal());
	EXPECT_FALSE(timer->is_physics_processing_internal());
	EXPECT_FALSE(run_idle(6, 0.25f).empty());

	// A stopped timer switches without starting.
	timer->stop();
	timer->set_timer_process_mode(Timer::TIMER_PROCESS_PHYSICS);
	EXPECT_FALSE(timer->is_physics_processing_internal());
	memdelete(timer);
}

} // namespace
