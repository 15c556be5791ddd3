// The installer's message string table as the builder writes it: string 0 is
// the release description "OLD -> NEW", string 1 the reference file's name,
// strings 2 to 40 the installer's fixed texts, then the empty entries 41 to 47
// that the table has always carried (the first of them ends the load).
#ifndef UPRAVLO_BUILDER_IMAGE_MESSAGE_TABLE_H
#define UPRAVLO_BUILDER_IMAGE_MESSAGE_TABLE_H

#include <cstdint>
#include <string>
#include <vector>

#define MESSAGE_STRINGS 41 // strings 0 to 40
#define MESSAGE_ENTRIES 48 // and the empty entries 41 to 47

// The fixed text of message string n, 2 <= n <= 40.
const char* FixedMessageString(int n);

// The string-table block (rcformat.h: u32 count, then u32 length and bytes per
// entry) for the two releases' labels and the reference file's name.
std::vector<uint8_t> MessageTableBlock(const std::string& oldLabel, const std::string& newLabel,
                                       const std::string& referenceName);

#endif
