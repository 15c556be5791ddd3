// The pace of the pipeline's file-name line: see installer/engine/progress_pace.h.
#include "installer/engine/progress_pace.h"

bool ProgressPace::Due(ULONG k, bool bLarge) {
    if (dwNumFiles_ <= kEveryFileUpTo)
        return true;
    auto now = std::chrono::steady_clock::now();
    if (bShown_ && !bLarge && k != dwNumFiles_ && now - last_ < std::chrono::milliseconds(kPaceMs))
        return false;
    bShown_ = true;
    last_ = now;
    return true;
}
