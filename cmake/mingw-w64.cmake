# Cross-building for 64-bit Windows with Debian's MinGW-w64 compilers (posix thread model, for std::thread and
# std::filesystem). Qt for Windows is found through CMAKE_PREFIX_PATH, e.g. the qtbase build of test-windows.sh:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_PREFIX_PATH=<Qt prefix>
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DARVIO_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DARVIO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DARVIO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${DARVIO_MINGW_TRIPLET}-windres)

# Libraries and headers come from the target's root and from the Qt prefix only; programs (moc, uic, rcc)
# from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${DARVIO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The Qt prefix lies outside the target's root: let the find calls look there too.
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})


# Tests run under Wine when ctest is used on this machine.
find_program(DARVIO_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(DARVIO_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DARVIO_WINE64})
endif()
