// The program's entry on Linux (see platform/program_main.h): the arguments
// are the system's bytes, as they stand.
#include "platform/program_main.h"

int main(int argc, char** argv) {
    return ProgramMain(argc, argv);
}
