"""Threads that are inside a native call when the interpreter exits or the
process forks.

CPython 3.13 ends a daemon thread that attaches while the interpreter
finalizes, in the midst of whatever native call it was in; the process must
still exit normally. A child of a fork has only the thread that forked, and
must be able to use every document it inherits, also one whose view another
thread was building at the fork. Each case runs in child processes with a
timeout, so a hang fails the test instead of the run.
"""

import os
import subprocess
import sys
import sysconfig
import textwrap

import pytest

CHILD_TIMEOUT = 120
ENV = {**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)}

# A document whose load, JSON and first navigation each take some
# milliseconds, so that threads doing them in a loop are nearly always in
# the midst of one.
DOCUMENT = """
    from ombrix.ort import LicenseClassifications
    lines = ["categories:"] + ["- {name: c%d, description: d%d}" % (i, i) for i in range(20)]
    lines.append("categorizations:")
    lines += ["- {id: L-%d, categories: [c%d, c%d]}" % (i, i % 20, i % 7) for i in range(20000)]
    TEXT = "\\n".join(lines) + "\\n"
"""

OPERATIONS = {
    "load": "LicenseClassifications.from_yaml_str(TEXT)",
    "to_json": "DOC.to_json()",
    "first navigation": "LicenseClassifications.from_yaml_str(TEXT).categories",
}


def start_children(code, count):
    return [subprocess.Popen([sys.executable, "-c", textwrap.dedent(code)], env=ENV,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            for _ in range(count)]


# CPython 3.13 frees the thread states of daemon threads at exit while they
# may still be detaching: ThreadSanitizer reports the interpreter's own race.
UNDER_TSAN = "--with-thread-sanitizer" in (sysconfig.get_config_var("CONFIG_ARGS") or "")


@pytest.mark.skipif(UNDER_TSAN, reason="the interpreter's own race of daemon threads at exit")
@pytest.mark.parametrize("operation", OPERATIONS)
def test_exit_while_daemon_threads_are_inside_a_call(operation):
    code = textwrap.dedent(DOCUMENT) + textwrap.dedent(f"""
        import threading, time
        DOC = LicenseClassifications.from_yaml_str(TEXT)

        def work():
            while True:
                {OPERATIONS[operation]}

        for _ in range(4):
            threading.Thread(target=work, daemon=True).start()
        time.sleep(0.3)
        print("exiting")
    """)
    children = start_children(code, 8)
    for child in children:
        out, err = child.communicate(timeout=CHILD_TIMEOUT)
        assert (child.returncode, out) == (0, "exiting\n"), err


def test_a_forked_child_uses_documents_whose_view_another_thread_was_building():
    # Threads load documents and build their views in a loop; the main
    # thread forks again and again, and each child navigates the documents
    # the threads had last, some of them in the midst of their build. The
    # threads end before the parent does.
    code = textwrap.dedent(DOCUMENT) + textwrap.dedent("""
        import os, threading, time, warnings
        warnings.simplefilter("ignore", DeprecationWarning)  # fork with threads
        BUILDERS, FORKS = 8, 20
        latest = [None] * BUILDERS
        stop = threading.Event()

        def build(slot):
            while not stop.is_set():
                doc = LicenseClassifications.from_yaml_str(TEXT)
                latest[slot] = doc
                doc.categories

        builders = [threading.Thread(target=build, args=(slot,)) for slot in range(BUILDERS)]
        for builder in builders:
            builder.start()
        while not all(latest):
            time.sleep(0.01)

        def fork_and_wait():
            docs = list(latest)
            pid = os.fork()
            if pid == 0:
                os._exit(0 if all(len(doc.categorizations) == 20000 for doc in docs) else 1)
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline:
                done, status = os.waitpid(pid, os.WNOHANG)
                if done:
                    return "exited" if os.waitstatus_to_exitcode(status) == 0 else "failed"
                time.sleep(0.01)
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            return "hung"

        outcomes = [fork_and_wait() for _ in range(FORKS)]
        stop.set()
        for builder in builders:
            builder.join()
        print(*(f"{outcomes.count(o)} {o}" for o in ("exited", "failed", "hung")))
    """)
    (child,) = start_children(code, 1)
    out, err = child.communicate(timeout=CHILD_TIMEOUT * 3)
    assert (child.returncode, out) == (0, "20 exited 0 failed 0 hung\n"), err
