# The cross build for 64-bit Windows (x86_64-pc-windows-gnu) on an x86_64
# Debian machine, with Debian's mingw-w64 cross compiler (scripts/setup
# --target windows installs it, and wine, which runs what the build makes):
#
#   cmake -S . -B build-windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake
#
# The program is the same program, from the same sources but for the files
# of the platform layer (src/util/platform_windows.cpp in place of
# platform_posix.cpp): a static tovak.exe that needs no DLL beyond those of
# Windows itself (msvcrt.dll and kernel32.dll). `update` is not built yet;
# on Windows it says how to get a new release (src/cli/cmd_update_unavailable.cpp).
# The libraries that it links are built for mingw-w64 from Debian's own
# source packages, in the build tree, once (cmake/MingwLibraries.cmake).
#
# The compiler is the posix flavour of mingw-w64's g++, named so that
# nothing depends on which flavour the machine's alternatives choose: its
# libstdc++ has the threads library (std::mutex, which GoogleTest needs), on
# winpthreads, which is linked statically like everything else.
#
# The tests run the Windows executables under wine, through
# cmake/wine-run, each build tree in a wine prefix of its own (wine-prefix/
# in the build tree); the build-time program (tools/embed_templates.cpp) is
# built for this machine (cmake/HostTools.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_ASM_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

find_program(TOVAK_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run")

# Libraries and headers of the target only (mingw-w64's own, and what
# cmake/MingwLibraries.cmake builds); tools (python3, minisign) of the
# machine that builds.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
