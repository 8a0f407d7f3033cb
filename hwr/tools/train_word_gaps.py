#!/usr/bin/python3
"""Trains the word extractor's gap classifier of the test package: a small
random forest (own CART code, numpy only, fixed seed) over the 52 gap values
that the engine's random-forest word extractor computes for every gap
between stroke groups of a text line, written in the engine's random-forest
format (docs/random_forest_format.md) as "word_seg_rf.bin".

UNIPEN gives the text of a line, not where its words lie, so the gaps are
labelled from the text: a line of n words has n - 1 word gaps, taken to be
its n - 1 widest gaps between groups (horizontal distance between the
groups' extents, from `cursive_frames --gaps`). Class 1 is a word gap.
Lines of the held-out contributors (the engine's UNIPEN test sample) are
only measured.

    build/rel/hwr/src/hwr/cursive_frames --gaps /work/shared/data/unipen \\
        /tmp/gaps.bin $(cd /work/shared/data/unipen && find data/8 -name '*.dat' | sort)
    /usr/bin/python3 hwr/tools/train_word_gaps.py --gaps /tmp/gaps.bin \\
        --out hwr/src/hwr/tests/data/cursive/en_US.hdb/MultiRecognizer/word_seg_rf.bin

The defaults (5 trees of depth 12, seed 1) are the test package's recipe;
`build/rel` is the Release build of the package README's first step.
"""

import argparse
import struct

import numpy as np


HELD_OUT = ("apb", "apc", "imp")
MISSING = np.float32(3.0e38)  # NaN compares false: it goes right, like a large value


def read_text(data, pos):
    """A uint32-length-prefixed text of `cursive_frames`' records at `pos`;
    the text and the position after it."""
    (n,) = struct.unpack_from("<I", data, pos)
    return data[pos + 4:pos + 4 + n].decode("latin-1"), pos + 4 + n


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    pos, lines = 0, []
    while pos < len(data):
        file, pos = read_text(data, pos)
        label, pos = read_text(data, pos)
        gaps, width = struct.unpack_from("<II", data, pos)
        pos += 8
        rows = np.frombuffer(data, dtype="<f4", count=gaps * (width + 1), offset=pos)
        pos += 4 * gaps * (width + 1)
        rows = rows.reshape(gaps, width + 1)
        lines.append({"file": file, "label": label, "width": rows[:, 0].copy(),
                      "x": np.nan_to_num(rows[:, 1:], nan=MISSING, posinf=MISSING,
                                         neginf=-MISSING)})
    return lines


def labelled(lines):
    xs, ys = [], []
    for line in lines:
        n = len(line["x"])
        if n == 0:
            continue
        breaks = min(n, max(0, len(line["label"].split()) - 1))
        y = np.zeros(n, dtype=np.int32)
        if breaks:
            y[np.argsort(-line["width"], kind="stable")[:breaks]] = 1
        xs.append(line["x"])
        ys.append(y)
    return np.concatenate(xs), np.concatenate(ys)


def gini(counts):
    total = counts.sum(axis=-1, keepdims=True)
    p = counts / np.maximum(total, 1)
    return 1.0 - (p * p).sum(axis=-1)


def grow(x, y, rng, max_depth, min_leaf, tries):
    """One CART tree; nodes in creation order, so a child's index is always
    above its parent's."""
    nodes = []

    def add(idx, depth):
        me = len(nodes)
        nodes.append(None)
        counts = np.bincount(y[idx], minlength=2)
        label = int(counts.argmax())
        best = None
        if depth < max_depth and len(idx) >= 2 * min_leaf and counts.min() > 0:
            parent = gini(counts) * len(idx)
            for f in rng.choice(x.shape[1], size=tries, replace=False):
                values = x[idx, f]
                order = np.argsort(values, kind="stable")
                v, t = values[order], y[idx][order]
                left = np.cumsum(np.stack([t == 0, t == 1], axis=1), axis=0)[:-1]
                right = counts - left
                ok = (v[1:] > v[:-1])
                ok[:min_leaf - 1] = False
                if min_leaf > 1:
                    ok[len(ok) - min_leaf + 1:] = False
                if not ok.any():
                    continue
                score = gini(left) * left.sum(1) + gini(right) * right.sum(1)
                score[~ok] = np.inf
                k = int(score.argmin())
                if score[k] < parent - 1e-9 and (best is None or score[k] < best[0]):
                    threshold = np.float32((np.float64(v[k]) + np.float64(v[k + 1])) / 2)
                    if not threshold > v[k]:
                        threshold = v[k + 1]
                    best = (score[k], int(f), threshold)
        if best is None:
            nodes[me] = (-1, 0.0, 0, 0, label)
            return me
        _, f, threshold = best
        go_left = x[idx, f] < threshold
        left = add(idx[go_left], depth + 1)
        right = add(idx[~go_left], depth + 1)
        nodes[me] = (f, float(threshold), left, right, label)
        return me

    add(np.arange(len(y)), 0)
    return nodes


def predict(trees, x):
    votes = np.zeros(len(x))
    for nodes in trees:
        for i, row in enumerate(x):
            n = 0
            while nodes[n][0] >= 0:
                f, t, left, right, _ = nodes[n]
                n = left if row[f] < np.float32(t) else right
            votes[i] += nodes[n][4]
    return votes / len(trees)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--gaps", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--trees", type=int, default=5)
    parser.add_argument("--depth", type=int, default=12)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    lines = read(args.gaps)
    train = [l for l in lines if l["file"].split("/")[2] not in HELD_OUT]
    test = [l for l in lines if l["file"].split("/")[2] in HELD_OUT]
    x, y = labelled(train)
    rng = np.random.RandomState(args.seed)
    tries = max(1, int(np.sqrt(x.shape[1])))
    trees = []
    for _ in range(args.trees):
        sample = rng.randint(0, len(y), size=len(y))
        trees.append(grow(x[sample], y[sample], rng, args.depth, 3, tries))

    with open(args.out, "wb") as f:
        f.write(b"random_forest" + struct.pack("<IiiI", 1, 2, x.shape[1], len(trees)))
        for nodes in trees:
            f.write(struct.pack("<I", len(nodes)))
            for feature, threshold, left, right, label in nodes:
                f.write(struct.pack("<ifiii", feature, threshold, left, right, label))

    tx, ty = labelled(test)
    for name, (xs, ys) in (("training", (x, y)), ("held-out", (tx, ty))):
        share = predict(trees, xs)
        cut = share >= 0.98  # the word extractor's default break threshold
        print("%s gaps: %d (%d word gaps), majority-vote agreement %.3f; at the extractor's "
              "threshold %d cut, %d of them word gaps" %
              (name, len(ys), int(ys.sum()), float(((share > 0.5) == (ys == 1)).mean()),
               int(cut.sum()), int((cut & (ys == 1)).sum())))


if __name__ == "__main__":
    main()
