#!/usr/bin/env python3
"""Throughput against document size, and one large result end to end.

    tools/env python3 bench/scale.py --plot docs/performance.png FILE...

loads each ORT result FILE (made by gen_ort_result.py, in ascending size)
in a fresh interpreter and times, best of --runs: loading, writing JSON and
the first navigation (building the Object tree), beside the anchors of each
step: PyYAML's CSafeLoader for loading; json.dumps(indent=2) and
orjson.dumps(OPT_INDENT_2) for writing; json.loads and msgspec.json.decode
of the JSON form for building Python objects. Anchors run up to
--anchor-limit MB, PyYAML up to --yaml-anchor-limit MB (the anchors take
minutes and many gigabytes beyond).
Throughput is in MB of the YAML document per second, so the three steps
share one scale. With --plot the figures are drawn with matplotlib.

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

MB = 1024 * 1024

# One document size, in a child interpreter: prints one JSON object of the
# best times in seconds (None where a step did not run).
ONE_SIZE = r"""
import json, sys, time
from ombrix.ort import OrtResult

path, runs, anchors, yaml_anchor = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1", sys.argv[4] == "1"

def best(step):
    seconds = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        result = step()
        seconds = min(seconds, time.perf_counter() - start)
        del result
    return seconds

with open(path, encoding="utf-8") as file:
    text = file.read()
out = {"yaml_bytes": len(text.encode("utf-8"))}
out["ombrix load"] = best(lambda: OrtResult.from_yaml_str(text))
doc = OrtResult.from_yaml_str(text)
out["ombrix to_json"] = best(doc.to_json)

def first_navigation():
    fresh = OrtResult.from_yaml_str(text)
    start = time.perf_counter()
    fresh.analyzer
    return time.perf_counter() - start

out["ombrix first navigation"] = min(first_navigation() for _ in range(runs))
if anchors:
    import yaml
    json_text = doc.to_json()
    json_bytes = json_text.encode("utf-8")
    del doc
    if yaml_anchor:
        out["yaml.load(CSafeLoader)"] = best(lambda: yaml.load(text, Loader=yaml.CSafeLoader))
    plain = json.loads(json_text)
    out["json.dumps(indent=2)"] = best(lambda: json.dumps(plain, indent=2))
    try:
        import orjson
        out["orjson.dumps(OPT_INDENT_2)"] = best(lambda: orjson.dumps(plain, option=orjson.OPT_INDENT_2))
    except ImportError:
        pass
    del plain
    out["json.loads"] = best(lambda: json.loads(json_text))
    try:
        import msgspec
        out["msgspec.json.decode"] = best(lambda: msgspec.json.decode(json_bytes))
    except ImportError:
        pass
print(json.dumps(out))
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


def measure(path: str, runs: int, anchors: bool, yaml_anchor: bool) -> dict:
    flags = ["1" if anchors else "0", "1" if yaml_anchor else "0"]
    done = subprocess.run([sys.executable, "-c", ONE_SIZE, path, str(runs), *flags],
                          capture_output=True, text=True, check=True)  # fmt: skip
    return json.loads(done.stdout)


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


def plot(rows: list[dict], target: str) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    figure, axes = plt.subplots(1, len(STEPS), figsize=(15, 4.6))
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
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.set_title(step)
        ax.set_xlabel("document size (MB of YAML)")
        ax.set_ylabel("MB of YAML per second")
        ax.grid(True, which="both", alpha=0.3)
        ax.legend(fontsize=8)
    figure.suptitle("ombrix beside the usual Python libraries: throughput against document size")
    figure.tight_layout()
    figure.savefig(target, dpi=110)
    print(f"picture written to {target}")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("files", nargs="*", help="ORT results, in ascending size")
    parser.add_argument("--runs", type=int, default=3, help="timed runs below 100 MB; one above (default 3)")
    parser.add_argument("--anchor-limit", type=float, default=250, help="largest size in MB the anchors run at")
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
    for path in args.files:
        size = os.path.getsize(path) / MB
        runs = args.runs if size < 100 else 1
        rows.append(measure(path, runs, size <= args.anchor_limit, size <= args.yaml_anchor_limit))
        print(f"measured {path} ({size:.0f} MB, best of {runs})", flush=True)
    if rows:
        table(rows)
    if rows and args.plot:
        plot(rows, args.plot)
    return 0


if __name__ == "__main__":
    sys.exit(main())
