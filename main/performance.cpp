// Performance singleton bookkeeping.
#include "main/performance.h"

// Publishes the latest instance; destroying an older one leaves the pointer alone.
Performance *Performance::singleton = nullptr;

Performance::Performance() {
	singleton = this;
}

Performance::~Performance() {
	if (singleton == this) {
		singleton = nullptr;
	}
}
