// The three thread models: the plain server; the wrapper without a thread,
// which holds other threads' calls until the next step; and the wrapper with a
// physics thread, which steps on its own thread and lets the main thread read
// the server only between sync and end_sync.
#include "servers/physics_2d/physics_2d_server_wrap_mt.h"

#include "core/os/thread.h"
#include "core/project_settings.h"
#include "servers/physics_2d/physics_2d_server_sw.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr real_t DT = 1.0 / 60.0;

class ThreadModel {
	ProjectSettings *settings = nullptr;

public:
	Physics2DServer *server = nullptr;

	explicit ThreadModel(int p_model) {
		TestEnvironment::install();
		if (!ProjectSettings::get_singleton()) {
			settings = new ProjectSettings();
		}
		ProjectSettings::get_singleton()->set_setting("physics/2d/thread_model", p_model);
		server = Physics2DServerWrapMT::create_for_thread_model();
		server->init();
	}
	~ThreadModel() {
		server->finish();
		memdelete(server);
		ProjectSettings::get_singleton()->set_setting("physics/2d/thread_model", Variant());
		delete settings;
	}
	Physics2DServerWrapMT *wrapper() const { return Object::cast_to<Physics2DServerWrapMT>(server); }

	// A space with gravity and one falling circle.
	RID falling_body(RID &r_space) {
		r_space = server->space_create();
		server->space_set_active(r_space, true);
		server->area_set_param(r_space, Physics2DServer::AREA_PARAM_GRAVITY, 98);
		server->area_set_param(r_space, Physics2DServer::AREA_PARAM_GRAVITY_VECTOR, Vector2(0, 1));
		server->area_set_param(r_space, Physics2DServer::AREA_PARAM_LINEAR_DAMP, 0.0);
		RID shape = server->circle_shape_create();
		server->shape_set_data(shape, 5.0);
		RID body = server->body_create();
		server->body_add_shape(body, shape);
		server->body_set_space(body, r_space);
		return body;
	}

	void frame() {
		server->sync();
		server->flush_queries();
		server->end_sync();
		server->step(DT);
	}
};

} // namespace

TEST(Physics2DServerWrapMT, ThreadModelZeroIsThePlainServer) {
	ThreadModel m(0);
	EXPECT_NE(Object::cast_to<Physics2DServerSW>(m.server), nullptr);
	EXPECT_EQ(m.wrapper(), nullptr);
	EXPECT_EQ(Physics2DServer::get_singleton(), m.server);
}

TEST(Physics2DServerWrapMT, WithoutAThreadOtherThreadsWaitForTheStep) {
	ThreadModel m(1);
	ASSERT_NE(m.wrapper(), nullptr);
	EXPECT_FALSE(m.wrapper()->is_threaded());
	EXPECT_EQ(Physics2DServer::get_singleton(), m.server);
	RID space;
	RID body = m.falling_body(space);
	EXPECT_TRUE(m.wrapper()->is_call_direct());

	// A setter from another thread is queued, and applies at the next step.
	std::thread setter([&] { m.server->body_set_param(body, Physics2DServer::BODY_PARAM_MASS, 3); });
	setter.join();
	EXPECT_EQ(m.server->body_get_param(body, Physics2DServer::BODY_PARAM_MASS), 1);
	m.frame();
	EXPECT_EQ(m.server->body_get_param(body, Physics2DServer::BODY_PARAM_MASS), 3);

	// A getter from another thread waits for its answer until the main thread steps.
	std::atomic<bool> done{ false };
	real_t mass = 0;
	std::thread getter([&] {
		EXPECT_FALSE(m.wrapper()->is_call_direct());
		mass = m.server->body_get_param(body, Physics2DServer::BODY_PARAM_MASS);
		done = true;
	});
	for (int i = 0; i < 5000 && !done; i++) {
		m.frame();
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	getter.join();
	EXPECT_TRUE(done);
	EXPECT_EQ(mass, 3);
	m.server->free(body);
	m.server->free(space);
}

TEST(Physics2DServerWrapMT, WithAThreadTheServerStepsOnItsOwn) {
	ThreadModel m(2);
	ASSERT_NE(m.wrapper(), nullptr);
	ASSERT_TRUE(m.wrapper()->is_threaded());
	RID space;
	RID body = m.falling_body(space);
	EXPECT_FALSE(m.wrapper()->is_call_direct());

	// Another thread keeps making and moving bodies while the frames run.
	std::atomic<bool> stop{ false };
	std::vector<RID> made;
	std::thread other([&] {
		RID shape = m.server->rectangle_shape_create();
		m.server->shape_set_data(shape, Vector2(2, 2));
		for (int i = 0; i < 200 && !stop; i++) {
			RID b = m.server->body_create();
			m.server->body_add_shape(b, shape);
			m.server->body_set_state(b, Physics2DServer::BODY_STATE_TRANSFORM, Transform2D(0, Vector2(i * 10.0, -100)));
			m.server->body_set_space(b, space);
			made.push_back(b);
		}
	});

	for (int i = 0; i < 60; i++) {
		m.server->sync();
		// Between sync and end_sync the main thread reads the server itself.
		EXPECT_TRUE(m.wrapper()->is_call_direct());
		EXPECT_NE(m.server->space_get_direct_state(space), nullptr);
		m.server->flush_queries();
		m.server->end_sync();
		EXPECT_FALSE(m.wrapper()->is_call_direct());
		m.server->step(DT);
	}
	stop = true;
	other.join();
	m.frame(); // one more step with every body the other thread made

	{
		// Outside the window there is no direct state to be had.
		ErrorCapture errors;
		EXPECT_EQ(m.server->space_get_direct_state(space), nullptr);
		EXPECT_GE(errors.count(), 1u);
	}
	m.server->sync();
	Vector2 v = m.server->body_get_state(body, Physics2DServer::BODY_STATE_LINEAR_VELOCITY);
	EXPECT_NEAR(v.y, 98 * 61 * DT, 0.01); // every step of gravity ran, on the physics thread
	for (const RID &b : made) {
		EXPECT_EQ(m.server->body_get_space(b), space);
	}
	EXPECT_EQ(m.server->get_process_info(Physics2DServer::INFO_ACTIVE_OBJECTS), int(made.size()) + 1);
	m.server->end_sync();
	m.frame();
}
