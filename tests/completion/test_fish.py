"""Completion in fish, from its vendor completions directory."""

import subprocess
import unittest

from completion_cases import Cases


class FishCompletionTest(Cases, unittest.TestCase):
    def complete(self, line, env, cwd):
        proc = subprocess.run(["fish", "--private", "-c", "complete --do-complete=$argv[1]", line],
                              env=env, cwd=cwd, capture_output=True, text=True, timeout=30)
        self.assertEqual((proc.returncode, proc.stderr), (0, ""))
        return proc.stdout.split("\n")


if __name__ == "__main__":
    unittest.main()
