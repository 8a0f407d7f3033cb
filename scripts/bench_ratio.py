#!/usr/bin/env python3
"""Runs a Google Benchmark binary with its cases interleaved and repeated,
and prints each case's median thread CPU time and the speed of one case
against its peer (peer time / own time: above 1 is faster than the peer).

    scripts/bench_ratio.py BINARY [--pair OWN=PEER ...] [--reps N] [--benchmark_... flags]

OWN and PEER are substrings of benchmark names: every case whose name
contains OWN is matched with the case of the same name with OWN replaced by
PEER, e.g. --pair BM_Sekra_=BM_OpenSSL_. Google Benchmark's CPU time is the
CPU time of the thread that runs the case, so other load on the machine
shows less in it; the interleaving spreads what remains over both sides.
Environment variables (OPENSSL_ia32cap, ...) pass through to the binary.
"""
import argparse
import json
import statistics
import subprocess
import sys


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--pair", action="append", default=[], help="OWN=PEER name substrings")
    ap.add_argument("--reps", type=int, default=15)
    ap.add_argument("--min-time", default="0.05")
    a, rest = ap.parse_known_args()
    rest = [r for r in rest if r != "--"]
    cmd = [a.binary, "--benchmark_format=json", f"--benchmark_repetitions={a.reps}",
           "--benchmark_enable_random_interleaving=true", f"--benchmark_min_time={a.min_time}"] + rest
    out = subprocess.run(cmd, check=True, stdout=subprocess.PIPE).stdout
    runs = json.loads(out)["benchmarks"]
    times = {}
    for r in runs:
        if r.get("run_type") != "iteration" or r.get("error_occurred"):
            continue
        name = r["run_name"] if "run_name" in r else r["name"]
        times.setdefault(name, []).append(r["cpu_time"] * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[r["time_unit"]])
    med = {n: statistics.median(v) for n, v in times.items()}
    width = max((len(n) for n in med), default=10)
    for n, t in med.items():
        print(f"{n:{width}}  {t / 1e3:12.3f} us  (n={len(times[n])})")
    for p in a.pair:
        own, peer = p.split("=", 1)
        for n in med:
            if own in n:
                other = n.replace(own, peer)
                if other in med:
                    print(f"{n:{width}}  {med[other] / med[n]:6.3f} x {other}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
