#!/usr/bin/python3
"""Where a cursive network's best path goes wrong in a word: the first letter
against the others, with and without frames put before the word.

Reads frames written by `cursive_frames` (the engine's own extractor) and an
exported network ("DNSIG100", as `train_cursive.py` writes it), takes every
sample whose label is one word, decodes the network's best path (every
class allowed) and aligns it with the label without case (edit distance).
Per variant of the frames it prints the words read exactly and the share of
first letters and of later letters dropped or replaced.

    cursive_frames /work/shared/data/unipen $PKG/feature.ini /tmp/w.bin \\
        $(cd /work/shared/data/unipen && find data/6/apc data/6/imp -name '*.dat' | sort)
    OPENBLAS_NUM_THREADS=1 /usr/bin/python3 hwr/tools/cursive_best_path.py \\
        $PKG/model.dnn /tmp/w.bin --lead first:5,mean:5,pen-up:5

Variants (--lead, comma-separated; "none" is always first):
  first:N    N copies of the word's first frame before it
  mean:N     N frames of the network's input mean (all zero once normalised)
  pen-up:N   N copies of the first frame marked as pen-up points
--show LABEL prints, for the samples of that label, every frame whose
likeliest class is not the blank (frame, three likeliest classes).
"""

import argparse
import os
import sys

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import train_cursive as tc  # noqa: E402

PEN_UP = 2  # the Con frame's pen-up value


def alignment(label, text):
    """Edit operations turning `label` into `text`: ("del", i) for a label
    character not read, ("sub", i) for one read as another character."""
    n, m = len(label), len(text)
    d = np.zeros((n + 1, m + 1), dtype=np.int64)
    d[:, 0] = np.arange(n + 1)
    d[0, :] = np.arange(m + 1)
    for i in range(1, n + 1):
        for j in range(1, m + 1):
            d[i, j] = min(d[i - 1, j] + 1, d[i, j - 1] + 1,
                          d[i - 1, j - 1] + (label[i - 1] != text[j - 1]))
    ops, i, j = [], n, m
    while i > 0 or j > 0:
        if i > 0 and j > 0 and d[i, j] == d[i - 1, j - 1] + (label[i - 1] != text[j - 1]):
            if label[i - 1] != text[j - 1]:
                ops.append(("sub", i - 1))
            i, j = i - 1, j - 1
        elif i > 0 and d[i, j] == d[i - 1, j] + 1:
            ops.append(("del", i - 1))
            i -= 1
        else:
            j -= 1
    return ops


def with_lead(x, variant, mean):
    kind, _, count = variant.partition(":")
    if kind == "none":
        return x
    count = int(count or 0)
    if kind == "first":
        lead = np.repeat(x[:1], count, axis=0)
    elif kind == "mean":
        lead = np.repeat(mean[None].astype(x.dtype), count, axis=0)
    elif kind == "pen-up":
        lead = np.repeat(x[:1], count, axis=0).copy()
        lead[:, PEN_UP] = 1.0
    else:
        raise SystemExit("unknown variant %s" % variant)
    return np.concatenate([lead, x])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("model")
    parser.add_argument("frames", nargs="+")
    parser.add_argument("--lead", default="")
    parser.add_argument("--show", default="")
    args = parser.parse_args()
    torch.set_num_threads(1)
    mean, scale, labels, hidden, layers, state = tc.load_export(args.model)
    net = tc.Net(len(mean), hidden, layers, len(labels))
    net.load_state_dict(state)
    net.eval()
    blank = len(labels) - 1

    def probabilities(x):
        xt = torch.from_numpy(tc.normalise(x.astype(np.float32), mean, scale))[None]
        with torch.no_grad():
            return torch.softmax(net(xt, torch.tensor([xt.shape[1]]))[0], dim=1).numpy()

    samples = [s for path in args.frames for s in tc.read_frames(path)
               if s["label"] and " " not in s["label"]]
    if not samples:
        raise SystemExit("no one-word samples")
    if args.show:
        for s in samples:
            if s["label"] != args.show:
                continue
            p = probabilities(s["x"])
            print("%s %r, %d frames" % (s["file"], s["label"], len(p)))
            for t in range(len(p)):
                top = np.argsort(-p[t])[:3]
                if top[0] == blank:
                    continue
                print("  %4d %s" % (t, " ".join(
                    "%s %.2f" % ("_" if c == blank else labels[c], p[t, c]) for c in top)))
        return
    variants = ["none"] + [v for v in args.lead.split(",") if v and v != "none"]
    print("%d words; without case; first letter / later letters" % len(samples))
    for variant in variants:
        exact = first_del = first_sub = later_del = later_sub = later = 0
        for s in samples:
            p = probabilities(with_lead(s["x"], variant, mean))
            text = "".join(labels[c] for c in tc.best_path(p, blank)).lower()
            label = s["label"].lower()
            exact += text == label
            later += len(label) - 1
            for op, i in alignment(label, text):
                if op == "del":
                    first_del += i == 0
                    later_del += i > 0
                else:
                    first_sub += i == 0
                    later_sub += i > 0
        n = len(samples)
        print("%-10s read %5.1f %%  dropped %4.1f / %4.1f %%  replaced %4.1f / %4.1f %%" % (
            variant, 100.0 * exact / n, 100.0 * first_del / n, 100.0 * later_del / max(1, later),
            100.0 * first_sub / n, 100.0 * later_sub / max(1, later)))


if __name__ == "__main__":
    sys.exit(main())
