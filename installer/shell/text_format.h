// Bounded formatting of the wizard's status texts and log lines from message
// strings. A message string comes from the installer's payload, so it is never
// handed to printf as a format: only "%s" and "%%" are expanded here.
#ifndef UPRAVLO_INSTALLER_SHELL_TEXT_FORMAT_H
#define UPRAVLO_INSTALLER_SHELL_TEXT_FORMAT_H

#include <cstddef>
#include <initializer_list>

// Writes lpFormat into lpBuffer (cbBuffer bytes, always terminated, cut when
// too long): each "%s" takes the next of args (an empty text once they run
// out, or for a null one), "%%" gives '%', any other '%' is copied as it is.
// Returns the length written.
size_t FormatText(char* lpBuffer, size_t cbBuffer, const char* lpFormat,
                  std::initializer_list<const char*> args);

// As FormatText, but where the text would be cut, the first of args (a
// path) is shortened instead: its start gives way to "..." up to a '/', so
// that the text after it (the figures, the pointer to UPGRADE.LOG) stays
// whole. Where even that cannot fit, the text is cut as FormatText cuts it.
size_t FormatTextShorteningPath(char* lpBuffer, size_t cbBuffer, const char* lpFormat,
                                std::initializer_list<const char*> args);

#endif
