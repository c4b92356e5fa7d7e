// Script-facing services a platform adds (stores, payment, device APIs). The
// headless platform offers none; the entry points keep the start-up order fixed.
#pragma once

void register_platform_apis();
void unregister_platform_apis();
