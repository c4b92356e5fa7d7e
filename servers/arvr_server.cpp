// ARVRServer singleton bookkeeping.
#include "servers/arvr_server.h"

// The latest server constructed becomes the singleton; destroying it clears the pointer.
ARVRServer *ARVRServer::singleton = nullptr;

ARVRServer::ARVRServer() {
	singleton = this;
}

ARVRServer::~ARVRServer() {
	if (singleton == this) {
		singleton = nullptr;
	}
}
