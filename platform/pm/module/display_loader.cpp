// Choosing the backend with real windows: the display module, whose bytes the
// program carries (display_image.S), is loaded from memory (an anonymous file
// made with memfd_create, opened by dlopen through /proc/self/fd) when
// $DISPLAY names a display, and asked for its backend. Until then no X library
// is loaded, so a run without a window starts on a machine that has none.
#include "platform/pm/display.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/pm/display_module.h"
#include "platform/scoped_fd.h"

extern "C" const unsigned char pm_display_module_start[];
extern "C" const unsigned char pm_display_module_end[];

namespace {

std::string& Failure() {
    static std::string why;
    return why;
}

// The module loaded (once per process); null with Failure() set when it cannot be.
PFN_PMDISPLAYMODULEOPEN LoadModule() {
    static PFN_PMDISPLAYMODULEOPEN pfnOpen = nullptr;
    if (pfnOpen != nullptr)
        return pfnOpen;
    ScopedFd file;
    file.fd = memfd_create("upravlo-display", MFD_CLOEXEC);
    if (file.fd < 0) {
        Failure() = std::string("memfd_create: ") + std::strerror(errno);
        return nullptr;
    }
    const unsigned char* p = pm_display_module_start;
    while (p < pm_display_module_end) {
        ssize_t n = write(file.fd, p, static_cast<size_t>(pm_display_module_end - p));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            Failure() = std::string("writing the display module: ") + std::strerror(errno);
            return nullptr;
        }
        p += n;
    }
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", file.fd);
    // Never closed: the backend's code lives in it until the process ends.
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = dlerror();
        Failure() = why != nullptr ? why : "the display module does not load";
        return nullptr;
    }
    pfnOpen = reinterpret_cast<PFN_PMDISPLAYMODULEOPEN>(dlsym(module, PM_DISPLAY_MODULE_ENTRY));
    if (pfnOpen == nullptr)
        Failure() = "the display module has no " PM_DISPLAY_MODULE_ENTRY;
    return pfnOpen;
}

} // namespace

BOOL PmUseDisplayBackend(void) {
    Failure().clear();
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return FALSE;
    PFN_PMDISPLAYMODULEOPEN pfnOpen = LoadModule();
    if (pfnOpen == nullptr)
        return FALSE;
    PmBackend* backend = pfnOpen();
    if (backend == nullptr)
        return FALSE;
    PmSetBackend(std::unique_ptr<PmBackend>(backend));
    return TRUE;
}

PCSZ PmDisplayFailure(void) {
    return Failure().empty() ? nullptr : Failure().c_str();
}

// Under AddressSanitizer: the memory that the display libraries keep for the
// life of the process (fontconfig's and Xft's font caches, Xlib's tables, and
// FLTK's inside the display module) is no leak of ours, and LeakSanitizer is
// told so. It lives here, in the file that every program with real windows links.
#if defined(__SANITIZE_ADDRESS__)
#define UPRAVLO_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UPRAVLO_LSAN 1
#endif
#endif

#ifdef UPRAVLO_LSAN
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libXft.so\n"
           "leak:libX11.so\n"
           "leak:upravlo-display\n";
}
#endif
