#!/usr/bin/env python3
"""bench_ratio.py against a stand-in benchmark binary that prints the JSON
Google Benchmark would: medians, CPU or real time, pairs, errored cases."""
import json
import os
import stat
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench_ratio.py")


def run(name, cpu, real, unit="ns", error=None):
    r = {"name": name, "run_name": name, "run_type": "iteration", "cpu_time": cpu,
         "real_time": real, "time_unit": unit}
    if error is not None:
        r.update({"error_occurred": True, "error_message": error})
    return r


class BenchRatioTest(unittest.TestCase):
    def invoke(self, runs, *args, status=0):
        with tempfile.TemporaryDirectory() as d:
            data = os.path.join(d, "runs.json")
            with open(data, "w") as f:
                json.dump({"benchmarks": runs}, f)
            fake = os.path.join(d, "fake_bench")
            with open(fake, "w") as f:
                f.write(f"#!/bin/sh\n[ -n \"$FAKE_FAIL\" ] && exit 3\ncat '{data}'\n")
            os.chmod(fake, os.stat(fake).st_mode | stat.S_IXUSR)
            p = subprocess.run([sys.executable, SCRIPT, fake, *args], capture_output=True, text=True,
                               env=dict(os.environ, **({"FAKE_FAIL": "1"} if status == 3 else {})), timeout=60)
        return p

    def test_medians_and_ratio_in_thread_cpu_time(self):
        runs = [run("BM_Own/64", t, t * 1.1) for t in (100, 300, 200)]
        runs += [run("BM_Peer/64", t, t * 1.1, "us") for t in (0.3, 0.5, 0.4)]
        p = self.invoke(runs, "--pair", "BM_Own=BM_Peer")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertRegex(p.stdout, r"BM_Own/64\s+0\.200 us cpu")
        self.assertRegex(p.stdout, r"BM_Own/64\s+2\.000 x BM_Peer/64  \(cpu time\)")

    def test_cases_that_wait_are_timed_in_real_time(self):
        runs = [run("BM_PingAcrossProcesses/real_time", 3000, 25000) for _ in range(3)]
        runs += [run("BM_Handover", 1000, 9000) for _ in range(3)]
        runs += [run("BM_Local", 1000, 1100) for _ in range(3)]
        p = self.invoke(runs, "--real-time", "BM_Local")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertRegex(p.stdout, r"BM_PingAcrossProcesses/real_time\s+25\.000 us real")
        self.assertRegex(p.stdout, r"BM_Handover\s+9\.000 us real")
        self.assertRegex(p.stdout, r"BM_Local\s+1\.100 us real")
        self.assertIn("BM_Handover ran 11% of its real time", p.stderr)

    def test_errors_missing_peers_and_mixed_clocks_fail(self):
        runs = [run("BM_Own/1", 10, 10), run("BM_Own/2", 10, 10), run("BM_Own/3", 10, 10),
                run("BM_Peer/1", 20, 20), run("BM_Peer/3", 20, 90),
                run("BM_Own/4", 0, 0, error="benchmark check failed")]
        p = self.invoke(runs, "--pair", "BM_Own=BM_Peer")
        self.assertEqual(p.returncode, 1)
        self.assertIn("2.000 x BM_Peer/1", p.stdout)
        self.assertIn("FAILED BM_Own/4: benchmark check failed", p.stderr)
        self.assertIn("note: BM_Own/2 has no peer BM_Peer/2", p.stderr)
        self.assertIn("FAILED BM_Own/3: timed in cpu time, its peer BM_Peer/3 in real time", p.stderr)
        p = self.invoke(runs[:1], "--pair", "BM_Nothing=BM_Peer")
        self.assertEqual(p.returncode, 1)
        self.assertIn("no case matches BM_Nothing", p.stderr)

    def test_a_failing_binary_stops_the_script(self):
        p = self.invoke([run("BM_Own/1", 10, 10)], status=3)
        self.assertEqual(p.returncode, 1)
        self.assertIn("exited with status 3", p.stderr)


if __name__ == "__main__":
    unittest.main()
