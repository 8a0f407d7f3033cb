#!/usr/bin/python3
"""Builds the test package's small word language model from UNIPEN labels:
the word dictionary ("word.dict") and the word bigram model ("word.hlm") in
the engine's own format (docs/language_model_format.md).

Words are the space-separated tokens of the WORD (category 6) and TEXT
(category 8) labels of the training contributors; the held-out contributors
(the engine's UNIPEN test sample) give nothing, so the tests measure words
the model may not know. Every line of text is a sentence, from "<s>" to
"</s>". Probabilities are absolute-discounting bigrams (discount 0.5) backed
off to add-half unigrams; the file is deterministic.

The cursive recognizer's own lexicon (its "lm" searcher scores whole word
candidates by unigram) is built with --min-length 2 --case-variants: words of
one character are left out, so that isolated characters all fall outside the
lexicon alike and keep their acoustic order, and every word occurrence also
counts in lower case and with a capital first letter (each as a sentence of
its own), so a word seen only at a sentence start is still known inside one.

    /usr/bin/python3 hwr/tools/cursive_language_model.py --unipen /work/shared/data/unipen \
        --out hwr/src/hwr/tests/data/cursive/en_US.hdb/HwrlmSearcher --weight 0.1
    /usr/bin/python3 hwr/tools/cursive_language_model.py --unipen /work/shared/data/unipen \
        --out hwr/src/hwr/tests/data/cursive/en_US.hdb/MultiRecognizer --weight 1.0 \
        --min-length 2 --case-variants
"""

import argparse
import math
import os
import re
import struct
from collections import Counter

HELD_OUT = ("apb", "apc", "imp")
DISCOUNT = 0.5
START, END = "<s>", "</s>"


def write_word_dict(out, words):
    """Creates the directory out and writes the word dictionary of words, in
    their order, to out/word.dict."""
    os.makedirs(out, exist_ok=True)
    chars = [ord(c) for w in words for c in w]
    offsets = [0]
    for w in words:
        offsets.append(offsets[-1] + len(w))
    with open(os.path.join(out, "word.dict"), "wb") as f:
        f.write(b"HLMD" + struct.pack("<HHII", 1, 0, len(words), len(chars)))
        f.write(struct.pack("<%dI" % len(offsets), *offsets))
        f.write(struct.pack("<%dI" % len(chars), *chars))


def label_texts(root, categories, held_out):
    """Yields the labels of the ".SEGMENT" lines of the UNIPEN files of the
    given categories under root, leaving out the writers in held_out, in
    file order."""
    for category in categories:
        base = os.path.join(root, "data", category)
        for dirpath, _, names in sorted(os.walk(base)):
            for name in sorted(names):
                path = os.path.join(dirpath, name)
                if not name.endswith(".dat"):
                    continue
                if os.path.relpath(path, root).split(os.sep)[2] in held_out:
                    continue
                with open(path, encoding="latin-1") as f:
                    for line in f:
                        if line.startswith(".SEGMENT"):
                            m = re.search(r'"((?:[^"\\]|\\.)*)"', line)
                            if m:
                                yield re.sub(r"\\(.)", r"\1", m.group(1))


def labels(root):
    return list(label_texts(root, ("6", "8"), HELD_OUT))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--unipen", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--weight", type=float, default=1.0,
                        help="factor on every log probability: the sentence searcher adds them "
                        "to the recognizer's log scores unweighted")
    parser.add_argument("--min-length", type=int, default=1,
                        help="leave out words of fewer characters")
    parser.add_argument("--case-variants", action="store_true",
                        help="count every word also in lower case and capitalised")
    args = parser.parse_args()

    def tokens(text):
        return [w for w in text.split() if len(w) >= args.min_length]

    sentences = [[START] + tokens(t) + [END] for t in labels(args.unipen) if tokens(t)]
    if args.case_variants:
        variants = []
        for s in sentences:
            for w in s[1:-1]:
                for v in (w.lower(), w[:1].upper() + w[1:]):
                    if v != w:
                        variants.append([START, v, END])
        sentences += variants
    unigram = Counter(w for s in sentences for w in s)
    bigram = Counter((a, b) for s in sentences for a, b in zip(s, s[1:]))
    words = sorted(unigram, key=lambda w: [ord(c) for c in w])
    ids = {w: i for i, w in enumerate(words)}
    total = sum(unigram.values())
    vocab = len(words)
    uni = [math.log((unigram[w] + 0.5) / (total + 0.5 * vocab)) for w in words]
    rows = [[] for _ in words]
    for (a, b), count in bigram.items():
        rows[ids[a]].append((ids[b], count))
    backoff = []
    for v, w in enumerate(words):
        rows[v].sort()
        following = sum(c for _, c in rows[v])
        # The discounted mass goes to the unigrams of the unlisted words.
        backoff.append(math.log(DISCOUNT * len(rows[v]) / following) if following else 0.0)
    unknown = math.log(0.5 / (total + 0.5 * vocab))
    w = args.weight
    uni = [w * u for u in uni]
    backoff = [w * b for b in backoff]
    unknown *= w

    write_word_dict(args.out, words)
    count = sum(len(r) for r in rows)
    with open(os.path.join(args.out, "word.hlm"), "wb") as f:
        f.write(b"HLMN" + struct.pack("<HHIIIIf", 1, 0, vocab, count, ids[START], ids[END],
                                      unknown))
        for v in range(vocab):
            f.write(struct.pack("<ff", uni[v], backoff[v]))
        start = 0
        f.write(struct.pack("<I", 0))
        for r in rows:
            start += len(r)
            f.write(struct.pack("<I", start))
        for v, r in enumerate(rows):
            following = sum(c for _, c in r)
            for w, c in r:
                f.write(struct.pack("<If", w, args.weight * math.log((c - DISCOUNT) / following)))
    print("%d words, %d bigrams from %d sentences" % (vocab, count, len(sentences)))


if __name__ == "__main__":
    main()
