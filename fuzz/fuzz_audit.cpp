// Fuzz target: any bytes as an installer file through mkupgrade inspect. It
// must never read past the file, loop, or call an unsound installer sound
// without a reason: whatever it finds, it ends with a report.
#include <cstddef>
#include <cstdint>

#include "builder/commands/installer_audit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InspectReport report;
    InspectInstallerBytes(data, size, &report);
    return 0;
}
