// PacketPeerStream framing over a StreamPeerBuffer, values through PacketPeer
// with the object switch, and frames whose length can never fit the ring.
#include "core/io/packet_peer_stream.h"

#include "core/io/marshalls.h"
#include "core/io/stream_peer_buffer.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Makes a stream that already holds the given bytes and is read from its start. The bytes go
// through a PoolVector because that is the type set_data_array takes.
Ref<StreamPeerBuffer> buffer_of(const std::vector<uint8_t> &p_bytes) {
	Ref<StreamPeerBuffer> spb;
	spb.instance();
	PoolVector<uint8_t> data;
	for (uint8_t b : p_bytes) {
		data.push_back(b);
	}
	spb->set_data_array(data);
	return spb;
}

TEST(PacketPeerStream, FramesAreLengthPrefixed) {
	Ref<StreamPeerBuffer> out;
	out.instance();
	Ref<PacketPeerStream> pps;
	pps.instance();
	pps->set_stream_peer(out);
	const uint8_t payload[3] = { 7, 8, 9 };
	ASSERT_EQ(pps->put_packet(payload, 3), OK);
	// An empty packet is still a frame: its four length bytes are written with nothing after them.
	// The total is (4 + 3) + (4 + 0) = 11, and written[7] is the low byte of the second length.
	ASSERT_EQ(pps->put_packet(payload, 0), OK);
	PoolVector<uint8_t> written = out->get_data_array();
	ASSERT_EQ(written.size(), 11);
	EXPECT_EQ(written[0], 3);
	EXPECT_EQ(written[4], 7);
	EXPECT_EQ(written[7], 0);

	// Read back from the start: two packets, the second empty.
	out->seek(0);
	// Counting must see past the first frame to the second one, which has no payload, and must
	// consume neither, since both are read below.
	EXPECT_EQ(pps->get_available_packet_count(), 2);
	const uint8_t *data = nullptr;
	int size = -1;
	ASSERT_EQ(pps->get_packet(&data, size), OK);
	ASSERT_EQ(size, 3);
	EXPECT_EQ(data[2], 9);
	ASSERT_EQ(pps->get_packet(&data, size), OK);
	EXPECT_EQ(size, 0);
	// Both frames are used up, so not even the four bytes of a length are left.
	ErrorCapture errors;
	EXPECT_EQ(pps->get_packet(&data, size), ERR_UNAVAILABLE);
	EXPECT_EQ(errors.message(), "Condition ' remaining < 4 ' is true. returned: ERR_UNAVAILABLE");
}

// The length says 4 but just two payload bytes are there. The failed read must leave the partial
// frame in place, so that it can be completed later.
TEST(PacketPeerStream, IncompleteFrameWaits) {
	Ref<StreamPeerBuffer> in = buffer_of({ 4, 0, 0, 0, 'a', 'b' });
	Ref<PacketPeerStream> pps;
	pps.instance();
	pps->set_stream_peer(in);
	ErrorCapture errors;
	const uint8_t *data;
	int size;
	EXPECT_EQ(pps->get_available_packet_count(), 0);
	EXPECT_EQ(pps->get_packet(&data, size), ERR_UNAVAILABLE);
	EXPECT_EQ(errors.message(), "Condition ' remaining < (int)len ' is true. returned: ERR_UNAVAILABLE");
	// The rest arrives.
	in->seek(6);
	// The buffer has one position for reading and writing. Writing at 6 appends after the first
	// six bytes and moves the position to 8, so it has to go back to 6 for the peer to find the
	// new bytes.
	uint8_t rest[2] = { 'c', 'd' };
	in->put_data(rest, 2);
	in->seek(6);
	ASSERT_EQ(pps->get_packet(&data, size), OK);
	EXPECT_EQ(std::string(reinterpret_cast<const char *>(data), size_t(size)), "abcd");
}

TEST(PacketPeerStream, FrameLargerThanTheRingDropsTheStream) {
	// The lengths are little-endian: 00 00 01 00 is 65536, beyond a ring of about a thousand
	// bytes, 00 00 00 80 is 2^31, which turns negative in a 32-bit int, and four ff bytes are -1
	// as an int. Waiting for more data could not complete such a frame.
	struct Case {
		const char *name;
		std::vector<uint8_t> bytes;
	} cases[] = {
		{ "larger than the ring", { 0x00, 0x00, 0x01, 0x00, 1, 2, 3 } },
		{ "negative as an int", { 0x00, 0x00, 0x00, 0x80, 1, 2, 3 } },
		{ "all ones", { 0xff, 0xff, 0xff, 0xff } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Ref<PacketPeerStream> pps;
		pps.instance();
		pps->set_input_buffer_max_size(1000);
		// The four length bytes are set apart from a power-of-two ring: 1000 + 4 rounds up to
		// 1024, which leaves 1020 for the payload.
		EXPECT_EQ(pps->get_input_buffer_max_size(), 1020);
		pps->set_stream_peer(buffer_of(c.bytes));
		ErrorCapture errors;
		const uint8_t *data;
		int size;
		EXPECT_EQ(pps->get_packet(&data, size), ERR_INVALID_DATA);
		EXPECT_EQ(errors.message(), "Method/Function Failed, returning: ERR_INVALID_DATA");
		// After a bad length the start of the next frame cannot be found, so the peer lets go of
		// the stream. Later reads then report a missing stream instead of repeating the data
		// error.
		EXPECT_TRUE(pps->get_stream_peer().is_null());
		EXPECT_EQ(pps->get_packet(&data, size), ERR_UNCONFIGURED);
		EXPECT_EQ(pps->get_available_packet_count(), 0);
	}
}

TEST(PacketPeerStream, SizesAndTheMissingStream) {
	Ref<PacketPeerStream> pps;
	pps.instance();
	ErrorCapture errors;
	uint8_t byte = 0;
	EXPECT_EQ(pps->put_packet(&byte, 1), ERR_UNCONFIGURED);
	EXPECT_EQ(errors.message(), "Condition ' peer.is_null() ' is true. returned: ERR_UNCONFIGURED");
	EXPECT_EQ(pps->get_max_packet_size(), 1 << 16);

	Ref<StreamPeerBuffer> out;
	out.instance();
	pps->set_stream_peer(out);
	pps->set_output_buffer_max_size(10);
	// The same rounding as for input: 10 + 4 goes up to 16, less 4 for the length is 12. Hence 13
	// bytes are refused below and 12 are accepted.
	EXPECT_EQ(pps->get_output_buffer_max_size(), 12);
	std::vector<uint8_t> big(13, 1);
	errors.clear();
	EXPECT_EQ(pps->put_packet(big.data(), 13), ERR_INVALID_PARAMETER);
	EXPECT_EQ(pps->put_packet(big.data(), -1), ERR_INVALID_PARAMETER);
	// Index 1 is the second report since the clear, the one for the negative size; index 0 belongs
	// to the 13 bytes.
	EXPECT_EQ(errors.message(1), "Condition ' p_buffer_size < 0 ' is true. returned: ERR_INVALID_PARAMETER");
	EXPECT_EQ(pps->put_packet(big.data(), 12), OK);
}

TEST(PacketPeer, ValuesAndTheObjectSwitch) {
	Ref<StreamPeerBuffer> wire;
	wire.instance();
	Ref<PacketPeerStream> pps;
	pps.instance();
	pps->set_stream_peer(wire);
	EXPECT_FALSE(pps->is_object_decoding_allowed());

	Array a;
	a.push_back(1);
	a.push_back(String("two"));
	ASSERT_EQ(pps->put_var(a), OK);
	// An object goes as its id while the switch is off...
	Ref<Reference> ref;
	ref.instance();
	ASSERT_EQ(pps->put_var(Variant(ref)), OK);
	// ...and whole when it is on.
	pps->set_allow_object_decoding(true);
	ASSERT_EQ(pps->put_var(Variant(ref)), OK);
	pps->set_allow_object_decoding(false);

	wire->seek(0);
	Variant v;
	ASSERT_EQ(pps->get_var(v), OK);
	EXPECT_EQ(String(Array(v)[1]), String("two"));
	ASSERT_EQ(pps->get_var(v), OK);
	EncodedObjectAsID *as_id = Object::cast_to<EncodedObjectAsID>(v);
	ASSERT_NE(as_id, nullptr);
	EXPECT_EQ(as_id->get_object_id(), ref->get_instance_id());

	ErrorCapture errors;
	// The third frame holds the whole object, and the switch is off again by now: what counts is
	// the reader's setting at decoding time, not the one the value was written with.
	EXPECT_EQ(pps->get_var(v), ERR_UNAUTHORIZED);
	// The script forms report the last error.
	wire->seek(0);
	// Taking the stream away and giving it back makes the peer start afresh on the rewound wire
	// after the refused value.
	pps->set_stream_peer(Ref<StreamPeer>());
	pps->set_stream_peer(wire);
	Variant first = pps->call("get_var");
	EXPECT_EQ(Array(first).size(), 2);
	EXPECT_EQ(int(pps->call("get_packet_error")), OK);
	PoolByteArray raw = pps->call("get_packet");
	EXPECT_EQ(raw.size(), 12); // the id form: header and a 64-bit id
	pps->call("get_var");
	EXPECT_EQ(int(pps->call("get_packet_error")), ERR_UNAUTHORIZED);
}

} // namespace
