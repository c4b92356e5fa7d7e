// Engine: setters with their clamps, and the singleton registry.
#include "core/engine.h"

#include "core/error_macros.h"

// Keeps the rate settings within range and holds a grow-only list of named objects, which
// has_singleton and get_singleton_object both search through _find_singleton. The constructor
// publishes the instance and the destructor withdraws it.
Engine *Engine::singleton = nullptr;

Engine *Engine::get_singleton() {
	return singleton;
}

void Engine::set_iterations_per_second(int p_ips) {
	ips = p_ips > 0 ? p_ips : 1;
}

int Engine::get_iterations_per_second() const {
	return ips;
}

void Engine::set_physics_jitter_fix(float p_threshold) {
	physics_jitter_fix = p_threshold > 0 ? p_threshold : 0;
}

float Engine::get_physics_jitter_fix() const {
	return physics_jitter_fix;
}

void Engine::set_target_fps(int p_fps) {
	_target_fps = p_fps > 0 ? p_fps : 0;
}

float Engine::get_target_fps() const {
	return float(_target_fps);
}

int Engine::_find_singleton(const String &p_name) const {
	// With the same name at 0 and 3, the walk meets 3 first and returns it.
	for (int i = singletons.size() - 1; i >= 0; i--) {
		if (singletons[i].name == p_name) {
			return i;
		}
	}
	return -1;
}

void Engine::add_singleton(const Singleton &p_singleton) {
	singletons.push_back(p_singleton);
}

bool Engine::has_singleton(const String &p_name) const {
	return _find_singleton(p_name) != -1;
}

Object *Engine::get_singleton_object(const String &p_name) const {
	int idx = _find_singleton(p_name);
	if (unlikely(idx == -1)) {
		// Built only on the failing path, so a successful lookup joins no strings. The check below
		// then always fails and reports this text.
		ERR_EXPLAIN("Failed to retrieve non-existent singleton '" + p_name + "'");
		ERR_FAIL_COND_V(idx == -1, NULL);
	}
	return singletons[idx].ptr;
}

Engine::Engine() {
	singleton = this;
}

Engine::~Engine() {
	// Leaves the pointer alone if a later instance has replaced this one.
	if (singleton == this) {
		singleton = nullptr;
	}
}
