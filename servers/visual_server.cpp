// VisualServer singleton bookkeeping.
#include "servers/visual_server.h"

VisualServer *VisualServer::singleton = nullptr;

VisualServer::VisualServer() {
	singleton = this;
}

VisualServer::~VisualServer() {
	// A newer server may hold the pointer by now; only its own is cleared.
	if (singleton == this) {
		singleton = nullptr;
	}
}
