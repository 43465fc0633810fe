# The cross build for 64-bit ARM Linux (aarch64-unknown-linux-gnu) on an
# x86_64 Debian machine, with Debian's own cross compiler and the arm64
# multiarch packages of the libraries (scripts/setup --target aarch64
# installs both):
#
#   cmake -S . -B build-aarch64 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#
# Headers and static libraries are found in the multiarch directories
# (/usr/include/aarch64-linux-gnu, /usr/lib/aarch64-linux-gnu) and in
# /usr/include, which the cross compiler searches too. Programs that the
# build itself runs (tools/embed_templates.cpp) and the tests start the aarch64
# executables under qemu's user-mode emulator.
#
# The aarch64 program is the same program, from the same sources: a static
# tovak carrying a dynamically linked update image, whose C library
# stand-ins (cmake/OldGlibc.cmake) are made from the arm64 C library, so it
# too needs nothing above the floor. Only the target triple, the
# architecture in release file names (src/updater/settings.hpp) and the
# Debian architecture (cmake/Package.cmake) differ. Under emulation ctest
# runs the unit tests and the offline commands' suites (tests/CMakeLists.txt
# says which are left out, and why); the update is tested end to end once,
# by the normal build's release test, which updates the aarch64 build named
# by TOVAK_AARCH64_BIN (scripts/test sets it).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_ASM_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Build-time programs and ctest's commands that are targets of this build
# run through the emulator, so the build needs no binfmt registration.
find_program(TOVAK_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${TOVAK_QEMU_AARCH64}")

# Libraries and headers of the target only; tools (python3, minisign) of
# the machine that builds.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
