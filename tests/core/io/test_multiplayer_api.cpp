// MultiplayerAPI between scene trees in one process over loopback peers: the
// bytes of calls and sets with and without the path cache, the confirmation
// handshake with peers in different states, every RPC mode against every kind
// of sender, hostile packets (each refused, naming its sender, with the API
// still working after it), the path cache limit, the network signals through
// the tree, raw packets, and the checks on sending.
#include "core/io/multiplayer_api.h"

#include "core/project_settings.h"
#include "tests/core/io/multiplayer_rig.h"
#include "tests/encoding_fixtures.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Packet = LoopbackMultiplayerPeer::Packet;
constexpr NetworkedMultiplayerPeer::TransferMode RELIABLE = NetworkedMultiplayerPeer::TRANSFER_MODE_RELIABLE;
constexpr NetworkedMultiplayerPeer::TransferMode UNRELIABLE = NetworkedMultiplayerPeer::TRANSFER_MODE_UNRELIABLE;

// Each byte becomes two digits, high half first, with no separators: 0x13 gives 1 from the shift
// and 3 from the mask, so "13". Because nothing marks where a field ends, two packets compare
// equal only when every byte matches.
std::string hex_of(const Bytes &p_bytes) {
	static const char digits[] = "0123456789abcdef";
	std::string out;
	for (uint8_t b : p_bytes) {
		out += digits[b >> 4];
		out += digits[b & 15];
	}
	return out;
}

// "to mode: bytes" for every packet sent, so a mismatch shows the whole exchange.
std::vector<std::string> describe(const std::vector<Packet> &p_packets) {
	std::vector<std::string> out;
	for (const Packet &p : p_packets) {
		// The target is printed with its sign, so a packet to 0 (everyone) or to -3 (everyone but
		// peer 3) differs visibly from one addressed to a single peer. A mode that is neither of
		// the two constants above is labelled "ordered".
		out.push_back(std::to_string(p.to) + (p.mode == RELIABLE ? " reliable: " : p.mode == UNRELIABLE ? " unreliable: " : " ordered: ") + hex_of(p.bytes));
	}
	return out;
}

// Expected packets go through the same describe() as the sent ones, so the two sides can differ
// only in content, not in formatting. The spaces in p_hex just group the fields for the reader:
// packet(2, RELIABLE, "02 01000000 5000") yields "2 reliable: 02010000005000".
std::string packet(int p_to, NetworkedMultiplayerPeer::TransferMode p_mode, const char *p_hex) {
	Packet p;
	p.to = p_to;
	p.mode = p_mode;
	p.bytes = loopback_hex(p_hex);
	return describe({ p })[0];
}

// Records signals as "name arg...".
class SignalLog : public Object {
	ZCLASS(SignalLog, Object);

public:
	std::vector<std::string> log;

	// Values bound at connect time are passed after the signal's own arguments, so the last
	// argument is the name given by watch() and the ones before it are the payload. That needs at
	// least one argument, which watch() guarantees by binding one. Byte arrays are written as hex
	// and other values through String, so a raw packet from peer 2 logs as "network_peer_packet 2
	// 0700ff".
	Variant record(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
		r_error.error = Variant::CallError::CALL_OK;
		std::string entry = String(*p_args[p_argcount - 1]).utf8().get_data(); // the bound name
		for (int i = 0; i < p_argcount - 1; i++) {
			if (p_args[i]->get_type() == Variant::POOL_BYTE_ARRAY) {
				PoolVector<uint8_t> bytes = *p_args[i];
				Bytes raw;
				for (int b = 0; b < bytes.size(); b++) {
					raw.push_back(bytes[b]);
				}
				entry += " " + hex_of(raw);
			} else {
				entry += " " + std::string(String(*p_args[i]).utf8().get_data());
			}
		}
		log.push_back(entry);
		return Variant();
	}

	// One method serves all the signals, so each connection binds its signal's name as an extra
	// argument; without it record() could not tell which signal fired. The source keeps a
	// connection to this object, which the test creates and deletes by hand.
	void watch(Object *p_source, std::initializer_list<const char *> p_signals) {
		for (const char *s : p_signals) {
			Vector<Variant> binds;
			binds.push_back(String(s));
			p_source->connect(s, this, "record", binds);
		}
	}

protected:
	// Bound as a vararg method because the watched signals carry different numbers of arguments:
	// "connected_to_server" has none, while "network_peer_packet" has a sender and its bytes.
	static void _bind_methods() { ClassDB::bind_vararg_method(METHOD_FLAGS_DEFAULT, "record", &SignalLog::record); }
};

// A script instance that declares RPC modes for its own methods and records their calls.
class ModeScriptInstance : public ScriptInstance {
public:
	// Filled in directly by the tests. A name missing from a map reads as disabled, so a script
	// exposes nothing to peers until an entry is added.
	Map<StringName, RPCMode> rpc_modes;
	Map<StringName, RPCMode> rset_modes;
	std::vector<std::string> calls;
	// While true, the modes in the maps above must stop counting, although get_rpc_mode() and
	// get_rset_mode() go on returning them. The check belongs to the code that asks for the mode,
	// which is what the placeholder test relies on.
	bool placeholder = false;
	Variant stored;

	// Returning false tells the caller that the script has no such property. Only "scripted_value"
	// is taken, and every accepted write leaves an entry such as "set 5", so a test can tell a
	// local set from a remote one by looking at which instance recorded it.
	bool set(const StringName &p_name, const Variant &p_value) override {
		if (p_name != StringName("scripted_value")) {
			return false;
		}
		stored = p_value;
		calls.push_back("set " + std::string(String(p_value).utf8().get_data()));
		return true;
	}
	bool get(const StringName &p_name, Variant &r_ret) const override { return false; }
	void get_property_list(List<PropertyInfo> *p_properties) const override {}
	Variant::Type get_property_type(const StringName &p_name, bool *r_is_valid = nullptr) const override { return Variant::NIL; }
	void get_method_list(List<MethodInfo> *p_list) const override {}
	bool has_method(const StringName &p_method) const override { return p_method == StringName("scripted"); }
	// Only the number of arguments is recorded, not their values, so a call with 1 and 2 logs
	// "scripted 2". Any other name is answered with CALL_INVALID_METHOD, the usual way for a
	// script instance to say that the method is not its own.
	Variant call(const StringName &p_method, const Variant **p_args, int p_argcount, Variant::CallError &r_error) override {
		if (p_method != StringName("scripted")) {
			r_error.error = Variant::CallError::CALL_INVALID_METHOD;
			return Variant();
		}
		r_error.error = Variant::CallError::CALL_OK;
		calls.push_back("scripted " + std::to_string(p_argcount));
		return Variant();
	}
	using ScriptInstance::call;
	void notification(int p_notification) override {}
	Ref<Script> get_script() const override { return Ref<Script>(); }
	bool is_placeholder() const override { return placeholder; }
	RPCMode get_rpc_mode(const StringName &p_method) const override {
		const Map<StringName, RPCMode>::Element *E = rpc_modes.find(p_method);
		return E ? E->value() : RPC_MODE_DISABLED;
	}
	RPCMode get_rset_mode(const StringName &p_variable) const override {
		const Map<StringName, RPCMode>::Element *E = rset_modes.find(p_variable);
		return E ? E->value() : RPC_MODE_DISABLED;
	}
	ScriptLanguage *get_language() override { return nullptr; }
};

class MultiplayerTest : public ::testing::Test {
protected:
	MessageQueue *queue = nullptr;
	LoopbackHub hub;
	std::vector<std::unique_ptr<MultiplayerSide>> sides;

	// The environment and the rig's classes have to be in place before a test builds its first
	// side, and the message queue has to exist before any tree or node is made. Fixtures that
	// derive from this one call it first for that reason.
	void SetUp() override {
		TestEnvironment::install();
		multiplayer_rig_register();
		queue = new MessageQueue();
	}
	void TearDown() override {
		// The sides go before the queue, so their trees and nodes are torn down while the queue
		// still exists. The hub is a member declared ahead of the sides and therefore outlives
		// them as well.
		sides.clear();
		delete queue;
	}

	// The returned reference stays valid when later sides are added: growing the vector moves the
	// unique_ptrs, not the objects they own. Sides join the hub in the order of these calls, and
	// settle() polls them in that same order.
	MultiplayerSide &side(int p_id) {
		sides.push_back(std::make_unique<MultiplayerSide>(hub, p_id));
		return *sides.back();
	}
	// Delivers what is pending everywhere, twice: answers to answers settle too.
	void settle() {
		// One round is not enough when an answer goes to a side that was already polled. With the
		// server first and the client second, the client reads an announcement and confirms it in
		// round one, and the server reads that confirmation in round two.
		for (int round = 0; round < 2; round++) {
			for (auto &s : sides) {
				s->poll();
			}
		}
	}
};

TEST_F(MultiplayerTest, CallBytesWithAndWithoutThePathCache) {
	MultiplayerSide &server = side(1);
	MultiplayerSide &client = side(2);
	RpcProbe *sp = server.add_probe("P");
	RpcProbe *cp = client.add_probe("P");
	cp->rpc_config("ping", RPC_MODE_REMOTE);
	settle();

	// Dropping what was sent while connecting leaves only the traffic of the call below. The
	// offset in that call counts the bytes ahead of the path: 1 for the command, 4 for the id
	// field, 5 for "ping" with its zero, 1 for the argument count, 4 for the type and 4 for the
	// value, 19 or 0x13 in all.
	server.peer->sent.clear();
	sp->rpc("ping", 5);
	// The path announced first; the call carries it (offset 19, bit 31) until the answer.
	EXPECT_EQ(describe(server.peer->sent), (std::vector<std::string>{
												   packet(2, RELIABLE, "02 01000000 5000"),
												   packet(2, RELIABLE, "00 13000080 70696e6700 01 02000000 05000000 5000"),
										   }));
	// The client handles both packets in one poll: it stores P under id 1, answers with the path
	// as confirmation, and runs the call from the path the call itself carries.
	client.poll();
	EXPECT_EQ(cp->calls, (std::vector<std::string>{ "ping 5 <- 1" }));
	EXPECT_EQ(describe(client.peer->sent), (std::vector<std::string>{ packet(1, RELIABLE, "03 5000") }));

	// The server has to read the confirmation before the next call. Until it does, it would still
	// treat peer 2 as unconfirmed and append the path again.
	server.poll();
	server.peer->sent.clear();
	sp->rpc_unreliable("ping", 6);
	// Confirmed by every peer: one packet to all, with the id alone.
	EXPECT_EQ(describe(server.peer->sent), (std::vector<std::string>{ packet(0, UNRELIABLE, "00 01000000 70696e6700 01 02000000 06000000") }));
	client.poll();
	EXPECT_EQ(cp->calls.back(), "ping 6 <- 1");
	EXPECT_EQ(cp->calls.size(), 2u);
}

TEST_F(MultiplayerTest, SetBytesWithAndWithoutThePathCache) {
	MultiplayerSide &server = side(1);
	MultiplayerSide &client = side(2);
	server.add_probe("P");
	// Q is added second but used first, and it still gets id 1 below: ids are handed out when a
	// path is first sent, not by the order of nodes in the tree.
	RpcProbe *sq = server.add_probe("Q");
	client.add_probe("P");
	RpcProbe *cq = client.add_probe("Q");
	cq->rset_config("value", RPC_MODE_REMOTE);
	settle();

	server.peer->sent.clear();
	// A set has no argument count byte, but "value" is one letter longer than "ping", so the path
	// again starts at 19: 1 + 4 + 6 + 4 + 4.
	sq->rset("value", 7);
	EXPECT_EQ(describe(server.peer->sent), (std::vector<std::string>{
												   packet(2, RELIABLE, "02 01000000 5100"),
												   packet(2, RELIABLE, "01 13000080 76616c756500 02000000 07000000 5100"),
										   }));
	settle();
	EXPECT_EQ(cq->value, 7);
	server.peer->sent.clear();
	// With a single target the packet is addressed to peer 2 itself, even though every connected
	// peer has confirmed the path and a set to everyone could go out as one packet to 0.
	sq->rset_unreliable_id(2, "value", 8);
	EXPECT_EQ(describe(server.peer->sent), (std::vector<std::string>{ packet(2, UNRELIABLE, "01 01000000 76616c756500 02000000 08000000") }));
	client.poll();
	EXPECT_EQ(cq->calls, (std::vector<std::string>{ "value 7 <- 1", "value 8 <- 1" }));
}

TEST_F(MultiplayerTest, PeersInDifferentStatesGetTheirOwnPackets) {
	MultiplayerSide &server = side(1);
	MultiplayerSide &early = side(2);
	RpcProbe *sp = server.add_probe("P");
	RpcProbe *ep = early.add_probe("P");
	ep->rpc_config("ping", RPC_MODE_REMOTE);
	settle();
	// This call and the settle after it leave peer 2 with a confirmed path before peer 3 exists,
	// which is the uneven state the test needs.
	sp->rpc("ping", 1);
	settle();

	MultiplayerSide &late = side(3);
	RpcProbe *lp = late.add_probe("P");
	lp->rpc_config("ping", RPC_MODE_REMOTE);
	// The server learns of peer 3 when it polls. Without this step the next call would know of
	// peer 2 alone and go out in the short form.
	server.poll();
	late.poll();
	server.peer->sent.clear();
	// P keeps the id 1 it already has, and only the newcomer gets the announcement. As the peers
	// no longer agree, the call is split into one packet each: by id for 2, with the path attached
	// for 3.
	sp->rpc("ping", 2);
	EXPECT_EQ(describe(server.peer->sent), (std::vector<std::string>{
												   packet(3, RELIABLE, "02 01000000 5000"),
												   packet(2, RELIABLE, "00 01000000 70696e6700 01 02000000 02000000"),
												   packet(3, RELIABLE, "00 13000080 70696e6700 01 02000000 02000000 5000"),
										   }));
	settle();
	EXPECT_EQ(ep->calls, (std::vector<std::string>{ "ping 1 <- 1", "ping 2 <- 1" }));
	EXPECT_EQ(lp->calls, (std::vector<std::string>{ "ping 2 <- 1" }));

	// Both confirmed now: every peer but 3, then all, each as one packet.
	server.peer->sent.clear();
	sp->rpc_id(-3, "ping", 3);
	sp->rpc("ping", 4);
	EXPECT_EQ(describe(server.peer->sent), (std::vector<std::string>{
												   packet(-3, RELIABLE, "00 01000000 70696e6700 01 02000000 03000000"),
												   packet(0, RELIABLE, "00 01000000 70696e6700 01 02000000 04000000"),
										   }));
	settle();
	// Peer 2 has now run calls 1 to 4. Peer 3 joined after call 1 and was left out of call 3, so
	// it has just 2 and 4.
	EXPECT_EQ(ep->calls.size(), 4u);
	EXPECT_EQ(lp->calls, (std::vector<std::string>{ "ping 2 <- 1", "ping 4 <- 1" }));
}

// Every mode against every kind of sender. Peer 2 is the network master of P
// everywhere; 3 and 4 are other clients, 1 the server.
TEST_F(MultiplayerTest, ModesAgainstEverySender) {
	const int ids[] = { 1, 2, 3, 4 };
	// Indexed by peer id, so slot 0 stays null and is not touched. Every side has its own P, and
	// the master is set on each of the four copies so that they agree on who it is.
	RpcProbe *probes[5] = {};
	for (int id : ids) {
		probes[id] = side(id).add_probe("P");
		probes[id]->set_network_master(2);
	}
	settle();

	// The position of a pair here is its index in Case::allowed below, so the two must be kept in
	// the same order.
	struct Pair {
		const char *name;
		int from, to;
	} pairs[] = {
		{ "server to the master", 1, 2 },
		{ "server to a puppet", 1, 3 },
		{ "the master to a puppet", 2, 3 },
		{ "the master to the server", 2, 1 },
		{ "a puppet to the master", 3, 2 },
		{ "another client to a puppet", 4, 3 },
	};
	struct Local {
		bool called, sent;
	};
	// A row's remote columns follow from the roles. "master" allows pairs 0 and 4, the two whose
	// receiver is peer 2; "puppet" allows pairs 2 and 3, the two whose sender is peer 2, and so
	// refuses even the server. The sync forms accept the same senders as their plain forms and
	// differ only in the local columns. Where a master runs a "master" or "mastersync" call on
	// itself, nothing is sent at all.
	struct Case {
		RPCMode mode;
		const char *name;
		bool allowed[6];
		Local on_master, on_puppet; // rpc() and rset() to everyone, on peer 2 and on peer 3
	} cases[] = {
		{ RPC_MODE_DISABLED, "disabled", { false, false, false, false, false, false }, { false, true }, { false, true } },
		{ RPC_MODE_REMOTE, "remote", { true, true, true, true, true, true }, { false, true }, { false, true } },
		{ RPC_MODE_MASTER, "master", { true, false, false, false, true, false }, { true, false }, { false, true } },
		{ RPC_MODE_PUPPET, "puppet", { false, false, true, true, false, false }, { false, true }, { true, true } },
		{ RPC_MODE_REMOTESYNC, "remotesync", { true, true, true, true, true, true }, { true, true }, { true, true } },
		{ RPC_MODE_MASTERSYNC, "mastersync", { true, false, false, false, true, false }, { true, false }, { true, true } },
		{ RPC_MODE_PUPPETSYNC, "puppetsync", { false, false, true, true, false, false }, { true, true }, { true, true } },
	};
	// The last return only satisfies the compiler's need for a value on every path; the ids used
	// in this test are 1 to 4, and all of them have a side.
	auto side_of = [&](int p_id) -> MultiplayerSide & {
		for (auto &s : sides) {
			if (s->peer->id == p_id) {
				return *s;
			}
		}
		return *sides[0];
	};

	for (const Case &c : cases) {
		for (int id : ids) {
			// The mode is set on every copy because both ends use their own: the receiver's
			// decides whether a packet is accepted, and the caller's decides whether rpc() also
			// runs locally and whether it sends.
			probes[id]->rpc_config("hit", c.mode);
			probes[id]->rset_config("value", c.mode);
		}
		for (int i = 0; i < 6; i++) {
			const Pair &p = pairs[i];
			for (bool set : { false, true }) {
				SCOPED_TRACE(std::string(c.name) + ", " + p.name + (set ? ", set" : ", call"));
				probes[p.to]->calls.clear();
				ErrorCapture errors;
				if (set) {
					probes[p.from]->rset_id(p.to, "value", 9);
				} else {
					probes[p.from]->rpc_id(p.to, "hit");
				}
				// The receiver goes first, so that its answer to a newly announced path is already
				// waiting when the sender polls. Left unread, the confirmation would spill over
				// into a later pair.
				side_of(p.to).poll();
				side_of(p.from).poll(); // the confirmation
				std::string landed = set ? "value 9 <- " : "hit <- ";
				if (c.allowed[i]) {
					EXPECT_EQ(probes[p.to]->calls, (std::vector<std::string>{ landed + std::to_string(p.from) }));
					EXPECT_EQ(errors.count(), 0u) << errors.message();
				} else {
					EXPECT_TRUE(probes[p.to]->calls.empty());
					std::string code = set ? "Condition ' !_can_call_mode(p_node, rset_mode, p_from) ' is true."
										   : "Condition ' !_can_call_mode(p_node, rpc_mode, p_from) ' is true.";
					// Exactly one report, even when the path was announced along with the call:
					// announcing a path is not subject to the mode, only the call or set is. This
					// is an ASSERT because reports[0] is read right after it.
					ASSERT_EQ(errors.count(), 1u);
					EXPECT_EQ(errors.reports[0].code, code);
					EXPECT_EQ(errors.message(), "Refused a packet from peer " + std::to_string(p.from) + ": " + code);
				}
			}
		}

		// Self: rpc() and rset() to everyone call here by the sync rules.
		for (int self : { 2, 3 }) {
			// Peer 2 is the master of P and peer 3 is not, so these two cover both local columns.
			// For "master", peer 2 expects the call to run here and not be sent, while peer 3
			// expects the opposite.
			const Local &expect = self == 2 ? c.on_master : c.on_puppet;
			for (bool set : { false, true }) {
				SCOPED_TRACE(std::string(c.name) + (self == 2 ? ", self as master" : ", self as puppet") + (set ? ", set" : ", call"));
				MultiplayerSide &s = side_of(self);
				probes[self]->calls.clear();
				s.peer->sent.clear();
				if (set) {
					probes[self]->rset("value", 4);
				} else {
					probes[self]->rpc("hit");
				}
				// Outside a packet the sender id is 0.
				std::vector<std::string> local;
				if (expect.called) {
					local.push_back(set ? "value 4 <- 0" : "hit <- 0");
				}
				EXPECT_EQ(probes[self]->calls, local);
				bool sent = false;
				for (const Packet &p : s.peer->sent) {
					// Only packets whose first byte is the command under test count, 1 for a set
					// and 0 for a call. A path announcement starts with 2 and would otherwise pass
					// for a sent call.
					sent = sent || p.bytes[0] == (set ? 1 : 0);
				}
				EXPECT_EQ(sent, expect.sent);
				// Modes such as "disabled" still send, so the settling below brings refusals from
				// the receivers. The capture takes those reports in, and they are deliberately not
				// checked here.
				ErrorCapture errors;
				settle(); // what was sent is judged by each receiver's rules, covered above
			}
		}
	}
}

// The receiving side for hostile packets: the API's root is Game, and Secret,
// a sibling of Game that takes any remote call, must stay out of reach.
class HostileTest : public MultiplayerTest {
protected:
	MultiplayerSide *server = nullptr;
	RpcProbe *target = nullptr;
	RpcProbe *secret = nullptr;

	void SetUp() override {
		MultiplayerTest::SetUp();
		// The pointer stays good for the whole test because the side itself lives on the heap,
		// owned by the base fixture.
		server = &side(1);
		Node *game = memnew(Node);
		game->set_name("Game");
		server->root()->add_child(game);
		// Relative paths in packets now start at Game, so "P" means /root/Game/P, and "../Secret"
		// is the shortest way to name the node outside.
		server->api()->set_root_node(game);
		target = server->add_probe("P", game);
		secret = server->add_probe("Secret");
		// Both probes get the same permissions, so when Secret is not reached the reason must be
		// its path and not its modes. "missing" is configured although the probe has no such
		// property; that lets a set of it pass the mode check and get as far as the property
		// lookup.
		for (RpcProbe *p : { target, secret }) {
			p->rpc_config("ping", RPC_MODE_REMOTE);
			p->rpc_config("hit", RPC_MODE_REMOTE);
			p->rpc_config("take", RPC_MODE_REMOTE);
			p->rset_config("value", RPC_MODE_REMOTE);
			p->rset_config("missing", RPC_MODE_REMOTE);
		}
		// Peer 2 connects and announces P as path 1.
		server->peer->events.push_back({ "peer_connected", 2 });
		server->poll();
		send(2, "02 01000000 5000");
	}

	void send(int p_from, const Bytes &p_bytes) {
		// The packet is handled before send() returns, so a test can check calls and errors on the
		// very next line without settling.
		server->peer->inject(p_from, p_bytes);
		server->poll();
	}
	void send(int p_from, const char *p_hex) { send(p_from, loopback_hex(p_hex)); }

	// A valid call from peer 2 still lands.
	void expect_still_working(const std::string &p_trace) {
		// The packet relies on id 1, which SetUp() announced for peer 2, so it also shows that the
		// path cache survived. It leaves a "ping 1 <- 2" in target->calls, which callers must
		// clear before they expect an empty list. A failed ASSERT here returns from this helper
		// only, not from the test.
		size_t before = target->calls.size();
		send(2, "00 01000000 70696e6700 01 02000000 01000000");
		ASSERT_EQ(target->calls.size(), before + 1) << p_trace;
		EXPECT_EQ(target->calls.back(), "ping 1 <- 2") << p_trace;
	}
};

TEST_F(HostileTest, EveryMalformedPacketIsRefusedAndNamesItsSender) {
	// "../Secret" announced as path 5: accepted, but never followed.
	send(2, "02 05000000 2e2e2f53656372657400");
	// The offsets are chosen to hit one check each. In "name running into the path" the offset is
	// 9, which is 1 + 4 + the 4 letters of "ping", so the path starts where the name's zero should
	// be. In "a parent path" it is 10, the correct start after "hit", its zero and a count of 0,
	// so that packet is well formed and is refused for its path alone. A null function means the
	// report comes from the value decoder, and its origin is left unchecked.
	struct Case {
		const char *name;
		int from;
		const char *hex;
		const char *report; // the code of one of the reports
		const char *function; // where that report comes from, when it is ours
	} cases[] = {
		{ "empty", 2, "", "Condition ' p_packet_len < 1 ' is true.", "_process_packet" },
		{ "call shorter than its head", 2, "00 01000000", "Condition ' p_packet_len < 6 ' is true.", "_process_packet" },
		{ "set shorter than its head", 2, "01 010000", "Condition ' p_packet_len < 6 ' is true.", "_process_packet" },
		{ "unknown cache id", 2, "00 63000000 70696e6700 01 02000000 01000000", "Condition ' !F ' is true. returned: __null", "_process_get_node" },
		{ "a sender with no cache", 77, "00 01000000 70696e6700 01 02000000 01000000", "Condition ' !E ' is true. returned: __null", "_process_get_node" },
		{ "path offset past the end", 2, "00 ffffffff 70696e6700 00", "Condition ' ofs >= p_packet_len ' is true. returned: __null", "_process_get_node" },
		{ "name without its zero", 2, "00 01000000 70696e67", "Condition ' len_end >= p_packet_len ' is true.", "_process_packet" },
		{ "name running into the path", 2, "00 09000080 70696e67 5000", "Condition ' len_end >= p_packet_len ' is true.", "_process_packet" },
		{ "no argument count", 2, "00 01000000 70696e6700", "Condition ' p_offset >= p_packet_len ' is true.", "_process_rpc" },
		{ "count beyond the values", 2, "00 01000000 70696e6700 03 02000000 01000000", "Condition ' p_offset >= p_packet_len ' is true.", "_process_rpc" },
		{ "values beyond the count", 2, "00 01000000 70696e6700 00 02000000 01000000", "Condition ' p_offset != p_packet_len ' is true.", "_process_rpc" },
		{ "oversized string length", 2, "00 01000000 74616b6500 01 04000000 ffffff7f", "Condition ' err != OK ' is true.", "_process_rpc" },
		{ "oversized byte array", 2, "00 01000000 74616b6500 01 14000000 ffffff7f 00000000", "Condition ' err != OK ' is true.", "_process_rpc" },
		{ "type out of range", 2, "00 01000000 74616b6500 01 ff000000", "Condition ' err != OK ' is true.", "_process_rpc" },
		{ "an object while decoding is off", 2, "00 01000000 74616b6500 01 11000000 09000000 5265666572656e6365000000 00000000",
				"Condition ' !p_allow_objects ' is true. returned: ERR_UNAUTHORIZED", nullptr },
		{ "wrong argument type", 2, "00 01000000 70696e6700 01 13000000 00000000",
				"RPC - 'RpcProbe::ping': Cannot convert argument 1 from Array to int.", "_process_rpc" },
		{ "too few arguments", 2, "00 01000000 70696e6700 00", "RPC - 'RpcProbe::ping': Method expected 1 arguments, but called with 0.", "_process_rpc" },
		{ "a method never configured", 2, "00 01000000 6e6f706500 00", "Condition ' !_can_call_mode(p_node, rpc_mode, p_from) ' is true.", "_process_rpc" },
		{ "a parent path", 2, "00 0a000080 68697400 00 2e2e2f53656372657400", "Failed to get path from RPC: ../Secret", "_process_get_node" },
		{ "an absolute path", 2, "00 0a000080 68697400 00 2f726f6f742f53656372657400", "Failed to get path from RPC: /root/Secret", "_process_get_node" },
		{ "a cached parent path", 2, "00 05000000 68697400 00", "Failed to get cached path from RPC: ../Secret", "_process_get_node" },
		{ "a path that is not UTF-8", 2, "00 0a000080 68697400 00 fffe00", "Condition ' node == __null ' is true.", "_process_packet" },
		{ "a property not there", 2, "01 01000000 6d697373696e6700 02000000 01000000",
				"Error setting remote property 'missing', not found in object of type RpcProbe", "_process_rset" },
		{ "set without a value", 2, "01 01000000 76616c756500", "Condition ' err != OK ' is true.", "_process_rset" },
		{ "set with bytes after its value", 2, "01 01000000 76616c756500 02000000 01000000 02000000",
				"Condition ' p_offset + vlen != p_packet_len ' is true.", "_process_rset" },
		{ "simplify shorter than its head", 2, "02 0100", "Condition ' p_packet_len < 5 ' is true.", "_process_simplify_path" },
		{ "confirm shorter than its head", 2, "03", "Condition ' p_packet_len < 2 ' is true.", "_process_confirm_path" },
		{ "confirm of a path never sent", 2, "03 5800", "Condition ' !psc ' is true.", "_process_confirm_path" },
		{ "raw without bytes", 2, "04", "Condition ' p_packet_len < 2 ' is true.", "_process_raw" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		ErrorCapture errors;
		// Peer 77 never connected or announced anything, so a call by id from it finds no cache to
		// look in, which is a different report from an unknown id in an existing cache.
		send(c.from, c.hex);
		EXPECT_TRUE(errors.has(c.report)) << (errors.count() ? errors.message(errors.count() - 1) : "no report");
		// Several reports can come from one packet, as when a failed node lookup is followed by
		// the refusal itself. Only those whose code matches the expected one are checked for their
		// function.
		for (size_t i = 0; c.function && i < errors.count(); i++) {
			if (errors.reports[i].code == c.report) {
				EXPECT_EQ(errors.reports[i].function, c.function);
			}
		}
		bool named = false;
		for (size_t i = 0; i < errors.count(); i++) {
			// rfind() with position 0 can match only at the start, so this tests for a prefix. The
			// sender must be named at the head of some report, whatever the report goes on to say.
			named = named || errors.message(i).rfind("Refused a packet from peer " + std::to_string(c.from) + ": ", 0) == 0;
		}
		EXPECT_TRUE(named);
		EXPECT_TRUE(target->calls.empty());
		EXPECT_TRUE(secret->calls.empty());
		EXPECT_EQ(target->value, 0);
		expect_still_working(c.name);
		// Removes the ping left by expect_still_working(), so that the next case again starts from
		// an empty list.
		target->calls.clear();
	}

	// A command from a later protocol is ignored without a word.
	ErrorCapture errors;
	send(2, "09 010203");
	EXPECT_EQ(errors.count(), 0u);
	// Below the root, even by an absolute path, is in reach.
	send(2, "00 0a000080 68697400 00 2f726f6f742f47616d652f5000");
	// The path in this packet is /root/Game/P. The loop's last clear() leaves this hit as the one
	// entry expected.
	EXPECT_EQ(target->calls, (std::vector<std::string>{ "hit <- 2" }));
}

TEST_F(HostileTest, TruncatedAtEveryByte) {
	// The first and third packets are 19 bytes long and land only when whole. The second has 21
	// bytes: cut to 20 it loses just the zero that ends "P" and still lands, while at 19 the path
	// offset 19 is no longer below the length and it is refused.
	struct Case {
		const char *name;
		const char *hex;
		size_t accepted_from; // the shortest prefix that still lands (the path's zero may go)
		const char *landed;
	} cases[] = {
		{ "call by id", "00 01000000 70696e6700 01 02000000 03000000", 19, "ping 3 <- 2" },
		{ "call with its path", "00 13000080 70696e6700 01 02000000 03000000 5000", 20, "ping 3 <- 2" },
		{ "set by id", "01 01000000 76616c756500 02000000 03000000", 19, "value 3 <- 2" },
	};
	for (const Case &c : cases) {
		Bytes full = loopback_hex(c.hex);
		// Runs up to and including the full size, so the empty packet and the untouched one are
		// both covered.
		for (size_t len = 0; len <= full.size(); len++) {
			SCOPED_TRACE(std::string(c.name) + " cut to " + std::to_string(len));
			target->calls.clear();
			ErrorCapture errors;
			send(2, Bytes(full.begin(), full.begin() + len));
			if (len < c.accepted_from) {
				EXPECT_TRUE(target->calls.empty());
				EXPECT_GE(errors.count(), 1u);
				// Run after every refused prefix, so a cut that upset the API's state shows at the
				// length that caused it. Its extra ping is cleared at the top of the next round.
				expect_still_working(c.name);
			} else {
				EXPECT_EQ(target->calls, (std::vector<std::string>{ c.landed }));
				EXPECT_EQ(errors.count(), 0u) << errors.message();
			}
		}
	}
}

TEST_F(HostileTest, ThePathCacheHasALimitPerPeerAndGoesWithThePeer) {
	{
		// The limit is a setting, defined with its default by the first API made.
		ProjectSettings *own = ProjectSettings::get_singleton() ? nullptr : new ProjectSettings();
		Ref<MultiplayerAPI> fresh;
		fresh.instance();
		EXPECT_EQ(fresh->get_max_path_cache_entries(), 4096);
		EXPECT_EQ(int(ProjectSettings::get_singleton()->get_setting("network/limits/multiplayer_api/max_path_cache_entries")), 4096);
		// A new API picks up the limit when it is created, so the changed setting shows on
		// "limited", made after this line.
		ProjectSettings::get_singleton()->set_setting("network/limits/multiplayer_api/max_path_cache_entries", 3);
		Ref<MultiplayerAPI> limited;
		limited.instance();
		EXPECT_EQ(limited->get_max_path_cache_entries(), 3);
		// The default goes back because the settings object may be one shared with other tests.
		// "own" is null in that case, and deleting null does nothing.
		ProjectSettings::get_singleton()->set_setting("network/limits/multiplayer_api/max_path_cache_entries", 4096);
		delete own;
	}
	// SetUp() already stored id 1 for peer 2, so id 2 fills the limit of two and id 3 is the one
	// turned away. Of the two announcements only the first is confirmed.
	server->api()->set_max_path_cache_entries(2);
	server->peer->sent.clear();
	send(2, "02 02000000 5000");
	ErrorCapture errors;
	send(2, "02 03000000 5000");
	EXPECT_EQ(errors.message(), "Refused a packet from peer 2: Condition ' cache->nodes.size() >= max_path_cache_entries ' is true.");
	// Refused means unconfirmed: the sender keeps sending the path itself.
	EXPECT_EQ(describe(server->peer->sent), (std::vector<std::string>{ packet(2, RELIABLE, "03 5000") }));
	send(2, "00 03000000 68697400 00");
	EXPECT_TRUE(target->calls.empty());
	// An id already held may be announced again; other peers have limits of their own.
	errors.clear();
	// Peer 2's cache is full, but this replaces the entry under id 2 and adds none, so it is
	// accepted. Peer 3 starts with an empty cache, and its call by id 7 lands.
	send(2, "02 02000000 2e00");
	send(3, "02 07000000 5000");
	send(3, "00 07000000 68697400 00");
	EXPECT_EQ(errors.count(), 0u) << errors.message();
	EXPECT_EQ(target->calls, (std::vector<std::string>{ "hit <- 3" }));

	// A path longer than any node path in a scene is never held.
	std::string long_path(int(MultiplayerAPI::MAX_CACHED_PATH_BYTES) + 1, 'a');
	// The path is one byte over the limit, not counting its closing zero. It comes from peer 4,
	// which holds no entries yet, so the refusal cannot be due to the entry limit that peer 2 has
	// reached.
	Bytes announce = loopback_hex("02 09000000");
	announce.insert(announce.end(), long_path.begin(), long_path.end());
	announce.push_back(0);
	errors.clear();
	send(4, announce);
	EXPECT_TRUE(errors.has("Condition ' path_len > int(MAX_CACHED_PATH_BYTES) ' is true."));

	// Gone with its peer.
	server->peer->events.push_back({ "peer_disconnected", 2 });
	server->poll();
	errors.clear();
	// The same bytes worked while peer 2 was connected. Now the whole cache of that peer is
	// missing, not just one id, and the report is the same as for a sender that never had one.
	send(2, "00 01000000 70696e6700 01 02000000 01000000");
	EXPECT_TRUE(errors.has("Condition ' !E ' is true. returned: __null"));
}

TEST_F(MultiplayerTest, ASenderRefusedByTheCacheLimitStillReachesThePeer) {
	MultiplayerSide &server = side(1);
	MultiplayerSide &client = side(2);
	RpcProbe *sp = server.add_probe("P");
	RpcProbe *cp = client.add_probe("P");
	cp->rpc_config("ping", RPC_MODE_REMOTE);
	// With no room for even one entry, the client refuses the announcement and never confirms P,
	// which keeps the server in its unconfirmed state for the whole test.
	client.api()->set_max_path_cache_entries(0);
	settle();
	ErrorCapture errors;
	sp->rpc("ping", 1);
	settle();
	server.peer->sent.clear();
	sp->rpc("ping", 2);
	settle();
	EXPECT_EQ(cp->calls, (std::vector<std::string>{ "ping 1 <- 1", "ping 2 <- 1" }));
	// The second call is a single packet with the path attached. The server does not announce an
	// id twice to the same peer; it carries on with the long form, so the calls arrive and the
	// refusal is reported just once.
	EXPECT_EQ(describe(server.peer->sent), (std::vector<std::string>{ packet(2, RELIABLE, "00 13000080 70696e6700 01 02000000 02000000 5000") }));
	EXPECT_EQ(errors.count(), 1u); // the one refused announcement
}

TEST_F(MultiplayerTest, ObjectsOnlyWhenAllowedAndNeverCode) {
	register_encoding_fixtures();
	MultiplayerSide &server = side(1);
	MultiplayerSide &client = side(2);
	RpcProbe *sp = server.add_probe("P");
	RpcProbe *cp = client.add_probe("P");
	cp->rpc_config("take", RPC_MODE_REMOTE);
	cp->rset_config("script", RPC_MODE_REMOTE);
	settle();

	Ref<ProbeStore> store;
	store.instance();
	store->level = 12;
	ErrorCapture errors;
	sp->rpc("take", store);
	settle();
	// Object decoding is off unless turned on, so the call is dropped as a whole; the method does
	// not run with an empty argument in place of the object.
	EXPECT_TRUE(cp->calls.empty());
	EXPECT_TRUE(errors.has("Condition ' !p_allow_objects ' is true. returned: ERR_UNAUTHORIZED"));

	// Set on the client alone: whether objects are decoded is up to the receiver, and the server
	// sends the same call without any change of its own.
	client.api()->set_allow_object_decoding(true);
	sp->rpc("take", store);
	settle();
	ASSERT_EQ(cp->calls.size(), 1u);
	Ref<ProbeStore> copy = cp->last;
	ASSERT_TRUE(copy.is_valid());
	// What arrives is a separate object built from the bytes, not a pointer shared between the two
	// trees in this process, and its level of 12 came across with it.
	EXPECT_NE(copy.ptr(), store.ptr());
	EXPECT_EQ(copy->level, 12);
	// A script arrives as nothing at all: it is never built from a peer's bytes.
	Ref<InertScript> script;
	script.instance();
	// Counted once the script exists and while "copy" still holds the decoded store. Replacing
	// cp->last therefore frees nothing, and an equal count afterwards means no script object was
	// left behind by the decoding.
	int objects = ObjectDB::get_object_count();
	sp->rpc("take", script);
	settle();
	ASSERT_EQ(cp->calls.size(), 2u);
	// The call itself is accepted and its argument has the object type, but the pointer inside is
	// null.
	EXPECT_EQ(cp->last.get_type(), Variant::OBJECT);
	EXPECT_EQ(cp->last.operator Object *(), nullptr);
	EXPECT_EQ(ObjectDB::get_object_count(), objects);

	// Nor does a remote set attach one.
	sp->rset("script", script);
	settle();
	// "script" is configured as remote, so the mode check lets the set through. It is the setting
	// of the property that fails, and the probe ends up without a script instance.
	EXPECT_TRUE(errors.has("Error setting remote property 'script', not found in object of type RpcProbe"));
	EXPECT_EQ(cp->get_script_instance(), nullptr);
}

TEST_F(MultiplayerTest, ScriptModesAndTheirLocalCalls) {
	MultiplayerSide &server = side(1);
	MultiplayerSide &client = side(2);
	RpcProbe *sp = server.add_probe("P");
	RpcProbe *cp = client.add_probe("P");
	// The raw pointers are kept to read the records and change the modes later; once handed to the
	// nodes the instances are not deleted here.
	ModeScriptInstance *ssi = new ModeScriptInstance;
	ModeScriptInstance *csi = new ModeScriptInstance;
	sp->set_script_instance(ssi);
	cp->set_script_instance(csi);
	for (ModeScriptInstance *si : { ssi, csi }) {
		// Under the remotesync mode the caller runs the call itself as well, so one rpc() or
		// rset() should leave an entry in both instances.
		si->rpc_modes[StringName("scripted")] = RPC_MODE_REMOTESYNC;
		si->rset_modes[StringName("scripted_value")] = RPC_MODE_REMOTESYNC;
	}
	settle();

	sp->rpc("scripted", 1, 2);
	sp->rset("scripted_value", 5);
	// Checked before settling: the local call and set happen inside rpc() and rset(), without
	// waiting for a poll. "scripted 2" is the number of arguments.
	EXPECT_EQ(ssi->calls, (std::vector<std::string>{ "scripted 2", "set 5" }));
	settle();
	EXPECT_EQ(csi->calls, (std::vector<std::string>{ "scripted 2", "set 5" }));

	// A placeholder script declares nothing a peer may call.
	csi->placeholder = true;
	ErrorCapture errors;
	sp->rpc("scripted");
	settle();
	// Still the two entries from before. The server's own instance is no placeholder and goes on
	// running its local half, so only the client's record is of interest here.
	EXPECT_EQ(csi->calls.size(), 2u);
	EXPECT_TRUE(errors.has("Condition ' !_can_call_mode(p_node, rpc_mode, p_from) ' is true."));

	// The node's own configuration wins over its script's.
	csi->placeholder = false;
	cp->rpc_config("ping", RPC_MODE_MASTER);
	// The script would let anyone call "ping", but the node says master only. The master of P is
	// peer 1 by default, so the client's copy is a puppet and must refuse; a call that landed
	// would mean the script's mode had won.
	csi->rpc_modes[StringName("ping")] = RPC_MODE_REMOTE;
	errors.clear();
	sp->rpc("ping", 3);
	settle();
	EXPECT_TRUE(cp->calls.empty());
	EXPECT_TRUE(errors.has("Condition ' !_can_call_mode(p_node, rpc_mode, p_from) ' is true."));

	// Even when it turns off what the script declared: disabled is a configuration too.
	cp->rpc_config("scripted", RPC_MODE_DISABLED);
	cp->rset_config("scripted_value", RPC_MODE_DISABLED);
	// The disabled mode is stored as an entry. If setting it merely erased the entry, the lookup
	// would fall through to the script's remotesync and both packets below would be accepted.
	EXPECT_EQ(cp->get_rpc_mode("scripted"), RPC_MODE_DISABLED);
	errors.clear();
	sp->rpc("scripted");
	sp->rset("scripted_value", 6);
	settle();
	EXPECT_EQ(csi->calls.size(), 2u);
	EXPECT_TRUE(errors.has("Condition ' !_can_call_mode(p_node, rpc_mode, p_from) ' is true."));
	EXPECT_TRUE(errors.has("Condition ' !_can_call_mode(p_node, rset_mode, p_from) ' is true."));
}

TEST_F(MultiplayerTest, SignalsReachTheTree) {
	MultiplayerSide &server = side(1);
	SignalLog *server_log = memnew(SignalLog);
	server_log->watch(server.tree, { "network_peer_connected", "network_peer_disconnected" });
	SignalLog *client_log = memnew(SignalLog);

	// Kept out of the fixture's list so that the test can destroy this client halfway through,
	// which happens at reset() below.
	auto client = std::make_unique<MultiplayerSide>(hub, 4);
	// Joining the hub only queues events, and they turn into signals at the first poll. Connecting
	// the log after the side is built therefore still catches the arrival of peer 1.
	client_log->watch(client->tree, { "network_peer_connected", "network_peer_disconnected", "connected_to_server", "connection_failed",
											"server_disconnected" });
	MultiplayerSide &c3 = side(3);
	MultiplayerSide &c2 = side(2);
	server.poll();
	client->poll();
	c2.poll();
	c3.poll();
	// The signals come in the order of joining, 4, 3, 2. The list of connected peers checked below
	// is sorted by id instead.
	EXPECT_EQ(server_log->log, (std::vector<std::string>{ "network_peer_connected 4", "network_peer_connected 3", "network_peer_connected 2" }));
	EXPECT_EQ(client_log->log,
			(std::vector<std::string>{ "network_peer_connected 1", "connected_to_server", "network_peer_connected 3", "network_peer_connected 2" }));
	PoolVector<int> peers = server.api()->get_network_connected_peers();
	ASSERT_EQ(peers.size(), 3);
	EXPECT_EQ(peers[0], 2);
	EXPECT_EQ(peers[1], 3);
	EXPECT_EQ(peers[2], 4);
	EXPECT_EQ(server.tree->get_network_connected_peers().size(), 3);
	EXPECT_TRUE(server.tree->is_network_server());
	EXPECT_FALSE(client->tree->is_network_server());
	EXPECT_EQ(client->tree->get_network_unique_id(), 4);
	EXPECT_TRUE(client->tree->has_network_peer());
	EXPECT_EQ(client->tree->get_network_peer().ptr(), client->peer.ptr());

	client_log->log.clear();
	// Queued by hand, as nothing in this setup makes a connection fail. It is pushed before the
	// server leaves and so is heard first; losing peer 1 then gives two signals, the general one
	// and "server_disconnected".
	client->peer->events.push_back({ "connection_failed", 0 });
	hub.leave(server.peer.ptr());
	client->poll();
	EXPECT_EQ(client_log->log, (std::vector<std::string>{ "connection_failed", "network_peer_disconnected 1", "server_disconnected" }));
	// The client and its tree go before its log is deleted further down, so no tree is left
	// holding a connection to a dead log.
	client.reset();
	server.poll();
	EXPECT_EQ(server_log->log.size(), 3u); // the server left first: it hears nothing more
	memdelete(server_log);
	memdelete(client_log);
}

TEST_F(MultiplayerTest, RawPackets) {
	MultiplayerSide &server = side(1);
	MultiplayerSide &client = side(2);
	settle();
	SignalLog *log = memnew(SignalLog);
	log->watch(server.api(), { "network_peer_packet" });
	// The zero in the middle and the 255 show that the payload is passed on as raw bytes, neither
	// cut like a string nor read as text. The packet is the command byte 4 with the data straight
	// after it.
	PoolVector<uint8_t> data;
	data.push_back(7);
	data.push_back(0);
	data.push_back(255);
	client.peer->sent.clear();
	EXPECT_EQ(client.api()->send_bytes(data, 1, UNRELIABLE), OK);
	EXPECT_EQ(describe(client.peer->sent), (std::vector<std::string>{ packet(1, UNRELIABLE, "04 0700ff") }));
	server.poll();
	EXPECT_EQ(log->log, (std::vector<std::string>{ "network_peer_packet 2 0700ff" }));

	ErrorCapture errors;
	// The size is checked before the connection: this fails as invalid data, and WithoutAPeer gets
	// the same answer with no peer set at all.
	EXPECT_EQ(client.api()->send_bytes(PoolVector<uint8_t>()), ERR_INVALID_DATA);
	EXPECT_EQ(errors.message(), "Condition ' p_data.size() < 1 ' is true. returned: ERR_INVALID_DATA");
	// A peer that is still connecting counts as not ready. The data is valid this time, so the
	// status is what the error must name.
	client.peer->status = NetworkedMultiplayerPeer::CONNECTION_CONNECTING;
	EXPECT_EQ(client.api()->send_bytes(data), ERR_UNCONFIGURED);
	EXPECT_EQ(errors.message(1),
			"Condition ' network_peer->get_connection_status() != NetworkedMultiplayerPeer::CONNECTION_CONNECTED ' is true. returned: ERR_UNCONFIGURED");
	memdelete(log);
}

TEST_F(MultiplayerTest, SendingChecks) {
	MultiplayerSide &server = side(1);
	MultiplayerSide &client = side(2);
	RpcProbe *sp = server.add_probe("P");
	RpcProbe *cp = client.add_probe("P");
	cp->rpc_config("take", RPC_MODE_REMOTE);
	settle();
	server.peer->sent.clear();

	// More arguments than the count byte holds: refused before anything is sent.
	ErrorCapture errors;
	// The argument count travels in one byte, so 255 is the most a call can carry and 256 is the
	// first to fail. The pointers in argp point into this vector, which must not change size while
	// they are in use.
	std::vector<Variant> many(256, Variant(1));
	std::vector<const Variant *> argp;
	for (const Variant &v : many) {
		argp.push_back(&v);
	}
	sp->rpcp(0, false, "take", argp.data(), 256);
	EXPECT_EQ(errors.message(), "Method/Function Failed.");
	EXPECT_TRUE(server.peer->sent.empty());
	sp->rpcp(0, false, "take", argp.data(), 255);
	// The path announcement and the call. The client does not poll in the rest of this test, so P
	// stays unconfirmed from here on.
	EXPECT_EQ(server.peer->sent.size(), 2u);

	// Every case must leave the sent list empty, as a check that fails after part of the traffic
	// has gone out would leave peers out of step. INT32_MIN stands for "everyone but peer
	// 2147483648", an id that does not fit in 32 signed bits, so negating it cannot give a peer.
	struct Case {
		const char *name;
		std::function<void()> act;
		const char *report;
	} cases[] = {
		{ "a peer that is not connected", [&] { sp->rpc_id(99, "take", 1); }, "Method/Function Failed." },
		{ "all but a peer no id can name", [&] { sp->rpc_id(INT32_MIN, "take", 1); }, "Method/Function Failed." },
		{ "a node outside the tree", [&] {
			 // The node's own rpc() stops at a check of its own, so the API is also called
			 // directly to reach the one inside it, which is the report expected here. The node's
			 // check is covered after the loop.
			 RpcProbe *loose = RpcProbe::make("Loose");
			 loose->rpc("take", 1);
			 server.api()->rpcp(loose, 0, false, "take", nullptr, 0);
			 memdelete(loose); },
				"Condition ' !p_node->is_inside_tree() ' is true." },
		{ "still connecting", [&] {
			 server.peer->status = NetworkedMultiplayerPeer::CONNECTION_CONNECTING;
			 sp->rset("value", 1);
			 // The status is put back inside the case, because the ones after it need a connected
			 // peer to get as far as their own failure.
			 server.peer->status = NetworkedMultiplayerPeer::CONNECTION_CONNECTED; },
				"Condition ' network_peer->get_connection_status() != NetworkedMultiplayerPeer::CONNECTION_CONNECTED ' is true." },
		{ "a local call that fails", [&] { sp->rpc_config("ping", RPC_MODE_MASTER); sp->rpc("ping"); },
				"rpc() aborted in local call:  - 'RpcProbe::ping': Method expected 1 arguments, but called with 0." },
		{ "a local set of nothing", [&] { sp->rset_config("nope", RPC_MODE_REMOTESYNC); sp->rset("nope", 1); },
				"rset() aborted in local set, property not found:  - nope" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		server.peer->sent.clear();
		errors.clear();
		c.act();
		EXPECT_TRUE(errors.has(c.report)) << errors.message();
		// For the last two cases this fixes the order of work: the local call or set runs first,
		// and when it fails nothing goes out, so the other peers do not run what the caller could
		// not.
		EXPECT_TRUE(server.peer->sent.empty());
	}
	errors.clear();
	RpcProbe *loose = RpcProbe::make("Loose");
	loose->rpc("take", 1);
	EXPECT_EQ(errors.message(), "Condition ' !is_inside_tree() ' is true.");
	memdelete(loose);
}

TEST_F(MultiplayerTest, WithoutAPeer) {
	Ref<MultiplayerAPI> api;
	api.instance();
	struct Case {
		std::function<void()> act;
		const char *report;
	} cases[] = {
		{ [&] { EXPECT_EQ(api->get_network_unique_id(), 0); }, "Condition ' !network_peer.is_valid() ' is true. returned: 0" },
		{ [&] { EXPECT_FALSE(api->is_network_server()); }, "Condition ' !network_peer.is_valid() ' is true. returned: false" },
		{ [&] { EXPECT_EQ(api->get_network_connected_peers().size(), 0); }, "Condition ' !network_peer.is_valid() ' is true. returned: PoolVector<int>()" },
		{ [&] { api->set_refuse_new_network_connections(true); }, "Condition ' !network_peer.is_valid() ' is true." },
		{ [&] { EXPECT_EQ(api->send_bytes(PoolVector<uint8_t>()), ERR_INVALID_DATA); },
				"Condition ' p_data.size() < 1 ' is true. returned: ERR_INVALID_DATA" },
	};
	for (const Case &c : cases) {
		ErrorCapture errors;
		c.act();
		EXPECT_EQ(errors.message(), c.report);
	}
	PoolVector<uint8_t> one;
	one.push_back(1);
	ErrorCapture errors;
	// One byte gets past the size check, so the missing peer is now the reason for the failure.
	EXPECT_EQ(api->send_bytes(one), ERR_UNCONFIGURED);
	EXPECT_EQ(errors.message(), "Condition ' !network_peer.is_valid() ' is true. returned: ERR_UNCONFIGURED");
	api->poll(); // nothing to do, and nothing said
	EXPECT_EQ(errors.count(), 1u);

	// A peer that is not even connecting is kept, but hears nothing.
	Ref<LoopbackMultiplayerPeer> idle;
	// The peer is marked as disconnected before it is handed over, since the API looks at the
	// status inside set_network_peer().
	idle.instance();
	idle->status = NetworkedMultiplayerPeer::CONNECTION_DISCONNECTED;
	errors.clear();
	api->set_network_peer(idle);
	EXPECT_EQ(errors.message(),
			"Condition ' p_peer.is_valid() && p_peer->get_connection_status() == NetworkedMultiplayerPeer::CONNECTION_DISCONNECTED ' is true.");
	// The error does not undo the assignment: the API holds the peer but has not connected to its
	// signals, so events from it would go unheard until a usable peer is set.
	EXPECT_TRUE(api->has_network_peer());
	EXPECT_FALSE(idle->is_connected("peer_connected", api.ptr(), "_add_peer"));
	api->set_network_peer(Ref<NetworkedMultiplayerPeer>());
	EXPECT_FALSE(api->has_network_peer());
}

TEST_F(MultiplayerTest, ANewPeerStartsAfreshAndTheTreePolls) {
	MultiplayerSide &server = side(1);
	MultiplayerSide &client = side(2);
	RpcProbe *sq = server.add_probe("Q");
	RpcProbe *sp = server.add_probe("P");
	client.add_probe("Q")->rpc_config("hit", RPC_MODE_REMOTE);
	RpcProbe *cp = client.add_probe("P");
	cp->rpc_config("ping", RPC_MODE_REMOTE);
	settle();
	sq->rpc("hit"); // Q takes path id 1, P id 2
	sp->rpc("ping", 1);
	EXPECT_EQ(describe(server.peer->sent).back(), packet(2, RELIABLE, "00 13000080 70696e6700 01 02000000 01000000 5000"));
	// The last two packets are P's announcement and its call. This is the announcement, with id 2
	// because Q took 1; the call still carries the path, as nothing has been confirmed yet.
	EXPECT_EQ(hex_of(server.peer->sent[server.peer->sent.size() - 2].bytes), "02020000005000");
	// The tree polls its API in every idle step, unless told not to.
	client.tree->set_multiplayer_poll_enabled(false);
	// With polling off the packets stay queued in the peer, and the next idle step with polling on
	// delivers them.
	client.tree->idle(0.01f);
	EXPECT_TRUE(cp->calls.empty());
	client.tree->set_multiplayer_poll_enabled(true);
	client.tree->idle(0.01f);
	EXPECT_EQ(cp->calls, (std::vector<std::string>{ "ping 1 <- 1" }));

	// Replacing the peer forgets the peers and the paths: ids start again at 1.
	LoopbackHub other;
	Ref<LoopbackMultiplayerPeer> fresh;
	fresh.instance();
	other.join(fresh.ptr(), 1);
	Ref<LoopbackMultiplayerPeer> far;
	far.instance();
	other.join(far.ptr(), 5);
	server.tree->set_network_peer(fresh);
	// The peers of the old hub are dropped at once, while peer 5 of the new one is not known until
	// the poll below reads its arrival.
	EXPECT_EQ(server.api()->get_network_connected_peers().size(), 0);
	server.poll();
	sp->rpc("ping", 2);
	EXPECT_EQ(describe(fresh->sent)[0], packet(5, RELIABLE, "02 01000000 5000"));
	// Takes the tree's hold off "fresh" while its hub still exists. The hub is a local that ends
	// with this test, whereas the server's tree lives on until TearDown().
	server.tree->set_network_peer(Ref<NetworkedMultiplayerPeer>());
}

// What scripts call: the bound rpc family (the method name first, after the
// peer for the _id forms) and the rset family.
TEST_F(MultiplayerTest, TheScriptFormsOfRpcAndRset) {
	MultiplayerSide &server = side(1);
	MultiplayerSide &client = side(2);
	RpcProbe *sp = server.add_probe("P");
	RpcProbe *cp = client.add_probe("P");
	cp->rpc_config("add", RPC_MODE_REMOTE);
	cp->rset_config("value", RPC_MODE_REMOTE);
	settle();
	// The argument field depends on the error: for too few arguments it holds the number required,
	// 1 for "rpc" and 2 for "rpc_id"; for a wrong type it is the index of the offending argument,
	// so { 2, 7 } gives 1 because the method name in second place is not a string.
	struct Case {
		const char *method;
		std::vector<Variant> args;
		Variant::CallError::Error error;
		int argument;
		const char *landed;
	} cases[] = {
		{ "rpc", { String("add"), 1, 2 }, Variant::CallError::CALL_OK, 0, "add 3 <- 1" },
		{ "rpc_unreliable", { String("add"), 2, 2 }, Variant::CallError::CALL_OK, 0, "add 4 <- 1" },
		{ "rpc_id", { 2, String("add"), 3, 2 }, Variant::CallError::CALL_OK, 0, "add 5 <- 1" },
		{ "rpc_unreliable_id", { 2, String("add"), 4, 2 }, Variant::CallError::CALL_OK, 0, "add 6 <- 1" },
		{ "rset", { String("value"), 7 }, Variant::CallError::CALL_OK, 0, "value 7 <- 1" },
		{ "rset_id", { 2, String("value"), 8 }, Variant::CallError::CALL_OK, 0, "value 8 <- 1" },
		{ "rpc", {}, Variant::CallError::CALL_TOO_FEW_ARGUMENTS, 1, nullptr },
		{ "rpc", { 5 }, Variant::CallError::CALL_INVALID_ARGUMENT, 0, nullptr },
		{ "rpc_id", { String("add") }, Variant::CallError::CALL_TOO_FEW_ARGUMENTS, 2, nullptr },
		{ "rpc_id", { String("x"), String("add") }, Variant::CallError::CALL_INVALID_ARGUMENT, 0, nullptr },
		{ "rpc_id", { 2, 7 }, Variant::CallError::CALL_INVALID_ARGUMENT, 1, nullptr },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.method);
		cp->calls.clear();
		std::vector<const Variant *> argp;
		for (const Variant &v : c.args) {
			argp.push_back(&v);
		}
		Variant::CallError ce;
		// Goes through call() by name, as a script does, so the bound forms and their argument
		// checks are what is tested rather than the C++ overloads used elsewhere.
		sp->call(c.method, argp.data(), int(argp.size()), ce);
		EXPECT_EQ(ce.error, c.error);
		if (c.error != Variant::CallError::CALL_OK) {
			EXPECT_EQ(ce.argument, c.argument);
		}
		settle();
		// A rejected call must leave no trace on the other side. The list was cleared at the start
		// of the round, so a null "landed" means it is still empty after settling.
		EXPECT_EQ(cp->calls, c.landed ? std::vector<std::string>{ c.landed } : std::vector<std::string>{});
	}
	EXPECT_EQ(Object::cast_to<MultiplayerAPI>(sp->get("multiplayer").operator Object *()), server.api());
}

// Installs a new API on the tree from inside a packet's handler.
class ApiSwapper : public Object {
	ZCLASS(ApiSwapper, Object);

public:
	SceneTree *tree = nullptr;
	int swaps = 0;
	void swap(int p_from, const PoolVector<uint8_t> &p_packet) {
		swaps++;
		// The tree's reference to the running API is replaced in the middle of that API's own
		// poll, so the poll has to keep itself alive by a reference of its own.
		tree->set_multiplayer(Ref<MultiplayerAPI>(memnew(MultiplayerAPI)));
	}

protected:
	static void _bind_methods() { ClassDB::bind_method(D_METHOD("swap", "from", "packet"), &ApiSwapper::swap); }
};

TEST_F(MultiplayerTest, AHandlerMayReplaceTheApiThatCalledIt) {
	MultiplayerSide &server = side(1);
	MultiplayerSide &client = side(2);
	settle();
	ApiSwapper *swapper = memnew(ApiSwapper);
	swapper->tree = server.tree;
	server.api()->connect("network_peer_packet", swapper, "swap");
	PoolVector<uint8_t> data;
	data.push_back(1);
	// Two packets, so that one is still waiting when the first handler swaps the API. With a
	// single packet the test could not show that the loop goes on afterwards.
	client.api()->send_bytes(data);
	client.api()->send_bytes(data);
	// The first packet's handler drops the only other hold on the polling API,
	// which still finishes the packets it has.
	server.tree->idle(0.01f);
	// Both packets came through the old API, the one the swapper is connected to. The API now on
	// the tree is a new one without a peer, which the next check confirms.
	EXPECT_EQ(swapper->swaps, 2);
	EXPECT_FALSE(server.tree->has_network_peer());
	memdelete(swapper);
}

// A custom API on a node: the node and its calls use it instead of the tree's.
TEST_F(MultiplayerTest, ACustomMultiplayerServesItsNode) {
	MultiplayerSide &server = side(1);
	RpcProbe *sp = server.add_probe("P");
	EXPECT_EQ(sp->get_multiplayer().ptr(), server.api());
	Ref<MultiplayerAPI> custom;
	custom.instance();
	sp->set_custom_multiplayer(custom);
	EXPECT_EQ(sp->get_multiplayer().ptr(), custom.ptr());
	EXPECT_EQ(sp->get_custom_multiplayer().ptr(), custom.ptr());
	ErrorCapture errors;
	sp->rpc("hit");
	// The message comes from the custom API, which has no peer. Had the call gone through the
	// tree's API, which has one, this error would not appear.
	EXPECT_EQ(errors.message(), "Condition ' !network_peer.is_valid() ' is true.");
	EXPECT_TRUE(server.peer->sent.empty());
	// A null reference removes the override, and the node goes back to the API of its tree.
	sp->set_custom_multiplayer(Ref<MultiplayerAPI>());
	EXPECT_EQ(sp->get_multiplayer().ptr(), server.api());
	// No master was set, so it is the default, peer 1, which is this side. After the change to 3
	// the same side no longer is the master, although no peer 3 ever joined.
	EXPECT_TRUE(sp->is_network_master());
	sp->set_network_master(3);
	EXPECT_FALSE(sp->is_network_master());
}

} // namespace
