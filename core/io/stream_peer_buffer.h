// StreamPeerBuffer: a StreamPeer over a byte array with one read/write position.
// Writing past the end grows the array; reading stops at the end.
#pragma once

#include "core/io/stream_peer.h"

class StreamPeerBuffer : public StreamPeer {
	ZCLASS(StreamPeerBuffer, StreamPeer);

	PoolVector<uint8_t> data;
	int pointer = 0;

protected:
	static void _bind_methods();

public:
	Error put_data(const uint8_t *p_data, int p_bytes) override;
	Error put_partial_data(const uint8_t *p_data, int p_bytes, int &r_sent) override;
	// ERR_INVALID_PARAMETER when fewer than p_bytes remain (the buffer gets what there was).
	Error get_data(uint8_t *p_buffer, int p_bytes) override;
	Error get_partial_data(uint8_t *p_buffer, int p_bytes, int &r_received) override;
	int get_available_bytes() const override;

	void seek(int p_pos);
	int get_size() const { return data.size(); }
	int get_position() const { return pointer; }
	void resize(int p_size);

	void set_data_array(const PoolVector<uint8_t> &p_data);
	PoolVector<uint8_t> get_data_array() const { return data; }

	void clear();
	Ref<StreamPeerBuffer> duplicate() const;
};
