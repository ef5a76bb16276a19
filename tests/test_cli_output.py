"""What the command line writes: positions that the document cannot forge,
names and data that cannot act on a terminal or a CI log, and output
failures that end in one message."""

import json
import os
import re
import subprocess
import sys

import pytest

from conftest import ROOT
from ombrix.cli import main

SAMPLES = ROOT / "samples"
CLASSIFICATIONS = SAMPLES / "license-classifications.yml"
# Characters a terminal or a log acts on; a line feed only ends a line.
ACTS = re.compile("[\x00-\x09\x0b-\x1f\x7f-\x9f\u2028\u2029]")


def run(capsys, *args):
    status = main([str(arg) for arg in args])
    out, err = capsys.readouterr()
    return status, out, err


def ombrix(*args, **options):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    return subprocess.run([sys.executable, "-m", "ombrix", *map(str, args)], env=env, timeout=120, **options)


FORGED = "x at line 999 column 7"


@pytest.mark.parametrize(
    "name, text, position",
    [
        # A key quoted before the real position, and a value quoted right
        # before it that ends like libyaml's context.
        (".ort.yml", f"excludes: {{}}\n'{FORGED}': 1\n", "2:1"),
        (".ort.yml", f"excludes:\n  paths:\n  - pattern: x\n    reason: '{FORGED}'\n", "4:13"),
        (".ort.yml", f"excludes:\n  paths:\n  - pattern: x\n    reason: '{FORGED}, while parsing a block mapping'\n",
         "4:13"),
        # A key in the path.
        (".ort.yml", f"analyzer:\n  package_managers:\n    '{FORGED}':\n      options: {{a: [1]}}\n", "4:16"),
        # Validation names the document's data last; the position is the
        # second entry's.
        ("license-classifications.yml", f"categories:\n- name: '{FORGED}'\n- name: '{FORGED}'\ncategorizations: []\n",
         "3:3"),
        ("license-classifications.yml",
         f"categories: []\ncategorizations:\n- id: a\n  categories: []\n- id: '{FORGED}'\n  categories: []\n"
         f"- id: '{FORGED}'\n  categories: []\n", "7:3"),
        # No position at all: the start of the file.
        ("license-classifications.yml", f"{{}}\n---\n'{FORGED}'\n", "1:1"),
        # libyaml's problem, not its context.
        (".ort.yml", 'excludes: "a\n', "2:1"),
    ],
)
@pytest.mark.parametrize("output", ["text", "github"])
def test_the_document_cannot_pick_its_position(capsys, tmp_path, name, text, position, output):
    path = tmp_path / name
    path.write_text(text)
    status, out, _ = run(capsys, "check", "--format", output, path)
    line, column = position.split(":")
    assert status == 1
    if output == "text":
        assert out.startswith(f"{path}:{line}:{column}: "), out
    else:
        assert f",line={line},col={column}::" in out, out


# A file name that would write a workflow command and a terminal title.
EVIL = "a\n::error file=x,line=1::pwned\x1b]0;title\x07\r\u2028b.ort.yml"


@pytest.mark.parametrize("output", ["text", "github"])
def test_names_cannot_act_on_the_terminal_or_the_log(capsys, tmp_path, monkeypatch, output):
    """Every name is escaped: the failing file's line on stdout, the missing
    file's line on stderr, each one line with nothing a terminal acts on."""
    monkeypatch.chdir(tmp_path)
    (tmp_path / EVIL).write_text("excludes: {paths: 1}\n")
    status, out, err = run(capsys, "check", "--format", output, EVIL, "missing" + EVIL)
    assert status == 2
    for stream in (out, err):
        assert stream.count("\n") == 1 and stream.endswith("\n") and not ACTS.search(stream), stream
        assert not any(line.startswith("::") for line in stream.splitlines()[1:])
    shown = "a\\n::error file=x,line=1::pwned\\u{1b}]0;title\\u{7}\\r\\u{2028}b.ort.yml"
    assert err == f"ombrix: missing{shown}: No such file or directory\n"
    if output == "text":
        assert out.startswith(f"{shown}:1:19: ")
    else:
        assert out.startswith("::error file=a%0A%3A%3Aerror file=x%2Cline=1%3A%3Apwned\\u{1b}]0;title\\u{7}%0D")


def test_a_name_that_is_not_utf8(capsys, tmp_path):
    """Its bytes are shown escaped, and the file is read all the same."""
    name = os.fsdecode(b"bad\x9b\xff.ort.yml")
    (tmp_path / name).write_text("excludes: {paths: 1}\n")
    status, out, err = run(capsys, "check", tmp_path / name)
    assert (status, err) == (1, "")
    assert out.startswith(f"{tmp_path}/bad\\x9b\\xff.ort.yml:1:19: excludes.paths: invalid type")


CONTROLS = 'ESC \\e]0;pwned\\a, CR \\r, BS \\b, CSI \\x9b2J, DEL \\x7f, LS \\u2028'


def test_summary_cannot_act_on_the_terminal(capsys, tmp_path):
    """The text escapes the document's control characters; the JSON has
    them as escapes too, and reads back to the same names."""
    path = tmp_path / "rules.yml"
    path.write_text(f'categories:\n- name: "{CONTROLS}"\ncategorizations:\n- id: "id {CONTROLS}"\n'
                    f'  categories: ["{CONTROLS}"]\n')
    name = json.loads(f'"{CONTROLS}"'.replace("\\e", "\\u001b").replace("\\a", "\\u0007").replace("\\x", "\\u00"))
    status, text, err = run(capsys, "summary", path)
    assert (status, err) == (0, "")
    assert not ACTS.search(text)
    assert "ESC \\u{1b}]0;pwned\\u{7}, CR \\r, BS \\u{8}, CSI \\u{9b}2J, DEL \\u{7f}, LS \\u{2028}" in text
    status, out, _ = run(capsys, "summary", "--json", path)
    assert status == 0 and not ACTS.search(out)
    figures = json.loads(out)
    assert list(figures["licenses_per_category"]) == [name]


def big_classifications(tmp_path):
    """A document whose JSON is far larger than a pipe holds."""
    path = tmp_path / "big-license-classifications.yml"
    path.write_text("categories:\n" + "".join(f"- name: c{i}\n  description: category {i}\n" for i in range(20_000))
                    + "categorizations: []\n")
    return path


@pytest.mark.parametrize(
    "args",
    [["json", CLASSIFICATIONS], ["summary", CLASSIFICATIONS], ["summary", "--json", CLASSIFICATIONS], ["--help"],
     ["check", "--kind", "result", CLASSIFICATIONS]],
)
def test_a_full_disk_is_one_message(args):
    with open("/dev/full", "wb") as full:
        done = ombrix(*args, stdout=full, stderr=subprocess.PIPE)
    assert (done.returncode, done.stderr) == (2, b"ombrix: cannot write the output: No space left on device\n")


@pytest.mark.parametrize("command", ["json", "check"])
def test_a_closed_pipe_is_one_message(tmp_path, command):
    """`ombrix json big | head -c 1`: the reader goes away after one byte."""
    if command == "json":
        args = ["json", big_classifications(tmp_path)]
    else:
        bad = tmp_path / "bad.ort.yml"
        bad.write_text("excludes: {paths: 1}\n")
        args = ["check", *[bad] * 5000]
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    with subprocess.Popen([sys.executable, "-m", "ombrix", *map(str, args)], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=env) as child:
        assert len(child.stdout.read(1)) == 1
        child.stdout.close()
        err = child.stderr.read()
        status = child.wait(timeout=120)
    assert (status, err) == (2, b"ombrix: cannot write the output: Broken pipe\n")
