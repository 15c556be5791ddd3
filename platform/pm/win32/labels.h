// Texts of Win32 controls made from the core's window texts. Plain string
// work, no system header.
#ifndef UPRAVLO_PLATFORM_PM_WIN32_LABELS_H
#define UPRAVLO_PLATFORM_PM_WIN32_LABELS_H

#include <string>
#include <string_view>

namespace pm::win32 {

// The label of a control for the core's text `text`. With `mnemonic` (push
// buttons, and static texts that mark a mnemonic), the core's marker "~" (the
// next character is underlined and pressed with Alt) becomes Win32's "&", a
// "&" of the text is doubled so that it shows as itself, and "~~" is one
// tilde; as in the core only the first marker counts, a later one is dropped.
// Without `mnemonic` the text stays as it is (the control shows "&" as "&").
std::string NativeLabel(std::string_view text, bool mnemonic);

} // namespace pm::win32

#endif
