"""Long native calls and the other threads of the interpreter.

Reading a file, parsing and validating run detached from the interpreter,
so other threads go on meanwhile: on a GIL build they get the GIL, on a
free-threaded one their collections (which stop the world) do not wait for
the call. Threads that race the first navigation of a document wait for the
one tree being built rather than each building their own. Each case runs in
a child process with a timeout, so a hang fails the test instead of the run.
"""

import os
import subprocess
import sys
import textwrap

import pytest

CHILD_TIMEOUT = 120


def run_child(code):
    out = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                         text=True, timeout=CHILD_TIMEOUT,
                         env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert out.returncode == 0, out.stderr
    return out.stdout


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="no FIFOs here")
def test_loading_from_a_fifo_whose_writer_is_a_thread_of_the_same_process(tmp_path):
    # The writer needs the interpreter (the GIL, or a collection that stops
    # the world) before it writes; a reader that held on to it would wait
    # for the writer forever.
    fifo = tmp_path / "doc.fifo"
    os.mkfifo(fifo)
    out = run_child(f"""
        import gc, threading
        from ombrix.ort import LicenseClassifications

        def write():
            gc.collect()
            with open({str(fifo)!r}, "w") as f:
                f.write("categories: [{{name: a}}]\\ncategorizations: [{{id: MIT, categories: [a]}}]\\n")

        writer = threading.Thread(target=write)
        writer.start()
        doc = LicenseClassifications.from_yaml_file({str(fifo)!r})
        writer.join()
        print(doc.categorizations[0].id)
    """)
    assert out.split() == ["MIT"]


def test_collections_of_other_threads_go_on_while_a_document_loads():
    # A load of some tenths of a second; another thread collects in a loop
    # and notes when each collection ends. Collections that end in the
    # second half of the load show that the loading thread let them
    # through (before the call starts, the threads may take turns).
    out = run_child("""
        import gc, threading, time
        from ombrix.ort import LicenseClassifications

        lines = ["categories:"] + [f"- name: c{i}" for i in range(20)] + ["categorizations:"]
        lines += [f"- id: L-{i}\\n  categories: [c{i % 20}, c{i % 7}]" for i in range(400_000)]
        text = "\\n".join(lines) + "\\n"
        ends = []
        stop = threading.Event()
        started = threading.Event()

        def collect():
            started.set()
            while not stop.is_set():
                gc.collect(0)
                ends.append(time.perf_counter())

        collector = threading.Thread(target=collect)
        collector.start()
        started.wait()
        time.sleep(0.05)
        begin = time.perf_counter()
        LicenseClassifications.from_yaml_str(text)
        end = time.perf_counter()
        stop.set()
        collector.join()
        middle = (begin + end) / 2
        print(sum(middle < t < end for t in ends), f"{end - begin:.3f}")
    """)
    inside, seconds = out.split()
    assert int(inside) >= 3, f"{inside} collections ended in the second half of a load of {seconds} s"


RACE = """
import sys, threading
from ombrix.ort import LicenseClassifications

def peak():
    for line in open("/proc/self/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1])

lines = ["categories:"] + [f"- name: c{i}" for i in range(20)] + ["categorizations:"]
lines += [f"- id: L-{i}\\n  categories: [c{i % 20}, c{i % 7}]" for i in range(150_000)]
doc = LicenseClassifications.from_yaml_str("\\n".join(lines) + "\\n")
threads = int(sys.argv[1])
barrier = threading.Barrier(threads)
roots = []

def navigate():
    barrier.wait()
    roots.append(doc.categorizations)

before = peak()
workers = [threading.Thread(target=navigate) for _ in range(threads)]
for w in workers: w.start()
for w in workers: w.join()
assert len(roots) == threads and all(r is roots[0] for r in roots)
print(peak() - before)
"""


def test_racing_first_navigations_build_one_tree():
    # Growth of the peak memory while four threads make the first navigation
    # of one fresh document at once, against one thread doing it: the
    # waiting threads share the tree being built instead of building trees
    # of their own.
    def growth(threads):
        out = subprocess.run([sys.executable, "-c", RACE, str(threads)], capture_output=True,
                             text=True, timeout=CHILD_TIMEOUT,
                             env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
        assert out.returncode == 0, out.stderr
        return int(out.stdout)

    one, many = growth(1), growth(4)
    assert one > 0
    assert many < 1.6 * one, f"one thread grew the peak by {one} KiB, four threads by {many} KiB"
