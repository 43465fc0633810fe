"""What every package's tovak does on `tovak update`: one failure line that
names the package manager's command, exit status 1, no output, and the
installed executable as it was, with nothing beside it."""

import os

from tovak_test import run


def assert_update_left_to(test, exe, manager, command):
    with open(exe, "rb") as f:
        installed = f.read()
    before = sorted(os.listdir(os.path.dirname(exe)))
    # Without network: the refusal comes before any request.
    result = run("update", binary=exe, argv0="tovak", stdin=b"y\n")
    test.assertEqual((result.status, result.out, result.err.decode()),
                     (1, b"", f"更新失败: UpdateError: this tovak was installed by {manager}; "
                              f"update it with: {command}\n"))
    with open(exe, "rb") as f:
        test.assertEqual(f.read(), installed)
    test.assertEqual(sorted(os.listdir(os.path.dirname(exe))), before)
