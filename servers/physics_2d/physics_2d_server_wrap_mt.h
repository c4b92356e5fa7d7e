// Physics2DServerWrapMT: the 2D server behind a command queue, for the thread
// models of "physics/2d/thread_model". Without a thread of its own, calls from
// the main thread go straight to the server and calls from other threads wait
// in the queue until the next step. With a thread, the physics thread owns the
// server and runs queued calls in order; calls that return something wait for
// their answer, and between sync and end_sync (when the frame flushes queries
// and nodes read states) the main thread calls the server directly while the
// physics thread is held off.
#pragma once

#include "core/os/mutex.h"
#include "core/os/semaphore.h"
#include "core/os/thread.h"
#include "servers/physics_2d_server.h"

#include <atomic>
#include <deque>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

// Gives every thread the full 2D physics interface while only one thread at a time works on the
// server behind it. A forwarded call first asks _is_direct whether the caller may touch the
// server; if not, the call becomes a command in the queue. Calls without a result return as soon
// as they are queued, while the others block on a semaphore that the command posts. Most creations
// skip that wait by taking RIDs from pools filled in batches. init must come first and finish
// last, and with a thread each sync has to be paired with an end_sync, since the server mutex
// stays locked in between.
class Physics2DServerSW;

// Overrides follow a few patterns: creators without arguments use _create_pooled, ordinary calls
// use _call, and void calls whose pointers must stay valid use _call_sync. A new override has to
// pick the one that fits its arguments, as a wrong choice still compiles.
class Physics2DServerWrapMT : public Physics2DServer {
	ZCLASS(Physics2DServerWrapMT, Physics2DServer);

	// Owned, and deleted in the destructor. Commands capture this pointer, so it must stay the
	// same for the whole life of the wrapper.
	Physics2DServer *physics_2d_server;
	Physics2DServerSW *server_sw; // the same server, for what only it offers

	// Only the wish for a thread. Starting one can fail, so the other methods test the thread
	// pointer and not this flag.
	const bool create_thread;
	// Null before init, after a failed start and after finish; in each of these cases the rules
	// for running without a thread apply.
	Thread *thread = nullptr;
	// Set by the constructor and again by init, so the thread that calls init counts as the main
	// one even if another built the object.
	Thread::ID main_thread = 0;
	// Atomic because the physics thread writes it while other threads may compare against it in
	// _is_direct. It goes back to 0 in finish, once the thread has ended.
	std::atomic<Thread::ID> server_thread{ 0 };
	bool exit_requested = false; // read and written on the physics thread only

	// Held only to add or remove a command and never while one runs; otherwise a command that
	// queues another, or a thread that queues during a long step, would be stuck.
	mutable Mutex queue_mutex;
	// Mutable, because const getters have to queue their question too. Each command owns or
	// borrows its arguments, depending on whether its caller waits.
	mutable std::deque<std::function<void()>> commands;
	mutable Semaphore command_sem; // one post per queued command (threaded model)

	// Held by the physics thread while a command runs, and by the main thread
	// for the whole sync window.
	mutable Mutex server_mutex;
	// A plain bool, since _is_direct compares the caller with main_thread first and other threads
	// never get to read it there. It is true only while the main thread holds server_mutex.
	bool in_sync_window = false;

	Semaphore step_sem; // posted when a queued step has run
	Semaphore init_done;
	// Steps queued but not yet waited for. After two calls of step it is 2, and the next sync
	// takes two posts from step_sem to bring it back to 0.
	int pending_steps = 0;

	// RIDs created ahead by the physics thread, so creation needs no round trip.
	// Pools by index: one per shape kind, then spaces, areas and bodies.
	typedef int Pool;
	// Shape kinds serve directly as pool indexes, so they must be numbered from 0 and stay below
	// SHAPE_CUSTOM. If SHAPE_CUSTOM is 8, shapes use pools 0 to 7, spaces 8, areas 9 and bodies
	// 10, which makes 11 pools.
	static constexpr int POOL_SHAPE_FIRST = 0;
	static constexpr int POOL_SPACE = POOL_SHAPE_FIRST + int(SHAPE_CUSTOM);
	static constexpr int POOL_AREA = POOL_SPACE + 1;
	static constexpr int POOL_BODY = POOL_SPACE + 2;
	static constexpr int POOL_MAX = POOL_SPACE + 3;
	// Cannot be merged with queue_mutex: it stays locked during the round trip that refills a
	// pool, and the physics thread needs queue_mutex to run that very command.
	Mutex pool_mutex;
	// These RIDs already exist in the server although no caller has them yet, so those left at the
	// end have to be freed by _free_pools.
	std::vector<RID> pools[POOL_MAX];
	// The batch size; init replaces this value with the project setting.
	int pool_prealloc = 60;

	// Static, because Thread::create takes a plain function and one untyped pointer; the pointer
	// carries this.
	static void _thread_callback(void *p_instance);
	void _thread_loop();

	// The answer holds only for the moment of the call: the main thread gets true inside the sync
	// window and false again after end_sync. Code running inside a command on the physics thread
	// gets true.
	bool _is_direct() const;
	// Returns without waiting for the command. A caller that needs the outcome puts its own
	// semaphore into the command and waits on it.
	void _push(std::function<void()> p_command) const;
	// Runs what other threads queued; the caller owns the server.
	void _flush_queue();
	// Must run on the thread that owns the server, as it calls the server's free without going
	// through the queue.
	void _free_pools();
	// p_pool and p_create have to belong together. The pool remembers only RIDs, so a wrong pair
	// would hand out objects of another kind without any error here.
	RID _create_pooled(Pool p_pool, RID (Physics2DServer::*p_create)());

	// Forwards a call: directly when this thread may touch the server, else queued
	// (a call that returns something, or writes through an argument, waits for it).
	template <class M, class... Args>
	auto _call(M p_method, Args &&...p_args) const {
		using R = decltype((physics_2d_server->*p_method)(std::forward<Args>(p_args)...));
		// Decided at compile time from the return type of the forwarded method. The branch not
		// taken is dropped, which lets the deduced return type be void in one case and a value in
		// the other.
		if constexpr (std::is_void_v<R>) {
			if (_is_direct()) {
				(physics_2d_server->*p_method)(std::forward<Args>(p_args)...);
				return;
			}
			// The caller does not wait, so references to its arguments could dangle. Decay turns a
			// const Variant & into a Variant that the command owns. A pointer is copied only as a
			// pointer, so what it points to must outlive the command. The lambda is mutable
			// because its copies would otherwise be const when handed on.
			_push([s = physics_2d_server, p_method, ... a = std::decay_t<Args>(p_args)]() mutable { (s->*p_method)(a...); });
		} else {
			return _call_sync(p_method, std::forward<Args>(p_args)...);
		}
	}

	// Also called directly for void methods that must not return early, such as those taking a
	// receiver or filling a list.
	template <class M, class... Args>
	auto _call_sync(M p_method, Args &&...p_args) const {
		using R = decltype((physics_2d_server->*p_method)(std::forward<Args>(p_args)...));
		// More than a shortcut: the physics thread would wait for a command that only it can run,
		// and the main thread in the sync window holds the mutex that the command needs. Both
		// would block forever.
		if (_is_direct()) {
			return (physics_2d_server->*p_method)(std::forward<Args>(p_args)...);
		}
		// Without a physics thread the command runs at the main thread's next flush, so a call
		// from another thread can block until the next step.
		Semaphore done;
		Physics2DServer *s = physics_2d_server;
		// The caller waits, so the arguments may be taken by reference.
		if constexpr (std::is_void_v<R>) {
			_push([&]() {
				(s->*p_method)(p_args...);
				done.post();
			});
			done.wait();
		} else {
			// The result type must be default constructible. The command writes ret before it
			// posts, and the caller reads it only after the wait, so the semaphore orders the two
			// accesses.
			R ret{};
			_push([&]() {
				ret = (s->*p_method)(p_args...);
				done.post();
			});
			done.wait();
			return ret;
		}
	}

public:
	// The server for the project's thread model: 0 plain, 1 wrapped, 2 wrapped with a thread.
	static Physics2DServer *create_for_thread_model();

	// The RID taken from a pool is known to the server at once, so the calls that follow can use
	// it without waiting for anything.
	RID line_shape_create() override { return _create_pooled((POOL_SHAPE_FIRST + int(SHAPE_LINE)), &Physics2DServer::line_shape_create); }
	RID ray_shape_create() override { return _create_pooled((POOL_SHAPE_FIRST + int(SHAPE_RAY)), &Physics2DServer::ray_shape_create); }
	RID segment_shape_create() override { return _create_pooled((POOL_SHAPE_FIRST + int(SHAPE_SEGMENT)), &Physics2DServer::segment_shape_create); }
	RID circle_shape_create() override { return _create_pooled((POOL_SHAPE_FIRST + int(SHAPE_CIRCLE)), &Physics2DServer::circle_shape_create); }
	RID rectangle_shape_create() override {
		return _create_pooled((POOL_SHAPE_FIRST + int(SHAPE_RECTANGLE)), &Physics2DServer::rectangle_shape_create);
	}
	RID capsule_shape_create() override { return _create_pooled((POOL_SHAPE_FIRST + int(SHAPE_CAPSULE)), &Physics2DServer::capsule_shape_create); }
	RID convex_polygon_shape_create() override {
		return _create_pooled((POOL_SHAPE_FIRST + int(SHAPE_CONVEX_POLYGON)), &Physics2DServer::convex_polygon_shape_create);
	}
	RID concave_polygon_shape_create() override {
		return _create_pooled((POOL_SHAPE_FIRST + int(SHAPE_CONCAVE_POLYGON)), &Physics2DServer::concave_polygon_shape_create);
	}

	// Returns before the data is set when queued; a failure inside the server is then not visible
	// to the caller. Since the queue keeps its order, a later queued call from the same thread
	// finds the new data.
	void shape_set_data(RID p_shape, const Variant &p_data) override { _call(&Physics2DServer::shape_set_data, p_shape, p_data); }
	void shape_set_custom_solver_bias(RID p_shape, real_t p_bias) override { _call(&Physics2DServer::shape_set_custom_solver_bias, p_shape, p_bias); }
	ShapeType shape_get_type(RID p_shape) const override { return _call(&Physics2DServer::shape_get_type, p_shape); }
	// The question queues behind earlier commands, so a thread that sets data and then reads it
	// gets what it set. The price is that it also waits for a step queued before it.
	Variant shape_get_data(RID p_shape) const override { return _call(&Physics2DServer::shape_get_data, p_shape); }
	real_t shape_get_custom_solver_bias(RID p_shape) const override { return _call(&Physics2DServer::shape_get_custom_solver_bias, p_shape); }
	bool shape_collide(RID p_shape_A, const Transform2D &p_xform_A, const Vector2 &p_motion_A, RID p_shape_B, const Transform2D &p_xform_B,
			const Vector2 &p_motion_B, Vector2 *r_results, int p_result_max, int &r_result_count) override {
		// Returns a bool and therefore waits, which keeps the result buffer and r_result_count,
		// both owned by the caller, valid while the command writes to them.
		return _call(&Physics2DServer::shape_collide, p_shape_A, p_xform_A, p_motion_A, p_shape_B, p_xform_B, p_motion_B, r_results, p_result_max,
				r_result_count);
	}

	RID space_create() override { return _create_pooled(POOL_SPACE, &Physics2DServer::space_create); }
	void space_set_active(RID p_space, bool p_active) override { _call(&Physics2DServer::space_set_active, p_space, p_active); }
	bool space_is_active(RID p_space) const override { return _call(&Physics2DServer::space_is_active, p_space); }
	void space_set_param(RID p_space, SpaceParameter p_param, real_t p_value) override {
		_call(&Physics2DServer::space_set_param, p_space, p_param, p_value);
	}
	real_t space_get_param(RID p_space, SpaceParameter p_param) const override { return _call(&Physics2DServer::space_get_param, p_space, p_param); }
	// Only fetching the pointer goes through the queue. Calls made on the state afterwards bypass
	// it, so with a physics thread the main thread should use the state inside the sync window.
	Physics2DDirectSpaceState *space_get_direct_state(RID p_space) override { return _call(&Physics2DServer::space_get_direct_state, p_space); }

	RID area_create() override { return _create_pooled(POOL_AREA, &Physics2DServer::area_create); }
	void area_set_space(RID p_area, RID p_space) override { _call(&Physics2DServer::area_set_space, p_area, p_space); }
	RID area_get_space(RID p_area) const override { return _call(&Physics2DServer::area_get_space, p_area); }
	void area_set_space_override_mode(RID p_area, AreaSpaceOverrideMode p_mode) override {
		_call(&Physics2DServer::area_set_space_override_mode, p_area, p_mode);
	}
	AreaSpaceOverrideMode area_get_space_override_mode(RID p_area) const override {
		return _call(&Physics2DServer::area_get_space_override_mode, p_area);
	}
	// The defaults must repeat those of the server class, because the arguments are filled in
	// here, before the call is forwarded.
	void area_add_shape(RID p_area, RID p_shape, const Transform2D &p_transform = Transform2D(), bool p_disabled = false) override {
		_call(&Physics2DServer::area_add_shape, p_area, p_shape, p_transform, p_disabled);
	}
	void area_set_shape(RID p_area, int p_shape_idx, RID p_shape) override { _call(&Physics2DServer::area_set_shape, p_area, p_shape_idx, p_shape); }
	void area_set_shape_transform(RID p_area, int p_shape_idx, const Transform2D &p_transform) override {
		_call(&Physics2DServer::area_set_shape_transform, p_area, p_shape_idx, p_transform);
	}
	void area_set_shape_disabled(RID p_area, int p_shape_idx, bool p_disabled) override {
		_call(&Physics2DServer::area_set_shape_disabled, p_area, p_shape_idx, p_disabled);
	}
	int area_get_shape_count(RID p_area) const override { return _call(&Physics2DServer::area_get_shape_count, p_area); }
	RID area_get_shape(RID p_area, int p_shape_idx) const override { return _call(&Physics2DServer::area_get_shape, p_area, p_shape_idx); }
	Transform2D area_get_shape_transform(RID p_area, int p_shape_idx) const override {
		return _call(&Physics2DServer::area_get_shape_transform, p_area, p_shape_idx);
	}
	void area_remove_shape(RID p_area, int p_shape_idx) override { _call(&Physics2DServer::area_remove_shape, p_area, p_shape_idx); }
	void area_clear_shapes(RID p_area) override { _call(&Physics2DServer::area_clear_shapes, p_area); }
	void area_attach_object_instance_id(RID p_area, ObjectID p_id) override { _call(&Physics2DServer::area_attach_object_instance_id, p_area, p_id); }
	ObjectID area_get_object_instance_id(RID p_area) const override { return _call(&Physics2DServer::area_get_object_instance_id, p_area); }
	void area_attach_canvas_instance_id(RID p_area, ObjectID p_id) override { _call(&Physics2DServer::area_attach_canvas_instance_id, p_area, p_id); }
	ObjectID area_get_canvas_instance_id(RID p_area) const override { return _call(&Physics2DServer::area_get_canvas_instance_id, p_area); }
	void area_set_param(RID p_area, AreaParameter p_param, const Variant &p_value) override {
		_call(&Physics2DServer::area_set_param, p_area, p_param, p_value);
	}
	void area_set_transform(RID p_area, const Transform2D &p_transform) override { _call(&Physics2DServer::area_set_transform, p_area, p_transform); }
	Variant area_get_param(RID p_area, AreaParameter p_param) const override { return _call(&Physics2DServer::area_get_param, p_area, p_param); }
	Transform2D area_get_transform(RID p_area) const override { return _call(&Physics2DServer::area_get_transform, p_area); }
	void area_set_collision_mask(RID p_area, uint32_t p_mask) override { _call(&Physics2DServer::area_set_collision_mask, p_area, p_mask); }
	void area_set_collision_layer(RID p_area, uint32_t p_layer) override { _call(&Physics2DServer::area_set_collision_layer, p_area, p_layer); }
	void area_set_monitorable(RID p_area, bool p_monitorable) override { _call(&Physics2DServer::area_set_monitorable, p_area, p_monitorable); }
	void area_set_pickable(RID p_area, bool p_pickable) override { _call(&Physics2DServer::area_set_pickable, p_area, p_pickable); }
	// Waits: the receiver is read when the call runs and must still exist then.
	void area_set_monitor_callback(RID p_area, Object *p_receiver, const StringName &p_method) override {
		_call_sync(&Physics2DServer::area_set_monitor_callback, p_area, p_receiver, p_method);
	}
	void area_set_area_monitor_callback(RID p_area, Object *p_receiver, const StringName &p_method) override {
		_call_sync(&Physics2DServer::area_set_area_monitor_callback, p_area, p_receiver, p_method);
	}

	RID body_create() override { return _create_pooled(POOL_BODY, &Physics2DServer::body_create); }
	void body_set_space(RID p_body, RID p_space) override { _call(&Physics2DServer::body_set_space, p_body, p_space); }
	RID body_get_space(RID p_body) const override { return _call(&Physics2DServer::body_get_space, p_body); }
	void body_set_mode(RID p_body, BodyMode p_mode) override { _call(&Physics2DServer::body_set_mode, p_body, p_mode); }
	BodyMode body_get_mode(RID p_body) const override { return _call(&Physics2DServer::body_get_mode, p_body); }
	void body_add_shape(RID p_body, RID p_shape, const Transform2D &p_transform = Transform2D(), bool p_disabled = false) override {
		_call(&Physics2DServer::body_add_shape, p_body, p_shape, p_transform, p_disabled);
	}
	void body_set_shape(RID p_body, int p_shape_idx, RID p_shape) override { _call(&Physics2DServer::body_set_shape, p_body, p_shape_idx, p_shape); }
	void body_set_shape_transform(RID p_body, int p_shape_idx, const Transform2D &p_transform) override {
		_call(&Physics2DServer::body_set_shape_transform, p_body, p_shape_idx, p_transform);
	}
	// The metadata is copied into the command, so the caller may change or drop its own Variant
	// right after the call.
	void body_set_shape_metadata(RID p_body, int p_shape_idx, const Variant &p_metadata) override {
		_call(&Physics2DServer::body_set_shape_metadata, p_body, p_shape_idx, p_metadata);
	}
	int body_get_shape_count(RID p_body) const override { return _call(&Physics2DServer::body_get_shape_count, p_body); }
	RID body_get_shape(RID p_body, int p_shape_idx) const override { return _call(&Physics2DServer::body_get_shape, p_body, p_shape_idx); }
	Transform2D body_get_shape_transform(RID p_body, int p_shape_idx) const override {
		return _call(&Physics2DServer::body_get_shape_transform, p_body, p_shape_idx);
	}
	Variant body_get_shape_metadata(RID p_body, int p_shape_idx) const override {
		return _call(&Physics2DServer::body_get_shape_metadata, p_body, p_shape_idx);
	}
	void body_remove_shape(RID p_body, int p_shape_idx) override { _call(&Physics2DServer::body_remove_shape, p_body, p_shape_idx); }
	void body_clear_shapes(RID p_body) override { _call(&Physics2DServer::body_clear_shapes, p_body); }
	void body_set_shape_disabled(RID p_body, int p_shape_idx, bool p_disabled) override {
		_call(&Physics2DServer::body_set_shape_disabled, p_body, p_shape_idx, p_disabled);
	}
	void body_set_shape_as_one_way_collision(RID p_body, int p_shape_idx, bool p_enable, real_t p_margin = 0) override {
		_call(&Physics2DServer::body_set_shape_as_one_way_collision, p_body, p_shape_idx, p_enable, p_margin);
	}
	void body_attach_object_instance_id(RID p_body, ObjectID p_id) override { _call(&Physics2DServer::body_attach_object_instance_id, p_body, p_id); }
	ObjectID body_get_object_instance_id(RID p_body) const override { return _call(&Physics2DServer::body_get_object_instance_id, p_body); }
	void body_attach_canvas_instance_id(RID p_body, ObjectID p_id) override { _call(&Physics2DServer::body_attach_canvas_instance_id, p_body, p_id); }
	ObjectID body_get_canvas_instance_id(RID p_body) const override { return _call(&Physics2DServer::body_get_canvas_instance_id, p_body); }
	void body_set_continuous_collision_detection_mode(RID p_body, CCDMode p_mode) override {
		_call(&Physics2DServer::body_set_continuous_collision_detection_mode, p_body, p_mode);
	}
	CCDMode body_get_continuous_collision_detection_mode(RID p_body) const override {
		return _call(&Physics2DServer::body_get_continuous_collision_detection_mode, p_body);
	}
	void body_set_collision_layer(RID p_body, uint32_t p_layer) override { _call(&Physics2DServer::body_set_collision_layer, p_body, p_layer); }
	uint32_t body_get_collision_layer(RID p_body) const override { return _call(&Physics2DServer::body_get_collision_layer, p_body); }
	void body_set_collision_mask(RID p_body, uint32_t p_mask) override { _call(&Physics2DServer::body_set_collision_mask, p_body, p_mask); }
	uint32_t body_get_collision_mask(RID p_body) const override { return _call(&Physics2DServer::body_get_collision_mask, p_body); }
	void body_set_param(RID p_body, BodyParameter p_param, real_t p_value) override { _call(&Physics2DServer::body_set_param, p_body, p_param, p_value); }
	real_t body_get_param(RID p_body, BodyParameter p_param) const override { return _call(&Physics2DServer::body_get_param, p_body, p_param); }
	void body_set_state(RID p_body, BodyState p_state, const Variant &p_value) override {
		_call(&Physics2DServer::body_set_state, p_body, p_state, p_value);
	}
	Variant body_get_state(RID p_body, BodyState p_state) const override { return _call(&Physics2DServer::body_get_state, p_body, p_state); }
	void body_set_applied_force(RID p_body, const Vector2 &p_force) override { _call(&Physics2DServer::body_set_applied_force, p_body, p_force); }
	Vector2 body_get_applied_force(RID p_body) const override { return _call(&Physics2DServer::body_get_applied_force, p_body); }
	void body_set_applied_torque(RID p_body, real_t p_torque) override { _call(&Physics2DServer::body_set_applied_torque, p_body, p_torque); }
	real_t body_get_applied_torque(RID p_body) const override { return _call(&Physics2DServer::body_get_applied_torque, p_body); }
	void body_add_central_force(RID p_body, const Vector2 &p_force) override { _call(&Physics2DServer::body_add_central_force, p_body, p_force); }
	void body_add_force(RID p_body, const Vector2 &p_offset, const Vector2 &p_force) override {
		_call(&Physics2DServer::body_add_force, p_body, p_offset, p_force);
	}
	void body_add_torque(RID p_body, real_t p_torque) override { _call(&Physics2DServer::body_add_torque, p_body, p_torque); }
	void body_apply_central_impulse(RID p_body, const Vector2 &p_impulse) override {
		_call(&Physics2DServer::body_apply_central_impulse, p_body, p_impulse);
	}
	void body_apply_torque_impulse(RID p_body, real_t p_torque) override { _call(&Physics2DServer::body_apply_torque_impulse, p_body, p_torque); }
	void body_apply_impulse(RID p_body, const Vector2 &p_offset, const Vector2 &p_impulse) override {
		_call(&Physics2DServer::body_apply_impulse, p_body, p_offset, p_impulse);
	}
	void body_set_axis_velocity(RID p_body, const Vector2 &p_axis_velocity) override {
		_call(&Physics2DServer::body_set_axis_velocity, p_body, p_axis_velocity);
	}
	void body_add_collision_exception(RID p_body, RID p_body_b) override { _call(&Physics2DServer::body_add_collision_exception, p_body, p_body_b); }
	void body_remove_collision_exception(RID p_body, RID p_body_b) override {
		_call(&Physics2DServer::body_remove_collision_exception, p_body, p_body_b);
	}
	void body_get_collision_exceptions(RID p_body, List<RID> *p_exceptions) override {
		// With _call this void method would only be queued, and the caller would go on to read a
		// list that has not been filled yet.
		_call_sync(&Physics2DServer::body_get_collision_exceptions, p_body, p_exceptions);
	}
	void body_set_max_contacts_reported(RID p_body, int p_contacts) override { _call(&Physics2DServer::body_set_max_contacts_reported, p_body, p_contacts); }
	int body_get_max_contacts_reported(RID p_body) const override { return _call(&Physics2DServer::body_get_max_contacts_reported, p_body); }
	void body_set_omit_force_integration(RID p_body, bool p_omit) override { _call(&Physics2DServer::body_set_omit_force_integration, p_body, p_omit); }
	bool body_is_omitting_force_integration(RID p_body) const override { return _call(&Physics2DServer::body_is_omitting_force_integration, p_body); }
	void body_set_force_integration_callback(RID p_body, Object *p_receiver, const StringName &p_method, const Variant &p_udata = Variant()) override {
		// Waits because p_receiver is a raw pointer that the caller could otherwise delete before
		// the command runs.
		_call_sync(&Physics2DServer::body_set_force_integration_callback, p_body, p_receiver, p_method, p_udata);
	}
	void body_set_pickable(RID p_body, bool p_pickable) override { _call(&Physics2DServer::body_set_pickable, p_body, p_pickable); }
	Physics2DDirectBodyState *body_get_direct_state(RID p_body) override { return _call(&Physics2DServer::body_get_direct_state, p_body); }
	bool body_test_motion(RID p_body, const Transform2D &p_from, const Vector2 &p_motion, bool p_infinite_inertia, real_t p_margin = 0.001,
			MotionResult *r_result = nullptr, bool p_exclude_raycast_shapes = true) override {
		// Waiting also covers r_result: if one is given, it can point to a local variable of the
		// caller.
		return _call(&Physics2DServer::body_test_motion, p_body, p_from, p_motion, p_infinite_inertia, p_margin, r_result, p_exclude_raycast_shapes);
	}
	int body_test_ray_separation(RID p_body, const Transform2D &p_transform, bool p_infinite_inertia, Vector2 &r_recover_motion,
			SeparationResult *r_results, int p_result_max, real_t p_margin = 0.001) override {
		return _call(&Physics2DServer::body_test_ray_separation, p_body, p_transform, p_infinite_inertia, r_recover_motion, r_results, p_result_max,
				p_margin);
	}

	void joint_set_param(RID p_joint, JointParam p_param, real_t p_value) override { _call(&Physics2DServer::joint_set_param, p_joint, p_param, p_value); }
	real_t joint_get_param(RID p_joint, JointParam p_param) const override { return _call(&Physics2DServer::joint_get_param, p_joint, p_param); }
	void joint_disable_collisions_between_bodies(RID p_joint, bool p_disable) override {
		_call(&Physics2DServer::joint_disable_collisions_between_bodies, p_joint, p_disable);
	}
	bool joint_is_disabled_collisions_between_bodies(RID p_joint) const override {
		return _call(&Physics2DServer::joint_is_disabled_collisions_between_bodies, p_joint);
	}
	RID pin_joint_create(const Vector2 &p_anchor, RID p_body_a, RID p_body_b = RID()) override {
		// Joints are not pooled, since their creation needs anchors and bodies; off the direct
		// path each one costs a round trip. Bodies set up just before by the same thread are ready
		// by then, because their commands come earlier in the queue.
		return _call(&Physics2DServer::pin_joint_create, p_anchor, p_body_a, p_body_b);
	}
	RID groove_joint_create(const Vector2 &p_a_groove1, const Vector2 &p_a_groove2, const Vector2 &p_b_anchor, RID p_body_a, RID p_body_b) override {
		return _call(&Physics2DServer::groove_joint_create, p_a_groove1, p_a_groove2, p_b_anchor, p_body_a, p_body_b);
	}
	RID damped_spring_joint_create(const Vector2 &p_anchor_a, const Vector2 &p_anchor_b, RID p_body_a, RID p_body_b) override {
		return _call(&Physics2DServer::damped_spring_joint_create, p_anchor_a, p_anchor_b, p_body_a, p_body_b);
	}
	void pin_joint_set_param(RID p_joint, PinJointParam p_param, real_t p_value) override {
		_call(&Physics2DServer::pin_joint_set_param, p_joint, p_param, p_value);
	}
	real_t pin_joint_get_param(RID p_joint, PinJointParam p_param) const override { return _call(&Physics2DServer::pin_joint_get_param, p_joint, p_param); }
	void damped_string_joint_set_param(RID p_joint, DampedStringParam p_param, real_t p_value) override {
		_call(&Physics2DServer::damped_string_joint_set_param, p_joint, p_param, p_value);
	}
	real_t damped_string_joint_get_param(RID p_joint, DampedStringParam p_param) const override {
		return _call(&Physics2DServer::damped_string_joint_get_param, p_joint, p_param);
	}
	JointType joint_get_type(RID p_joint) const override { return _call(&Physics2DServer::joint_get_type, p_joint); }

	// Queued behind earlier uses, so setting a state and then freeing the body from one thread
	// runs in that order. A direct free in the sync window is different: it overtakes commands
	// that other threads still have in the queue.
	void free(RID p_rid) override { _call(&Physics2DServer::free, p_rid); }
	void set_active(bool p_active) override { _call(&Physics2DServer::set_active, p_active); }
	// With a thread this returns only after the server's own init has run over there, so
	// server_thread is set before the first forwarded call.
	void init() override;
	// In the threaded model the step may not have started when this returns; its results can be
	// relied on only after sync.
	void step(real_t p_step) override;
	// Call it from the main thread only, since that thread locks the mutex and must be the one to
	// unlock it in end_sync.
	void sync() override;
	void flush_queries() override;
	// Runs the server's end_sync before clearing the flag and unlocking, so the physics thread
	// cannot start a command in the middle of it.
	void end_sync() override;
	// Queued commands run first and pooled RIDs are freed before the server finishes, because
	// freeing them needs a server that still works.
	void finish() override;
	// Direct for a callback in the sync window; from another thread it is a round trip like other
	// getters.
	bool is_flushing_queries() const override { return _call(&Physics2DServer::is_flushing_queries); }
	int get_process_info(ProcessInfo p_info) override { return _call(&Physics2DServer::get_process_info, p_info); }

	// Tells whether a thread exists now and not whether one was asked for, so it is false after a
	// failed start.
	bool is_threaded() const { return thread != nullptr; }
	// Whether the calling thread may touch the server right now (for tests).
	bool is_call_direct() const { return _is_direct(); }

	// Takes ownership of the server.
	Physics2DServerWrapMT(Physics2DServerSW *p_server, bool p_create_thread);
	// Calls finish only if the physics thread still exists, as the server must not be deleted
	// under it. After an earlier finish the pointer is null and nothing is done twice.
	~Physics2DServerWrapMT() override;
};
