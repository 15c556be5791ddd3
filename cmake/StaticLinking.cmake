# How the shipped programs are linked so that they run on a stock Linux
# machine: the C++ runtime and libgcc are linked in, and each library that
# joins here is taken from its static archive. What is left for the loader to
# find is the C library (libc, libm, the loader itself) and, only in the module
# that shows windows, the X client libraries.
#
#   upravlo_static_library(NAME ARCHIVE HEADER)
#       an imported target static::NAME for libARCHIVE.a, with the directory of
#       HEADER to include; e.g. upravlo_static_library(fltk fltk FL/Fl.H).
#   upravlo_static_runtime(TARGET)
#       links TARGET with the C++ runtime and libgcc inside (a program or a
#       module; a module keeps their symbols to itself).
#
# zlib is taken from libz.a for every target (ZLIB::ZLIB). A sanitizer or fuzz
# build keeps the shared C++ runtime: the sanitizers' own runtime is shared.

function(upravlo_static_library name archive header)
  find_library(UPRAVLO_STATIC_${name} NAMES lib${archive}.a REQUIRED)
  find_path(UPRAVLO_INCLUDE_${name} ${header} REQUIRED)
  add_library(static::${name} STATIC IMPORTED GLOBAL)
  set_target_properties(static::${name} PROPERTIES
    IMPORTED_LOCATION ${UPRAVLO_STATIC_${name}}
    INTERFACE_INCLUDE_DIRECTORIES ${UPRAVLO_INCLUDE_${name}})
endfunction()

function(upravlo_static_runtime target)
  if(UPRAVLO_SANITIZE OR UPRAVLO_FUZZ)
    return()
  endif()
  # Only what is used of them: the sections nothing refers to are dropped.
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--gc-sections)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "MODULE_LIBRARY" OR type STREQUAL "SHARED_LIBRARY")
    target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
  endif()
endfunction()

upravlo_static_library(zlib z zlib.h)
add_library(ZLIB::ZLIB ALIAS static::zlib)
# libsodium (Ed25519, BLAKE2b, scrypt, base64 of the publisher's signatures).
upravlo_static_library(sodium sodium sodium.h)
# libdeflate: its CRC-32 takes the carry-less multiply of the processor where
# there is one, several times as fast as zlib's tables on the files checksummed.
upravlo_static_library(deflate deflate libdeflate.h)
# zstd (Debian libzstd-dev): the second coder of update data; the installer
# takes only its decoder from the archive, the builder its encoder too.
upravlo_static_library(zstd zstd zstd.h)
