// VisualServerRaster over a rasteriser that draws nothing: it keeps the state
// scripts can read back (clear colour, frame count) and renders no pixels.
#pragma once

#include "servers/visual_server.h"

class VisualServerRaster : public VisualServer {
	ZCLASS(VisualServerRaster, VisualServer);

	Color clear_color;
	Color boot_color;
	bool boot_scale = false;
	uint64_t frames_drawn = 0;
	bool changed = false;

public:
	void init() override {}
	void finish() override {}
	void sync() override {}
	void draw(bool p_swap_buffers = true, double p_frame_step = 0.0) override;
	bool has_changed() const override { return changed; }
	void set_default_clear_color(const Color &p_color) override;
	void set_boot_image(const Color &p_color, bool p_scale) override;

	Color get_default_clear_color() const { return clear_color; }
	uint64_t get_frames_drawn() const { return frames_drawn; }
};
