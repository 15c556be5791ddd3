// Start-up is not built yet.
#include <cstdio>

#include "installer/upravlo.h"

int UpravloMain(int, char**) {
    std::fputs("upravlo: start-up is not built yet\n", stderr);
    return 0;
}
