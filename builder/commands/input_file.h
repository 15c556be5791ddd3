// The files mkupgrade's commands read and write by name, taken only when they
// are regular files: a FIFO would stop a reader until someone writes into it, a
// device is no installer, and renaming a new installer over a device would
// replace the device.
#ifndef UPRAVLO_BUILDER_COMMANDS_INPUT_FILE_H
#define UPRAVLO_BUILDER_COMMANDS_INPUT_FILE_H

#include <string>

#include "platform/file_image.h"

// What path is when it is there and no regular file ("a directory", "a FIFO",
// "a device", "a socket"), after symbolic links; nullptr otherwise (a regular
// file, or nothing there).
const char* NotARegularFile(const std::string& path);

// Why path, found to be no regular file, is refused: "is a FIFO, not a regular
// file", or "not a regular file" when it is gone by now.
std::string NotARegularFileText(const std::string& path);

// Reads the regular file at path into *image, never waiting on it. False with
// *err "PATH: REASON" ("is a FIFO, not a regular file", or the system's text).
bool ReadInputFile(const std::string& path, FileImage* image, std::string* err);

#endif
