// AudioServer singleton bookkeeping.
#include "servers/audio_server.h"

// Construction makes the new server the singleton; destruction clears it only if still current.
AudioServer *AudioServer::singleton = nullptr;

AudioServer::AudioServer() {
	singleton = this;
}

AudioServer::~AudioServer() {
	if (singleton == this) {
		singleton = nullptr;
	}
}
