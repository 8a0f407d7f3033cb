#!/usr/bin/env python3
"""scripts/check_own_terms.py over small git checkouts: a clean one passes;
a cited requirement number, a document's name or map planted in a doc, a
source or a test fails with its path and line; third-party data in a
licensed folder is passed over but the project's notes beside it are not;
a folder that is not a checkout is an error. Then the project itself."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.normpath(os.path.join(HERE, "..", "check_own_terms.py"))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
# Written split, so that this file does not hold what it plants.
PART = "Pa" + "rt 1.103"
PARTS = "Pa" + "rts 2.101"
DOC = "the spe" + "cification"
MAP = "spec" + "-map.md"
PIECE = "pie" + "ce-03.md"


def git(root, *args):
    subprocess.run(["git", "-C", root, *args], check=True, capture_output=True, timeout=60)


class CheckOwnTermsTest(unittest.TestCase):
    def checkout(self, files):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        root = tmp.name
        git(root, "init", "-q")
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(text if isinstance(text, bytes) else text.encode())
        git(root, "add", "-A")
        return root

    def check(self, root):
        return subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True, timeout=60)

    CLEAN = {
        "README.md": "# System\n\nThe key's spec and the bitmap spec are plain words.\n",
        "src/a.cpp": "// Part of the table: 1.103 entries\nint a;\n",
        "docs/notes.md": "A " + "pa" + "rt 7.101 in lower case is a version, not a citation.\n",
    }

    def test_clean_checkout_passes(self):
        run = self.check(self.checkout(self.CLEAN))
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(run.stdout, "")

    def test_each_planted_citation_fails_with_its_line(self):
        cases = [("docs/behaviour.md", "Intro\n\n- %s: the table.\n" % PART, 3),
                 ("src/b.cpp", "int b;\n// see %s\n" % PARTS, 2),
                 ("tests/t.py", "# from %s\n" % DOC, 1),
                 ("docs/x.md", "where %s says\n" % MAP, 1),
                 ("docs/y.md", "a\nb\n%s\n" % PIECE, 3),
                 ("README.md", "The Spe" + "cification of the board\n", 1)]
        for path, text, line in cases:
            with self.subTest(path=path):
                files = dict(self.CLEAN)
                files[path] = text
                run = self.check(self.checkout(files))
                self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                self.assertEqual(run.stdout.splitlines()[0].split(":")[:2], [path, str(line)])

    def test_third_party_data_is_passed_over_but_not_the_notes_beside_it(self):
        files = dict(self.CLEAN)
        files["data/ink/LICENSE"] = "Terms, with %s of the format.\n" % DOC
        files["data/ink/sub/w01.txt"] = "%s\n" % PART
        files["data/ink/blob.bin"] = b"\0" + PART.encode()
        run = self.check(self.checkout(files))
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        files["data/ink/ATTRIBUTION.md"] = "Made after %s.\n" % PART
        run = self.check(self.checkout(files))
        self.assertEqual(run.returncode, 1)
        self.assertTrue(run.stdout.startswith("data/ink/ATTRIBUTION.md:1:"), run.stdout)

    def test_untracked_files_are_not_read_and_a_non_checkout_is_an_error(self):
        root = self.checkout(self.CLEAN)
        with open(os.path.join(root, "scratch.md"), "w") as f:
            f.write(PART)
        self.assertEqual(self.check(root).returncode, 0)
        with tempfile.TemporaryDirectory() as plain:
            run = self.check(plain)
            self.assertEqual(run.returncode, 2)
            self.assertIn("not a git checkout", run.stderr)

    def test_the_project_itself(self):
        if not os.path.isdir(os.path.join(ROOT, ".git")) and not os.path.isfile(os.path.join(ROOT, ".git")):
            self.skipTest("the project is not a git checkout here")
        run = self.check(ROOT)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)


if __name__ == "__main__":
    unittest.main()
