// Remote calls per second through MultiplayerAPI between two scene trees over
// an in-process loopback pair: one call sent by the server's node and handled
// by the client's (packet built, sent, received, decoded, mode checked, method
// called), with one int argument and with a 1 KB PoolByteArray. The baseline,
// measured in the same run, is encoding the same argument alone in the binary
// value form (measure, then write), which every remote call also does.
#include "bench/bench_ratio.h"
#include "core/io/marshalls.h"
#include "core/register_core_types.h"
#include "tests/core/io/multiplayer_rig.h"

#include <cstdio>
#include <vector>

namespace {

// Counts the calls it receives and checks each argument against the one sent.
class BenchTarget : public Node {
	ZCLASS(BenchTarget, Node);

public:
	static int64_t received;
	static int64_t wrong;
	static Variant expected;

	// Byte arrays are compared in full on every 1024th call and by their ends
	// otherwise, so that the check does not outweigh the call.
	void take(const Variant &p_value) {
		received++;
		if (p_value.get_type() != expected.get_type()) {
			wrong++;
		} else if (p_value.get_type() != Variant::POOL_BYTE_ARRAY || (received & 1023) == 0) {
			wrong += p_value != expected;
		} else {
			PoolVector<uint8_t> got = p_value;
			PoolVector<uint8_t> want = expected;
			wrong += got.size() != want.size() || got[0] != want[0] || got[got.size() - 1] != want[want.size() - 1];
		}
	}

protected:
	static void _bind_methods() { ClassDB::bind_method(D_METHOD("take", "value"), &BenchTarget::take); }
};
int64_t BenchTarget::received = 0;
int64_t BenchTarget::wrong = 0;
Variant BenchTarget::expected;

Variant make_payload(bool p_bytes) {
	if (!p_bytes) {
		return 123456;
	}
	PoolVector<uint8_t> bytes;
	bytes.resize(1024);
	PoolVector<uint8_t>::Write w = bytes.write();
	for (int i = 0; i < 1024; i++) {
		w[i] = uint8_t(i * 7 + 3);
	}
	w.release();
	return bytes;
}

void remote_call(benchmark::State &p_state, bool p_bytes) {
	LoopbackHub hub;
	MultiplayerSide server(hub, 1);
	MultiplayerSide client(hub, 2);
	server.peer->keep_sent = false;
	client.peer->keep_sent = false;
	BenchTarget *from = memnew(BenchTarget);
	from->set_name("Target");
	server.root()->add_child(from);
	BenchTarget *to = memnew(BenchTarget);
	to->set_name("Target");
	client.root()->add_child(to);
	to->rpc_config("take", RPC_MODE_REMOTE);
	server.poll();
	client.poll();

	Variant payload = make_payload(p_bytes);
	BenchTarget::expected = payload;
	// The first call settles the path cache; the steady state sends the id alone.
	from->rpc_id(2, "take", payload);
	client.poll();
	server.poll();
	BenchTarget::received = 0;
	BenchTarget::wrong = 0;

	int64_t calls = 0;
	for (auto _ : p_state) {
		from->rpc_id(2, "take", payload);
		client.poll();
		calls++;
	}
	if (BenchTarget::received != calls || BenchTarget::wrong != 0) {
		p_state.SkipWithError("calls lost or arguments changed on the way");
	}
	p_state.SetItemsProcessed(calls);
}

void encode_alone(benchmark::State &p_state, bool p_bytes) {
	Variant payload = make_payload(p_bytes);
	std::vector<uint8_t> buffer;
	int64_t encoded = 0;
	for (auto _ : p_state) {
		int len = 0;
		encode_variant(payload, nullptr, len);
		buffer.resize(size_t(len));
		encode_variant(payload, buffer.data(), len);
		benchmark::DoNotOptimize(buffer.data());
		encoded++;
	}
	Variant back;
	if (decode_variant(back, buffer.data(), int(buffer.size())) != OK || back != payload) {
		p_state.SkipWithError("encoding does not round-trip");
	}
	p_state.SetItemsProcessed(encoded);
}

} // namespace

int main(int argc, char **argv) {
	StringName::setup();
	register_core_types();
	multiplayer_rig_register();
	ClassDB::register_class<BenchTarget>();
	MessageQueue *queue = new MessageQueue();

	benchmark::RegisterBenchmark("remote call, one int [zavel]", remote_call, false);
	benchmark::RegisterBenchmark("remote call, one int [baseline]", encode_alone, false);
	benchmark::RegisterBenchmark("remote call, 1 KB PoolByteArray [zavel]", remote_call, true);
	benchmark::RegisterBenchmark("remote call, 1 KB PoolByteArray [baseline]", encode_alone, true);

	benchmark::Initialize(&argc, argv);
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.print_ratios();
	benchmark::Shutdown();

	BenchTarget::expected = Variant();
	delete queue;
	unregister_core_types();
	return 0;
}
