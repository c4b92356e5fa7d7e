// Shared by the ENet peer tests: a recorder of the peer's signals, a free UDP
// port, and bounded waits that poll the peers while they wait.
#pragma once

#include "core/class_db.h"
#include "core/io/packet_peer_udp.h"
#include "modules/enet/networked_multiplayer_enet.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class EnetSignalLog : public Object {
	ZCLASS(EnetSignalLog, Object);

public:
	std::vector<std::string> log;
	// Runs inside the signal, after the entry is logged: a handler's own calls.
	std::function<void(const std::string &)> on_entry;

	Variant record(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
		r_error.error = Variant::CallError::CALL_OK;
		// The bound signal name comes last.
		std::string entry = String(*p_args[p_argcount - 1]).utf8().get_data();
		for (int i = 0; i < p_argcount - 1; i++) {
			entry += " " + std::string(String(*p_args[i]).utf8().get_data());
		}
		log.push_back(entry);
		if (on_entry) {
			on_entry(entry);
		}
		return Variant();
	}

	void watch(NetworkedMultiplayerENet *p_peer) {
		static const char *const signals[] = { "peer_connected", "peer_disconnected", "server_disconnected", "connection_succeeded", "connection_failed" };
		for (const char *s : signals) {
			Vector<Variant> binds;
			binds.push_back(String(s));
			p_peer->connect(s, this, "record", binds);
		}
	}

	bool has(const std::string &p_entry) const {
		for (const std::string &e : log) {
			if (e == p_entry) {
				return true;
			}
		}
		return false;
	}

protected:
	static void _bind_methods() {
		ClassDB::bind_vararg_method(METHOD_FLAGS_DEFAULT, "record", &EnetSignalLog::record);
	}
};

// A port nobody listens on at this moment.
inline int free_udp_port() {
	Ref<PacketPeerUDP> probe;
	probe.instance();
	probe->listen(0, IP_Address("127.0.0.1"));
	int port = probe->get_local_port();
	probe->close();
	return port;
}

// Polls through p_pump until p_done holds, for at most p_ms.
inline bool wait_until(const std::function<bool()> &p_done, const std::function<void()> &p_pump, int p_ms = 5000) {
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(p_ms);
	while (std::chrono::steady_clock::now() < deadline) {
		p_pump();
		if (p_done()) {
			return true;
		}
		std::this_thread::sleep_for(std::chrono::microseconds(200));
	}
	return false;
}

// Every queued packet as "SENDER:CHANNEL:PAYLOAD".
inline std::vector<std::string> take_packets(NetworkedMultiplayerENet *p_peer) {
	std::vector<std::string> got;
	while (p_peer->get_available_packet_count() > 0) {
		int from = p_peer->get_packet_peer();
		int channel = p_peer->get_packet_channel();
		const uint8_t *data = nullptr;
		int size = 0;
		if (p_peer->get_packet(&data, size) != OK) {
			break;
		}
		got.push_back(std::to_string(from) + ":" + std::to_string(channel) + ":" + std::string(reinterpret_cast<const char *>(data), size_t(size)));
	}
	return got;
}

inline Error send_text(NetworkedMultiplayerENet *p_peer, const std::string &p_text) {
	return p_peer->put_packet(reinterpret_cast<const uint8_t *>(p_text.data()), int(p_text.size()));
}
