#!/usr/bin/env python3
"""Pages of handwritten lines for measuring line segmentation, written as a
page file that `line_pages --pages FILE` reads through the function interface.

The lines come from UNIPEN category-8 text whose segments are paragraphs of
several physical lines (the Apple contributors apa to app). A paragraph is
cut into its physical lines in writing order: a stroke that is not a small
mark and starts to the left of the line written so far (by more than half
the paragraph's reference height), with its centre more than 0.9 reference
heights below (or above) the mean centre of that line, begins another line;
lines are then ordered top first. (Checked by eye on every paragraph of apb
and apc: 151 lines in 37 paragraphs.)

Pages:
  --real            every paragraph as written (one page each)
  --stack G         consecutive physical lines of a writer (file order), in
                    pages of 2 to 5 lines (for every size the lines in order,
                    no line twice), each later line moved down (y only) so
                    that its top lies G percent of the page's mean line
                    height below the bottom of the line before (negative:
                    overlapping boxes)
  --slant DEG       each stacked line also turned about its left end by an
                    angle drawn uniformly from [-DEG, DEG] degrees
  --seed S          the generator of --slant (default 1)

Page file: per page a line "page <lines>", per stroke a line
"<line> <x> <y> <x> <y> ..." (y growing downward), then "end".

    python3 hwr/tools/page_inks.py /work/shared/data/unipen apb,apc --stack=-15 > /tmp/p.txt
    build/rel/hwr/src/hwr/line_pages hwr/src/hwr/tests/data/cursive --pages /tmp/p.txt
"""
import argparse
import glob
import math
import os
import random
import sys


def read_text_segments(path, root):
    """Strokes (lists of (x, y), y downward) of the first TEXT segment's
    components; UNIPEN files .INCLUDE their pen data."""
    strokes = []

    def walk(p):
        cur = None
        for line in open(p, errors="replace"):
            t = line.split()
            if not t:
                continue
            if t[0] == ".INCLUDE":
                walk(os.path.join(root, "include", t[1]))
            elif t[0] == ".PEN_DOWN":
                cur = []
            elif t[0] == ".PEN_UP":
                if cur:
                    strokes.append(cur)
                cur = None
            elif t[0].startswith("."):
                if cur:
                    strokes.append(cur)
                cur = None
            elif cur is not None and len(t) >= 2:
                try:
                    cur.append((int(t[0]), -int(t[1])))
                except ValueError:
                    pass

    walk(path)
    return strokes


def box(s):
    xs = [p[0] for p in s]
    ys = [p[1] for p in s]
    return min(xs), min(ys), max(xs), max(ys)


def physical_lines(strokes):
    boxes = [box(s) for s in strokes]
    hs = sorted(b[3] - b[1] for b in boxes)
    upper = hs[len(hs) // 2:]
    h = sum(upper) / max(1, len(upper))
    lines, cur = [[]], []
    for i, b in enumerate(boxes):
        small = (b[2] - b[0]) * 3 <= h and (b[3] - b[1]) * 3 <= h
        if cur and not small:
            right = max(boxes[j][2] for j in cur)
            cy = sum((boxes[j][1] + boxes[j][3]) / 2 for j in cur) / len(cur)
            if b[0] < right - 0.5 * h and abs((b[1] + b[3]) / 2 - cy) > 0.9 * h:
                lines.append([])
                cur = []
        lines[-1].append(strokes[i])
        if not small:
            cur.append(i)
    # Top line first (a writer may go back up to a line above).
    return sorted(lines, key=lambda l: (line_box(l)[1] + line_box(l)[3]) / 2)


def line_box(line):
    bs = [box(s) for s in line]
    return (min(b[0] for b in bs), min(b[1] for b in bs), max(b[2] for b in bs),
            max(b[3] for b in bs))


def turned(line, degrees):
    if degrees == 0:
        return line
    l, t, r, b = line_box(line)
    cx, cy = l, (t + b) / 2
    a = math.radians(degrees)
    c, s = math.cos(a), math.sin(a)
    return [[(int(round(cx + (x - cx) * c - (y - cy) * s)),
              int(round(cy + (x - cx) * s + (y - cy) * c))) for x, y in st] for st in line]


def write_page(out, lines):
    out.write("page %d\n" % len(lines))
    for k, line in enumerate(lines):
        for st in line:
            out.write("%d %s\n" % (k, " ".join("%d %d" % p for p in st)))
    out.write("end\n")


def stacked(lines, gap_percent):
    mean = sum(line_box(l)[3] - line_box(l)[1] for l in lines) / len(lines)
    gap = int(mean * gap_percent / 100)
    page, bottom = [], 0
    for k, line in enumerate(lines):
        t, b = line_box(line)[1], line_box(line)[3]
        dy = 0 if k == 0 else bottom + gap - t
        page.append([[(x, y + dy) for x, y in st] for st in line])
        bottom = b + dy
    return page


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("root")
    ap.add_argument("writers")
    ap.add_argument("--real", action="store_true")
    ap.add_argument("--stack", type=int, default=None)
    ap.add_argument("--slant", type=float, default=0.0)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    out = sys.stdout
    for writer in a.writers.split(","):
        files = sorted(glob.glob(os.path.join(a.root, "data/8", writer, "**/*.dat"),
                                 recursive=True))
        all_lines = []
        for f in files:
            strokes = read_text_segments(f, a.root)
            if not strokes:
                continue
            lines = physical_lines(strokes)
            if a.real and len(lines) >= 2:
                write_page(out, lines)
            all_lines.extend(lines)
        if a.stack is None:
            continue
        for size in range(2, 6):
            for first in range(0, len(all_lines) - size + 1, size):
                chosen = [turned(l, rng.uniform(-a.slant, a.slant)) if a.slant else l
                          for l in all_lines[first:first + size]]
                write_page(out, stacked(chosen, a.stack))


if __name__ == "__main__":
    main()
