// Process entry point of the headless runtime.
#include "core/os/os.h"

int main(int argc, char *argv[]) {
	OS os;
	os.print("zavel: start-up is not built yet\n");
	return 255;
}
