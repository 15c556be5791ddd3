// The installer's message strings 2 to 40, byte for byte as the installer has
// always carried them (double blanks and spellings included).
#include "builder/image/message_table.h"

namespace {

// Indexed by n - 2, so string 2 is element 0 and string 40 is element 38. The texts go out byte
// for byte, tabs and double blanks included, so any edit changes what the installer shows.
const char* const kFixed[MESSAGE_STRINGS - 2] = {
    "Incremental Installer", // 2
    "Command Line Help.\tNOCHECKSUM - skip Application Integrity Verification.\tNOUSER - "
    "automatic upgrade mode.",                                        // 3
    "Verifying application integrity. Please wait.",                  // 4
    "This executable failed integrity verification. It is unusable.", // 5
    "Unable to open this executable for verificaion. Exiting.",       // 6
    "Merin Ravlo/Velmor or a Ravlo/Velmor related process is still running.  Please close "
    "it before pressing OK to continue.",                                     // 7
    "Unable to open log file UPGRADE.LOG. Exiting.",                          // 8
    "Unable to find the Merin Ravlo program files. Using default directory.", // 9
    "Unable to find the Merin Ravlo data files.  Using default directory.",   // 10
    "Unable to find the system directory.  Using default.",                   // 11
    "CreateDialog() failed.  Exiting.",                                       // 12
    "Next",                                                                   // 13
    "Back",                                                                   // 14
    "Close",                                                                  // 15
    "Welcome to the Merin Ravlo Incremental Installer.",                      // 16
    "Ravlo program files have been found in:",                                // 17
    "and Ravlo data files have been found in:",                               // 18
    "Press Next to begin upgrading Ravlo, press Close to exit Installer.",    // 19
    "Invalid Program directory",                                              // 20
    "Invalid Data directory",                                                 // 21
    "Identifying the installed release of Ravlo.",                            // 22
    "Identified Release %s. Press Next to begin upgrading to Release %s",     // 23
    "Identified Release %s. Press Next to begin reverting to Release %s",     // 24
    "Installer did not find the correct version of Ravlo in %s.  Please check to ensure "
    "this is the correct directory. See the file UPGRADE.LOG for more information.", // 25
    "Upgrading Ravlo...",                                                            // 26
    "Reverting Ravlo...",                                                            // 27
    "Upgrading Templates...",                                                        // 28
    "Current file:",                                                                 // 29
    "Total:",                                                                        // 30
    "There are no version resources in this executable. It is either corrupt or built "
    "wrong.", // 31
    "There is insufficent disk space available on %s.  You need %s Kbytes, but have only "
    "%s Kbytes.",                                                                  // 32
    "Failed to upgrade Ravlo.  See the file UPGRADE.LOG for more information.",    // 33
    "Failed to upgrade Templates. See the file UPGRADE.LOG for more information.", // 34
    "Congratulations, you have successfully upgraded this product.",               // 35
    "Congratulations, you have successfully reverted this product.",               // 36
    "If you abort now your Ravlo installation will be unchanged.  Are you sure you want to "
    "abort?",           // 37
    "Aborted by user.", // 38
    "The Merin Ravlo registry key does not specify the correct location of Merin "
    "Ravlo.Please check HKEY_LOCAL_MACHINE\\Software\\Merin\\Ravlo\\5.0\\Path", // 39
    "The Merin Velmor registry key does not specify the correct location of Merin "
    "Velmor.Please check HKEY_LOCAL_MACHINE\\Software\\Merin\\Velmor\\5.0\\Path", // 40
};

// Appends v little-endian: 48 becomes 30 00 00 00.
void PutU32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

} // namespace

const char* FixedMessageString(int n) {
    // Any n outside 2..40 returns an empty string instead of reading outside the table. Both 1 and
    // 41 give "".
    return n >= 2 && n < MESSAGE_STRINGS ? kFixed[n - 2] : "";
}

// The block is 4 bytes of count, then 4 bytes of length and the text for each of the 48 entries.
// No NUL follows any string.
std::vector<uint8_t> MessageTableBlock(const std::string& oldLabel, const std::string& newLabel,
                                       const std::string& referenceName) {
    std::vector<std::string> strings;
    // Labels "4.1" and "4.2" give string 0 "4.1 -> 4.2".
    strings.push_back(oldLabel + " -> " + newLabel);
    strings.push_back(referenceName);
    // Strings 2 to 40 follow, giving 41 strings.
    for (int n = 2; n < MESSAGE_STRINGS; ++n)
        strings.push_back(kFixed[n - 2]);
    // Pads to 48 with seven empty strings. Each of these is written as a zero length with no bytes
    // after it.
    strings.resize(MESSAGE_ENTRIES);
    std::vector<uint8_t> block;
    // The count written is MESSAGE_ENTRIES, not the number of real strings.
    PutU32(&block, MESSAGE_ENTRIES);
    for (const std::string& s : strings) {
        PutU32(&block, static_cast<uint32_t>(s.size()));
        block.insert(block.end(), s.begin(), s.end());
    }
    return block;
}
