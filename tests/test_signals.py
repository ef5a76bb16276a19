"""Signals while from_yaml_file waits on a FIFO: the Python handlers run, a
handler that raises ends the read with its exception, and one that does
not lets the read go on.

The reader holds the interpreter while it waits, so the writer is another
process rather than a thread; it opens the FIFO after a delay, which also
bounds the test if a read were never interrupted."""

import os
import signal
import subprocess
import sys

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
