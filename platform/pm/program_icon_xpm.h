// The program's icon as XPM (32 x 32, 7 colours): a blue tile with an upward
// arrow over a base (an upgrade). Both window backends draw it: the FLTK one
// on X11, the Win32 one as the windows' icon and in the dialogs' icon control.
#ifndef UPRAVLO_PLATFORM_PM_PROGRAM_ICON_XPM_H
#define UPRAVLO_PLATFORM_PM_PROGRAM_ICON_XPM_H

// The first string gives width, height, colour count and characters per pixel. IconPixels accepts
// it only with one character per pixel, at most 256 colours and sides of at most 256. Each colour
// line must hold " c None" (transparent, alpha 0) or " c #" with six hex digits (opaque). It also
// needs at least 1 + colours + height strings, rows at least width characters long and only keys
// that a colour line defines.
inline constexpr const char* kProgramIconXpm[] = {"32 32 7 1",
                                                  ". c None",
                                                  "D c #1B3C78",
                                                  "B c #3A74D0",
                                                  "b c #2E62B8",
                                                  "w c #FFFFFF",
                                                  "g c #F2C230",
                                                  "G c #B08A10",
                                                  "................................",
                                                  ".....DDDDDDDDDDDDDDDDDDDDDD.....",
                                                  "...DDBBBBBBBBBBBBBBBBBBBBBBDD...",
                                                  "..DDBBBBBBBBBBBBBBBBBBBBBBBBDD..",
                                                  "..DBBBBBBBBBBBBBBBBBBBBBBBBBBD..",
                                                  ".DBBBBBBBBBBBBBwwBBBBBBBBBBBBBD.",
                                                  ".DBBBBBBBBBBBBwwwwBBBBBBBBBBBBD.",
                                                  ".DBBBBBBBBBBBwwwwwwBBBBBBBBBBBD.",
                                                  ".DBBBBBBBBBBwwwwwwwwBBBBBBBBBBD.",
                                                  ".DBBBBBBBBBwwwwwwwwwwBBBBBBBBBD.",
                                                  ".DBBBBBBBBwwwwwwwwwwwwBBBBBBBBD.",
                                                  ".DBBBBBBBwwwwwwwwwwwwwwBBBBBBBD.",
                                                  ".DBBBBBBwwwwwwwwwwwwwwwwBBBBBBD.",
                                                  ".DBBBBBwwwwwwwwwwwwwwwwwwBBBBBD.",
                                                  ".DBBBBBBBBBBwwwwwwwwBBBBBBBBBBD.",
                                                  ".DBBBBBBBBBBwwwwwwwwBBBBBBBBBBD.",
                                                  ".DbbbbbbbbbbwwwwwwwwbbbbbbbbbbD.",
                                                  ".DbbbbbbbbbbwwwwwwwwbbbbbbbbbbD.",
                                                  ".DbbbbbbbbbbwwwwwwwwbbbbbbbbbbD.",
                                                  ".DbbbbbbbbbbwwwwwwwwbbbbbbbbbbD.",
                                                  ".DbbbbbbbbbbwwwwwwwwbbbbbbbbbbD.",
                                                  ".DbbbbbbbbbbwwwwwwwwbbbbbbbbbbD.",
                                                  ".DbbbbbbbbbbbbbbbbbbbbbbbbbbbbD.",
                                                  ".DbbbbbbbbbbbbbbbbbbbbbbbbbbbbD.",
                                                  ".DbbbbbggggggggggggggggggbbbbbD.",
                                                  ".DbbbbbggggggggggggggggggbbbbbD.",
                                                  ".DbbbbbggggggggggggggggggbbbbbD.",
                                                  "..DbbbbGGGGGGGGGGGGGGGGGGbbbbD..",
                                                  "..DDbbbbbbbbbbbbbbbbbbbbbbbbDD..",
                                                  "...DDbbbbbbbbbbbbbbbbbbbbbbDD...",
                                                  ".....DDDDDDDDDDDDDDDDDDDDDD.....",
                                                  "................................"};

#endif
