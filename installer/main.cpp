// The installer's entry point.
#include "installer/upravlo.h"

int main(int argc, char** argv) {
    return UpravloMain(argc, argv);
}
