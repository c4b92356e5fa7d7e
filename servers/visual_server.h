// VisualServer: the rendering server's interface. This runtime has no display,
// so the one implementation draws nothing; start-up and the frame only need the
// calls declared here.
#pragma once

#include "core/color.h"
#include "core/object.h"

class VisualServer : public Object {
	ZCLASS(VisualServer, Object);

	static VisualServer *singleton;

public:
	static VisualServer *get_singleton() { return singleton; }

	virtual void init() = 0;
	virtual void finish() = 0;
	// Brings the server's state up to date with the frame's changes.
	virtual void sync() = 0;
	virtual void draw(bool p_swap_buffers = true, double p_frame_step = 0.0) = 0;
	// Whether anything changed that a redraw would show.
	virtual bool has_changed() const = 0;
	virtual void set_default_clear_color(const Color &p_color) = 0;
	// The splash shown while loading; only its background colour exists without images.
	virtual void set_boot_image(const Color &p_color, bool p_scale) = 0;

	VisualServer();
	~VisualServer() override;
};
