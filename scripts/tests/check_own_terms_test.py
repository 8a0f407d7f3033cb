#!/usr/bin/env python3
"""scripts/check_own_terms.py over small git checkouts: a clean one, full of
ordinary English and code that looks close, passes; each planted reference
to another document's requirements (numbered, named without a number,
wrapped across two comment lines, an item of a tracker, the document's own
names) fails with its path and line, and so does a file named like one;
only the folders and files the project lists as third-party data are passed
over, not the notes beside them nor a folder that merely holds a licence;
a list entry that is not tracked is a finding; a folder that is not a
checkout is an error. Then the project itself."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.normpath(os.path.join(HERE, "..", "check_own_terms.py"))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
LIST = "scripts/third_party_data.txt"
# Written split, so that this file does not hold what it plants.
R = "Pa" + "rt"
PART = R + " 1.103"
PARTS = R + "s 2.101"
DOC = "the spe" + "cification"
MAP = "spec" + "-map.md"
PIECE = "pie" + "ce-03.md"
ISSUE = "iss" + "ue"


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

    @staticmethod
    def where(run):
        """The (path, line) of each finding of a run."""
        return sorted((p, int(n)) for p, n, _ in (line.split(":", 2) for line in run.stdout.splitlines()))

    # Ordinary words and code the forms below must not be confused with.
    CLEAN = {
        "README.md": "# System\n\nThe key's spec and the bitmap spec are plain words.\n"
                     "Third-party data, spare parts, parts of speech, in part.\n",
        "src/a.cpp": "// Part of the table: 1.103 entries\nint a;\n",
        "docs/notes.md": "A " + "pa" + "rt 7.101 in lower case is a version, not a citation.\n",
        "src/segment.h": "// The part every wrapper shares; each part's box; the parts' sum; its parts.\n"
                         "struct Part {\n  int n;\n};\n"
                         "// Parts a joined list again at its marks (a verb).\n"
                         "inline int Size(const Part& p) { return p.n; }  // a vector<Part> of\n"
                         "// Part 1 overlaps part 2 by half; the issue of data; the CPU issues two\n"
                         "// barriers; the ink's verification issue 3 ids long; issue 2 reads.\n",
        "data/LICENSE.txt": "IN NO EVENT ... ALLOWED IN FULL OR IN PART, THIS MAY NOT APPLY.\n"
                            "Conditions specified in the licence.\n",
        "src/PivraUtcSpec.java": "class PivraUtcSpec {}\n",
        "src/special.h": "// special\n",
        "tools/inspect.py": "# inspects\n",
        "src/multipart2.cpp": "// second\n",
        "docs/parts/list.md": "A list of parts.\n",
    }

    def test_clean_checkout_passes(self):
        run = self.check(self.checkout(self.CLEAN))
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(run.stdout, "")

    def test_each_planted_reference_fails_with_its_line(self):
        cases = [
            # numbered
            ("docs/behaviour.md", "Intro\n\n- %s: the table.\n" % PART, 3),
            ("src/b.cpp", "int b;\n// see %s\n" % PARTS, 2),
            ("src/c.cpp", "// as %s 0.16 asks\n" % R, 1),
            ("src/c2.cpp", "// the %ss 0.11\n" % R, 1),
            ("src/c3.cpp", "# %s 8.103\n" % R.upper(), 1),
            # without a number
            ("src/d.cpp", "int d;\n// %s's example\n" % R, 2),
            ("src/e.cpp", "// for the texts the %ss fix\n" % R, 1),
            ("src/f.py", "# as its %s says\n" % R, 1),
            ("src/g.h", "/* The %s holds over the summary */\n" % R, 1),
            ("src/g2.h", "// where the %s's text differs\n" % R, 1),
            ("src/h.h", "// what is in %ss' texts\n" % R, 1),
            ("src/i.h", "// see %s for the layout\n" % R, 1),
            ("src/j.h", "// each %s of the engine\n" % R, 1),
            ("src/k.h", "// at %s\u2019s 4,800 baud\n" % R, 1),
            # wrapped across two lines: the finding is the first line
            ("src/w1.cpp", "int w;\n// as %s\n//   8.103 says\n" % R, 2),
            ("src/w2.cpp", "/* the layout of %s 8.\n * 103 */\n" % R, 1),
            ("src/w3.py", "# as the\n# %s says\n" % R, 1),
            ("docs/w4.md", "The layout follows %s\n0.16 in full.\n" % R, 1),
            ("docs/w5.md", "> as the\n> %s says\n" % R, 1),
            # an item of a tracker
            ("src/t1.cpp", "// the route of %s 114\n" % ISSUE, 1),
            ("docs/t2.md", "Fixed in %s #7.\n" % ISSUE.capitalize(), 1),
            # the document's names
            ("tests/t.py", "# from %s\n" % DOC, 1),
            ("docs/x.md", "where %s says\n" % MAP, 1),
            ("docs/y.md", "a\nb\n%s\n" % PIECE, 3),
            ("docs/board.md", "The Spe" + "cification of the board\n", 1),
            ("src/z.h", "// THE SPE" + "CIFICATION\n", 1),
        ]
        # All planted at once beside the clean files: each must be found
        # at its line, and nothing else.
        files = dict(self.CLEAN)
        for path, text, _ in cases:
            self.assertNotIn(path, files)
            files[path] = text
        run = self.check(self.checkout(files))
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertEqual(self.where(run), sorted((path, line) for path, _, line in cases), run.stdout)

    def test_files_named_like_a_requirement_or_the_document_fail(self):
        names = [
            "src/" + R.lower() + "_8_103.cpp",
            "src/" + R.lower() + "s-0.16/a.cpp",
            "tests/Test" + R + "8103.cpp",
            "docs/" + "spe" + "c_notes.md",
            "docs/" + "spe" + "cs/a.md",
            "docs/" + "Spe" + "cification.txt",
            "notes/" + "pie" + "ce_07.md",
        ]
        files = dict(self.CLEAN)
        files.update((name, "int x;\n") for name in names)
        run = self.check(self.checkout(files))
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertEqual(run.stdout.splitlines(),
                         ["%s:0: a file name refers to another document" % name for name in sorted(names)])

    def test_only_listed_third_party_data_is_passed_over(self):
        files = dict(self.CLEAN)
        files[LIST] = "# copied data\ndata/ink\n  vendor/fonts/ \nother/LICENSE\n"
        files["data/ink/LICENSE"] = "Terms, with %s of the format.\n" % DOC
        files["data/ink/sub/w01.txt"] = "%s\n" % PART
        files["data/ink/blob.bin"] = b"\0" + PART.encode()
        files["vendor/fonts/a.txt"] = "the %s's glyph\n" % R
        files["vendor/fonts/" + R.lower() + "_1_101.txt"] = "x\n"
        files["other/LICENSE"] = "as in %s\n" % DOC
        run = self.check(self.checkout(files))
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

        # (path, text, the file found): a licence or a file named like one
        # has a note beside it that is found.
        cases = [
            # the project's notes beside the data are read
            ("data/ink/ATTRIBUTION.md", "Made after %s.\n" % PART, "data/ink/ATTRIBUTION.md"),
            # a folder with a licence but not listed is read
            ("third/LICENSE", "Terms.\n", "third/notes.txt"),
            # a project file named like a licence exempts nothing
            ("src/license.cpp", "int l;\n", "src/notes.txt"),
            # a listed file covers only itself
            ("other/LICENSE-2", "as in %s\n" % DOC, "other/LICENSE-2"),
            # a listed folder covers only itself, not a folder of a like name
            ("data/inks/a.txt", "the %s's text\n" % R, "data/inks/a.txt"),
        ]
        for path, text, want in cases:
            files[path] = text
            if want != path:
                files[want] = "%s\n" % PART
        run = self.check(self.checkout(files))
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertEqual(self.where(run), sorted((want, 1) for _, _, want in cases), run.stdout)

    def test_a_listed_path_that_is_not_tracked_is_a_finding(self):
        files = dict(self.CLEAN)
        files[LIST] = "data/gone\n"
        run = self.check(self.checkout(files))
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertEqual(run.stdout.splitlines(), ["data/gone:0: %s lists a path that is not tracked" % LIST])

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
