#!/usr/bin/env python3
"""scripts/check-tools.sh and scripts/install-deps.sh --if-missing with a
search path of stand-in programs: every program found, none said; a cross
compiler or another checked program missing, one line that names it with
its package and a failed status, before anything is built."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.normpath(os.path.join(HERE, ".."))
CHECKED = ["aarch64-linux-gnu-g++", "arm-linux-gnueabihf-g++", "clang", "ld.lld",
           "qemu-system-aarch64", "qemu-aarch64"]
# What the scripts themselves run.
NEEDED = ["bash", "env", "dirname", "grep"]
# dpkg-query of a machine where every listed package is installed.
DPKG_QUERY = "#!/bin/sh\nprintf 'install ok installed'\n"


class CheckToolsTest(unittest.TestCase):
    def run_with(self, absent, *command):
        with tempfile.TemporaryDirectory() as bin_dir:
            for name in NEEDED:
                os.symlink(shutil.which(name), os.path.join(bin_dir, name))
            for name in CHECKED:
                if name not in absent:
                    os.symlink(shutil.which("true"), os.path.join(bin_dir, name))
            with open(os.path.join(bin_dir, "dpkg-query"), "w") as f:
                f.write(DPKG_QUERY)
            os.chmod(os.path.join(bin_dir, "dpkg-query"), 0o755)
            return subprocess.run([shutil.which("bash"), *command], env={"PATH": bin_dir},
                                  capture_output=True, text=True, timeout=30)

    def test_all_found(self):
        for command in (["check-tools.sh"], ["install-deps.sh", "--if-missing"]):
            with self.subTest(command=command):
                run = self.run_with([], os.path.join(SCRIPTS, command[0]), *command[1:])
                self.assertEqual((0, "", ""), (run.returncode, run.stdout, run.stderr))

    def test_missing_program_stops_with_one_line(self):
        cases = [
            (["aarch64-linux-gnu-g++"], ["package g++-aarch64-linux-gnu", "the firmware images"]),
            (["arm-linux-gnueabihf-g++"], ["package g++-arm-linux-gnueabihf"]),
            (["qemu-system-aarch64", "ld.lld"], ["package qemu-system-arm", "package lld"]),
        ]
        # install-deps.sh runs the same check once its packages are in (here
        # all of them, so it installs nothing): one case of it is enough.
        runs = [(["check-tools.sh"], case) for case in cases]
        runs.append((["install-deps.sh", "--if-missing"], cases[0]))
        for command, (absent, says) in runs:
            with self.subTest(command=command, absent=absent):
                run = self.run_with(absent, os.path.join(SCRIPTS, command[0]), *command[1:])
                self.assertEqual(1, run.returncode)
                self.assertEqual("", run.stdout)
                lines = run.stderr.splitlines()
                self.assertEqual(1, len(lines), run.stderr)
                self.assertTrue(lines[0].startswith("error: "), lines[0])
                for name in absent:
                    self.assertIn(f"{name} not found", lines[0])
                for text in says:
                    self.assertIn(text, lines[0])
                for name in set(CHECKED) - set(absent):
                    self.assertNotIn(f"{name} not found", lines[0])


if __name__ == "__main__":
    unittest.main()
