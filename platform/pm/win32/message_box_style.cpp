// The core's message-box styles and answers against the Win32 half's (see
// message_box_style.h). The icon bits of the two systems differ: the core's
// 0x40 is the error icon, Win32's 0x40 the information icon.
#include "platform/pm/win32/message_box_style.h"

#include "platform/os2.h"
#include "platform/pm/win32/box_look.h"
#include "platform/pm/win32/native.h"

namespace pm::win32 {

BoxLook BoxLookOf(ULONG flStyle) {
    BoxLook look;
    switch (flStyle & 0x000F) {
    case MB_OKCANCEL:
        look.buttons = Buttons::OkCancel;
        break;
    case MB_YESNO:
        look.buttons = Buttons::YesNo;
        break;
    default: // MB_OK, and any other set of buttons: one OK button
        look.buttons = Buttons::Ok;
        break;
    }
    switch (flStyle & 0x00F0) {
    case MB_ICONHAND:
        look.icon = BoxIcon::Error;
        break;
    case MB_ICONEXCLAMATION:
        look.icon = BoxIcon::Warning;
        break;
    case MB_INFORMATION:
        look.icon = BoxIcon::Information;
        break;
    case 0x0010: // the question mark
        look.icon = BoxIcon::Question;
        break;
    default:
        look.icon = BoxIcon::None;
        break;
    }
    return look;
}

ULONG MbidOf(Answer answer) {
    switch (answer) {
    case Answer::Ok:
        return MBID_OK;
    case Answer::Cancel:
        return MBID_CANCEL;
    case Answer::Yes:
        return MBID_YES;
    case Answer::No:
        return MBID_NO;
    default:
        return MBID_ERROR;
    }
}

uint32_t MessageBoxFlagsForStyle(uint32_t flStyle, bool owned) {
    return NativeMessageBoxFlags(BoxLookOf(flStyle), owned);
}

uint32_t MbidForResult(int32_t result) {
    return MbidOf(NativeAnswerOf(result));
}

} // namespace pm::win32
