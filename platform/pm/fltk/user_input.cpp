// The user's input on a display, recorded until the core takes it (see user_input.h).
#include "platform/pm/fltk/user_input.h"

#include <deque>

#include "platform/pm/pm.h"

namespace pm::fltk {
namespace {

constexpr size_t kMaxRecorded = 4096; // input beyond this, while the core is busy, is dropped

struct Input {
    enum Kind { Click, Key, Close } kind;
    HWND hwnd;
    LONG x, y;
    ULONG fs, ch, vk;
};

std::deque<Input>& Recorded() {
    static std::deque<Input> inputs;
    return inputs;
}

void Record(const Input& in) {
    if (Recorded().size() < kMaxRecorded)
        Recorded().push_back(in);
}

} // namespace

void RecordClick(HWND hwndTop, LONG x, LONG y) {
    Record(Input{Input::Click, hwndTop, x, y, 0, 0, 0});
}

void RecordKey(ULONG fs, ULONG ch, ULONG vk) {
    Record(Input{Input::Key, 0, 0, 0, fs, ch, vk});
}

void RecordPaste(const std::string& text) {
    for (unsigned char c : text)
        if (c >= ' ' && c != 0x7F)
            RecordKey(KC_CHAR, c, 0);
}

void RecordClose(HWND hwndTop) {
    Record(Input{Input::Close, hwndTop, 0, 0, 0, 0, 0});
}

bool HasRecordedInput() {
    return !Recorded().empty();
}

void DeliverRecordedInput() {
    // Taken out first: input that arrives while the core handles these waits
    // for the next delivery.
    std::deque<Input> inputs;
    inputs.swap(Recorded());
    for (const Input& in : inputs) {
        switch (in.kind) {
        case Input::Click:
            PmInputClick(in.hwnd, in.x, in.y);
            break;
        case Input::Key:
            PmInputChar(in.fs, in.ch, in.vk);
            break;
        case Input::Close:
            PmInputClose(in.hwnd);
            break;
        }
    }
}

} // namespace pm::fltk
