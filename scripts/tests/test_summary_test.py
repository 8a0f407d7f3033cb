#!/usr/bin/env python3
"""test_summary.py over the reports of a real CTest run of a small project:
a test that passes, one that fails, one skipped by its skip code, one whose
program is missing, and one that passes with GoogleTest cases skipped inside
it (with and without a GoogleTest report); CTest's refusal of a run that
selects no test; and runs that stopped early, which never read "0 failed"."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "test_summary.py")
CMAKE = sys.argv[1] if len(sys.argv) > 1 else "cmake"
CTEST = sys.argv[2] if len(sys.argv) > 2 else "ctest"

GTEST_REPORT = """<?xml version="1.0" encoding="UTF-8"?>
<testsuites tests="2">
  <testsuite name="Port" tests="2">
    <testcase name="Opens" status="run" result="completed" classname="Port"/>
    <testcase name="HighRate" status="run" result="skipped" classname="Port">
      <skipped message="port_test.cpp:12&#x0A;the emulator reads the rate back as 0"/>
    </testcase>
  </testsuite>
</testsuites>
"""

PROJECT = """
cmake_minimum_required(VERSION 3.20)
project(summary_probe NONE)
enable_testing()
add_test(NAME passes COMMAND sh -c "exit 0")
add_test(NAME fails COMMAND sh -c "exit 1")
add_test(NAME skipped_by_code COMMAND sh -c "exit 77")
set_tests_properties(skipped_by_code PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME missing COMMAND ${CMAKE_BINARY_DIR}/no_such_program)
add_test(NAME port_test COMMAND sh -c
  "mkdir -p Testing/gtest && cp ${CMAKE_SOURCE_DIR}/report.xml Testing/gtest/port_test.xml")
add_test(NAME brief_only COMMAND sh -c "echo '[  SKIPPED ] 2 tests.'")
"""


class TestSummaryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        src = os.path.join(cls.tmp.name, "src")
        cls.build = os.path.join(cls.tmp.name, "build")
        os.makedirs(src)
        with open(os.path.join(src, "CMakeLists.txt"), "w") as f:
            f.write(textwrap.dedent(PROJECT))
        with open(os.path.join(src, "report.xml"), "w") as f:
            f.write(GTEST_REPORT)
        subprocess.run([CMAKE, "-S", src, "-B", cls.build], check=True, capture_output=True)
        run = subprocess.run([CTEST, "--no-tests=error", "--output-junit",
                              os.path.join(cls.build, "Testing", "junit.xml")],
                             cwd=cls.build, capture_output=True, text=True)
        assert run.returncode != 0, "the failing tests must fail the run"
        # A run of the passing test alone, and a run that selects nothing,
        # each with its report in a folder of its own.
        cls.green = os.path.join(cls.tmp.name, "green")
        cls.empty = os.path.join(cls.tmp.name, "empty")
        for folder, selection in ((cls.green, ["-R", "^passes$"]), (cls.empty, ["-L", "nonexistent-label"])):
            run = subprocess.run([CTEST, "--no-tests=error", "--output-junit",
                                  os.path.join(folder, "Testing", "junit.xml"), *selection],
                                 cwd=cls.build, capture_output=True, text=True)
            assert (run.returncode == 0) == (folder == cls.green), run.stdout + run.stderr

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def summary(self, *args):
        out = subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True, check=True)
        return out.stdout.splitlines()

    def test_counts_and_names(self):
        lines = self.summary(f"ran:probe:{self.build}", "out:arm64:VENDOR_ARM64_STAGE=0")
        self.assertIn("probe: 3 passed, 2 failed, 1 skipped (CTest tests); "
                      "3 GoogleTest case(s) skipped inside passing tests", lines)
        self.assertIn("  failed: fails", lines)
        # A program that is not there is a failure, not a skip.
        self.assertIn("  failed: missing (Unable to find executable)", lines)
        self.assertTrue(any(line.startswith("  skipped: skipped_by_code (SKIP_RETURN_CODE") for line in lines))
        self.assertIn("  skipped inside port_test: Port.HighRate: the emulator reads the rate back as 0", lines)
        self.assertIn("  2 GoogleTest case(s) skipped inside brief_only", lines)
        self.assertIn("arm64: left out: VENDOR_ARM64_STAGE=0", lines)
        self.assertEqual("summary: 3 passed, 2 failed, 1 skipped", lines[-1])

    def test_stopped_stages_count_as_failed(self):
        stop = "stop:exit status 8:the stages after this point did not run"
        cases = [
            # (stage arguments, a line the summary holds, its last line)
            ((stop,), "stopped: exit status 8: the stages after this point did not run",
             "summary: 0 passed, 1 failed, 0 skipped"),
            (("stop:8:...",), "stopped: 8: ...", "summary: 0 passed, 1 failed, 0 skipped"),
            # The CTest run selected nothing (-L nonexistent-label).
            ((f"ran:asan-ubsan:{self.empty}", stop), "asan-ubsan: stopped: its CTest run selected no test",
             "summary: 0 passed, 1 failed, 0 skipped"),
            # No report: the build failed, or the run was cut short.
            ((f"ran:tsan:{self.tmp.name}/nothing", stop),
             "tsan: stopped: no result (stopped before or while its tests ran)",
             "summary: 0 passed, 1 failed, 0 skipped"),
            # The first stage passed and the next one's build failed.
            ((f"ran:asan-ubsan:{self.green}", "out:tsan:CTest arguments select a subset", stop),
             "asan-ubsan: 1 passed, 0 failed, 0 skipped (CTest tests); "
             "0 GoogleTest case(s) skipped inside passing tests",
             "summary: 1 passed, 1 failed, 0 skipped"),
            ((f"ran:asan-ubsan:{self.green}", f"ran:arm64:{self.tmp.name}/nothing", stop),
             "arm64: stopped: no result (stopped before or while its tests ran)",
             "summary: 1 passed, 1 failed, 0 skipped"),
            # Failed tests end the script: their stage is not counted again.
            ((f"ran:probe:{self.build}", stop), "  failed: fails", "summary: 3 passed, 2 failed, 1 skipped"),
        ]
        for args, line, last in cases:
            with self.subTest(args=args):
                lines = self.summary(*args)
                self.assertIn(line, lines)
                self.assertEqual(last, lines[-1])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
