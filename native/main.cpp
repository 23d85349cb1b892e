// Entry point of the desktop client.
#include "native/shell/startup.h"

int main(int argc, char** argv) {
    return native::run_client(argc, argv);
}
