// Names a release file must not have because the installer would mix the file
// up with one of its own, or write it into its log, wherever the name lands:
//   - a control character (below 0x20, or 0x7F) in any part: a newline would
//     forge a line of UPGRADE.LOG;
//   - in the program directory itself: UPGRADE.LOG (the log), UPGRADE.JNL and
//     UPGRADE.LCK (the journal and the lock of a run), UPTMPnnn.TMP (the temp
//     files of the pipeline); the same names at the top of data/, since the
//     data directory may be the program directory;
//   - in any directory: UPXFRnnn.TMP (the staging copy of a move across file
//     systems), UPOLDnnn.TMP (a replaced file's old content, kept while the
//     commit runs) and NAMEnnn.QVK (a backup).
// nnn is a file number of three or more digits (UPTMP007.TMP, UPTMP1000.TMP).
// Names are compared as spelled: the installer's file systems on Linux tell
// letter case apart.
#ifndef UPRAVLO_BUILDER_TREE_NAME_RULES_H
#define UPRAVLO_BUILDER_TREE_NAME_RULES_H

#include <cstdint>
#include <string>

// Why the payload name (backslash-separated) of directory kind dir breaks one
// of the rules above, or nullptr. Every part of the name is checked, so a
// directory of the same name is caught too.
const char* BrokenNameRule(uint32_t dir, const std::string& name);

// The name (or path) as it goes into a one-line message: control characters
// shown as \xNN.
std::string ShownName(const std::string& name);

// A payload name of directory kind dir as it is shown to the publisher: the
// folder it lands in as a release tree names it ("program", "data"; "system"
// for kind 3, "kind N" for an unknown one), then the name's parts, '/' between
// them as on Linux, control characters as \xNN: "data/sub/notes.txt".
std::string ShownPayloadName(uint32_t dir, const std::string& name);

#endif
