"""Signals while from_yaml_file waits on a FIFO: the Python handlers run, a
handler that raises ends the read with its exception, and one that does
not lets the read go on. Ctrl-C also ends the read of a device that never
ends, and a read on another thread than the main one is not disturbed.

The reader holds the interpreter while it waits, so the writer is another
process rather than a thread; it opens the FIFO after a delay, which also
bounds the test if a read were never interrupted."""

import os
import signal
import subprocess
import sys
import threading
import time

import pytest

from ombrix.ort import LicenseClassifications

DOC = "categories: [{name: a}]\n"

WRITER = """
import sys, time
time.sleep(float(sys.argv[2]))
with open(sys.argv[1], "w") as fifo:
    fifo.write(sys.argv[3])
"""


class Interrupted(Exception):
    pass


@pytest.fixture
def fifo(tmp_path):
    path = tmp_path / "doc.yml"
    os.mkfifo(path)
    return str(path)


@pytest.fixture
def writer(fifo):
    """Starts the writer of `fifo`, which writes DOC after `delay` seconds."""
    started = []

    def start(delay):
        started.append(subprocess.Popen([sys.executable, "-c", WRITER, fifo, str(delay), DOC]))

    yield start
    for process in started:
        process.kill()
        process.wait()


@pytest.fixture
def alarm():
    """Sets a SIGALRM handler and a timer; both are taken back afterwards."""
    previous = signal.getsignal(signal.SIGALRM)

    def set_alarm(handler, first, interval=0.0):
        signal.signal(signal.SIGALRM, handler)
        signal.setitimer(signal.ITIMER_REAL, first, interval)

    yield set_alarm
    signal.setitimer(signal.ITIMER_REAL, 0)
    signal.signal(signal.SIGALRM, previous)


def test_a_handler_that_raises_ends_the_read_with_its_exception(fifo, writer, alarm):
    def handler(signum, frame):
        raise Interrupted()

    writer(5)  # a read that ignored the handler would load after five seconds
    alarm(handler, 0.2)
    with pytest.raises(Interrupted):
        LicenseClassifications.from_yaml_file(fifo)


def test_the_read_goes_on_after_a_handler_that_does_not_raise(fifo, writer, alarm):
    calls = []
    writer(1)
    alarm(lambda signum, frame: calls.append(signum), 0.2, 0.1)
    doc = LicenseClassifications.from_yaml_file(fifo)
    signal.setitimer(signal.ITIMER_REAL, 0)
    assert calls and doc.categories[0].name == "a"


def test_a_read_on_another_thread_goes_on_through_signals(fifo, writer, alarm):
    # The main thread blocks the signal, so that it interrupts the reader's
    # wait; the Python handler runs on the main thread alone, and the read
    # goes on.
    calls, loaded = [], []

    def read():
        signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGALRM})
        loaded.append(LicenseClassifications.from_yaml_file(fifo))

    writer(1)
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGALRM})
    try:
        alarm(lambda signum, frame: calls.append(threading.current_thread()), 0.2, 0.1)
        reader = threading.Thread(target=read)
        reader.start()
        reader.join(10)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGALRM})
    assert loaded and loaded[0].categories[0].name == "a"
    assert calls and set(calls) == {threading.main_thread()}


ENDLESS = """
import os, resource, sys
from ombrix.ort import LicenseClassifications

if "ASAN_OPTIONS" not in os.environ:  # the sanitizer reserves terabytes
    resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
print("reading", flush=True)
try:
    LicenseClassifications.from_yaml_file("/dev/zero")
except BaseException as error:
    print(type(error).__name__, flush=True)
"""


def test_ctrl_c_ends_the_read_of_a_device_that_never_ends():
    # Reads of /dev/zero are cut short by a signal rather than failing with
    # EINTR. Without a check between reads the read would go on until the
    # address space (capped at 4 GiB; under the sanitizer, its own limit of
    # resident memory) runs out, far beyond the timeout.
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":hard_rss_limit_mb=4096"
    child = subprocess.Popen([sys.executable, "-c", ENDLESS], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, env=env)
    try:
        assert child.stdout.readline() == "reading\n"
        # Soon: the device fills the capped address space in about a second.
        time.sleep(0.1)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=10)
    finally:
        child.kill()
        child.wait()
    assert (out, child.returncode) == ("KeyboardInterrupt\n", 0), err
