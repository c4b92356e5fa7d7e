// A peer in another process (a Python script), spoken to line by line: the test
// writes commands to its stdin and waits for the lines it prints, pumping its
// own side (polling sockets) while it waits. Every wait is bounded.
#pragma once

#include <functional>
#include <string>
#include <vector>

class PeerProcess {
	int pid = -1;
	int to_child = -1;
	int from_child = -1;
	std::string pending;

	bool _read_line(std::string &r_line, int p_timeout_ms);

public:
	std::vector<std::string> lines; // every line read so far
	std::vector<bool> taken; // lines an expect() returned

	// False when the interpreter or script cannot be started.
	bool start(const std::string &p_interpreter, const std::string &p_script, const std::vector<std::string> &p_args = {});
	void send(const std::string &p_line);
	// The first line starting with p_prefix that no earlier expect() returned,
	// among the lines read so far or those read within p_timeout_ms while p_pump
	// runs between reads; empty when none came.
	std::string expect(const std::string &p_prefix, const std::function<void()> &p_pump = nullptr, int p_timeout_ms = 5000);
	// Reads for p_ms, pumping; returns the lines that came.
	std::vector<std::string> drain(const std::function<void()> &p_pump, int p_ms);
	void stop();

	// The path of a file under tests/.
	static std::string test_file(const std::string &p_relative);
	// Debian's interpreter, which has python3-enet; PATH may hold another.
	static std::string system_python();

	~PeerProcess() { stop(); }
};

// Splits a line at spaces.
std::vector<std::string> split_words(const std::string &p_line);
