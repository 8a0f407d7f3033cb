#!/usr/bin/env python3
"""Prints the closing summary of scripts/test.sh.

Arguments, one per stage, in the order the stages come:
  ran:NAME:BUILD_DIR      the stage's CTest run wrote BUILD_DIR/Testing/junit.xml
  out:NAME:REASON         the stage was left out, for REASON
  stop:STATUS:WHAT        the script ended early with STATUS
For a stage that ran, it counts CTest's passed, failed and skipped tests
(from CTest's JUnit report) and names every GoogleTest case skipped inside
a test (from the GoogleTest reports in BUILD_DIR/Testing/gtest/; a test
without such a report is read for GoogleTest's "[  SKIPPED ] N tests" line
instead). The last line is "summary: P passed, F failed, S skipped", in
CTest tests over all stages that ran; the GoogleTest cases skipped inside
passing tests are counted on the line before it.

A stage that stopped before its tests' results (its build failed, its CTest
run selected no test or left no report, or the script ended early) counts
as one failed test on the last line, so that a run that did not finish never
reads "0 failed". A "stop" right after a stage that already counts as failed
(failed tests, or stopped itself) is that stage's end and is not counted
twice.
"""

import glob
import os
import re
import sys
import xml.etree.ElementTree as ET

SKIPPED_LINE = re.compile(r"^\[  SKIPPED \] (\d+) tests?\.", re.M)


def gtest_skips(report):
    """(suite.case, message) of every case skipped in one GoogleTest report."""
    try:
        root = ET.parse(report).getroot()
    except (ET.ParseError, OSError):
        return None
    skips = []
    for case in root.iter("testcase"):
        if case.get("result") == "skipped":
            node = case.find("skipped")
            message = node.get("message", "") if node is not None else ""
            # GoogleTest puts the file and line before the message.
            message = message.split("\n", 1)[-1].strip() or message.strip()
            skips.append((f"{case.get('classname')}.{case.get('name')}", message))
    return skips


def stage_ran(name, build_dir, totals):
    """Prints one stage's counts and adds them to totals; False when the
    stage stopped before its tests' results."""
    junit = os.path.join(build_dir, "Testing", "junit.xml")
    try:
        suite = ET.parse(junit).getroot()
    except (ET.ParseError, OSError):
        print(f"{name}: stopped: no result (stopped before or while its tests ran)")
        return False
    passed = failed = skipped = inner = 0
    lines = []
    for case in suite.iter("testcase"):
        test = case.get("name")
        status = case.get("status")
        node = case.find("skipped")
        why = node.get("message", "") if node is not None else ""
        # CTest marks a test "notrun" both when it was skipped on purpose
        # (its skip code or skip expression: "SKIP_...") and when it could
        # not run (executable missing, failed fixture), which CTest counts as
        # a failure.
        if status == "disabled" or (status == "notrun" and why.startswith("SKIP_")):
            skipped += 1
            lines.append(f"  skipped: {test} ({why or status})")
            continue
        if status != "run":
            failed += 1
            lines.append(f"  failed: {test}" + (f" ({why})" if why else ""))
            continue
        passed += 1
        report = os.path.join(build_dir, "Testing", "gtest", f"{test}.xml")
        skips = gtest_skips(report) if os.path.exists(report) else None
        if skips is None:
            out = case.findtext("system-out") or ""
            count = sum(int(n) for n in SKIPPED_LINE.findall(out))
            inner += count
            if count:
                lines.append(f"  {count} GoogleTest case(s) skipped inside {test}")
            continue
        inner += len(skips)
        for case_name, message in skips:
            lines.append(f"  skipped inside {test}: {case_name}: {message}")
    if passed + failed + skipped == 0:
        print(f"{name}: stopped: its CTest run selected no test")
        return False
    print(f"{name}: {passed} passed, {failed} failed, {skipped} skipped (CTest tests); "
          f"{inner} GoogleTest case(s) skipped inside passing tests")
    for line in lines:
        print(line)
    totals[0] += passed
    totals[1] += failed
    totals[2] += skipped
    totals[3] += inner
    return True


def main(argv):
    totals = [0, 0, 0, 0]
    stopped = 0
    # Whether the entry just before counts as failed already (a "stop" after
    # it is its end, not one more failure).
    failed_before = False
    print("== Summary")
    for arg in argv:
        kind, name, rest = (arg.split(":", 2) + ["", ""])[:3]
        if kind == "ran":
            failed = totals[1]
            if not stage_ran(name, rest, totals):
                stopped += 1
                failed_before = True
            else:
                failed_before = totals[1] > failed
        elif kind == "stop":
            print(f"stopped: {name}: {rest}")
            if not failed_before:
                stopped += 1
            failed_before = True
        else:
            print(f"{name}: left out: {rest}")
            failed_before = False
    if totals[3]:
        print(f"GoogleTest cases skipped inside passing tests, all stages: {totals[3]} (named above)")
    if stopped:
        print(f"stages stopped before their tests' results: {stopped}, each counted as one failed test")
    print(f"summary: {totals[0]} passed, {totals[1] + stopped} failed, {totals[2]} skipped")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
