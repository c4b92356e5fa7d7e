// MainLoop base: every callback is a no-op unless a script takes it over.
#include "core/os/main_loop.h"

void MainLoop::input_text(const String &p_text) {
}

void MainLoop::init() {
}

bool MainLoop::iteration(float p_time) {
	return false;
}

bool MainLoop::idle(float p_time) {
	return false;
}

void MainLoop::finish() {
}

void MainLoop::drop_files(const Vector<String> &p_files, int p_from_screen) {
}

MainLoop::MainLoop() {
}

MainLoop::~MainLoop() {
}
