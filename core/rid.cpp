/*
 * Defines the one id counter that every owner shares, and its reset.
 */
#include "core/rid.h"

std::atomic<uint32_t> RID_OwnerBase::counter{ 1 };

RID_Data::~RID_Data() {}

void RID_OwnerBase::init_rid() {
	counter.store(1);
}
