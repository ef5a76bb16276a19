#!/usr/bin/env python3
"""Throughput against document size, and one large result end to end.

    tools/env python3 bench/scale.py --plot docs/performance.png FILE...

loads each ORT result FILE (made by gen_ort_result.py, in ascending size)
in a fresh interpreter and times, best of --runs: loading, writing JSON
(the first call and repeated calls), the first navigation (building the
Object tree), to_dict of a fresh document and loading the JSON form
(repeated, and once in a fresh interpreter), beside the anchors of each
step: PyYAML's CSafeLoader for loading; orjson.dumps(OPT_INDENT_2) (first
call and repeated) and json.dumps(indent=2) for writing; msgspec.json.decode
(repeated, and in a fresh interpreter) and json.loads of the JSON form for
building Python objects. The standard library's anchors run up to
--anchor-limit MB, PyYAML up to --yaml-anchor-limit MB (they take minutes
and many gigabytes beyond). Each size's peak memory is measured in fresh
interpreters too: of from_yaml_file and of from_yaml_str beyond its
argument, and what the loaded document holds.
Throughput is in MB of the YAML document per second, so the three steps
share one scale. The goals follow as ratios, each beside its anchor: peak
memory at every size, the rest at the size nearest 20 MB and at 250 MB and
above. With --plot the figures are drawn with matplotlib: throughput and
peak memory against size.

    tools/env python3 bench/scale.py --end-to-end FILE

loads FILE with from_yaml_file in a fresh interpreter, navigates it, converts
it with to_dict and writes it with to_json, printing the time of each step
and the peak memory after it.

Only figures are printed; nothing is asserted about time.
"""

from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
import tempfile

import goals

MB = 1024 * 1024

# One document size, in a child interpreter: prints one JSON object of the
# best times in seconds (None where a step did not run). "first" is the
# first call of a step in the process, "repeated" the best of the calls
# after it. Writes the JSON form to json_path for the fresh processes.
ONE_SIZE = r"""
import gc, json, sys, time
from ombrix.ort import OrtResult

path, runs, json_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
stdlib, yaml_anchor = sys.argv[4] == "1", sys.argv[5] == "1"

def best(step, count=runs):
    seconds = float("inf")
    for _ in range(count):
        start = time.perf_counter()
        result = step()
        seconds = min(seconds, time.perf_counter() - start)
        del result
    return seconds

def first_and_repeated(step):
    return best(step, 1), best(step)

def on_fresh(step):
    # The best of runs timings of step(document), each on a document of
    # its own, loaded untimed, with the collector on as a program has it.
    seconds = float("inf")
    for _ in range(runs):
        fresh = OrtResult.from_yaml_str(text)
        gc.collect()
        start = time.perf_counter()
        result = step(fresh)
        seconds = min(seconds, time.perf_counter() - start)
        del result, fresh
    return seconds

with open(path, encoding="utf-8") as file:
    text = file.read()
out = {"yaml_bytes": len(text.encode("utf-8"))}
out["ombrix load"] = best(lambda: OrtResult.from_yaml_str(text))
doc = OrtResult.from_yaml_str(text)
out["ombrix to_json, first call"], out["ombrix to_json"] = first_and_repeated(doc.to_json)
json_text = doc.to_json()
del doc
with open(json_path, "w", encoding="utf-8") as file:
    file.write(json_text)
out["json_bytes"] = len(json_text.encode("utf-8"))
del json_text  # read back once the YAML steps are done: one large text at a time
out["ombrix first navigation"] = on_fresh(lambda fresh: fresh.analyzer)
out["ombrix to_dict, fresh document"] = on_fresh(lambda fresh: fresh.to_dict())
if yaml_anchor:
    import yaml
    out["yaml.load(CSafeLoader)"] = best(lambda: yaml.load(text, Loader=yaml.CSafeLoader))
del text
with open(json_path, encoding="utf-8") as file:
    json_text = file.read()
out["ombrix load, JSON form"] = best(lambda: OrtResult.from_yaml_str(json_text))
try:
    import msgspec
except ImportError:
    msgspec = None
if msgspec is not None:
    json_bytes = json_text.encode("utf-8")
    out["msgspec.json.decode"] = best(lambda: msgspec.json.decode(json_bytes))
    plain = msgspec.json.decode(json_bytes)
    del json_bytes
    try:
        import orjson
        dumps = lambda: orjson.dumps(plain, option=orjson.OPT_INDENT_2)
        out["orjson.dumps(OPT_INDENT_2), first call"], out["orjson.dumps(OPT_INDENT_2)"] = first_and_repeated(dumps)
    except ImportError:
        pass
    if stdlib:
        out["json.dumps(indent=2)"] = best(lambda: json.dumps(plain, indent=2))
    del plain
if stdlib:
    out["json.loads"] = best(lambda: json.loads(json_text))
print(json.dumps(out))
"""

# The high-water mark of resident memory (the counter of ru_maxrss, read
# from /proc, where it can be reset: a child forked from a large process
# starts with that one's mark) beyond what the process holds before the
# step.
MEMORY = r"""
import gc, sys

def status(key):
    for line in open("/proc/self/status"):
        if line.startswith(key):
            return int(line.split()[1]) * 1024

def reset_peak():
    with open("/proc/self/clear_refs", "w") as marks:
        marks.write("5")
"""

# Peak and kept memory of from_yaml_file in a fresh interpreter: the peak
# beyond what the interpreter held before, and what stays once loaded.
FILE_MEMORY = MEMORY + r"""
from ombrix.ort import OrtResult
gc.collect()
reset_peak()
before = status("VmRSS:")
document = OrtResult.from_yaml_file(sys.argv[1])
gc.collect()
print(status("VmHWM:") - before, status("VmRSS:") - before)
"""

# Peak memory of from_yaml_str beyond its argument, the text already read.
STR_MEMORY = MEMORY + r"""
from ombrix.ort import OrtResult
with open(sys.argv[1], encoding="utf-8") as file:
    text = file.read()
gc.collect()
reset_peak()
before = status("VmRSS:")
document = OrtResult.from_yaml_str(text)
print(status("VmHWM:") - before)
"""

# One call in a fresh interpreter, the text already read: the JSON form's
# load, or msgspec's decode of it.
FRESH_CALL = r"""
import sys, time
with open(sys.argv[2], encoding="utf-8") as file:
    text = file.read()
if sys.argv[1] == "ombrix":
    from ombrix.ort import OrtResult
    call = lambda: OrtResult.from_yaml_str(text)
else:
    import msgspec
    data = text.encode("utf-8")
    del text
    call = lambda: msgspec.json.decode(data)
start = time.perf_counter()
result = call()
print(time.perf_counter() - start)
"""

END_TO_END = r"""
import sys, time
from ombrix.ort import OrtResult

def peak_mb():
    for line in open("/proc/self/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) / 1024

def step(label, call):
    start = time.perf_counter()
    result = call()
    print(f"  {label:<32} {time.perf_counter() - start:9.2f} s   peak {peak_mb():9.0f} MB", flush=True)
    return result

doc = step("from_yaml_file", lambda: OrtResult.from_yaml_file(sys.argv[1]))
step("first navigation (doc.analyzer)", lambda: doc.analyzer)
plain = step("to_dict()", doc.to_dict)
del plain
text = step("to_json()", doc.to_json)
print(f"  {'JSON written':<32} {len(text) / 2**20:9.0f} MB")
"""

STEPS = {
    "load": ["ombrix load", "yaml.load(CSafeLoader)"],
    "writing JSON": ["ombrix to_json", "orjson.dumps(OPT_INDENT_2)", "json.dumps(indent=2)"],
    "building Python objects": ["ombrix first navigation", "msgspec.json.decode", "json.loads"],
}

# The peaks of the memory panel, per byte of text.
MEMORY_LINES = {
    "peak of from_yaml_file": "file peak",
    "peak of from_yaml_str, beyond its argument": "str peak",
    "held by the loaded document": "kept",
}

# The size the throughput at larger sizes is measured against, and the
# smallest of the large sizes (the generator's 250 MB come out a little
# short).
REFERENCE_MB = 20
LARGE_MB = 200


def child(script: str, *args) -> str:
    done = subprocess.run([sys.executable, "-c", script, *map(str, args)],
                          capture_output=True, text=True, check=True)  # fmt: skip
    return done.stdout


def measure(path: str, json_path: str, runs: int, stdlib: bool, yaml_anchor: bool) -> dict:
    """The figures of one size: the timings of ONE_SIZE, the memory of a
    load from the file and from a str, and the JSON form's load and
    msgspec's decode each in a fresh interpreter."""
    flags = ["1" if stdlib else "0", "1" if yaml_anchor else "0"]
    row = json.loads(child(ONE_SIZE, path, runs, json_path, *flags))
    row["file peak"], row["kept"] = map(int, child(FILE_MEMORY, path).split())
    row["str peak"] = int(child(STR_MEMORY, path))
    row["ombrix load, JSON form, fresh process"] = float(child(FRESH_CALL, "ombrix", json_path))
    if "msgspec.json.decode" in row:
        row["msgspec.json.decode, fresh process"] = float(child(FRESH_CALL, "msgspec", json_path))
    return row


def table(rows: list[dict]) -> None:
    for step, labels in STEPS.items():
        print(f"{step} (MB of YAML per second; ombrix's time / the anchor's in brackets)")
        print("  " + f"{'size':>8}" + "".join(f"{label:>30}" for label in labels))
        for row in rows:
            size = row["yaml_bytes"] / MB
            cells = []
            ours = row[labels[0]]
            for label in labels:
                seconds = row.get(label)
                if seconds is None:
                    cells.append(f"{'-':>30}")
                elif label == labels[0]:
                    cells.append(f"{size / seconds:30.1f}")
                else:
                    cells.append(f"{size / seconds:21.1f} ({ours / seconds:5.2f})")
            print("  " + f"{size:7.0f}M" + "".join(cells))
    print("peak memory (bytes per byte of YAML; each in a fresh interpreter)")
    print("  " + f"{'size':>8}" + "".join(f"{label:>44}" for label in MEMORY_LINES))
    for row in rows:
        cells = "".join(f"{row[key] / row['yaml_bytes']:44.3f}" for key in MEMORY_LINES.values())
        print("  " + f"{row['yaml_bytes'] / MB:7.0f}M" + cells)


def reference_row(rows: list[dict]) -> dict:
    """The row nearest REFERENCE_MB."""
    return min(rows, key=lambda row: abs(row["yaml_bytes"] / MB - REFERENCE_MB))


def throughput(row: dict, label: str) -> float:
    return row["yaml_bytes"] / MB / row[label]


def goal_rows(rows: list[dict]) -> None:
    """The goals at every size for memory; for the rest at the reference
    size and at 250 MB and above."""
    reference = reference_row(rows)
    goals.header("goals (ratios in this run; value / anchor)")
    for row in rows:
        size, at = row["yaml_bytes"], f", {row['yaml_bytes'] / MB:.0f} MB"
        goals.row("peak RSS of from_yaml_file" + at, row["file peak"], "the text", size, "<= 1.2", goals.megabytes)
        goals.row("peak RSS of from_yaml_str beyond the text" + at, row["str peak"], "the text", size, "<= 1.2",
                  goals.megabytes)  # fmt: skip
        goals.row("memory the loaded document holds" + at, row["kept"], "the text", size, "<= 1.09", goals.megabytes)
    for row in rows:
        size_mb = row["yaml_bytes"] / MB
        if row is not reference and size_mb < LARGE_MB:
            continue
        at = f", {size_mb:.0f} MB"
        if row is not reference:
            for label, what in (("ombrix load", "load"), ("ombrix first navigation", "first navigation")):
                goals.row(f"{what} throughput{at}", throughput(row, label),
                          f"at {reference['yaml_bytes'] / MB:.0f} MB", throughput(reference, label), ">= 0.8",
                          goals.speed)  # fmt: skip
        decode = row.get("msgspec.json.decode")
        goals.row("first navigation" + at, row["ombrix first navigation"], "msgspec.json.decode", decode, "<= 0.5")
        goals.row("JSON form load, repeated" + at, row["ombrix load, JSON form"], "msgspec.json.decode", decode,
                  "<= 0.5")  # fmt: skip
        goals.row("JSON form load, fresh process" + at, row["ombrix load, JSON form, fresh process"],
                  "msgspec, fresh process", row.get("msgspec.json.decode, fresh process"), "<= 0.5")  # fmt: skip
        goals.row("to_dict of a fresh document" + at, row["ombrix to_dict, fresh document"], "msgspec.json.decode",
                  decode, "<= 0.5")  # fmt: skip
        goals.row("to_json, first call" + at, row["ombrix to_json, first call"], "orjson, first call",
                  row.get("orjson.dumps(OPT_INDENT_2), first call"), "<= 0.5")  # fmt: skip
        goals.row("to_json, repeated" + at, row["ombrix to_json"], "orjson.dumps(OPT_INDENT_2)",
                  row.get("orjson.dumps(OPT_INDENT_2)"), "<= 0.5")  # fmt: skip


def plot(rows: list[dict], target: str) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    figure, grid = plt.subplots(2, 2, figsize=(13, 9.5))
    axes = list(grid.flat)
    for ax, (step, labels) in zip(axes, STEPS.items()):
        for label in labels:
            points = [(row["yaml_bytes"] / MB, row["yaml_bytes"] / MB / row[label])
                      for row in rows if row.get(label)]  # fmt: skip
            if not points:
                continue
            xs, ys = zip(*points)
            ombrix = label.startswith("ombrix")
            ax.plot(xs, ys, marker="o", linewidth=2.5 if ombrix else 1.2,
                    color="tab:red" if ombrix else None, label=label)  # fmt: skip
        ax.set_yscale("log")
        ax.set_title(step)
        ax.set_ylabel("MB of YAML per second")
    memory = axes[3]
    for (label, key), color in zip(MEMORY_LINES.items(), ["tab:red", "tab:orange", "tab:green"]):
        xs = [row["yaml_bytes"] / MB for row in rows]
        memory.plot(xs, [row[key] / row["yaml_bytes"] for row in rows], marker="o", color=color, label=label)
    memory.axhline(1.2, color="grey", linestyle="--", linewidth=1, label="goal of the peaks: 1.2")
    memory.set_ylim(bottom=0)
    memory.set_title("peak memory (each in a fresh interpreter)")
    memory.set_ylabel("bytes of RSS per byte of YAML")
    for ax in axes:
        ax.set_xscale("log")
        ax.set_xlabel("document size (MB of YAML)")
        ax.grid(True, which="both", alpha=0.3)
        ax.legend(fontsize=8)
    figure.suptitle("ombrix beside the usual Python libraries: throughput and peak memory against document size")
    figure.tight_layout()
    figure.savefig(target, dpi=110)
    print(f"picture written to {target}")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("files", nargs="*", help="ORT results, in ascending size")
    parser.add_argument("--runs", type=int, default=3, help="timed runs below 100 MB; one above (default 3)")
    parser.add_argument("--anchor-limit", type=float, default=250,
                        help="largest size in MB the anchors of the standard library run at")  # fmt: skip
    parser.add_argument("--yaml-anchor-limit", type=float, default=50,
                        help="largest size in MB PyYAML's loader runs at (about 1 MB/s)")  # fmt: skip
    parser.add_argument("--plot", help="draw the figures to this PNG file")
    parser.add_argument("--end-to-end", help="an ORT result to load, navigate, convert and write")
    args = parser.parse_args()
    if args.end_to_end:
        size = os.path.getsize(args.end_to_end)
        print(f"end to end: {args.end_to_end}, {size / MB:.0f} MB of YAML, one fresh interpreter")
        subprocess.run([sys.executable, "-c", END_TO_END, args.end_to_end], check=True)
    rows = []
    with tempfile.TemporaryDirectory(prefix="ombrix-scale-") as folder:
        for index, path in enumerate(args.files):
            size = os.path.getsize(path) / MB
            runs = args.runs if size < 100 else 1
            json_path = os.path.join(folder, f"{index}.json")
            rows.append(measure(path, json_path, runs, size <= args.anchor_limit, size <= args.yaml_anchor_limit))
            os.unlink(json_path)
            print(f"measured {path} ({size:.0f} MB, best of {runs})", flush=True)
    if rows:
        table(rows)
        goal_rows(rows)
    if rows and args.plot:
        plot(rows, args.plot)
    return 0


if __name__ == "__main__":
    sys.exit(main())
