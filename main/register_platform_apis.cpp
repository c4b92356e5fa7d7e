// Nothing to register on a headless server.
#include "main/register_platform_apis.h"

void register_platform_apis() {
}

void unregister_platform_apis() {
}
