// An in-process multiplayer network for tests, benchmarks and fuzzing: peers
// joined to one LoopbackHub hand each packet straight to the queue of every
// peer it addresses, and joins and leaves reach the others through the usual
// signals at their next poll. Every packet sent is also kept, with its target
// and transfer mode, so that tests can pin the bytes.
#pragma once

#include "core/io/networked_multiplayer_peer.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

class LoopbackHub;

class LoopbackMultiplayerPeer : public NetworkedMultiplayerPeer {
	ZCLASS(LoopbackMultiplayerPeer, NetworkedMultiplayerPeer);

public:
	struct Packet {
		int from = 0;
		int to = 0; // the target as set when it was sent
		TransferMode mode = TRANSFER_MODE_RELIABLE;
		std::vector<uint8_t> bytes;
	};

	LoopbackHub *hub = nullptr;
	int id = 0;
	ConnectionStatus status = CONNECTION_CONNECTED;
	bool keep_sent = true;
	std::vector<Packet> sent;
	std::deque<Packet> incoming;

	// Signals waiting for the next poll: (signal, peer id or 0).
	std::deque<std::pair<const char *, int>> events;

	// A packet as though p_from had sent it here.
	void inject(int p_from, const std::vector<uint8_t> &p_bytes) {
		Packet p;
		p.from = p_from;
		p.to = id;
		p.bytes = p_bytes;
		incoming.push_back(std::move(p));
	}

	int get_available_packet_count() const override { return int(incoming.size()); }
	Error get_packet(const uint8_t **r_buffer, int &r_buffer_size) override {
		if (incoming.empty()) {
			return ERR_UNAVAILABLE;
		}
		current = std::move(incoming.front().bytes);
		incoming.pop_front();
		*r_buffer = current.data();
		r_buffer_size = int(current.size());
		return OK;
	}
	Error put_packet(const uint8_t *p_buffer, int p_buffer_size) override;
	int get_max_packet_size() const override { return 1 << 24; }

	void set_transfer_mode(TransferMode p_mode) override { mode = p_mode; }
	TransferMode get_transfer_mode() const override { return mode; }
	void set_target_peer(int p_peer_id) override { target = p_peer_id; }
	int get_packet_peer() const override { return incoming.empty() ? 0 : incoming.front().from; }
	bool is_server() const override { return id == 1; }
	void poll() override {
		while (!events.empty()) {
			std::pair<const char *, int> e = events.front();
			events.pop_front();
			if (e.second) {
				emit_signal(e.first, e.second);
			} else {
				emit_signal(e.first);
			}
		}
	}
	int get_unique_id() const override { return id; }
	void set_refuse_new_connections(bool p_enable) override { refusing = p_enable; }
	bool is_refusing_new_connections() const override { return refusing; }
	ConnectionStatus get_connection_status() const override { return status; }

	~LoopbackMultiplayerPeer() override;

private:
	TransferMode mode = TRANSFER_MODE_RELIABLE;
	int target = 0;
	bool refusing = false;
	std::vector<uint8_t> current;
};

// Every peer meets every other directly (no relay through the server).
class LoopbackHub {
public:
	std::map<int, LoopbackMultiplayerPeer *> peers;

	// The new peer and those already here learn of each other; a client also hears it connected.
	void join(LoopbackMultiplayerPeer *p_peer, int p_id) {
		p_peer->hub = this;
		p_peer->id = p_id;
		for (auto &e : peers) {
			e.second->events.push_back({ "peer_connected", p_id });
			p_peer->events.push_back({ "peer_connected", e.first });
		}
		if (p_id != 1) {
			p_peer->events.push_back({ "connection_succeeded", 0 });
		}
		peers[p_id] = p_peer;
	}

	void leave(LoopbackMultiplayerPeer *p_peer) {
		if (!peers.erase(p_peer->id)) {
			return;
		}
		for (auto &e : peers) {
			e.second->events.push_back({ "peer_disconnected", p_peer->id });
			if (p_peer->id == 1) {
				e.second->events.push_back({ "server_disconnected", 0 });
			}
		}
		p_peer->hub = nullptr;
	}

	~LoopbackHub() {
		while (!peers.empty()) {
			leave(peers.begin()->second);
		}
	}
};

inline Error LoopbackMultiplayerPeer::put_packet(const uint8_t *p_buffer, int p_buffer_size) {
	Packet p;
	p.from = id;
	p.to = target;
	p.mode = mode;
	p.bytes.assign(p_buffer, p_buffer + p_buffer_size);
	if (hub) {
		for (auto &e : hub->peers) {
			int peer = e.first;
			if (peer == id || (target > 0 && peer != target) || (target < 0 && peer == -target)) {
				continue;
			}
			e.second->incoming.push_back(p);
		}
	}
	if (keep_sent) {
		sent.push_back(std::move(p));
	}
	return OK;
}

inline LoopbackMultiplayerPeer::~LoopbackMultiplayerPeer() {
	if (hub) {
		hub->leave(this);
	}
}

// "02 01 00 00 00" as bytes; spaces are ignored.
inline std::vector<uint8_t> loopback_hex(const std::string &p_text) {
	std::vector<uint8_t> out;
	int nibble = -1;
	for (char c : p_text) {
		int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
		if (v < 0) {
			continue;
		}
		if (nibble < 0) {
			nibble = v;
		} else {
			out.push_back(uint8_t(nibble * 16 + v));
			nibble = -1;
		}
	}
	return out;
}
