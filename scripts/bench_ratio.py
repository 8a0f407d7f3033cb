#!/usr/bin/env python3
"""Runs a Google Benchmark binary with its cases interleaved and repeated,
and prints each case's median time and the speed of one case against its
peer (peer time / own time: above 1 is faster than the peer).

    scripts/bench_ratio.py BINARY [--pair OWN=PEER ...] [--reps N] [--real-time SUBSTR ...]
                           [--benchmark_... flags]

OWN and PEER are substrings of benchmark names: every case whose name
contains OWN is matched with the case of the same name with OWN replaced by
PEER, e.g. --pair BM_Sekra_=BM_OpenSSL_. Google Benchmark's CPU time is the
CPU time of the thread that runs the case, so other load on the machine
shows less in it; the interleaving spreads what remains over both sides.
Environment variables (OPENSSL_ia32cap, ...) pass through to the binary.

A case that waits on another process or thread (a round trip across a
process boundary, a hand-over to a worker) spends most of its time off the
measuring thread's CPU, so its thread CPU time says little: such cases are
timed in real (wall) time, marked "real" in the output. A case is one when
it was registered with UseRealTime() (its name ends in "/real_time"), when
its name contains a --real-time SUBSTR, or when its thread CPU time is under
half its real time (then a note says so). A pair is compared only when both
sides are timed the same way.

A case that reported an error, a pair timed in different clocks and a
--pair that matches no case make the script exit with status 1 and a
message once all else is printed (a case without its peer only gets a
note); a binary that fails stops it at once.
"""
import argparse
import json
import statistics
import subprocess
import sys


UNIT_NS = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--pair", action="append", default=[], help="OWN=PEER name substrings")
    ap.add_argument("--reps", type=int, default=15)
    ap.add_argument("--min-time", default="0.05")
    ap.add_argument("--real-time", action="append", default=[],
                    help="time cases whose name contains this in real time")
    a, rest = ap.parse_known_args()
    rest = [r for r in rest if r != "--"]
    cmd = [a.binary, "--benchmark_format=json", f"--benchmark_repetitions={a.reps}",
           "--benchmark_enable_random_interleaving=true", f"--benchmark_min_time={a.min_time}"] + rest
    proc = subprocess.run(cmd, stdout=subprocess.PIPE)
    if proc.returncode != 0:
        print(f"bench_ratio: {a.binary} exited with status {proc.returncode}", file=sys.stderr)
        return 1
    runs = json.loads(proc.stdout)["benchmarks"]
    cpu, real, errors = {}, {}, {}
    for r in runs:
        if r.get("run_type") != "iteration":
            continue
        name = r["run_name"] if "run_name" in r else r["name"]
        if r.get("error_occurred") or r.get("skipped"):
            errors.setdefault(name, r.get("error_message") or r.get("skip_message") or "error")
            continue
        scale = UNIT_NS[r["time_unit"]]
        cpu.setdefault(name, []).append(r["cpu_time"] * scale)
        real.setdefault(name, []).append(r["real_time"] * scale)
    failed = []
    for name, msg in errors.items():
        failed.append(f"{name}: {msg}")
    med, how = {}, {}
    for n in cpu:
        c, w = statistics.median(cpu[n]), statistics.median(real[n])
        waits = n.endswith("/real_time") or any(s in n for s in a.real_time)
        if not waits and c < 0.5 * w:
            waits = True
            print(f"note: {n} ran {c / w:.0%} of its real time on its thread's CPU: timed in real time",
                  file=sys.stderr)
        med[n], how[n] = (w, "real") if waits else (c, "cpu")
    width = max((len(n) for n in med), default=10)
    for n, t in med.items():
        print(f"{n:{width}}  {t / 1e3:12.3f} us {how[n]:4}  (n={len(cpu[n])})")
    for p in a.pair:
        own, peer = p.split("=", 1)
        matched = False
        for n in list(med) + list(errors):
            if own not in n:
                continue
            matched = True
            other = n.replace(own, peer)
            if n in errors or other in errors:
                continue  # already reported
            if other not in med:
                print(f"note: {n} has no peer {other}", file=sys.stderr)
            elif how[n] != how[other]:
                failed.append(f"{n}: timed in {how[n]} time, its peer {other} in {how[other]} time")
            else:
                print(f"{n:{width}}  {med[other] / med[n]:6.3f} x {other}  ({how[n]} time)")
        if not matched:
            failed.append(f"--pair {p}: no case matches {own}")
    for f in failed:
        print(f"bench_ratio: FAILED {f}", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
