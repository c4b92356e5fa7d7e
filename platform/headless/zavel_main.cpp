// Process entry point of the headless runtime.
#include "platform/headless/os_server.h"

int main(int argc, char *argv[]) {
	OS_Server os;
	os.print("zavel: start-up is not built yet\n");
	return 255;
}
