"""`tovak update` where the build cannot update itself yet (Windows): one
line on standard error that says where the new release is, and status 1,
with nothing written."""

import os
import unittest

from tovak_test import RELEASE_OWNER, WINDOWS, TempDirTest

MESSAGE = ("更新失败: UpdateError: this build cannot update itself yet; get the new release from "
           f"https://github.com/{RELEASE_OWNER}/tovak/releases/latest, "
           "or run `npm update -g tovak` if npm installed it\n")


@unittest.skipUnless(WINDOWS, "the Windows build's; the others update themselves (tests/update/)")
class UpdateUnavailable(TempDirTest):

    def test_says_where_the_new_release_is(self):
        result = self.tovak("update")
        self.assertEqual((result.status, result.stdout, result.stderr), (1, "", MESSAGE))
        self.assertEqual(os.listdir(self.dir), [])


if __name__ == "__main__":
    unittest.main()
