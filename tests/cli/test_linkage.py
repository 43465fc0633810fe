"""What the shipped executable loads: nothing at start-up (it is linked
statically, so no command pays for the dynamic loader), and an update image
that needs only the GNU C library, in any version from the build's floor
on, with libcurl, libarchive and libsodium loaded when `update` runs. On
Windows, no DLL but Windows' own, and no time stamp."""

import os
import re
import subprocess
import unittest

from tovak_test import BIN, BUILD_DIR, GLIBC_FLOOR, SANITIZED, SIGNED_BIN, TARGET, WINDOWS

# readelf's name of each target's machine.
MACHINES = {"x86_64-unknown-linux-gnu": "Advanced Micro Devices X86-64",
            "aarch64-unknown-linux-gnu": "AArch64"}
# The DLLs that the Windows executable may import: those that every Windows
# process has (msvcrt.dll is Windows' own C library).
WINDOWS_DLLS = {"kernel32.dll", "msvcrt.dll"}
# The files that hold the C library's functions on the oldest one the update
# image runs on (dlopen and the threads functions were in their own
# libraries before 2.34), besides its dynamic loader.
C_LIBRARY_FILES = {"libc.so.6", "libdl.so.2", "libpthread.so.0"}


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def program_headers(path):
    return run("readelf", "--wide", "--program-headers", path)


def machine(path):
    header = run("readelf", "--file-header", path)
    return re.search(r"^\s*Machine:\s+(.*?)\s*$", header, re.MULTILINE).group(1)


def needed_libraries(path):
    dynamic = run("readelf", "--wide", "--dynamic", path)
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)


def interpreter(path):
    """The file name of the dynamic loader that `path` asks for."""
    match = re.search(r"program interpreter: ([^\]]+)\]", program_headers(path))
    return os.path.basename(match.group(1)) if match else None


def version_needs(path):
    """(file, version) for each version the image asks a library for."""
    needs = []
    library = None
    for line in run("readelf", "--wide", "--version-info", path).splitlines():
        file = re.search(r"File: (\S+)", line)
        if file:
            library = file.group(1)
        name = re.search(r"Name: (\S+)", line)
        if name and library:
            needs.append((library, name.group(1)))
    return needs


def symbol_versions(path):
    """(name, version) of each versioned dynamic symbol of the image."""
    symbols = []
    for line in run("objdump", "--dynamic-syms", path).splitlines():
        match = re.search(r"\s[0-9a-f]{8,}\s+\(?([^\s()]+)\)?\s+(\S+)$", line)
        if match and match.group(1) != "Base":
            symbols.append((match.group(2), match.group(1)))
    return symbols


def glibc_version(version):
    """The numbers of a GLIBC_x.y[.z] version; None for any other name."""
    match = re.fullmatch(r"GLIBC_(\d+(?:\.\d+)*)", version)
    return tuple(int(part) for part in match.group(1).split(".")) if match else None


def floor():
    """The numbers of the build's GNU C library floor."""
    return glibc_version("GLIBC_" + GLIBC_FLOOR)


ELF_ONLY = "the Windows executable is a PE file, without an update image yet"


@unittest.skipIf(WINDOWS, ELF_ONLY)
class Machine(unittest.TestCase):
    def test_the_executable_and_its_update_image_are_built_for_the_target(self):
        paths = [BIN] + ([] if SANITIZED else [os.path.join(BUILD_DIR, "generated", "tovak-update")])
        for path in paths:
            with self.subTest(path):
                self.assertEqual(machine(path), MACHINES[TARGET])


@unittest.skipIf(SANITIZED, "the sanitized build is linked dynamically")
@unittest.skipIf(WINDOWS, ELF_ONLY)
class Linkage(unittest.TestCase):
    def test_the_executable_needs_no_dynamic_loader(self):
        headers = program_headers(BIN)
        self.assertNotIn("INTERP", headers)
        self.assertNotIn("DYNAMIC", headers)

    def images(self):
        """The update image of each program the build makes, with the
        program."""
        for program in (BIN, SIGNED_BIN):
            name = os.path.basename(program)
            yield program, os.path.join(BUILD_DIR, "generated", name + "-update")

    def test_the_update_image_needs_only_the_oldest_c_library(self):
        for program, image in self.images():
            with self.subTest(image=os.path.basename(image)):
                allowed = C_LIBRARY_FILES | {interpreter(image)}
                needed = set(needed_libraries(image))
                self.assertIn("libc.so.6", needed)
                self.assertLessEqual(needed, allowed)
                needs = version_needs(image)
                self.assertTrue(needs)
                for library, version in needs:
                    self.assertIn(library, allowed, version)
                    number = glibc_version(version)
                    self.assertIsNotNone(number, f"{library} {version}")
                    self.assertLessEqual(number, floor(), f"{library} {version}")
                # Each symbol too: a version the image names but need not
                # ask for would still be looked up.
                symbols = symbol_versions(image)
                self.assertIn("__libc_start_main", [name for name, _ in symbols])
                newer = [(name, version) for name, version in symbols
                         if (glibc_version(version) or (99,)) > floor()]
                self.assertEqual(newer, [])
                # The image is carried whole inside the executable.
                with open(image, "rb") as f:
                    image_bytes = f.read()
                with open(program, "rb") as f:
                    self.assertIn(image_bytes, f.read())


@unittest.skipUnless(WINDOWS, "a Windows build's")
class WindowsLinkage(unittest.TestCase):
    def test_the_executable_imports_only_windows_own_dlls(self):
        headers = run("objdump", "--private-headers", BIN)
        self.assertIn("file format pei-x86-64", headers)
        imported = {name.lower() for name in re.findall(r"DLL Name: (\S+)", headers)}
        self.assertIn("kernel32.dll", imported)
        self.assertLessEqual(imported, WINDOWS_DLLS)

    def test_the_executable_carries_no_time_stamp(self):
        # Its header's time stamp would be the time of the link, which
        # differs between two builds of the same sources.
        headers = run("objdump", "--private-headers", BIN)
        self.assertRegex(headers, r"Time/Date\s+Thu Jan  1 00:00:00 1970")


if __name__ == "__main__":
    unittest.main()
