// Entry point of the desktop client.
#include "native/main.h"

int main(int argc, char** argv) {
    return native::main(argc, argv);
}
