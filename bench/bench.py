#!/usr/bin/env python3
"""Loading and writing speed of ombrix against PyYAML's libyaml loader.

    tools/env python3 bench/bench.py [--count 200000] [--runs 3]

A large license classifications document is generated in memory and
  - loaded (and validated) with ombrix, then written back with to_json();
  - loaded with PyYAML's CSafeLoader and written with json.dumps(indent=2),
    the usual pure-Python route and the reference for both steps;
  - run through libyaml's event parser as PyYAML exposes it, one Python
    object per event: the floor for any loader written in Python on top of
    libyaml. ombrix drives libyaml from C++ and makes no Python objects while
    loading, so it is not bound by this floor.
The time of reading one field of the loaded document's Objects by attribute
(x.categories) and by subscript (x["categories"]) is printed per Object.
Each step is timed with time.perf_counter and the best of --runs is kept.
Only figures are printed; nothing is asserted about time. At the end the two
loaders' results are compared.

    bench/bench.py --scaling [--ort-result FILE] [--count 100000] [--tasks 8] [--runs 3]

prints parallel scaling instead, meant for a free-threaded interpreter: the
same total work (--tasks independent loads, first navigations, to_dict or
to_json calls, each of its own document: the ORT result FILE, or generated
license classifications) on 1, 2, 4 and 8 threads, as speed-ups over one
thread, beside controls run the same way: a loop in C that only computes,
one in C that writes fresh memory (both from the probe module, which
OMBRIX_PROBE_MODULE_DIR points to) and a loop in Python. First navigations and to_dict run with the collector on and off,
and every step counts the collections and their pauses.
"""

from __future__ import annotations

import argparse
import gc
import json
import os
import pickle
import random
import re
import resource
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import goals
from scale import FILE_MEMORY
from ombrix.ort import LicenseClassifications, OrtResult

MB = 1024 * 1024

CATEGORY_WORDS = [
    "permissive", "copyleft", "weak-copyleft", "strong-copyleft", "network-copyleft",
    "public-domain", "patent-grant", "attribution", "notice-file", "source-offer",
    "commercial", "non-commercial", "documentation", "fonts", "data", "review",
    "deprecated", "proprietary-free", "hardware", "exception",
]  # fmt: skip

ID_STEMS = ["MIT", "BSD", "Apache", "GPL", "LGPL", "MPL", "EPL", "CDDL", "CC-BY", "OFL", "Zlib", "ISC"]


def generate(count: int, category_count: int, seed: int) -> str:
    """A license classifications document with count categorizations.

    Every categorization picks one to three categories at random, with
    replacement, so a few of them name a category twice.
    """
    rng = random.Random(seed)
    names = [
        CATEGORY_WORDS[i % len(CATEGORY_WORDS)] + ("" if i < len(CATEGORY_WORDS) else f"-{i}")
        for i in range(category_count)
    ]
    lines = ["# Generated for benchmarking; not a real classification.", "categories:"]
    for name in names:
        lines.append(f'  - name: "{name}"')
        lines.append(f'    description: "Licenses that fall under {name}, generated for the benchmark."')
    lines.append("categorizations:")
    for i in range(count):
        stem = ID_STEMS[i % len(ID_STEMS)]
        lines.append(f'  - id: "LicenseRef-{stem}-variant-{i:07d}"')
        lines.append("    categories:")
        for name in rng.choices(names, k=rng.randint(1, 3)):
            lines.append(f'      - "{name}"')
    lines.append("")
    return "\n".join(lines)


def best_of(runs: int, step):
    """The shortest of runs timings of step(), and the result of the last run."""
    best = float("inf")
    result = None
    for _ in range(runs):
        result = None  # let the previous result go before timing the next one
        start = time.perf_counter()
        result = step()
        best = min(best, time.perf_counter() - start)
    return best, result


def peak_rss_mb() -> float:
    # ru_maxrss is in kilobytes on Linux and in bytes on macOS.
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    return peak / MB if sys.platform == "darwin" else peak / 1024


def current_rss_mb() -> float:
    """Resident memory now (Linux), 0 where /proc is not there."""
    try:
        resident_pages = int(Path("/proc/self/statm").read_text().split()[1])
    except OSError:
        return 0.0
    return resident_pages * os.sysconf("SC_PAGE_SIZE") / MB


def report(label: str, seconds: float, size: int, what: str) -> None:
    print(f"  {label:<40} {seconds:9.4f} s  {size / MB / seconds:9.1f} MB/s of {what}")


def skipped(label: str, why: str) -> None:
    print(f"  {label:<40} skipped: {why}")


def read_by_attribute(objects):
    for x in objects:
        x.categories


def read_by_subscript(objects):
    for x in objects:
        x["categories"]


def seconds_per_read(runs: int, loop, objects) -> float:
    """The best of runs timings of one loop over the Objects, per Object."""
    seconds, _ = best_of(runs, lambda: loop(objects))
    return seconds / max(len(objects), 1)


def dedup_categories(data):
    """PyYAML's data with each categorization's categories held once, first seen first."""
    for categorization in data.get("categorizations") or []:
        if isinstance(categorization.get("categories"), list):
            categorization["categories"] = list(dict.fromkeys(categorization["categories"]))
    return data


def first_difference(left, right, path="$"):
    """Where two JSON-like values first differ, or None when they are equal."""
    if type(left) is not type(right):
        return f"{path}: {type(left).__name__} {left!r:.80} vs {type(right).__name__} {right!r:.80}"
    if isinstance(left, dict):
        if list(left) != list(right):
            return f"{path}: keys {list(left)} vs {list(right)}"
        for key in left:
            found = first_difference(left[key], right[key], f"{path}.{key}")
            if found:
                return found
        return None
    if isinstance(left, list):
        for index, (a, b) in enumerate(zip(left, right)):
            found = first_difference(a, b, f"{path}[{index}]")
            if found:
                return found
        if len(left) != len(right):
            return f"{path}: {len(left)} items vs {len(right)}"
        return None
    return None if left == right else f"{path}: {left!r:.80} vs {right!r:.80}"


def stolen_seconds() -> float:
    """CPU time the hypervisor gave to others so far (steal in /proc/stat),
    0 where there is no such file."""
    try:
        with open("/proc/stat") as stat:
            return int(stat.readline().split()[8]) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return 0.0


def on_threads(threads: int, tasks: list) -> tuple[float, float, float]:
    """Runs the callables of tasks on threads started together, each taking
    the next task when done with one (so that a thread slowed down by others
    does not leave its share to finish alone). Returns the seconds from the
    common start to the last end, the CPU seconds of the process and the
    seconds stolen by the hypervisor meanwhile."""
    barrier = threading.Barrier(threads + 1)
    queue = iter(tasks)
    lock = threading.Lock()

    def run():
        barrier.wait()
        while True:
            with lock:
                task = next(queue, None)
            if task is None:
                return
            task()

    workers = [threading.Thread(target=run) for _ in range(threads)]
    for worker in workers:
        worker.start()
    barrier.wait()
    start, cpu, stolen = time.perf_counter(), time.process_time(), stolen_seconds()
    for worker in workers:
        worker.join()
    return time.perf_counter() - start, time.process_time() - cpu, stolen_seconds() - stolen


THREAD_COUNTS = (1, 2, 4, 8)


class CollectorWatch:
    """Counts the collector's runs and the time they take, from gc.callbacks:
    on the free-threaded interpreter every thread stands still meanwhile."""

    def __init__(self):
        self.runs = 0
        self.seconds = 0.0
        self._started = 0.0

    def __call__(self, phase, info):
        if phase == "start":
            self._started = time.perf_counter()
        else:
            self.runs += 1
            self.seconds += time.perf_counter() - self._started

    def __enter__(self):
        gc.callbacks.append(self)
        return self

    def __exit__(self, *exc):
        gc.callbacks.remove(self)


def scaling_steps(args, probe):
    """(name, makes the tasks) of each step of --scaling. Documents are made
    untimed, afresh for every run, one per task: threads share nothing but
    the text they load."""
    if args.ort_result:
        text = Path(args.ort_result).read_text(encoding="utf-8")
        kind, navigate = OrtResult, lambda doc: doc.analyzer
    else:
        text = generate(args.count, args.categories, args.seed)
        kind, navigate = LicenseClassifications, lambda doc: doc.categorizations

    def documents():
        return [kind.from_yaml_str(text) for _ in range(args.tasks)]

    def loads():
        return [lambda: kind.from_yaml_str(text) for _ in range(args.tasks)]

    def navigations():
        return [lambda doc=doc: navigate(doc) for doc in documents()]

    def dicts():
        return [doc.to_dict for doc in documents()]

    def writes():
        return [doc.to_json for doc in documents()]

    # The controls run as long as one load: a loop in C that only computes
    # (from the probe module), which scales as far as the machine lets any
    # thread run; one in C that writes a fresh block, as far as it lets
    # threads fault in and write new memory (loads and conversions do much
    # of that); and a loop in Python, which adds the interpreter's own
    # limits.
    start = time.perf_counter()
    kind.from_yaml_str(text)
    load_seconds = time.perf_counter() - start
    steps = [("load", loads), ("first navigation", navigations), ("to_dict", dicts), ("to_json", writes)]
    if probe is not None:
        start = time.perf_counter()
        probe.spin(10_000_000)
        rounds = int(10_000_000 * load_seconds / (time.perf_counter() - start))
        steps.append(("control: a loop in C", lambda: [lambda: probe.spin(rounds) for _ in range(args.tasks)]))
        start = time.perf_counter()
        probe.fill(64 * MB)
        fill_bytes = int(64 * MB * load_seconds / (time.perf_counter() - start))
        steps.append(("control: fresh memory in C",
                      lambda: [lambda: probe.fill(fill_bytes) for _ in range(args.tasks)]))
    start = time.perf_counter()
    sum(range(1_000_000))
    spin = int(1_000_000 * load_seconds / (time.perf_counter() - start))
    steps.append(("control: a loop in Python", lambda: [lambda: sum(range(spin)) for _ in range(args.tasks)]))
    return text, steps


def scaling(args) -> None:
    """Speed-up of the same work on 1, 2, 4 and 8 threads."""
    probe = probe_module()
    text, steps = scaling_steps(args, probe)
    gil = getattr(sys, "_is_gil_enabled", lambda: True)()
    print(f"parallel scaling: {args.tasks} tasks per step, each on a document of its own, "
          f"{len(text.encode()) / MB:.1f} MB of YAML; best of {args.runs} runs")
    print(f"Python {sys.version.split()[0]}, GIL {'on' if gil else 'off'}, {os.cpu_count()} CPUs, "
          f"load average {os.getloadavg()[0]:.1f} at the start")
    print("speed-up: time on 1 thread / time on n; of control: that / the C loop's speed-up on n")
    print("(1.00: ombrix scales as far as the machine lets a thread run); cpu: CPU time on 8")
    print("threads / on 1; gc: collections and the seconds they held every thread, on 1 and on 8")
    print("threads; stolen: CPU seconds the hypervisor gave to others during the 8-thread run")
    header = "".join(f"{n:>6}" for n in THREAD_COUNTS)
    print(f"  {'step':<31} {'1 thread':>8}  speed-up on{header}  of control{header[6:]}  {'cpu':>5} "
          f"{'gc on 1':>11} {'gc on 8':>11} {'stolen':>6}")
    control = None
    rows = []
    for name, make in steps:
        for collector in ([True, False] if name in ("first navigation", "to_dict") else [True]):
            label = name if collector else name + ", collector off"
            best = {}
            for _ in range(args.runs):
                for threads in THREAD_COUNTS:
                    tasks = make()
                    # Every run from the same state of the collector: the
                    # free-threaded one collects when what was made since
                    # its last run (less what was freed) passes a quarter of
                    # what survived it, so what earlier runs left decides
                    # whether this one collects at all.
                    gc.collect()
                    if not collector:
                        gc.disable()
                    try:
                        with CollectorWatch() as watch:
                            measured = on_threads(threads, tasks)
                    finally:
                        gc.enable()
                    if threads not in best or measured[0] < best[threads][0][0]:
                        best[threads] = (measured, watch.runs, watch.seconds)
                    del tasks
            one = best[1][0]
            speedups = [one[0] / best[n][0][0] for n in THREAD_COUNTS]
            if name == "control: a loop in C":
                control = speedups
            rows.append((label, one[0], speedups, best))
    for label, one_seconds, speedups, best in rows:
        (_, eight_cpu, stolen), _, _ = best[THREAD_COUNTS[-1]]
        ups = "".join(f"{s:6.2f}" for s in speedups)
        ofs = "".join(f"{s / c:6.2f}" for s, c in zip(speedups[1:], control[1:])) if control else "     -" * 3
        collections = "".join(f"{best[n][1]:4d} {best[n][2]:6.3f}s" for n in (1, THREAD_COUNTS[-1]))
        print(f"  {label:<31} {one_seconds:7.3f}s  {'':>11}{ups}  {'':>10}{ofs}  "
              f"{eight_cpu / best[1][0][1]:5.2f} {collections} {stolen:5.2f}s")
    curves = {label: speedups for label, _, speedups, _ in rows}
    print()
    goals.header("goals (speed-ups in this run; value / anchor)")
    for name in ("first navigation", "to_dict"):
        for threads in THREAD_COUNTS[2:]:
            at = THREAD_COUNTS.index(threads)
            goals.row(f"{name} speed-up on {threads} threads", curves[name][at], "the load's",
                      curves["load"][at], ">= 0.8", goals.times)  # fmt: skip


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, help="number of categorizations (default 200000, 100000 with --scaling)")
    parser.add_argument("--categories", type=int, default=20, help="number of categories (default 20)")
    parser.add_argument("--runs", type=int, default=3, help="timed runs per step; the best is kept (default 3)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the generator (default 1)")
    parser.add_argument("--ort-result", help="an ORT result file to load as well (made by gen_ort_result.py)")
    parser.add_argument("--scaling", action="store_true", help="print parallel scaling on 1, 2, 4 and 8 threads")
    parser.add_argument("--tasks", type=int, default=8, help="tasks per step of --scaling (default 8)")
    parser.add_argument("--collector", help=argparse.SUPPRESS)  # an ORT result: bench_collector's child
    args = parser.parse_args()
    if args.collector:
        collector(args.collector, args.runs)
        return 0
    if args.count is None:
        args.count = 100_000 if args.scaling else 200_000
    if args.count < 0 or args.categories < 1 or args.runs < 1 or args.tasks < 2:
        parser.error("--count must be >= 0, --categories and --runs >= 1, --tasks >= 2")
    if args.scaling:
        scaling(args)
        return 0
    import yaml

    text = generate(args.count, args.categories, args.seed)
    size = len(text.encode("utf-8"))
    print(f"input: {args.count} categorizations, {args.categories} categories, "
          f"{size / MB:.2f} MB of YAML, {text.count(chr(10))} lines")  # fmt: skip
    print(f"best of {args.runs} runs; Python {sys.version.split()[0]}, PyYAML {yaml.__version__}")
    print(f"peak RSS before loading: {peak_rss_mb():.1f} MB")
    print()

    print("ombrix")
    load_time, document = best_of(args.runs, lambda: LicenseClassifications.from_yaml_str(text))
    rss_after_load = peak_rss_mb()
    report("LicenseClassifications.from_yaml_str", load_time, size, "YAML")
    print(f"  peak RSS after loading: {rss_after_load:.1f} MB")
    write_time, ombrix_json = best_of(args.runs, document.to_json)
    json_size = len(ombrix_json.encode("utf-8"))
    report("to_json()", write_time, json_size, "JSON")

    # The Python view is built once per document: each run loads afresh and
    # times only the first navigation.
    def first_navigation():
        fresh = LicenseClassifications.from_yaml_str(text)
        start = time.perf_counter()
        fresh.categorizations
        return time.perf_counter() - start

    view_time = min(first_navigation() for _ in range(args.runs))
    print(f"  {'first navigation (the Object tree)':<40} {view_time:8.4f} s  "
          f"{2 * args.count + args.categories + 1} Objects")
    plain_time, _ = best_of(args.runs, document.to_dict)
    print(f"  {'to_dict() of the built tree':<40} {plain_time:8.4f} s")
    attribute_time = seconds_per_read(args.runs, read_by_attribute, document.categorizations)
    subscript_time = seconds_per_read(args.runs, read_by_subscript, document.categorizations)
    print(f"  {'x.categories, per Object':<40} {attribute_time * 1e9:8.1f} ns")
    print(f"  {'x["categories"], per Object':<40} {subscript_time * 1e9:8.1f} ns")
    print(f"  {'attribute / subscript':<40} {attribute_time / subscript_time:8.2f}")

    print()
    print("PyYAML and json")
    c_loader = getattr(yaml, "CSafeLoader", None)
    yaml_time = dumps_time = parse_time = None
    if c_loader is not None:
        yaml_time, data = best_of(args.runs, lambda: yaml.load(text, Loader=c_loader))
        report("yaml.load(Loader=CSafeLoader)", yaml_time, size, "YAML")
    else:
        skipped("yaml.load(Loader=CSafeLoader)", "PyYAML was built without libyaml")
        print("  (loading the reference data once with the pure-Python SafeLoader, untimed)")
        data = yaml.load(text, Loader=yaml.SafeLoader)
    dumps_time, reference_json = best_of(args.runs, lambda: json.dumps(data, indent=2))
    report("json.dumps(indent=2)", dumps_time, len(reference_json.encode("utf-8")), "JSON")
    del reference_json
    orjson = optional_module("orjson")
    orjson_time = None
    if orjson is not None:
        orjson_time, _ = best_of(args.runs, lambda: orjson.dumps(data, option=orjson.OPT_INDENT_2))
        report("orjson.dumps(OPT_INDENT_2)", orjson_time, json_size, "JSON")
    msgspec = optional_module("msgspec")
    decode_time = None
    if msgspec is not None:
        json_bytes = ombrix_json.encode("utf-8")
        decode_time, _ = best_of(args.runs, lambda: msgspec.json.decode(json_bytes))
        report("msgspec.json.decode", decode_time, json_size, "JSON")
    if c_loader is not None:

        def parse_only():
            for _ in yaml.parse(text, Loader=c_loader):
                pass

        parse_time, _ = best_of(args.runs, parse_only)
        report("yaml.parse(Loader=CSafeLoader), floor", parse_time, size, "YAML")
    else:
        skipped("yaml.parse(Loader=CSafeLoader), floor", "PyYAML was built without libyaml")

    print()
    print("ratios (time; below 1 means ombrix is faster)")
    if yaml_time is not None:
        print(f"  ombrix load / CSafeLoader load   {load_time / yaml_time:7.3f}  ({yaml_time / load_time:.1f}x)")
    if parse_time is not None:
        print(f"  ombrix load / yaml.parse events  {load_time / parse_time:7.3f}  ({parse_time / load_time:.1f}x)")
    print(f"  to_json / json.dumps             {write_time / dumps_time:7.3f}  ({dumps_time / write_time:.1f}x)")
    if orjson_time is not None:
        print(f"  to_json / orjson.dumps           {write_time / orjson_time:7.3f}  (goal: 0.8 or less)")
    if decode_time is not None:
        print(f"  first navigation / msgspec       {view_time / decode_time:7.3f}  (goal: 0.5 or less)")
        print(f"  to_dict / msgspec                {plain_time / decode_time:7.3f}  (goal: 0.5 or less)")

    print()
    difference = first_difference(json.loads(ombrix_json), dedup_categories(data))
    if difference is None:
        print("outputs agree: json.loads(to_json()) equals the PyYAML data with de-duplicated category lists")
    else:
        print(f"outputs differ, first at {difference}")
    if args.ort_result:
        bench_ort_result(args.ort_result, args.runs)
    return 0


def yaml_events_floor(text: str, runs: int):
    """Seconds that libyaml alone takes to parse the text into events, from
    the C program beside the build (None when it is not there)."""
    program = os.environ.get("OMBRIX_YAML_EVENTS")
    if not program or not os.path.exists(program):
        return None
    with tempfile.NamedTemporaryFile("w", suffix=".yml", encoding="utf-8", delete=False) as file:
        file.write(text)
    try:
        done = subprocess.run([program, file.name, str(runs)], capture_output=True, text=True, check=True)
    finally:
        os.unlink(file.name)
    return float(done.stdout.split()[0])


def optional_module(name: str):
    """An anchor library, or None with a note when it is not installed."""
    try:
        return __import__(name)
    except ImportError:
        return None


def anchor(label: str, seconds, size: int, what: str, ours: float, goal: str = "") -> None:
    """An anchor's figure, and ombrix's time as a ratio of it (below 1:
    ombrix is faster), with the goal where there is one."""
    if seconds is None:
        skipped(label, "not installed")
        return
    report(label, seconds, size, what)
    print(f"  {'  ombrix / ' + label.split('(')[0]:<40} {ours / seconds:9.3f}    {goal}")


# The memory each tree holds, measured with tracemalloc in a fresh child:
# the Object tree; the plain to_dict tree alone, after the Object tree is
# gone (the two share their strings, which the plain tree then keeps); and
# the plain tree msgspec decodes from the JSON form.
TREE_MEMORY = """
import gc, sys, tracemalloc
from ombrix.ort import OrtResult
doc = OrtResult.from_yaml_file(sys.argv[1])
json_bytes = doc.to_json().encode()
gc.collect()
tracemalloc.start()
base = tracemalloc.get_traced_memory()[0]
doc.analyzer
tree = tracemalloc.get_traced_memory()[0] - base
plain = doc.to_dict()
del doc
gc.collect()
plain_alone = tracemalloc.get_traced_memory()[0] - base
del plain
gc.collect()
base = tracemalloc.get_traced_memory()[0]
try:
    import msgspec
    decoded = msgspec.json.decode(json_bytes)
    decoded_size = tracemalloc.get_traced_memory()[0] - base
except ImportError:
    decoded_size = 0
print(tree, plain_alone, decoded_size)
"""


def tree_memory(path: str) -> tuple[int, int, int]:
    done = subprocess.run([sys.executable, "-c", TREE_MEMORY, path],
                          capture_output=True, text=True, check=True)  # fmt: skip
    tree, plain, decoded = map(int, done.stdout.split())
    return tree, plain, decoded


# Twenty passes, so that one timing is long enough to mean something.
def read_id_by_attribute(objects):
    for _ in range(20):
        for x in objects:
            x.id


def read_id_by_subscript(objects):
    for _ in range(20):
        for x in objects:
            x["id"]


def bench_upgrade_mode(text: str, size: int, runs: int, strict_time: float) -> None:
    """Upgrade mode beside a strict load: on the modern result (read
    strictly first, so that it costs what a strict load costs), and on an
    older form of it (no `build_jdk`, as before mid-2024), which strict
    reading refuses before it is read in upgrade mode."""
    import ombrix

    print("upgrade mode")
    modern_time, _ = best_of(runs, lambda: ombrix.loads(text, kind="result", upgrade=True))
    report("ombrix.loads(upgrade=True), modern", modern_time, size, "YAML")
    print(f"  {'  upgrade mode / strict load':<40} {modern_time / strict_time:9.3f}    goal: at most 1.2")
    older = re.sub(r"(?m)^ *build_jdk: .*\n", "", text)
    older_time, (_, conversions) = best_of(runs, lambda: ombrix.upgrade(older, kind="result"))
    report(f"ombrix.upgrade, older form ({len(conversions)} conv.)", older_time, len(older.encode()), "YAML")
    print(f"  {'  older form / strict load':<40} {older_time / strict_time:9.3f}")


def bench_ort_result(path: str, runs: int) -> None:
    import yaml

    orjson = optional_module("orjson")
    msgspec = optional_module("msgspec")
    text = Path(path).read_text(encoding="utf-8")
    size = len(text.encode("utf-8"))
    print()
    print(f"ORT result: {path}, {size / MB:.2f} MB of YAML; best of {runs} runs")
    print(f"anchors: PyYAML {yaml.__version__}, orjson {getattr(orjson, '__version__', '-')}, "
          f"msgspec {getattr(msgspec, '__version__', '-')}")  # fmt: skip
    before = current_rss_mb()
    load_time, document = best_of(runs, lambda: OrtResult.from_yaml_str(text))
    print("load")
    report("OrtResult.from_yaml_str", load_time, size, "YAML")
    print(f"  {'memory held by the loaded document':<40} {current_rss_mb() - before:9.0f} MB")
    file_time, _ = best_of(runs, lambda: OrtResult.from_yaml_file(path))
    report("OrtResult.from_yaml_file", file_time, size, "YAML")
    bench_upgrade_mode(text, size, runs, load_time)
    c_loader = getattr(yaml, "CSafeLoader", None)
    data = None
    if c_loader is None:
        skipped("yaml.load(Loader=CSafeLoader)", "PyYAML was built without libyaml")
    else:
        yaml_time, data = best_of(runs, lambda: yaml.load(text, Loader=c_loader))
        anchor("yaml.load(Loader=CSafeLoader)", yaml_time, size, "YAML", load_time)
    floor_time = yaml_events_floor(text, runs)
    if floor_time is None:
        skipped("libyaml events in C, floor", "the ombrix_yaml_events program is not built")
    else:
        anchor("libyaml events in C, floor", floor_time, size, "YAML", load_time)

    print("to_json")
    write_time, ombrix_json = best_of(runs, document.to_json)
    json_size = len(ombrix_json.encode("utf-8"))
    report("to_json()", write_time, json_size, "JSON")
    plain = json.loads(ombrix_json)
    dumps_time, reference = best_of(runs, lambda: json.dumps(plain, indent=2))
    anchor("json.dumps(indent=2)", dumps_time, json_size, "JSON", write_time)
    del reference
    orjson_time = None
    if orjson is not None:
        orjson_time, _ = best_of(runs, lambda: orjson.dumps(plain, option=orjson.OPT_INDENT_2))
    anchor("orjson.dumps(OPT_INDENT_2)", orjson_time, json_size, "JSON", write_time, "(goal: 0.5 or less)")

    print("the Python view")
    json_bytes = ombrix_json.encode("utf-8")

    def first_navigation():
        fresh = OrtResult.from_yaml_str(text)
        start = time.perf_counter()
        fresh.analyzer
        return time.perf_counter() - start

    view_time = min(first_navigation() for _ in range(runs))
    print(f"  {'first navigation (the Object tree)':<40} {view_time:9.4f} s")
    dict_time, _ = best_of(runs, document.to_dict)
    print(f"  {'to_dict() of the built tree':<40} {dict_time:9.4f} s")
    decode_time = None
    if msgspec is not None:
        decode_time, _ = best_of(runs, lambda: msgspec.json.decode(json_bytes))
    anchor("msgspec.json.decode", decode_time, json_size, "JSON", view_time,
           "(first navigation; goal: 0.5 or less)")  # fmt: skip
    if decode_time is not None:
        print(f"  {'  ombrix to_dict / msgspec.json.decode':<40} {dict_time / decode_time:9.3f}    (goal: 0.5 or less)")
    loads_time, _ = best_of(runs, lambda: json.loads(ombrix_json))
    anchor("json.loads", loads_time, json_size, "JSON", view_time, "(first navigation)")
    tree, plain_alone, decoded = tree_memory(path)
    print(f"  {'memory of the Object tree':<40} {tree / MB:9.1f} MB")
    print(f"  {'memory of the to_dict tree alone':<40} {plain_alone / MB:9.1f} MB")
    if decoded:
        print(f"  {'memory of msgspec.json.decode':<40} {decoded / MB:9.1f} MB")
    print(f"  {'  Object tree / to_dict tree':<40} {tree / plain_alone:9.3f}    (goal: 0.6 or less)")
    packages = document.analyzer.result.packages
    attribute = seconds_per_read(runs, read_id_by_attribute, packages) / 20
    subscript = seconds_per_read(runs, read_id_by_subscript, packages) / 20
    print(f"  {'package.id, per Object':<40} {attribute * 1e9:9.1f} ns")
    print(f"  {'package[\"id\"], per Object':<40} {subscript * 1e9:9.1f} ns")
    print(f"  {'  attribute / subscript':<40} {attribute / subscript:9.3f}    (goal: 1.5 or less)")
    del plain, data
    bench_pickling(document, runs)
    collected = bench_collector(path, runs, tree, decoded)
    front = bench_front_ends(path, text, ombrix_json, runs, load_time, floor_time)
    print()
    goals.header(f"goals at {size / MB:.0f} MB (ratios in this run; value / anchor)")
    goals.row("load", load_time, "libyaml events in C", floor_time, "<= 0.2")
    goals.row("peak RSS of from_yaml_file", front["peak"], "the text", size, "<= 1.2", goals.megabytes)
    goals.row("first navigation, collector on", collected.get("navigation"), "msgspec.json.decode",
              collected.get("decode"), "<= 0.5")  # fmt: skip
    goals.row("gc.collect(), the Object tree alive", collected.get("with tree"), "msgspec's dicts alive",
              collected.get("with dicts"), "<= 1")  # fmt: skip
    goals.row("memory of the Object tree", tree, "msgspec's dicts", decoded or None, "<= 0.5", goals.megabytes)
    goals.row("JSON form load, repeated", collected.get("json load"), "msgspec.json.decode",
              collected.get("decode"), "<= 0.5")  # fmt: skip
    goals.row("to_dict of a fresh document", collected.get("to_dict"), "msgspec.json.decode",
              collected.get("decode"), "<= 0.5")  # fmt: skip
    goals.row("to_json, repeated", write_time, "orjson.dumps(OPT_INDENT_2)", orjson_time, "<= 0.5")


def pickle_round_trip(value):
    return pickle.loads(pickle.dumps(value, protocol=pickle.HIGHEST_PROTOCOL))


# Shipping a document to another process (a pool, a cluster): the document
# pickles as its JSON text, read back by the fast JSON front end; its
# packages as the type names and fields of their Objects. The anchor is
# what a program would ship otherwise: the to_dict tree.
def bench_pickling(document, runs: int) -> None:
    print("pickling (dumps and loads, highest protocol)")
    pickled = pickle.dumps(document, protocol=pickle.HIGHEST_PROTOCOL)
    document_time, _ = best_of(runs, lambda: pickle_round_trip(document))
    print(f"  {'the document':<40} {document_time:9.4f} s  ({len(pickled) / MB:.1f} MB pickled)")
    packages = document.analyzer.result.packages
    objects_time, _ = best_of(runs, lambda: pickle_round_trip(packages))
    objects_size = len(pickle.dumps(packages, protocol=pickle.HIGHEST_PROTOCOL))
    print(f"  {'its packages (Objects)':<40} {objects_time:9.4f} s  ({objects_size / MB:.1f} MB pickled)")
    plain_time, _ = best_of(runs, lambda: pickle_round_trip(document.to_dict()))
    plain_size = len(pickle.dumps(document.to_dict(), protocol=pickle.HIGHEST_PROTOCOL))
    anchor("to_dict() and its pickle", plain_time, plain_size, "pickle", document_time,
           "(the document)")


def settle():
    """A backward jump: the interpreter runs here a collection that the step
    before has scheduled (by the objects it made), so that its time counts
    for the step that caused it."""
    for _ in range(2):
        pass


def with_collection(runs: int, make, step) -> float:
    """The best of runs timings of step(make()), with the collector on and
    the collection the step causes included; make() is not timed."""
    best = float("inf")
    for _ in range(runs):
        subject = make()
        gc.collect()
        start = time.perf_counter()
        result = step(subject)
        settle()
        best = min(best, time.perf_counter() - start)
        del result, subject
    return best


def full_collection(runs: int) -> float:
    """The best of runs timings of gc.collect() with what is alive now."""
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        gc.collect()
        best = min(best, time.perf_counter() - start)
    return best


def walk_whole(value) -> None:
    """Touches every value of a tree as a program reading it all would,
    which hands every list, dict and Object of it out."""
    pending = [value]
    while pending:
        value = pending.pop()
        if isinstance(value, list):
            pending.extend(value)
        elif isinstance(value, dict):
            pending.extend(value.values())
        elif hasattr(type(value), "__type__"):
            pending.extend(value.values())


def bench_collector(path: str, runs: int, tree: int, decoded: int) -> dict:
    """The Python view and the garbage collector, against msgspec's dicts of
    the same data, in a fresh interpreter that holds nothing else. Returns
    the figures (seconds): navigation, to_dict, decode, json load, with
    tree, with dicts."""
    print()
    print("the collector (on for every figure)")
    if optional_module("msgspec") is None:
        skipped("the collector", "msgspec is not installed")
        return {}
    done = subprocess.run([sys.executable, __file__, "--collector", path, "--runs", str(runs)],
                          capture_output=True, text=True, check=True)  # fmt: skip
    *lines, figures = done.stdout.splitlines()
    print("".join(line + "\n" for line in lines), end="")
    if decoded:
        print(f"  memory, tree / msgspec dicts      {tree / decoded:7.3f}  (goal: 0.5 or less)")
    return json.loads(figures)


def collector(path: str, runs: int) -> None:
    """The figures of bench_collector, every time with the collector on;
    the last line is them as JSON."""
    import msgspec

    text = Path(path).read_text(encoding="utf-8")
    json_text = OrtResult.from_yaml_str(text).to_json()
    json_bytes = json_text.encode("utf-8")
    fresh = lambda: OrtResult.from_yaml_str(text)  # noqa: E731
    navigation = with_collection(runs, fresh, lambda doc: doc.analyzer)
    plain = with_collection(runs, fresh, lambda doc: doc.to_dict())
    decode = with_collection(runs, lambda: json_bytes, msgspec.json.decode)
    json_load = with_collection(runs, lambda: json_text, OrtResult.from_yaml_str)
    report("first navigation, collection included", navigation, len(json_bytes), "JSON")
    report("to_dict() of a fresh document", plain, len(json_bytes), "JSON")
    report("msgspec.json.decode, collection included", decode, len(json_bytes), "JSON")
    report("JSON form load, collection included", json_load, len(json_bytes), "JSON")
    base = full_collection(runs)
    doc = fresh()
    doc.analyzer
    with_tree = max(full_collection(runs) - base, 0.0)
    walk_whole([value for _, value in doc.items()])
    walked = max(full_collection(runs) - base, 0.0)
    del doc
    gc.collect()
    dicts = msgspec.json.decode(json_bytes)
    with_dicts = max(full_collection(runs) - base, 1e-9)
    del dicts
    print(f"  {'gc.collect(), nothing of these alive':<40} {base:9.4f} s")
    print(f"  {'  beyond that, the Object tree alive':<40} {with_tree:9.4f} s")
    print(f"  {'  the tree alive, walked whole':<40} {walked:9.4f} s")
    print(f"  {'  msgspec.json.decode dicts alive':<40} {with_dicts:9.4f} s")
    print("ratios (below 1 means ombrix takes less)")
    print(f"  gc.collect, tree / msgspec dicts  {with_tree / with_dicts:7.3f}  (goal: 1 or less)")
    print(f"  gc.collect, walked tree / dicts   {walked / with_dicts:7.3f}")
    print(f"  first navigation / msgspec        {navigation / decode:7.3f}  (goal: 0.5 or less)")
    print(f"  to_dict, fresh / msgspec          {plain / decode:7.3f}  (goal: 0.5 or less)")
    figures = {"navigation": navigation, "to_dict": plain, "decode": decode, "json load": json_load,
               "with tree": with_tree, "with dicts": with_dicts}  # fmt: skip
    print(json.dumps(figures))


def peak_of_file_load(path: str) -> int:
    """Bytes by which a fresh interpreter's peak RSS grows beyond what it
    held while it loads the file with from_yaml_file (as scale.py measures
    it at every size)."""
    done = subprocess.run([sys.executable, "-c", FILE_MEMORY, path],
                          capture_output=True, text=True, check=True)  # fmt: skip
    return int(done.stdout.split()[0])


def probe_module():
    """The test-only module that loads through a chosen front end, or None."""
    folder = os.environ.get("OMBRIX_PROBE_MODULE_DIR")
    if not folder:
        return None
    sys.path.insert(0, folder)
    try:
        import _ombrix_probe
    except ImportError:
        return None
    finally:
        sys.path.remove(folder)
    return _ombrix_probe


def corpus_routes(probe):
    """(files, bytes) that a fast front end took (whether the load then
    succeeded or fell back to libyaml for its error) and in all, and the
    declines (file, the decline in words), per folder of the corpus of real
    documents, when it is there."""
    root = Path(os.environ.get("OMBRIX_CORPUS") or Path(__file__).resolve().parents[2] / "shared/corpus")
    kinds = {"results": "OrtResult", "repo-configs": "RepositoryConfiguration",
             "classifications": "LicenseClassifications"}  # fmt: skip
    shares = {}
    for folder, kind in kinds.items():
        if not (root / folder).is_dir():
            continue
        fast = [0, 0]
        total = [0, 0]
        declines = []
        for file in sorted((root / folder).iterdir()):
            try:
                content = file.read_text(encoding="utf-8")
            except (UnicodeDecodeError, OSError):
                continue
            size = len(content.encode("utf-8"))
            total[0] += 1
            total[1] += size
            if probe.load(kind, content, "fast")[2] != "libyaml":
                fast[0] += 1
                fast[1] += size
            else:
                declines.append((file.name, probe.describe_decline(content)))
        shares[folder] = (fast, total, declines)
    return shares


def bench_front_ends(path, text, json_text, runs, yaml_load_time, floor_time) -> dict:
    """The fast front ends: the JSON form against msgspec, memory against the
    file's size, and which documents take the fast path. Returns the
    figures: peak (bytes)."""
    print()
    print("front ends")
    json_bytes = json_text.encode("utf-8")
    json_time, _ = best_of(runs, lambda: OrtResult.from_yaml_str(json_text))
    report("OrtResult.from_yaml_str, JSON form", json_time, len(json_bytes), "JSON")
    try:
        import msgspec
    except ImportError:
        msgspec = None
        skipped("msgspec.json.decode", "msgspec is not installed")
    if msgspec is not None:
        msgspec_time, _ = best_of(runs, lambda: msgspec.json.decode(json_bytes))
        report("msgspec.json.decode", msgspec_time, len(json_bytes), "JSON")
    with tempfile.NamedTemporaryFile("wb", suffix=".json", delete=False) as file:
        file.write(json_bytes)
    try:
        json_peak = peak_of_file_load(file.name)
    finally:
        os.unlink(file.name)
    yaml_size = len(text.encode("utf-8"))
    yaml_peak = peak_of_file_load(path)
    print(f"  {'peak RSS of from_yaml_file, YAML':<40} {yaml_peak / MB:9.0f} MB  {yaml_peak / yaml_size:5.2f}x the file")
    print(f"  {'peak RSS of from_yaml_file, JSON':<40} {json_peak / MB:9.0f} MB  {json_peak / len(json_bytes):5.2f}x the file")
    probe = probe_module()
    if probe is None:
        skipped("routes", "the probe module is not built")
    else:
        for label, content in (("YAML", text), ("JSON", json_text)):
            route = probe.load("OrtResult", content, "fast")[2]
            why = f" ({probe.describe_decline(content)})" if route == "libyaml" else ""
            print(f"  {'route of the ' + label + ' form':<40} {route}{why}")
        for folder, (fast, total, declines) in corpus_routes(probe).items():
            print(f"  {'fast front end took, corpus ' + folder:<40} {fast[0]:4d} of {total[0]:4d} files, "
                  f"{100 * fast[1] / max(total[1], 1):5.1f}% of the bytes")  # fmt: skip
            for name, why in declines:
                print(f"    {name[:60]}: {why}")
    print("ratios (time; below 1 means ombrix is faster)")
    if floor_time is not None:
        print(f"  YAML load / libyaml events       {yaml_load_time / floor_time:7.3f}  (goal: 0.2 or less)")
    if msgspec is not None:
        print(f"  JSON load / msgspec decode       {json_time / msgspec_time:7.3f}  (goal: 0.5 or less)")
    print(f"  peak RSS / YAML file             {yaml_peak / yaml_size:7.3f}  (goal: 1.2 or less)")
    return {"peak": yaml_peak}


if __name__ == "__main__":
    sys.exit(main())
