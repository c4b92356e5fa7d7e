// PacketPeerStream: packets over a StreamPeer, each framed as a little-endian
// u32 length and the payload. Received bytes gather in a ring of 2^n bytes; a
// frame that announces more than the ring can ever hold is a broken stream,
// dropped with ERR_INVALID_DATA instead of waiting forever.
#pragma once

#include "core/io/packet_peer.h"
#include "core/io/stream_peer.h"
#include "core/ring_buffer.h"

class PacketPeerStream : public PacketPeer {
	ZCLASS(PacketPeerStream, PacketPeer);

	Ref<StreamPeer> peer;
	mutable RingBuffer<uint8_t> ring_buffer;
	mutable Vector<uint8_t> input_buffer;
	Vector<uint8_t> output_buffer;

	Error _poll_buffer() const;
	void _drop_stream();

protected:
	static void _bind_methods();
	void _set_stream_peer(REF p_peer);

public:
	int get_available_packet_count() const override;
	Error get_packet(const uint8_t **r_buffer, int &r_buffer_size) override;
	Error put_packet(const uint8_t *p_buffer, int p_buffer_size) override;
	int get_max_packet_size() const override;

	void set_stream_peer(const Ref<StreamPeer> &p_peer);
	Ref<StreamPeer> get_stream_peer() const { return peer; }
	void set_input_buffer_max_size(int p_max_size);
	int get_input_buffer_max_size() const;
	void set_output_buffer_max_size(int p_max_size);
	int get_output_buffer_max_size() const;

	PacketPeerStream();
};
