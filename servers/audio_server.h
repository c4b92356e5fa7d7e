// AudioServer: the mixer's interface. Buses, mixing and the output driver come
// with the audio layer; until then start-up and the frame call these entry
// points and nothing is mixed.
#pragma once

#include "core/object.h"

class AudioServer : public Object {
	ZCLASS(AudioServer, Object);

	static AudioServer *singleton;

public:
	static AudioServer *get_singleton() { return singleton; }

	void init() {}
	void finish() {}
	// Once per frame from the frame driver.
	void update() {}
	void load_default_bus_layout() {}

	AudioServer();
	~AudioServer() override;
};
