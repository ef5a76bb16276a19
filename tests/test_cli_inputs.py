"""The command line's inputs: each read once (streams whole, regular files
by their first bytes, then loaded by path), the kind told from the root
keys wherever they come, and inputs that are not documents ended with one
message."""

import json
import os
import random
import resource
import subprocess
import sys
import threading

import pytest

from conftest import ROOT
from ombrix import inputs
from ombrix.cli import main
from ombrix.kinds import FIRST_PIECE, kind_of_text

SAMPLES = ROOT / "samples"
RESULT = SAMPLES / "ort-result.yml"
CLASSIFICATIONS = SAMPLES / "license-classifications.yml"


def ombrix(*args, **options):
    """`python -m ombrix ARGS` in a child process."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    return subprocess.run([sys.executable, "-m", "ombrix", *map(str, args)], capture_output=True, env=env,
                          timeout=120, **options)


def feed(path_or_fd, data: bytes) -> threading.Thread:
    """Writes the data to a FIFO or a pipe once, from a thread, and closes it."""

    def write():
        if isinstance(path_or_fd, int):
            with os.fdopen(path_or_fd, "wb") as pipe:
                pipe.write(data)
        else:
            with open(path_or_fd, "wb") as fifo:
                fifo.write(data)

    thread = threading.Thread(target=write, daemon=True)
    thread.start()
    return thread


@pytest.mark.parametrize("how", ["stdin pipe", "pipe as /dev/fd/N", "FIFO"])
@pytest.mark.parametrize("sample, command", [(RESULT, "json"), (CLASSIFICATIONS, "summary")])
def test_a_stream_is_read_once(tmp_path, how, sample, command):
    """`cat f | ombrix json /dev/stdin`, `ombrix json <(cat f)` and a FIFO
    written once give what the file gives, the kind told from the text."""
    data = sample.read_bytes()
    expected = ombrix(command, sample)
    assert expected.returncode == 0
    if how == "stdin pipe":
        done = ombrix(command, "/dev/stdin", input=data)
    elif how == "pipe as /dev/fd/N":
        read_end, write_end = os.pipe()
        writer = feed(write_end, data)
        try:
            done = ombrix(command, f"/dev/fd/{read_end}", pass_fds=[read_end])
        finally:
            os.close(read_end)
        writer.join()
    else:
        fifo = tmp_path / "fifo"
        os.mkfifo(fifo)
        writer = feed(fifo, data)
        done = ombrix(command, fifo)
        writer.join()
    assert (done.returncode, done.stdout, done.stderr) == (0, expected.stdout, b"")


def test_stdin_redirected_from_a_file_is_loaded_by_path(tmp_path):
    with open(RESULT, "rb") as stdin:
        done = ombrix("json", "/dev/stdin", stdin=stdin)
    assert (done.returncode, done.stdout, done.stderr) == (0, ombrix("json", RESULT).stdout, b"")


def address_space_cap():
    resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))


@pytest.mark.skipif("ASAN_OPTIONS" in os.environ, reason="AddressSanitizer reserves terabytes of address space")
@pytest.mark.parametrize("device, why", [("/dev/zero", "a NUL byte at byte 0"), ("/dev/urandom", None)])
def test_an_endless_binary_device_ends_with_one_message(device, why):
    """Devices that never end stop at their first bytes (within a capped
    address space, so that a read that grows fails fast instead)."""
    done = ombrix("check", device, preexec_fn=address_space_cap)
    err = done.stderr.decode()
    assert (done.returncode, done.stdout) == (2, b"")
    assert err.startswith(f"ombrix: {device}: not a text document: ") and err.count("\n") == 1, err
    if why:
        assert err == f"ombrix: {device}: not a text document: {why}\n"


def test_a_stream_stops_at_the_size_cap(capsys, monkeypatch):
    """A text stream that goes on and on ends at the cap (made small here)."""
    monkeypatch.setattr(inputs, "STREAM_CAP", 1 << 20)
    read_end, write_end = os.pipe()

    def endless():
        try:
            with os.fdopen(write_end, "wb") as pipe:
                while True:
                    pipe.write(b"excludes: {}\n" * 4096)
        except BrokenPipeError:
            pass

    writer = threading.Thread(target=endless, daemon=True)
    writer.start()
    try:
        status = main(["check", f"/dev/fd/{read_end}"])
    finally:
        os.close(read_end)
    writer.join()
    out, err = capsys.readouterr()
    assert (status, out) == (2, "")
    assert err == f"ombrix: /dev/fd/{read_end}: more than 1 MiB: give a document that large as a regular file\n"


@pytest.mark.parametrize(
    "data, why",
    [(b"excludes: {}\n\xff\xfe", "not UTF-8 at byte 13"), (b"excludes: {}\n\0", "a NUL byte at byte 13"),
     (b"excludes: \xc3", "not UTF-8 at byte 10")],
)
def test_a_stream_that_is_not_text(capsys, data, why):
    read_end, write_end = os.pipe()
    writer = feed(write_end, data)
    try:
        status = main(["check", f"/dev/fd/{read_end}"])
    finally:
        os.close(read_end)
    writer.join()
    assert (status, *capsys.readouterr()) == (2, "", f"ombrix: /dev/fd/{read_end}: not a text document: {why}\n")


def test_a_file_is_sniffed_from_its_first_piece(tmp_path):
    """A regular file whose first bytes decide its kind is not read further
    to tell it (the loader reads it by its path)."""
    path = tmp_path / "big.json"
    path.write_text('{"repository": {}, "x": [' + "1, " * 1_000_000 + "1]}")
    with open(path, "rb", buffering=0) as stream:
        assert kind_of_text(inputs.file_pieces(stream)) == "result"
        assert stream.tell() == FIRST_PIECE


# Deciding keys after the first piece: past a long value at the root, in
# JSON, in YAML flow style and in block style.
LONG = [{"id": f"Maven:g:a{i}:1", "text": 'a "quoted" } ] { [ \\ text', "n": [i, {"x": "y"}]} for i in range(3000)]


def json_text(root: dict) -> bytes:
    return json.dumps(root, indent=2).encode()


def flow_text(root: dict) -> bytes:
    """YAML flow style, with the comments and the quotes that JSON lacks."""
    inner = json.dumps(root["x"]).replace('"id"', "id").replace('"n"', "'n'")
    keys = ", ".join(f"{key}: {{}}" for key in root if key != "x")
    return f"{{# a comment\n x: {inner}, {keys}}}".encode()


def block_text(root: dict) -> bytes:
    lines = ["x:"]
    for item in root["x"]:
        lines += [f"  - id: {item['id']}", f"    text: {json.dumps(item['text'])}", "    n: [1, {x: y}]"]
    lines += [f"{key}: {{}}" for key in root if key != "x"]
    return ("\n".join(lines) + "\n").encode()


@pytest.mark.parametrize("form", [json_text, flow_text, block_text])
@pytest.mark.parametrize(
    "keys, kind",
    [(["repository"], "result"), (["categories"], "license-classifications"),
     (["categorizations", "repository"], "result"), (["excludes"], "repository-configuration")],
)
def test_deciding_keys_after_the_first_piece(form, keys, kind):
    text = form({"x": LONG, **{key: {} for key in keys}})
    assert len(text) > 3 * FIRST_PIECE
    for size in (FIRST_PIECE, 4096, 1 << 20):
        pieces = [text[:FIRST_PIECE]] + [text[at : at + size] for at in range(FIRST_PIECE, len(text), size)]
        assert kind_of_text(pieces) == kind, (size, text[:200])


def test_nested_deciding_keys_after_the_first_piece_do_not_count():
    """Keys like the deciding ones inside strings, escaped or deeper than
    the root, past the first piece of a JSON text."""
    nested = {"x": LONG, "y": {"repository": {}}, "z": ['"repository": 1', {"categories": []}],
              '\\"repository': 1, "a": 'say \\"repository\\": 1'}
    text = json_text(nested)
    assert kind_of_text([text[:FIRST_PIECE], text[FIRST_PIECE:]]) == "repository-configuration"


KEYS = ["repository", "categories", "categorizations", "analyzer", "excludes"]


def random_value(rng, depth):
    """A value that spans lines in one of the ways YAML allows, or that
    holds characters a scanner can take for the start of one."""
    key = rng.choice(KEYS)
    indent = " " * (depth + 2)
    return rng.choice([
        f'"a\n{key}: b"', f'"a \\" b\n {key}: c"', f'"a\\\n{key}: b"', f"'it''s\n{key}: b'",
        f'[a, "b]",\n{key}: c]', f"{{a: 1,\n{key}: b}}", f"|\n{indent}{key}: x\n\n{indent}y", f">-\n{indent}z",
        f"it's {rng.choice(['[', '{', chr(39), chr(34)])} x", f'"{key}"', f'# {key}: "', f"&a !t '{key}: x", "v",
    ])


def random_block(rng, depth, lines):
    for _ in range(rng.randrange(1, 4)):
        indent = " " * depth
        key = rng.choice([rng.choice(KEYS), f'"{rng.choice(KEYS)}"', f"'{rng.choice(KEYS)}'"])
        shape = rng.randrange(4) if depth < 4 else 3
        if shape == 0:
            lines.append(f"{indent}{key}:")
            random_block(rng, depth + 2, lines)
        elif shape == 1:
            lines += [f"{indent}{key}:", f"{indent}- {rng.choice(KEYS)}: {random_value(rng, depth + 2)}"]
        else:
            lines.append(f"{indent}{key}: {random_value(rng, depth)}")
        if rng.random() < 0.2:
            lines.append(rng.choice(["", "# c", f"  # {rng.choice(KEYS)}:"]))


def kind_by_libyaml(yaml, text):
    try:
        documents = list(yaml.load_all(text, Loader=getattr(yaml, "CSafeLoader", yaml.SafeLoader)))
    except yaml.YAMLError:
        return None
    if not documents:
        return None
    root = documents[0]
    keys = {str(key) for key in root} if isinstance(root, dict) else set()
    if "repository" in keys:
        return "result"
    return "license-classifications" if keys & {"categories", "categorizations"} else "repository-configuration"


def test_the_kind_is_the_one_libyaml_reads():
    """Over generated block documents whose values span lines (quoted
    scalars with continuation lines at column 0, flow collections, block
    scalars) or only look as if they did, in pieces of several sizes, the
    kind is the one the root keys that libyaml reads give."""
    yaml = pytest.importorskip("yaml")
    rng = random.Random(23)
    compared, wrong = 0, []
    for _ in range(3000):
        lines: list[str] = []
        random_block(rng, 0, lines)
        text = "\n".join(lines) + "\n"
        expected = kind_by_libyaml(yaml, text)
        if expected is None:
            continue
        data = text.encode()
        size = rng.choice([3, 50, len(data)])
        compared += 1
        if kind_of_text([data[at : at + size] for at in range(0, len(data), size)]) != expected:
            wrong.append(text)
    assert compared > 2000 and wrong == []


TRICKY = ["a", '"q"', "}", "]", "{[", "\\", '\\"repository":', "repository", '"categories": 1', "it's"]


def random_json_value(rng, depth):
    shape = rng.randrange(6 if depth < 5 else 2)
    if shape == 0:
        return rng.choice(TRICKY) * rng.randrange(1, 3)
    if shape == 1:
        return rng.choice([1, 2.5, True, None])
    if shape < 4:
        return {rng.choice(KEYS + TRICKY): random_json_value(rng, depth + 1) for _ in range(rng.randrange(4))}
    return [random_json_value(rng, depth + 1) for _ in range(rng.randrange(4))]


def test_the_kind_of_json_is_the_one_libyaml_reads():
    """Over generated JSON texts whose strings and nested keys look like
    root keys, half of them with a value longer than the first piece before
    the keys that decide, the kind is the one libyaml's root keys give."""
    yaml = pytest.importorskip("yaml")
    rng = random.Random(23)
    padding = {f"pad{i}": ['x \\" } ] { [', {"repository": [1, "}"]}] for i in range(1500)}
    wrong = []
    for _ in range(120):
        root = {rng.choice(KEYS + TRICKY): random_json_value(rng, 1) for _ in range(rng.randrange(1, 5))}
        if rng.random() < 0.5:
            items = list(root.items())
            items.insert(rng.randrange(len(items) + 1), ("padding", padding))
            root = dict(items)
        text = json.dumps(root, indent=rng.choice([None, 2]), ensure_ascii=rng.random() < 0.5)
        expected = kind_by_libyaml(yaml, text)
        data, size = text.encode(), rng.choice([7, 1000, 1 << 20])
        pieces = [data[:FIRST_PIECE]] + [data[at : at + size] for at in range(FIRST_PIECE, len(data), size)]
        if kind_of_text(pieces) != expected:
            wrong.append(text[:200])
    assert wrong == []


@pytest.mark.skipif("ASAN_OPTIONS" in os.environ, reason="AddressSanitizer reserves terabytes of address space")
@pytest.mark.parametrize("command", ["json", "summary", "check"])
def test_out_of_memory_while_loading(tmp_path, command):
    """A load that runs out of memory is said in one line, exit status 2."""
    path = tmp_path / "rules.yml"
    path.write_text("categories:\n" + "".join(f"- name: c{i}\n  description: d{i}\n" for i in range(50_000)))
    child = f"""
import resource, sys
from ombrix.cli import main
with open("/proc/self/status") as status:
    size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
resource.setrlimit(resource.RLIMIT_AS, (size + (1 << 20), resource.RLIM_INFINITY))
sys.exit(main([{command!r}, {str(path)!r}]))
"""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True, env=env, timeout=120)
    assert (done.returncode, done.stdout, done.stderr) == (2, "", f"ombrix: {path}: out of memory\n")

