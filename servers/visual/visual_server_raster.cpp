// VisualServerRaster: a frame "drawn" only clears the changed flag.
#include "servers/visual/visual_server_raster.h"

void VisualServerRaster::draw(bool p_swap_buffers, double p_frame_step) {
	frames_drawn++;
	changed = false;
}

void VisualServerRaster::set_default_clear_color(const Color &p_color) {
	clear_color = p_color;
	changed = true;
}

void VisualServerRaster::set_boot_image(const Color &p_color, bool p_scale) {
	boot_color = p_color;
	boot_scale = p_scale;
	changed = true;
}
