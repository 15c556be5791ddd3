# Toolchain for 64-bit Windows, cross-built with Debian's mingw-w64 (the POSIX
# threads variant: std::thread and std::mutex work). Every program is one
# static file: the C++ runtime, libgcc and winpthread are linked in, so only
# DLLs of Windows itself are left to load.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DUPRAVLO_MINGW_DEPS=<the folder scripts/setup_windows.sh prints>
#
# UPRAVLO_MINGW_DEPS holds the libraries cross-built from Debian's sources
# (libsodium, libdeflate, zstd); zlib comes from libz-mingw-w64-dev.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${triplet}-windres)
set(CMAKE_ASM_COMPILER ${triplet}-gcc-posix)

set(UPRAVLO_MINGW_DEPS "" CACHE PATH "libraries cross-built by scripts/setup_windows.sh")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES UPRAVLO_MINGW_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${triplet} ${UPRAVLO_MINGW_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
