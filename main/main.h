// Main: start-up in two phases, the frame driver and shutdown. Everything it
// creates lives in file-scope state of main.cpp, created in a fixed order and
// destroyed in the reverse one.
#pragma once

#include "core/error_list.h"
#include "core/os/thread.h"
#include "core/typedefs.h"

class Main {
	static uint64_t last_ticks;
	static uint64_t target_ticks;
	static uint32_t frames;
	static uint32_t frame;
	static bool force_redraw_requested;
	static int iterating;

public:
	static void print_help(const char *p_binary);
	static bool is_project_manager() { return false; }
	// Phase one: options, the project, settings. With p_second_phase it goes on into setup2.
	static Error setup(const char *p_execpath, int argc, char *argv[], bool p_second_phase = true);
	// Phase two: servers, scene types, modules, physics, scripting, translations.
	static Error setup2(Thread::ID p_main_tid_override = 0);
	// Picks the main loop and hands it to the OS; false when there is nothing to run.
	static bool start();
	// One frame; true means stop running.
	static bool iteration();
	static void force_redraw();
	static bool is_iterating() { return iterating > 0; }
	static void cleanup();
	// Restarts the rate measurement and the frame cap (a new run in the same process).
	static void reset_frame_state();

	// Whether setup2 completed (the state cleanup requires).
	static bool is_start_success();
	// Microseconds from the platform clock's start to the end of the first frame,
	// or 0 before it ended. Reported with --verbose, read by the start-up benchmark.
	static uint64_t get_first_frame_end_usec();
};

// Creates and destroys the 3D and 2D physics servers named by the project.
void initialize_physics();
void finalize_physics();
