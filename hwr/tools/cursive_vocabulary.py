#!/usr/bin/python3
"""Builds the cursive recognizer's general English lexicon ("word.dict" and
"word.hlm", docs/language_model_format.md) from Debian's SCOWL word lists
joined with the words of the training writers' labels.

Recipe (the defaults):
- SCOWL (Debian package `scowl`, /usr/share/dict/scowl): the lists
  english-words, american-words, english-upper, american-upper,
  english-contractions and american-contractions of size classes 10, 20
  and 35 (the common words; up to the package's first lexicon only 10 and
  20: with 35 the validation writer's words are in it 93 % of the time
  instead of 83 %, and more of them are read, in lines too); words with
  characters outside printable ASCII (the network's classes) and
  possessives ("'s") are left out.
- Labels: the space-separated tokens of categories 6, 7 and 8 of both UNIPEN
  folders, without the held-out writers (apb, apc, imp of ../unipen, the
  engine's test sample; dar and lav of ../unipen-extra, kept apart for
  measuring) and the network's validation writer (ceb of ../unipen-extra).
  kai of ../unipen-extra, held out until the stage-7 network, is trained on.
- Every word also comes in lower case and capitalised; the words of size
  class 10 and the labels' words also in capitals. Words of one character are
  left out: isolated characters then all fall outside the lexicon alike and
  keep their order from the network (unknown strings still reach the result
  through the searcher's out-of-vocabulary penalty).
- Unigram counts: a pseudo-count by size class (10: 8, 20: 2, 35: 1), plus the
  number of times the word occurs in the labels; each case variant counts as
  its word. Log probabilities (add-half smoothing) times --weight; no
  bigrams (the lexicon searcher scores words alone).

    sudo apt-get install scowl
    /usr/bin/python3 hwr/tools/cursive_vocabulary.py \\
        --unipen /work/shared/data/unipen --unipen /work/shared/data/unipen-extra \\
        --out hwr/src/hwr/tests/data/cursive/en_US.hdb/MultiRecognizer

Needs nothing beyond Python's standard library; the output is deterministic.
"""

import argparse
import math
import os
import struct
from collections import Counter

from cursive_language_model import label_texts, write_word_dict

HELD_OUT = ("apb", "apc", "imp", "dar", "lav", "ceb")
LISTS = ("english-words", "american-words", "english-upper", "american-upper",
         "english-contractions", "american-contractions")
PSEUDO = {10: 8.0, 20: 2.0, 35: 1.0}
CAPITALS_UP_TO = 10


def label_words(root):
    """Tokens of the labels of categories 6, 7 and 8 of the training writers."""
    out = Counter()
    for text in label_texts(root, ("6", "7", "8"), HELD_OUT):
        out.update(text.split())
    return out


def printable(word):
    return all(32 < ord(c) < 127 for c in word)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--scowl", default="/usr/share/dict/scowl")
    parser.add_argument("--sizes", default="10,20,35", help="SCOWL size classes")
    parser.add_argument("--unipen", action="append", required=True, help="UNIPEN root (repeat)")
    parser.add_argument("--out", required=True)
    parser.add_argument("--weight", type=float, default=1.0)
    args = parser.parse_args()
    sizes = sorted(int(s) for s in args.sizes.split(","))

    counts = Counter()
    capitals = set()
    for size in sizes:
        for name in LISTS:
            path = os.path.join(args.scowl, "%s.%d" % (name, size))
            if not os.path.exists(path):
                continue
            with open(path, encoding="latin-1") as f:
                for raw in f:
                    word = raw.strip()
                    if len(word) < 2 or not printable(word) or word.endswith("'s"):
                        continue
                    # A word listed in several classes takes its most common one.
                    if word not in counts:
                        counts[word] = PSEUDO.get(size, 1.0)
                        if size <= CAPITALS_UP_TO:
                            capitals.add(word)
    labels = Counter()
    for root in args.unipen:
        labels.update(label_words(root))
    for word, n in labels.items():
        if len(word) >= 2 and printable(word):
            counts[word] += n
            capitals.add(word)

    variants = Counter()
    for word, n in counts.items():
        forms = {word, word.lower(), word[:1].upper() + word[1:]}
        if word in capitals:
            forms.add(word.upper())
        for form in forms:
            variants[form] += n
    words = sorted(variants, key=lambda w: [ord(c) for c in w])
    total = sum(variants.values())
    vocab = len(words)
    uni = [args.weight * math.log((variants[w] + 0.5) / (total + 0.5 * vocab)) for w in words]
    unknown = args.weight * math.log(0.5 / (total + 0.5 * vocab))

    write_word_dict(args.out, words)
    none = 0xFFFFFFFF
    with open(os.path.join(args.out, "word.hlm"), "wb") as f:
        f.write(b"HLMN" + struct.pack("<HHIIIIf", 1, 0, vocab, 0, none, none, unknown))
        for v in range(vocab):
            f.write(struct.pack("<ff", uni[v], 0.0))
        f.write(struct.pack("<%dI" % (vocab + 1), *([0] * (vocab + 1))))
    print("%d words (%d from the labels' %d distinct tokens)" %
          (vocab, sum(1 for w in labels if w in counts), len(labels)))


if __name__ == "__main__":
    main()
