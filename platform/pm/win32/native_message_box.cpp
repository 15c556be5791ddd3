// The Win32 half of the window backend: message boxes by MessageBoxW.
#include "platform/pm/win32/native_state.h"

namespace pm::win32 {

// Each switch names every enumerator; a value outside them adds no button or icon bits.
uint32_t NativeMessageBoxFlags(const BoxLook& look, bool owned) {
    UINT flags = 0;
    switch (look.buttons) {
    case Buttons::Ok:
        flags |= MB_OK;
        break;
    case Buttons::OkCancel:
        flags |= MB_OKCANCEL;
        break;
    case Buttons::YesNo:
        flags |= MB_YESNO;
        break;
    }
    switch (look.icon) {
    case BoxIcon::None:
        break;
    case BoxIcon::Error:
        flags |= MB_ICONERROR;
        break;
    case BoxIcon::Warning:
        flags |= MB_ICONWARNING;
        break;
    case BoxIcon::Information:
        flags |= MB_ICONINFORMATION;
        break;
    case BoxIcon::Question:
        flags |= MB_ICONQUESTION;
        break;
    }
    // In front of other programs' windows; without an owner, every window of
    // the program waits for the box.
    flags |= MB_SETFOREGROUND | (owned ? MB_APPLMODAL : MB_TASKMODAL);
    return flags;
}

Answer NativeAnswerOf(int32_t result) {
    switch (result) {
    case IDOK:
        return Answer::Ok;
    case IDCANCEL:
        return Answer::Cancel;
    case IDYES:
        return Answer::Yes;
    case IDNO:
        return Answer::No;
    // Covers MessageBoxW's failure result 0 and any other button ID.
    default:
        return Answer::Failed;
    }
}

Answer NativeMessageBox(std::string_view text, std::string_view caption, const BoxLook& look,
                        NativeWindow owner) {
    HWND hwndOwner = reinterpret_cast<HWND>(owner);
    // A hidden owner is dropped, so the box is task-modal; the owned flag follows this adjusted
    // owner, not the one passed in.
    if (hwndOwner != nullptr && !IsWindowVisible(hwndOwner))
        hwndOwner = nullptr;
    // The temporaries from Wide live until the end of the full expression, so both pointers stay
    // valid for the whole call.
    int result = MessageBoxW(hwndOwner, Wide(text).c_str(), Wide(caption).c_str(),
                             NativeMessageBoxFlags(look, hwndOwner != nullptr));
    return NativeAnswerOf(result);
}

} // namespace pm::win32
