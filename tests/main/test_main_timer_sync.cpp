#include "core/engine.h"
#include "core/os/memory.h"
#include "main/main_timer_sync.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Opens the history so a test can start from a chosen state.
class TimerProbe : public MainTimerSync {
public:
	void set_history(int p_typical_base, int p_accumulated_base) {
		for (int i = 0; i < CONTROL_STEPS; i++) {
			typical_physics_steps[i] = p_typical_base + i;
			accumulated_physics_steps[i] = p_accumulated_base + i;
		}
	}
	float accumulator() const { return time_accum; }
	float deficit() const { return time_deficit; }
	MainFrameTime core(float p_slice, int p_ips, float p_idle) { return advance_core(p_slice, p_ips, p_idle); }
};

struct Frame {
	float idle_step;
	int physics_steps;
};

// Feeds clock readings frame by frame, as the frame driver does.
class ClockFeed {
	MainTimerSync &sync;
	uint64_t ticks = 1000000;
	int ips;
	int fixed_fps;

public:
	Frame step(double p_dt) {
		ticks += uint64_t(std::llround(p_dt * 1000000.0));
		sync.set_cpu_ticks_usec(ticks);
		sync.set_fixed_fps(fixed_fps);
		MainFrameTime t = sync.advance(float(1.0 / ips), ips);
		return { t.idle_step, t.physics_steps };
	}
	ClockFeed(MainTimerSync &p_sync, int p_ips, int p_fixed_fps) :
			sync(p_sync), ips(p_ips), fixed_fps(p_fixed_fps) {
		sync.init(ticks);
	}
};

std::vector<Frame> run(MainTimerSync &p_sync, const std::vector<double> &p_frame_seconds, int p_ips, int p_fixed_fps = 0) {
	ClockFeed feed(p_sync, p_ips, p_fixed_fps);
	std::vector<Frame> frames;
	for (double dt : p_frame_seconds) {
		frames.push_back(feed.step(dt));
	}
	return frames;
}

std::vector<double> repeat(double p_dt, int p_count) {
	return std::vector<double>(size_t(p_count), p_dt);
}

} // namespace

class MainTimerSyncTest : public ::testing::Test {
protected:
	Engine engine; // jitter fix 0.5, 60 steps per second
};

TEST_F(MainTimerSyncTest, SteadyRatesSettleOnWholeStepCounts) {
	struct Case {
		const char *name;
		double frame_seconds;
		int ips;
		int steps_per_frame;
	} cases[] = {
		{ "60 Hz at 60", 1.0 / 60, 60, 1 },
		{ "30 Hz at 60", 1.0 / 30, 60, 2 },
		{ "20 Hz at 60", 1.0 / 20, 60, 3 },
		{ "60 Hz at 120", 1.0 / 60, 120, 2 },
		{ "125 Hz at 125", 0.008, 125, 1 },
	};
	for (const Case &c : cases) {
		MainTimerSync sync;
		std::vector<Frame> frames = run(sync, repeat(c.frame_seconds, 240), c.ips);
		for (size_t i = 24; i < frames.size(); i++) {
			EXPECT_EQ(frames[i].physics_steps, c.steps_per_frame) << c.name << " frame " << i;
			EXPECT_NEAR(frames[i].idle_step, c.frame_seconds, 1e-5) << c.name << " frame " << i;
		}
	}
}

TEST_F(MainTimerSyncTest, GameTimeTracksTheClock) {
	// Frames alternating around 60 Hz, a 144 Hz display, and a ragged sequence.
	std::vector<double> jittery;
	for (int i = 0; i < 300; i++) {
		jittery.push_back((i % 2 ? 1.2 : 0.8) / 60);
	}
	std::vector<double> ragged;
	for (int i = 0; i < 300; i++) {
		ragged.push_back((5 + (i * 7919) % 23) / 1000.0);
	}
	struct Case {
		const char *name;
		std::vector<double> frames;
		int ips;
	} cases[] = {
		{ "jittery 60 Hz", jittery, 60 },
		{ "144 Hz", repeat(1.0 / 144, 300), 60 },
		{ "ragged", ragged, 60 },
	};
	for (const Case &c : cases) {
		TimerProbe sync;
		ClockFeed feed(sync, c.ips, 0);
		const double slice = 1.0 / c.ips;
		double real = 0, idle = 0;
		long steps = 0;
		for (size_t i = 0; i < c.frames.size(); i++) {
			Frame f = feed.step(c.frames[i]);
			real += std::llround(c.frames[i] * 1000000.0) / 1000000.0; // what the clock saw
			idle += f.idle_step;
			steps += f.physics_steps;
			ASSERT_GE(f.physics_steps, 0) << c.name;
			// Physics time never runs ahead of idle time, nor more than a slice behind it,
			// and what the idle steps gained or lost against the clock is the deficit.
			ASSERT_GE(sync.accumulator(), -1e-5) << c.name << " frame " << i;
			ASSERT_LE(sync.accumulator(), slice + 1e-5) << c.name << " frame " << i;
			ASSERT_NEAR(idle + sync.deficit(), real, 1e-4) << c.name << " frame " << i;
			ASSERT_NEAR(steps * slice + sync.accumulator(), idle, 1e-4) << c.name << " frame " << i;
			// The deficit stays within the jitter tolerance of half a step.
			ASSERT_LE(std::fabs(sync.deficit()), 0.5 * slice + 1e-5) << c.name << " frame " << i;
		}
	}

	// Jitter of 20% of a frame at 60 Hz is absorbed: every frame runs exactly one step.
	TimerProbe sync;
	std::vector<Frame> frames = run(sync, jittery, 60);
	for (size_t i = 24; i < frames.size(); i++) {
		EXPECT_EQ(frames[i].physics_steps, 1) << "frame " << i;
	}
}

TEST_F(MainTimerSyncTest, SlowFramesAreCappedUnlessTheRateIsFixed) {
	std::vector<double> seq = repeat(1.0 / 60, 60);
	seq.push_back(0.5); // a stall of half a second
	seq.push_back(1.0 / 60);

	MainTimerSync sync;
	std::vector<Frame> frames = run(sync, seq, 60);
	MainFrameTime stall = { frames[60].idle_step, frames[60].physics_steps };
	EXPECT_GE(stall.physics_steps, 29);
	EXPECT_LE(stall.physics_steps, 31);

	const float slice = 1.0f / 60;
	MainFrameTime capped = stall;
	capped.cap_physics_steps(MainTimerSync::MAX_PHYSICS_STEPS_PER_FRAME, slice);
	EXPECT_EQ(capped.physics_steps, 8);
	EXPECT_NEAR(capped.idle_step, stall.idle_step - (stall.physics_steps - 8) * slice, 1e-6);

	MainFrameTime small = { 0.05f, 3 };
	small.cap_physics_steps(8, slice);
	EXPECT_EQ(small.physics_steps, 3);
	EXPECT_EQ(small.idle_step, 0.05f);
}

TEST_F(MainTimerSyncTest, FixedFrameRateIgnoresTheClock) {
	// 30 frames per second at 60 steps: 2 steps and 1/30 s every frame, whatever the clock says.
	std::vector<double> clock;
	for (int i = 0; i < 200; i++) {
		clock.push_back((i % 3) * 0.05 + (i == 100 ? 3.0 : 0.0));
	}
	MainTimerSync sync;
	std::vector<Frame> frames = run(sync, clock, 60, 30);
	for (size_t i = 12; i < frames.size(); i++) {
		EXPECT_EQ(frames[i].physics_steps, 2) << "frame " << i;
		EXPECT_NEAR(frames[i].idle_step, 1.0 / 30, 1e-6) << "frame " << i;
	}

	// A rate of 0 or below is off: the clock decides, and nothing divides by zero.
	for (int off : { 0, -1, -30 }) {
		MainTimerSync clocked;
		std::vector<Frame> f = run(clocked, repeat(1.0 / 60, 60), 60, off);
		EXPECT_TRUE(std::isfinite(f.back().idle_step)) << off;
		EXPECT_NEAR(f.back().idle_step, 1.0 / 60, 1e-5) << off;
		EXPECT_EQ(f.back().physics_steps, 1) << off;
	}
}

TEST_F(MainTimerSyncTest, AccumulatedSlicesBeyondOneStepStayForLater) {
	// Typical bounds 1 and 2, and 1.4 slices in the accumulator after the idle step.
	TimerProbe sync;
	sync.set_history(1, 1);
	const float slice = 1.0f / 60;
	MainFrameTime t = sync.core(slice, 60, 1.4f * slice);
	EXPECT_EQ(t.physics_steps, 1);
	EXPECT_NEAR(sync.accumulator(), 0.4f * slice, 1e-6);
	EXPECT_FLOAT_EQ(t.idle_step, 1.4f * slice);
}

TEST_F(MainTimerSyncTest, FirstFrameMeasuresFromInit) {
	MainTimerSync sync;
	sync.init(5000000);
	sync.set_cpu_ticks_usec(5000000 + 16667);
	MainFrameTime t = sync.advance(1.0f / 60, 60);
	EXPECT_EQ(t.physics_steps, 1);
	EXPECT_NEAR(t.idle_step, 0.016667, 1e-4);

	// A clock that jumps by years neither overflows nor stalls the count.
	sync.set_cpu_ticks_usec(5000000 + 16667 + uint64_t(1e15));
	MainFrameTime far = sync.advance(1.0f / 60, 60);
	EXPECT_GT(far.physics_steps, 1000);
	EXPECT_TRUE(std::isfinite(far.idle_step));
}

TEST(Engine, ClampsAndSingletons) {
	Engine engine;
	EXPECT_EQ(Engine::get_singleton(), &engine);
	struct Case {
		int ips, ips_after;
		float jitter, jitter_after;
		int fps;
		float fps_after;
	} cases[] = {
		{ 60, 60, 0.5f, 0.5f, 0, 0.0f },
		{ 0, 1, -0.1f, 0.0f, -5, 0.0f },
		{ -30, 1, 2.0f, 2.0f, 144, 144.0f },
	};
	for (const Case &c : cases) {
		engine.set_iterations_per_second(c.ips);
		engine.set_physics_jitter_fix(c.jitter);
		engine.set_target_fps(c.fps);
		EXPECT_EQ(engine.get_iterations_per_second(), c.ips_after);
		EXPECT_EQ(engine.get_physics_jitter_fix(), c.jitter_after);
		EXPECT_EQ(engine.get_target_fps(), c.fps_after);
	}
	EXPECT_EQ(engine.get_frames_per_second(), 1.0f);
	EXPECT_EQ(engine.get_time_scale(), 1.0f);

	Object *a = reinterpret_cast<Object *>(0x10);
	Object *b = reinterpret_cast<Object *>(0x20);
	engine.add_singleton(Engine::Singleton("Alpha", a));
	engine.add_singleton(Engine::Singleton("Beta", b));
	engine.add_singleton(Engine::Singleton("Alpha", b));
	EXPECT_TRUE(engine.has_singleton("Beta"));
	EXPECT_EQ(engine.get_singleton_object("Alpha"), b); // the latest registration wins
	EXPECT_EQ(engine.get_singletons().size(), 3);
	EXPECT_EQ(engine.get_singletons()[0].ptr, a);

	ErrorCapture cap;
	EXPECT_FALSE(engine.has_singleton("Gamma"));
	EXPECT_EQ(engine.get_singleton_object("Gamma"), nullptr);
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.message(), "Failed to retrieve non-existent singleton 'Gamma'");
}

TEST_F(MainTimerSyncTest, AdvancingAllocatesNothing) {
	MainTimerSync sync;
	sync.init(0);
	uint64_t allocs = Memory::get_alloc_count();
	for (int i = 1; i <= 100; i++) {
		sync.set_cpu_ticks_usec(uint64_t(i) * 16667);
		MainFrameTime t = sync.advance(1.0f / 60, 60);
		t.cap_physics_steps(MainTimerSync::MAX_PHYSICS_STEPS_PER_FRAME, 1.0f / 60);
	}
	EXPECT_EQ(Memory::get_alloc_count(), allocs);
}
