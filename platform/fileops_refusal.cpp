// The words for a refused name (see platform/fileops.h), the same on every
// system.
#include "platform/fileops.h"

const char* FsRefusalText(FsRefusal refusal) {
    switch (refusal) {
    case FS_REFUSED_SYMLINK:
        return "is a symbolic link";
    case FS_REFUSED_DIRECTORY:
        return "is a directory";
    case FS_REFUSED_SPECIAL:
        return "is not a plain file (a FIFO, a socket or a device)";
    case FS_REFUSED_LINKED:
        return "has more than one name (a hard link)";
    case FS_REFUSED_NONE:
        break;
    }
    return "";
}
