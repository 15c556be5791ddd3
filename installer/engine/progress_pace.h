// How often the pipeline shows the current file's name (and that file's own
// progress on the per-file gauge) and lets the window's waiting messages
// through. A run of at most 1000 files does both for every file. A larger run
// does them for its first and its last file, for every large file, and
// between them once the last time lies kPaceMs or more back: the window
// repaints and answers some 25 times a second, without a repaint of the
// file-name line and the per-file gauge per file.
#ifndef UPRAVLO_INSTALLER_ENGINE_PROGRESS_PACE_H
#define UPRAVLO_INSTALLER_ENGINE_PROGRESS_PACE_H

#include <chrono>

#include "platform/os2.h"

class ProgressPace {
  public:
    static constexpr ULONG kEveryFileUpTo = 1000; // runs this small show every file
    static constexpr int kPaceMs = 40;

    explicit ProgressPace(ULONG dwNumFiles) : dwNumFiles_(dwNumFiles) {}

    // TRUE when file k (1 to N) is to show its name and dispatch messages
    // (always when bLarge); a TRUE answer starts the next interval.
    bool Due(ULONG k, bool bLarge = false);

  private:
    ULONG dwNumFiles_;
    bool bShown_ = false;
    std::chrono::steady_clock::time_point last_{};
};

#endif
