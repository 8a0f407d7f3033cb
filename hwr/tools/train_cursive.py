#!/usr/bin/python3
"""Trains the test package's cursive character network and writes it in the
engine's own DNN model format ("DNSIG100", layout 2, float32, little-endian).

The frames come from the engine's own feature extractor through the
`cursive_frames` tool, so the network sees exactly what the recognizer
computes. Training reads one or more UNIPEN folders (`--unipen` repeated)
and leaves out the held-out contributors (`--hold-out`), which are measured
through the function interface, and the validation contributors
(`--validate`), whose best-path figures the run prints after every epoch.
All seeds are fixed and the run uses the CPU only.

    /usr/bin/python3 hwr/tools/train_cursive.py \
        --frames-tool build/rel/hwr/src/hwr/cursive_frames \
        --unipen /work/shared/data/unipen --unipen /work/shared/data/unipen-extra \
        --feature hwr/src/hwr/tests/data/cursive/en_US.hdb/MultiRecognizer/feature.ini \
        --out /tmp/stage1

`build/rel` is the Release build of the package README's first step; the
README gives the package's training runs and the export in full. The frames
of a run are kept in --work and read again by a later run with the same
files, tool options and feature configuration.

Network: BLSTM layers, a feed-forward layer and a softmax over the classes;
the last class is the CTC blank, the class labelled " " is the word
separator. The runtime's BLSTM has peephole weights; PyTorch's LSTM has none,
so they are written as zeros, and its two bias vectors are summed.
"""

import argparse
import hashlib
import json
import os
import random
import struct
import subprocess
import sys
import time

import numpy as np
import torch
import torch.nn as nn

# Writers never trained on: apb, apc and imp of ../unipen (the engine's test
# sample), dar and lav of ../unipen-extra (the lexicon leaves their words out
# too) and pri of ../unipen-extra (digits and upper case of a writer of that
# folder). Their figures are measured through the function interface. kai of
# ../unipen-extra, held out until the stage-7 network, is trained on: it holds
# more capitals than any other contributor.
HELD_OUT = ("apb", "apc", "imp", "dar", "lav", "pri")
# Writers neither trained on nor reported: the run's own check of its choices.
VALIDATE = ("ceb",)
CATEGORIES = ("1a", "1c", "6")
MAX_PER_CONTRIBUTOR = 1000  # per category: keeps one large contributor from dominating
MAX_CHAR_FRAMES = 200  # isolated characters longer than this are mis-segmented
# Text samples with fewer frames per character than this are several lines of
# ink labelled as one (the extractor then scales by the whole block's height).
MIN_TEXT_FRAMES_PER_CHAR = 8
# The category name of the lines made up from isolated words (--lines).
LINES = "lines"


def contributor(path):
    return path.split("/")[2]


def split_copy(path):
    """The data file and the copy number of a record written with --augment
    ("data/...dat#2"); copy 0 for the ink as written."""
    if "#" in path:
        base, copy = path.rsplit("#", 1)
        return base, int(copy)
    return path, 0


def data_files(root, category):
    out = []
    base = os.path.join(root, "data", category)
    for dirpath, _, names in os.walk(base):
        for name in names:
            if name.endswith(".dat"):
                out.append(os.path.relpath(os.path.join(dirpath, name), root))
    return sorted(out)


def read_text(data, pos):
    """A uint32-length-prefixed text of the tool's records at `pos`; the text
    and the position after it."""
    (n,) = struct.unpack_from("<I", data, pos)
    return data[pos + 4:pos + 4 + n].decode("latin-1"), pos + 4 + n


def read_frames(path):
    with open(path, "rb") as f:
        data = f.read()
    pos = 0
    samples = []
    while pos < len(data):
        file, pos = read_text(data, pos)
        level, pos = read_text(data, pos)
        label, pos = read_text(data, pos)
        t, f = struct.unpack_from("<II", data, pos)
        pos += 8
        x = np.frombuffer(data, dtype="<f4", count=t * f, offset=pos).reshape(t, f).copy()
        pos += 4 * t * f
        file, copy = split_copy(file)
        if copy == 0:
            samples.append({"file": file, "level": level, "label": label, "x": x, "copies": []})
        elif samples and samples[-1]["file"] == file and samples[-1]["label"] == label:
            samples[-1]["copies"].append(x)
        # A copy whose original the extractor refused is left out.
    return samples


def same_file(root, path, category, earlier):
    """Whether the data file `path` of `category` is byte for byte the file of
    the same name in one of the `earlier` categories (category 7 repeats
    many files of category 6)."""
    rest = path.split("/", 2)[2]
    with open(os.path.join(root, path), "rb") as f:
        data = f.read()
    for other in earlier:
        twin = os.path.join(root, "data", other, rest)
        if os.path.exists(twin):
            with open(twin, "rb") as f:
                if f.read() == data:
                    return True
    return False


def extract_jobs(args, root, category, files):
    """Frame files of `files` (relative to `root`), cut into --jobs parts that
    the frames tool writes in parallel. A part whose file list, tool options
    and feature configuration were extracted before is read again as is.
    The made-up lines (category LINES) are cut by writer, as the tool makes
    each writer's lines from that writer's words."""
    jobs = []
    with open(args.feature, "rb") as f:
        feature = f.read()
    if category == LINES:
        writers = sorted({contributor(f) for f in files})
        parts = min(args.jobs, len(writers))
        chunks = [[f for f in files if contributor(f) in writers[part::parts]]
                  for part in range(parts)]
    else:
        parts = min(args.jobs, len(files))
        chunks = [files[part::parts] for part in range(parts)]
    for chunk in chunks:
        options = [root, str(args.augment), str(args.seed)]
        if args.stroke_order:
            options.append("stroke-order")
        if args.vary:
            options.append("vary")
        if category == LINES:
            options += ["lines", str(args.lines), str(args.lines_seed)]
        key = hashlib.sha1("\n".join(options + chunk).encode()
                           + feature).hexdigest()[:12]
        out = os.path.join(args.work, "frames_%s_%s_a%d_%s.bin" %
                           (os.path.basename(os.path.normpath(root)), category, args.augment, key))
        cmd = [args.frames_tool]
        if args.augment > 0:
            cmd += ["--augment", str(args.augment), str(args.seed)]
            if args.stroke_order:
                cmd.append("--stroke-order")
            if args.vary:
                cmd.append("--vary")
        if category == LINES:
            cmd += ["--lines", str(args.lines), str(args.lines_seed)]
        cmd += [root, args.feature, out + ".part"] + chunk
        jobs.append((cmd, out))
    return jobs


def run_jobs(jobs, count):
    """Runs the frame-tool commands, `count` at a time; one whose output is
    there already is skipped."""
    pending = [(cmd, out) for cmd, out in jobs if not os.path.exists(out)]
    running = []
    try:
        while pending or running:
            while pending and len(running) < count:
                cmd, out = pending.pop(0)
                running.append((subprocess.Popen(cmd, stderr=subprocess.DEVNULL), out))
            proc, out = running.pop(0)
            if proc.wait() != 0:
                raise RuntimeError("frames tool failed: %s" % out)
            os.replace(out + ".part", out)
    finally:
        for proc, _ in running:
            proc.kill()
            proc.wait()


class Net(nn.Module):
    def __init__(self, inputs, hidden, layers, classes):
        super().__init__()
        self.lstm = nn.LSTM(inputs, hidden, num_layers=layers, bidirectional=True,
                            batch_first=True)
        self.out = nn.Linear(2 * hidden, classes)

    def forward(self, x, lengths):
        packed = nn.utils.rnn.pack_padded_sequence(x, lengths, batch_first=True,
                                                   enforce_sorted=False)
        y, _ = self.lstm(packed)
        y, _ = nn.utils.rnn.pad_packed_sequence(y, batch_first=True)
        return self.out(y)


def normalise(x, mean, scale):
    safe = np.where(scale == 0.0, 1.0, scale).astype(np.float32)
    shift = np.where(scale == 0.0, 0.0, mean).astype(np.float32)
    return (x - shift) / safe


def encode(label, index):
    return [index[c] for c in label if c in index]


def best_path(probs, blank, allowed=None):
    """Best-path CTC decode; `allowed` restricts the classes (and the blank)
    as the recognizer's output class filter does."""
    if allowed is not None:
        masked = np.full_like(probs, -1.0)
        masked[:, allowed] = probs[:, allowed]
        probs = masked
    best = probs.argmax(axis=1)
    out, prev = [], -1
    for c in best:
        if c != prev and c != blank:
            out.append(int(c))
        prev = c
    return out


def evaluate(model, samples, mean, scale, labels, blank, allowed=None):
    model.eval()
    correct, confusion = 0, {}
    with torch.no_grad():
        for s in samples:
            x = torch.from_numpy(normalise(s["x"], mean, scale))[None]
            logits = model(x, torch.tensor([x.shape[1]]))[0]
            probs = torch.softmax(logits, dim=1).numpy()
            text = "".join(labels[c] for c in best_path(probs, blank, allowed))
            if text == s["label"]:
                correct += 1
            else:
                confusion[(s["label"], text)] = confusion.get((s["label"], text), 0) + 1
    return correct / max(1, len(samples)), confusion


def validation(model, samples, mean, scale, labels, index, blank, details=False):
    """Best-path exact matches of the validation writers per category: the
    isolated characters with the classes of their kind only (as the
    recognizer's class filter does), words and text with every class."""
    kinds = {"1a": "0123456789", "1b": "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
             "1c": "abcdefghijklmnopqrstuvwxyz"}
    out = {}
    for category in sorted({s["category"] for s in samples}):
        held = [s for s in samples if s["category"] == category]
        allowed = None
        if category in kinds:
            allowed = [index[c] for c in kinds[category] if c in index] + [blank]
        acc, confusion = evaluate(model, held, mean, scale, labels, blank, allowed)
        if details:
            worst = sorted(confusion.items(), key=lambda kv: -kv[1])[:8]
            out[category] = {"samples": len(held), "exact": round(acc, 4),
                             "worst": ["%s->%s x%d" % (k[0], k[1], v) for k, v in worst]}
        else:
            out[category] = round(acc, 4)
    return out


def export(path, model, mean, scale, labels, inputs, hidden, layers):
    out = bytearray()
    out += b"DNSIG100"
    out += struct.pack("<II", 2, 0)
    out += b"float".ljust(20, b"\0")

    def vec(values):
        values = np.asarray(values, dtype="<f4").ravel()
        out.extend(struct.pack("<I", values.size))
        out.extend(values.tobytes())

    vec(mean)
    vec(scale)
    classes = len(labels)
    records = [(1, 2 * hidden)] * layers + [(2, classes), (4, classes)]
    out += struct.pack("<II", inputs, len(records))
    for kind, size in records:
        out += struct.pack("<II", kind, size) + bytes(32)
    out += struct.pack("<I", classes)
    for label in labels:
        units = label.encode("utf-16-le")
        out += struct.pack("<I", len(units) // 2) + units
    weights = []
    sd = {k: v.detach().numpy().astype(np.float64) for k, v in model.state_dict().items()}
    for layer in range(layers):
        for suffix in ("", "_reverse"):
            key = "l%d%s" % (layer, suffix)
            bias = sd["lstm.bias_ih_" + key] + sd["lstm.bias_hh_" + key]
            weights += [bias.ravel(), sd["lstm.weight_hh_" + key].ravel(),
                        sd["lstm.weight_ih_" + key].ravel(), np.zeros(3 * hidden)]
    weights += [sd["out.weight"].ravel(), sd["out.bias"].ravel()]
    vec(np.concatenate(weights))
    with open(path, "wb") as f:
        f.write(out)
    return len(out)


def load_export(path):
    """Reads a model written by `export`: normalisation, labels and the
    weights as a state dict of `Net`, so a run can continue from it."""
    with open(path, "rb") as f:
        data = f.read()
    pos = 36

    def u32():
        nonlocal pos
        (v,) = struct.unpack_from("<I", data, pos)
        pos += 4
        return v

    def floats():
        nonlocal pos
        n = u32()
        v = np.frombuffer(data, dtype="<f4", count=n, offset=pos).copy()
        pos += 4 * n
        return v

    mean, scale = floats(), floats()
    inputs, count = u32(), u32()
    records = []
    for _ in range(count):
        records.append(struct.unpack_from("<II", data, pos))
        pos += 40
    labels = []
    for _ in range(u32()):
        n = u32()
        labels.append(data[pos:pos + 2 * n].decode("utf-16-le"))
        pos += 2 * n
    weights = floats()
    hidden = records[0][1] // 2
    layers = sum(1 for kind, _ in records if kind == 1)
    state, at, width = {}, 0, inputs

    def take(shape):
        nonlocal at
        size = int(np.prod(shape))
        out = torch.from_numpy(weights[at:at + size].reshape(shape).copy())
        at += size
        return out

    for layer in range(layers):
        for suffix in ("", "_reverse"):
            key = "l%d%s" % (layer, suffix)
            state["lstm.bias_ih_" + key] = take((4 * hidden,))
            state["lstm.bias_hh_" + key] = torch.zeros(4 * hidden)
            state["lstm.weight_hh_" + key] = take((4 * hidden, hidden))
            state["lstm.weight_ih_" + key] = take((4 * hidden, width))
            take((3 * hidden,))  # peepholes, zero
        width = 2 * hidden
    state["out.weight"] = take((len(labels), width))
    state["out.bias"] = take((len(labels),))
    return mean, scale, labels, hidden, layers, state


def widen(state, model, old, new, layers):
    """A state dict of `model` (`new` cells per direction) that computes what
    the exported network of `old` cells (`state`) computes: the old cells keep
    their weights at the same place of every gate, the new cells start from
    the model's own seeded initialisation, and every weight from a new cell to
    an old cell or to the output is zero, so training begins at the old
    network's outputs and grows the new cells from there."""
    out = {k: v.detach().clone() for k, v in model.state_dict().items()}

    def grid(rows, cols):
        return (torch.tensor(list(rows))[:, None], torch.tensor(list(cols))[None, :])

    def columns(layer):
        # Inputs of a layer: the frame values, or both directions' cells of
        # the layer below ([forward, backward]).
        if layer == 0:
            return None
        return list(range(old)) + list(range(new, new + old))

    for layer in range(layers):
        cols = columns(layer)
        for suffix in ("", "_reverse"):
            key = "l%d%s" % (layer, suffix)
            rows = [g * new + j for g in range(4) for j in range(old)]
            w_ih = out["lstm.weight_ih_" + key]
            w_hh = out["lstm.weight_hh_" + key]
            w_ih[rows] = 0.0
            w_hh[rows] = 0.0
            if cols is None:
                w_ih[rows] = state["lstm.weight_ih_" + key]
            else:
                w_ih[grid(rows, cols)] = state["lstm.weight_ih_" + key]
            w_hh[grid(rows, range(old))] = state["lstm.weight_hh_" + key]
            out["lstm.bias_ih_" + key][rows] = state["lstm.bias_ih_" + key]
            out["lstm.bias_hh_" + key][rows] = state["lstm.bias_hh_" + key]
    cols = columns(layers)
    out["out.weight"].zero_()
    out["out.weight"][:, torch.tensor(cols)] = state["out.weight"]
    out["out.bias"] = state["out.bias"].clone()
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--frames-tool", required=True)
    parser.add_argument("--unipen", required=True, action="append",
                        help="UNIPEN root; repeat it for several folders")
    parser.add_argument("--feature", required=True)
    parser.add_argument("--out", required=True, help="package folder of the model")
    parser.add_argument("--reference", help="reference-output file for the export test")
    parser.add_argument("--work", default="/tmp/cursive_train")
    parser.add_argument("--hidden", type=int, default=48)
    parser.add_argument("--layers", type=int, default=2)
    parser.add_argument("--epochs", type=int, default=12)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--jobs", type=int, default=1,
                        help="frames-tool processes run at a time")
    parser.add_argument("--cap", default=str(MAX_PER_CONTRIBUTOR),
                        help="n[,category=m,...]: samples per contributor and category at most "
                        "(every k-th); m replaces n for that category")
    parser.add_argument("--hold-out", default=",".join(HELD_OUT),
                        help="contributors never trained on (measured elsewhere)")
    parser.add_argument("--validate", default=",".join(VALIDATE),
                        help="contributors not trained on whose figures the run reports")
    parser.add_argument("--categories", default=",".join(CATEGORIES),
                        help="UNIPEN categories to train on (7: words with punctuation, "
                        "8: text lines); a data file that repeats one of an earlier category "
                        "is read once")
    parser.add_argument("--init", help="continue from an exported model, with its classes "
                        "(samples with other characters are left out)")
    parser.add_argument("--classes-of",
                        help="start from scratch with the classes of an exported model, so the "
                        "network fits a package whose searchers use them (samples with other "
                        "characters are left out)")
    parser.add_argument("--average", default="",
                        help="with --init: models (comma-separated) of the same layout, classes "
                        "and input statistics, e.g. runs fine-tuned from one parent; the run "
                        "starts from the mean of their weights and the init model's")
    parser.add_argument("--widen", type=int, default=0,
                        help="with --init: cells per direction of the trained network, more than "
                        "the model's; the model's cells keep their weights (see widen)")
    parser.add_argument("--lines", type=int, default=0,
                        help="lines of text made up per writer from the writer's isolated words "
                        "(categories 6 and 7) by the frames tool, category \"lines\" (--cap and "
                        "--repeat take that name); the held-out writers give none, the "
                        "validation writers' lines are reported")
    parser.add_argument("--lines-seed", type=int, default=1,
                        help="seed of the made-up lines")
    parser.add_argument("--lr", type=float, default=3e-3)
    parser.add_argument("--augment", type=int, default=0,
                        help="distorted copies of every sample; each epoch trains on one of "
                        "the sample's versions, drawn at random")
    parser.add_argument("--stroke-order", action="store_true",
                        help="with --augment: the copies of isolated characters also vary the "
                        "order and direction of their strokes")
    parser.add_argument("--vary", action="store_true",
                        help="with --augment: copies that vary more (wider slant, width and "
                        "rotation, an x wave, a stroke wander, lead-in strokes; see the frames "
                        "tool)")
    parser.add_argument("--repeat", default="",
                        help="category=n,...: every sample of the category is trained on n times "
                        "per epoch (e.g. 6=3 weights words more than isolated characters)")
    parser.add_argument("--lr-step", type=int, default=0,
                        help="epochs between learning-rate cuts (x0.3); 0: a third of the epochs")
    args = parser.parse_args()
    caps = {}
    try:
        for item in args.cap.split(","):
            category, _, cap = item.rpartition("=")
            caps[category] = int(cap)
    except ValueError:
        parser.error("--cap: counts must be whole numbers")
    if "" not in caps or min(caps.values()) < 1:
        parser.error("--cap needs a default count and counts of at least 1")
    if args.vary and args.augment <= 0:
        parser.error("--vary needs --augment")
    if args.average and (not args.init or args.widen):
        parser.error("--average needs --init and no --widen")
    if args.init and args.classes_of:
        parser.error("--classes-of starts from scratch; --init keeps its model's classes")
    # The model whose classes (and, with --init, weights) the run takes, and
    # the models to average, are read and checked before any frame is made.
    start = load_export(args.init or args.classes_of) if args.init or args.classes_of else None
    averaged = []
    if args.average:
        for path in (p for p in args.average.split(",") if p):
            other = load_export(path)
            if (other[2:5] != start[2:5] or not np.array_equal(other[0], start[0])
                    or not np.array_equal(other[1], start[1])):
                parser.error("--average: %s differs from the init model in classes, layout or "
                             "input statistics" % path)
            averaged.append(other[5])

    random.seed(args.seed)
    np.random.seed(args.seed)
    torch.manual_seed(args.seed)
    torch.set_num_threads(args.threads)
    os.makedirs(args.work, exist_ok=True)
    started = time.time()

    held_out = set(args.hold_out.split(",")) - {""}
    validate = set(args.validate.split(",")) - {""}
    categories = args.categories.split(",")
    jobs, parts = [], []
    for root in args.unipen:
        for i, category in enumerate(categories):
            files = [f for f in data_files(root, category)
                     if contributor(f) not in held_out
                     and not same_file(root, f, category, categories[:i])]
            for job in extract_jobs(args, root, category, files):
                jobs.append(job)
                parts.append((root, category, job[1]))
        if args.lines > 0:
            words = [f for c in ("6", "7") for f in data_files(root, c)
                     if contributor(f) not in held_out]
            for job in extract_jobs(args, root, LINES, words):
                jobs.append(job)
                parts.append((root, LINES, job[1]))
    run_jobs(jobs, args.jobs)
    print("frames: %.0f s" % (time.time() - started), flush=True)

    samples, seen_ink = [], set()
    for root, category, path in parts:
        for s in read_frames(path):
            s["category"] = category
            s["root"] = root
            if s["level"] == "CHARACTER" and len(s["x"]) > MAX_CHAR_FRAMES:
                continue
            if s["level"] == "TEXT" and len(s["x"]) < MIN_TEXT_FRAMES_PER_CHAR * len(s["label"]):
                continue
            if not s["label"]:
                continue
            # The same ink under the same label (a segment listed twice, or
            # the same word in categories 6 and 7) counts once.
            ink = (root, contributor(s["file"]), s["label"],
                   hashlib.sha1(s["x"].tobytes()).digest())
            if ink in seen_ink:
                continue
            seen_ink.add(ink)
            samples.append(s)
    if args.init or args.classes_of:
        init_labels = start[2]
        known = set(init_labels[:-1])
        samples = [s for s in samples if all(c in known for c in s["label"])]
    train, seen = [], {}
    for s in samples:
        key = (s["category"], s["root"], contributor(s["file"]))
        if key[2] in validate:
            continue
        seen[key] = seen.get(key, 0) + 1
        train.append(s)
    # Contributors with more samples than the cap give every k-th one.
    kept, count = [], {}
    for s in train:
        key = (s["category"], s["root"], contributor(s["file"]))
        step = -(-seen[key] // caps.get(key[0], caps[""]))
        count[key] = count.get(key, 0) + 1
        if (count[key] - 1) % step == 0:
            kept.append(s)
    train = kept
    test = [s for s in samples if contributor(s["file"]) in validate]
    per_category = {}
    for s in train:
        per_category[s["category"]] = per_category.get(s["category"], 0) + 1
    print("training samples: %d %s; validation samples: %d" %
          (len(train), json.dumps(per_category, sort_keys=True), len(test)), flush=True)

    # Classes: every printable ASCII character of the training labels, then
    # the blank; a run continued from a model (or given one's classes) keeps
    # the model's classes.
    if args.init or args.classes_of:
        chars = init_labels[:-1]
    else:
        chars = sorted({c for s in train for c in s["label"] if " " <= c <= "~"})
    labels = chars + ["<blank>"]
    blank = len(labels) - 1
    index = {c: i for i, c in enumerate(chars)}
    inputs = train[0]["x"].shape[1]

    if args.init:
        mean, scale, old_labels, args.hidden, args.layers, state = start
        model = Net(inputs, args.hidden, args.layers, len(labels))
        weight = torch.zeros(len(labels), 2 * args.hidden)
        bias = torch.full((len(labels),), -5.0)
        for i, label in enumerate(labels):
            if label in old_labels:
                weight[i] = state["out.weight"][old_labels.index(label)]
                bias[i] = state["out.bias"][old_labels.index(label)]
        state["out.weight"], state["out.bias"] = weight, bias
        for other in averaged:
            for key, value in other.items():
                state[key] = state[key] + value
        for key in state:
            state[key] = state[key] / (1 + len(averaged))
        if args.widen:
            if args.widen <= args.hidden:
                parser.error("--widen must be more than the model's %d cells" % args.hidden)
            old = args.hidden
            args.hidden = args.widen
            model = Net(inputs, args.hidden, args.layers, len(labels))
            state = widen(state, model, old, args.hidden, args.layers)
        model.load_state_dict(state)
    else:
        frames = np.concatenate([s["x"] for s in train])
        mean = frames.mean(axis=0).astype(np.float32)
        scale = frames.std(axis=0).astype(np.float32)
        scale[scale < 1e-6] = 0.0
        model = Net(inputs, args.hidden, args.layers, len(labels))
    optimiser = torch.optim.Adam(model.parameters(), lr=args.lr)
    sched = torch.optim.lr_scheduler.StepLR(optimiser, step_size=args.lr_step or max(1, args.epochs // 3),
                                            gamma=0.3)
    ctc = nn.CTCLoss(blank=blank, zero_infinity=True)
    data = [([torch.from_numpy(normalise(x, mean, scale)) for x in [s["x"]] + s["copies"]],
             torch.tensor(encode(s["label"], index), dtype=torch.long)) for s in train]
    repeat = {k: int(v) for k, v in (item.split("=") for item in args.repeat.split(",") if item)}
    data = [d for s, d in zip(train, data) for _ in range(repeat.get(s["category"], 1))
            if len(d[1]) > 0]
    del samples, train, kept  # the frames live on in `data` (and `test`)
    # Batches of similar length keep the padding small.
    order = sorted(range(len(data)), key=lambda i: data[i][0][0].shape[0])
    batch_size = 32
    batches = [order[i:i + batch_size] for i in range(0, len(order), batch_size)]
    rng = random.Random(args.seed)
    for epoch in range(args.epochs):
        model.train()
        rng.shuffle(batches)
        total = 0.0
        for batch in batches:
            # One version of every sample: as written or one of its copies.
            xs = [rng.choice(data[i][0]) for i in batch]
            ys = [data[i][1] for i in batch]
            lengths = torch.tensor([x.shape[0] for x in xs])
            x = nn.utils.rnn.pad_sequence(xs, batch_first=True)
            # A little input noise against over-fitting to the few writers.
            x = x + 0.05 * torch.randn_like(x)
            logp = torch.log_softmax(model(x, lengths), dim=2).transpose(0, 1)
            loss = ctc(logp, torch.cat(ys), lengths, torch.tensor([len(y) for y in ys]))
            optimiser.zero_grad()
            loss.backward()
            nn.utils.clip_grad_norm_(model.parameters(), 5.0)
            optimiser.step()
            total += float(loss) * len(batch)
        sched.step()
        print("epoch %d loss %.4f (%.0f s) validation %s" %
              (epoch + 1, total / len(data), time.time() - started,
               json.dumps(validation(model, test, mean, scale, labels, index, blank))), flush=True)
        # The model of every epoch is kept, so a run cut short still leaves one.
        os.makedirs(args.out, exist_ok=True)
        export(os.path.join(args.out, "model.dnn"), model, mean, scale, labels, inputs,
               args.hidden, args.layers)

    training_seconds = time.time() - started
    report = {"seed": args.seed, "hidden": args.hidden, "layers": args.layers,
              "epochs": args.epochs, "training_seconds": round(training_seconds),
              "train_samples": len(data), "classes": len(labels),
              "validation": validation(model, test, mean, scale, labels, index, blank, True)}
    print(json.dumps(report, indent=1))

    os.makedirs(args.out, exist_ok=True)
    size = export(os.path.join(args.out, "model.dnn"), model, mean, scale, labels, inputs,
                  args.hidden, args.layers)
    print("model: %d bytes, %d classes" % (size, len(labels)))
    with open(os.path.join(args.work, "report.json"), "w") as f:
        json.dump(report, f, indent=1)

    if args.reference:
        # Frames and torch's class probabilities of a few held-out samples of
        # the first folder (the engine's test sample holds their files), for
        # the test that runs the exported model in the engine's runtime: the
        # first two digits and the first word.
        root = args.unipen[0]
        picks = []
        for category, count in (("1a", 2), ("6", 1)):
            files = [f for f in data_files(root, category) if contributor(f) in held_out]
            if not files:
                continue
            out = os.path.join(args.work, "reference_%s.bin" % category)
            subprocess.run([args.frames_tool, root, args.feature, out] + files, check=True,
                           stderr=subprocess.DEVNULL)
            picks += [s for s in read_frames(out) if s["label"]][:count]
        model.eval()
        with open(args.reference, "wb") as f:
            f.write(struct.pack("<I", len(picks)))
            for s in picks:
                x = torch.from_numpy(normalise(s["x"], mean, scale))[None]
                with torch.no_grad():
                    probs = torch.softmax(model(x, torch.tensor([x.shape[1]]))[0], dim=1).numpy()
                name = s["file"].encode()
                f.write(struct.pack("<I", len(name)) + name)
                f.write(struct.pack("<II", *s["x"].shape))
                f.write(s["x"].astype("<f4").tobytes())
                f.write(struct.pack("<I", probs.shape[1]))
                f.write(probs.astype("<f4").tobytes())


if __name__ == "__main__":
    sys.exit(main())
