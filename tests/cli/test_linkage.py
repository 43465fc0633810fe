"""What the shipped executable loads: nothing at start-up (it is linked
statically, so no command pays for the dynamic loader), and an update image
that needs only libc, with libcurl and libarchive loaded when `update`
runs."""

import os
import re
import subprocess
import unittest

from tovak_test import BIN, SANITIZED

BUILD_DIR = os.environ.get("TOVAK_BUILD_DIR", "")


def program_headers(path):
    return subprocess.run(["readelf", "--wide", "--program-headers", path],
                          check=True, capture_output=True, text=True).stdout


def needed_libraries(path):
    dynamic = subprocess.run(["readelf", "--wide", "--dynamic", path],
                             check=True, capture_output=True, text=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)


@unittest.skipIf(SANITIZED, "the sanitized build is linked dynamically")
class Linkage(unittest.TestCase):
    def test_the_executable_needs_no_dynamic_loader(self):
        headers = program_headers(BIN)
        self.assertNotIn("INTERP", headers)
        self.assertNotIn("DYNAMIC", headers)

    def test_the_update_image_needs_only_libc(self):
        image = os.path.join(BUILD_DIR, "generated", "tovak-update")
        needed = set(needed_libraries(image)) - {"ld-linux-x86-64.so.2"}
        self.assertEqual(needed, {"libc.so.6"})
        # The image is carried whole inside the executable.
        with open(image, "rb") as f:
            image_bytes = f.read()
        with open(BIN, "rb") as f:
            self.assertIn(image_bytes, f.read())


if __name__ == "__main__":
    unittest.main()
