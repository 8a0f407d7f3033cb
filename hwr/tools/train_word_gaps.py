#!/usr/bin/python3
"""Trains the word extractor's gap classifier of the test package: a small
random forest (own CART code, numpy only, fixed seed) over the 52 gap values
that the engine's random-forest word extractor computes for every gap
between stroke groups of a text line, written in the engine's random-forest
format (docs/random_forest_format.md) as "word_seg_rf.bin". Class 1 is a
word gap.

Two kinds of lines, both from `cursive_frames` (the engine's own gap
features):
- real text lines (`--gaps`, `cursive_frames --gaps`): UNIPEN gives the text
  of a line, not where its words lie, so a line of n words is taken to have
  its n - 1 widest gaps between groups (horizontal distance between the
  groups' extents) as its word gaps;
- lines laid from isolated words (`--laid`, `cursive_frames --laid-gaps`):
  the class of every gap is known from the words' strokes.
Records of the writers held apart (the engine's UNIPEN test sample apb, apc,
imp; dar, lav, pri of the second folder) and of the validation writer ceb
are never trained on; `--check` files (ceb's laid lines) are only measured.

    F=build/rel/hwr/src/hwr/cursive_frames
    U=/work/shared/data/unipen; X=/work/shared/data/unipen-extra
    $F --gaps $U /tmp/real.bin $(cd $U && find data/8/aga data/8/art data/8/ced -name '*.dat' | sort)
    $F --laid-gaps $U /tmp/laid1.bin 1 2 \\
        $(cd $U && for w in apd art ibm kar pap; do find data/6/$w -name '*.dat'; done | sort)
    $F --laid-gaps $X /tmp/laid2.bin 2 2 $(cd $X && for w in abm anj ape att cea hpb huj imt \\
        int kai phi sie ugi; do find data/6/$w data/7/$w -name '*.dat'; done | sort)
    $F --laid-gaps $X /tmp/ceb.bin 3 2 $(cd $X && find data/6/ceb data/7/ceb -name '*.dat' | sort)
    OPENBLAS_NUM_THREADS=1 /usr/bin/python3 hwr/tools/train_word_gaps.py --gaps /tmp/real.bin \\
        --laid /tmp/laid1.bin /tmp/laid2.bin --check /tmp/ceb.bin \\
        --out hwr/src/hwr/tests/data/cursive/en_US.hdb/MultiRecognizer/word_seg_rf.bin

The defaults (trees, depth, seed) are the test package's recipe; `build/rel`
is the Release build of the package README's first step.
"""

import argparse
import struct

import numpy as np


# Held apart from every model's training, and the validation writer.
HELD_OUT = ("apb", "apc", "imp", "dar", "lav", "pri", "ceb")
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


def writer(line):
    return line["file"].split("/")[2]


def labelled(lines, laid=False):
    """The gap rows and their classes: from the records of laid lines as
    given (the first value of a row), of real lines the n - 1 widest gaps."""
    xs, ys = [np.zeros((0, 52), dtype=np.float32)], [np.zeros(0, dtype=np.int32)]
    for line in lines:
        n = len(line["x"])
        if n == 0:
            continue
        if laid:
            y = (line["width"] > 0.5).astype(np.int32)
        else:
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
    """The share of trees voting class 1 for every row."""
    votes = np.zeros(len(x))
    rows = np.arange(len(x))
    for nodes in trees:
        feature = np.array([n[0] for n in nodes])
        threshold = np.array([n[1] for n in nodes], dtype=np.float32)
        left = np.array([n[2] for n in nodes])
        right = np.array([n[3] for n in nodes])
        label = np.array([n[4] for n in nodes])
        at = np.zeros(len(x), dtype=np.int64)
        while True:
            inner = feature[at] >= 0
            if not inner.any():
                break
            f = np.where(inner, feature[at], 0)
            go_left = x[rows, f] < threshold[at]
            at = np.where(inner, np.where(go_left, left[at], right[at]), at)
        votes += label[at]
    return votes / len(trees)


def report(name, trees, xs, ys):
    share = predict(trees, xs)
    parts = ["%s gaps: %d (%d word gaps), majority agreement %.3f" %
             (name, len(ys), int(ys.sum()), float(((share > 0.5) == (ys == 1)).mean()))]
    for cut in (0.5, 0.7, 0.9, 0.98):
        broken = share >= cut
        parts.append("at %.2f: word gaps found %.3f, letter gaps cut %.3f" %
                     (cut, float(broken[ys == 1].mean()) if ys.any() else 0.0,
                      float(broken[ys == 0].mean()) if (ys == 0).any() else 0.0))
    print("; ".join(parts))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--gaps", nargs="*", default=[], help="real text lines")
    parser.add_argument("--laid", nargs="*", default=[], help="laid lines, classes given")
    parser.add_argument("--check", nargs="*", default=[], help="laid lines only measured")
    parser.add_argument("--out", required=True)
    parser.add_argument("--trees", type=int, default=15)
    parser.add_argument("--depth", type=int, default=12)
    parser.add_argument("--min-leaf", type=int, default=3)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--real-weight", type=int, default=4,
                        help="times each real line's gaps count in the training set")
    parser.add_argument("--leave-out", default="",
                        help="training writers also left out (comma-separated), for a trial forest "
                             "measured on their lines")
    args = parser.parse_args()
    left_out = HELD_OUT + tuple(w for w in args.leave_out.split(",") if w)

    real = [l for path in args.gaps for l in read(path)]
    laid = [l for path in args.laid for l in read(path)]
    check = [l for path in args.check for l in read(path)]
    train_real = [l for l in real if writer(l) not in left_out]
    train_laid = [l for l in laid if writer(l) not in left_out]
    held_real = [l for l in real if writer(l) in left_out]
    if len(train_laid) != len(laid):
        print("left out %d laid lines of writers left out" % (len(laid) - len(train_laid)))
    xr, yr = labelled(train_real)
    xl, yl = labelled(train_laid, laid=True)
    x = np.concatenate([xr] * args.real_weight + [xl])
    y = np.concatenate([yr] * args.real_weight + [yl])
    print("training: %d real lines (%d gaps), %d laid lines (%d gaps), writers %s" %
          (len(train_real), len(yr), len(train_laid), len(yl),
           ",".join(sorted({writer(l) for l in train_real + train_laid}))))
    rng = np.random.RandomState(args.seed)
    tries = max(1, int(np.sqrt(x.shape[1])))
    trees = []
    for _ in range(args.trees):
        sample = rng.randint(0, len(y), size=len(y))
        trees.append(grow(x[sample], y[sample], rng, args.depth, args.min_leaf, tries))

    with open(args.out, "wb") as f:
        f.write(b"random_forest" + struct.pack("<IiiI", 1, 2, x.shape[1], len(trees)))
        for nodes in trees:
            f.write(struct.pack("<I", len(nodes)))
            for feature, threshold, left, right, label in nodes:
                f.write(struct.pack("<ifiii", feature, threshold, left, right, label))

    report("training real", trees, xr, yr)
    report("training laid", trees, xl, yl)
    if held_real:
        report("left-out real", trees, *labelled(held_real))
    if check:
        report("check laid", trees, *labelled(check, laid=True))


if __name__ == "__main__":
    main()
