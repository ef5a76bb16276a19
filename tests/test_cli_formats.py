"""The command line's inputs and formats: "-" and directories, compressed
input in every command, check's JSON and SARIF output and -q, capped
summaries and --version."""

import gzip
import io
import json
import os
import re
import subprocess
import sys

import pytest

import ombrix
from conftest import ROOT
from ombrix.cli import main
from ombrix.ort import LicenseClassifications, OrtResult, RepositoryConfiguration

SAMPLES = ROOT / "samples"
RESULT = SAMPLES / "ort-result.yml"
CONFIGURATION = SAMPLES / "repository-configuration.ort.yml"
CLASSIFICATIONS = SAMPLES / "license-classifications.yml"
ACTS = re.compile("[\x00-\x09\x0b-\x1f\x7f-\x9f\u2028\u2029]")
BAD = "excludes: {paths: 1}\n"


def run(capsys, *args):
    status = main([str(arg) for arg in args])
    out, err = capsys.readouterr()
    return status, out, err


class Stdin:
    def __init__(self, data: bytes):
        self.buffer = io.BytesIO(data)


def error_of(cls, text):
    with pytest.raises(ValueError) as caught:
        cls.from_yaml_str(text)
    return caught.value


def line_of(path, error):
    return f"{path}:{error.line or 1}:{error.column or 1}: {error}"


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(text if isinstance(text, bytes) else text.encode())
    return path


def test_a_directory_is_walked_for_the_names_it_knows(capsys, tmp_path):
    """Every file below it with a known name, in the order of the names,
    a folder's files before its subfolders; a result's name counts only for
    a result, hidden folders and other names not at all."""
    not_a_result = '{"tests": 3}\n'
    broken_result = "repository: {}\n"
    taken = [
        write(tmp_path / ".ort.yml", BAD),
        write(tmp_path / "b.ort.yml.gz", gzip.compress(BAD.encode())),
        write(tmp_path / "scan-result.yml", broken_result),
        write(tmp_path / "a" / "my-license-classifications.yaml", "categories: 1\n"),
        write(tmp_path / "a" / "z" / "x.ort.yml", BAD),
        write(tmp_path / "b" / "analyzer-result.json", '{"repository": []}'),
    ]
    write(tmp_path / "a" / "good.ort.yml", CONFIGURATION.read_text())
    for ignored in ["notes.yml", "test-result.json", ".git/x.ort.yml", ".venv/y.ort.yml", "ort.yml", "x.ort.yaml"]:
        write(tmp_path / ignored, not_a_result if "result" in ignored else BAD)
    os.mkfifo(tmp_path / "fifo.ort.yml")  # not a regular file: never opened
    status, out, err = run(capsys, "check", tmp_path)
    expected = []
    for path in taken:
        text = gzip.decompress(path.read_bytes()).decode() if path.suffix == ".gz" else path.read_text()
        cls = {".yml": RepositoryConfiguration, ".yaml": LicenseClassifications}.get(path.suffix, OrtResult)
        cls = OrtResult if "result" in path.name else cls
        cls = RepositoryConfiguration if path.suffix == ".gz" else cls
        expected.append(line_of(path, error_of(cls, text)))
    assert (status, err) == (1, "")
    assert out.splitlines() == expected


def test_a_directory_with_only_good_or_unknown_files(capsys, tmp_path):
    write(tmp_path / "sub" / "repo.ort.yml", CONFIGURATION.read_text())
    write(tmp_path / "README.md", "# x\n")
    assert run(capsys, "check", tmp_path) == (0, "", "")


def test_stdin_once_in_every_command(capsys, monkeypatch):
    data = CLASSIFICATIONS.read_bytes()
    for args in (["check"], ["json"], ["summary"], ["summary", "--json"]):
        monkeypatch.setattr(sys, "stdin", Stdin(data))
        from_stdin = run(capsys, *args, "-")
        assert from_stdin == run(capsys, *args, CLASSIFICATIONS)
        assert from_stdin[0] == 0
    monkeypatch.setattr(sys, "stdin", Stdin(BAD.encode()))
    assert run(capsys, "check", "-") == (1, line_of("-", error_of(RepositoryConfiguration, BAD)) + "\n", "")
    status, out, err = run(capsys, "check", "-", CONFIGURATION, "-")
    assert (status, out) == (2, "") and "- (standard input) can be given only once" in err


def test_compressed_standard_input_of_a_real_pipe():
    """`gzip -c result.yml | ombrix json -` in a child process."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, "-m", "ombrix", "json", "-"], input=gzip.compress(RESULT.read_bytes()),
                          capture_output=True, env=env, timeout=120)
    assert (done.returncode, done.stderr) == (0, b"")
    assert json.loads(done.stdout) == json.loads(OrtResult.from_yaml_file(str(RESULT)).to_json())


@pytest.mark.parametrize("args", [["check"], ["json"], ["summary"], ["summary", "--json"]])
def test_compressed_input_in_every_command(capsys, tmp_path, args):
    packed = write(tmp_path / "result", gzip.compress(RESULT.read_bytes()))
    assert run(capsys, *args, packed) == run(capsys, *args, RESULT)
    broken = write(tmp_path / "broken", gzip.compress(b"repository: {}\n"))
    status, out, err = run(capsys, *args, broken)
    assert status == 1 and (out + err).startswith(f"{broken}:1:13: repository: missing field `vcs`")
    corrupt = write(tmp_path / "corrupt", gzip.compress(RESULT.read_bytes())[:100])
    assert run(capsys, *args, corrupt) == (2, "", f"ombrix: {corrupt}: not valid gzip data: Compressed file ended "
                                                  "before the end-of-stream marker was reached\n")


FAILURES = [
    ("a.ort.yml", BAD, RepositoryConfiguration),
    ("license-classifications.yml", "categories:\n- name: a\n- name: a\n", LicenseClassifications),
    ("none.ort.yml", "# nothing\n", RepositoryConfiguration),  # no position
]


def failing_files(tmp_path):
    return [(write(tmp_path / name, text), error_of(cls, text)) for name, text, cls in FAILURES]


def test_json_format(capsys, tmp_path):
    """A JSON array, one object per failure on a line of its own, with the
    error's attributes; files that cannot be read are said on stderr."""
    files = failing_files(tmp_path)
    missing = tmp_path / "missing.yml"
    status, out, err = run(capsys, "check", "--format", "json", CONFIGURATION, *(path for path, _ in files), missing)
    assert (status, err) == (2, f"ombrix: {missing}: No such file or directory\n")
    assert json.loads(out) == [
        {"path": str(path), "line": error.line, "column": error.column, "document_path": error.path,
         "message": str(error)}
        for path, error in files
    ]
    assert out.startswith("[\n{") and out.endswith("}\n]\n") and len(out.splitlines()) == len(files) + 2
    assert json.loads(out)[2]["line"] is None
    assert run(capsys, "check", "--format", "json", CONFIGURATION) == (0, "[]\n", "")


def test_sarif_format(capsys, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    files = failing_files(tmp_path)
    relative = write(tmp_path / "dir with space" / "b%.ort.yml", BAD)
    status, out, err = run(capsys, "check", "--format", "sarif", *(path for path, _ in files),
                           "dir with space/b%.ort.yml")
    assert (status, err) == (1, "")
    log = json.loads(out)
    assert log["version"] == "2.1.0" and log["$schema"].endswith("sarif-schema-2.1.0.json")
    (sarif_run,) = log["runs"]
    driver = sarif_run["tool"]["driver"]
    assert (driver["name"], driver["version"]) == ("ombrix", ombrix.__version__)
    assert [rule["id"] for rule in driver["rules"]] == ["load-failure"]
    results = sarif_run["results"]
    assert [result["ruleId"] for result in results] == ["load-failure"] * 4
    assert [result["message"]["text"] for result in results] == [str(error) for _, error in files] + [
        str(error_of(RepositoryConfiguration, BAD))]
    locations = [result["locations"][0] for result in results]
    uris = [location["physicalLocation"]["artifactLocation"]["uri"] for location in locations]
    assert uris == [path.as_uri() for path, _ in files] + ["dir%20with%20space/b%25.ort.yml"]
    regions = [location["physicalLocation"].get("region") for location in locations]
    assert regions == [{"startLine": 1, "startColumn": 19}, {"startLine": 3, "startColumn": 3}, None,
                       {"startLine": 1, "startColumn": 19}]
    assert locations[1]["logicalLocations"] == [{"fullyQualifiedName": "categories[1]"}]
    assert relative.exists()
    empty = json.loads(run(capsys, "check", "--format", "sarif", CONFIGURATION)[1])
    assert empty["runs"][0]["results"] == []


EVIL = "a\n::error file=x,line=1::pwned\x1b]0;title\x07\r\u2028b.ort.yml"


@pytest.mark.parametrize("output", ["json", "sarif"])
def test_names_and_data_in_json_and_sarif_act_on_nothing(capsys, tmp_path, monkeypatch, output):
    """A name with control characters, and one whose bytes are not UTF-8:
    the JSON holds no raw control character and reads back to the names
    (the bytes through os.fsencode), and the SARIF URI percent-encodes
    them."""
    monkeypatch.chdir(tmp_path)
    odd = os.fsdecode(b"bad\x9b\xff.ort.yml")
    text = "excludes:\n  paths:\n  - pattern: x\n    reason: \"\\e]0;t\\a\\u2028\"\n"
    for name in (EVIL, odd):
        write(tmp_path / name, text)
    status, out, err = run(capsys, "check", "--format", output, EVIL, odd)
    assert (status, err) == (1, "")
    assert not ACTS.search(out)
    log = json.loads(out)
    if output == "json":
        assert [failure["path"] for failure in log] == [EVIL, odd]
        assert os.fsencode(log[1]["path"]) == b"bad\x9b\xff.ort.yml"
        assert all("\\u{1b}" in failure["message"] for failure in log)
    else:
        locations = [result["locations"][0] for result in log["runs"][0]["results"]]
        uris = [location["physicalLocation"]["artifactLocation"]["uri"] for location in locations]
        assert uris == ["a%0A%3A%3Aerror%20file%3Dx%2Cline%3D1%3A%3Apwned%1B%5D0%3Btitle%07%0D%E2%80%A8b.ort.yml",
                        "bad%9B%FF.ort.yml"]


@pytest.mark.parametrize("output", ["text", "github", "json", "sarif"])
def test_quiet_says_only_the_exit_status(capsys, tmp_path, output):
    bad = write(tmp_path / "x.ort.yml", BAD)
    assert run(capsys, "check", "-q", "--format", output, bad) == (1, "", "")
    assert run(capsys, "check", "--quiet", CONFIGURATION, bad, tmp_path / "missing.yml") == (2, "", "")
    assert run(capsys, "check", "-q", CONFIGURATION) == (0, "", "")


# Texts that the fast front ends leave to libyaml, and why; the last one
# fails to load too (its categorizations are a mapping).
DECLINED = [
    ("categories: !!seq\n  - name: x\ncategorizations: []\n", "tag at line 1 column 13 (byte 12)"),
    ("categories:\n  - &a\n    name: x\ncategorizations: []\n", "anchor at line 2 column 5 (byte 16)"),
    ("categories: []\ncategorizations: {a: b}\n", "flow mapping at line 2 column 18 (byte 32)"),
]


@pytest.mark.parametrize("output", ["text", "github", "json"])
def test_verbose_check_says_why_a_file_was_left_to_libyaml(capsys, tmp_path, output):
    """A note per declined file, after its failure if it fails; none for a
    file a fast front end reads, none without -v. Names are escaped as in
    every line of output."""
    names = [f"tag{i}\x1b.license-classifications.yml" for i in range(len(DECLINED))]
    paths = [write(tmp_path / name, text) for name, (text, _) in zip(names, DECLINED)]
    fast = write(tmp_path / "fast-license-classifications.yml", "categories: []\ncategorizations: []\n")
    failing = paths[-1]
    error = error_of(LicenseClassifications, DECLINED[-1][0])
    status, out, err = run(capsys, "check", "-v", "--format", output, fast, *paths)
    assert status == 1
    notes = [f"read by libyaml: the block front end declined: {why}" for _, why in DECLINED]
    shown = [str(path).replace("\x1b", "\\u{1b}") for path in paths]
    if output == "text":
        assert (out, err) == ("".join(f"{name}: note: {note}\n" for name, note in zip(shown[:-1], notes))
                              + f"{shown[-1]}:2:18: {error}\n{shown[-1]}: note: {notes[-1]}\n", "")
    elif output == "github":
        assert [line.split("::")[1] for line in out.splitlines()] == ["notice file=" + shown[0],
            "notice file=" + shown[1], f"error file={shown[2]},line=2,col=18", "notice file=" + shown[2]]
        assert [line.split("::")[2] for line in out.splitlines() if "notice" in line] == notes
    else:
        assert [failure["path"] for failure in json.loads(out)] == [str(failing)]
        assert err == "".join(f"{name}: note: {note}\n" for name, note in zip(shown, notes))
    assert not ACTS.search(out + err)
    assert run(capsys, "check", "--format", output, fast, *paths[:-1])[1:] == ("[]\n" if output == "json" else "", "")
    assert run(capsys, "check", "-v", "--format", output, fast) == (0, "[]\n" if output == "json" else "", "")


def test_version(capsys):
    assert run(capsys, "--version") == (0, f"ombrix {ombrix.__version__}\n", "")


def many_entries_result(count):
    """A result with `count` rule violations of as many rules, and as many
    labels."""
    vcs = '{type: "", url: "", revision: "", path: ""}'
    violations = "".join(f"  - {{rule: R{i:02}, severity: ERROR, message: m, how_to_fix: h}}\n" for i in range(count))
    labels = "".join(f"  l{i:02}: v\n" for i in range(count))
    environment = "{ort_version: '1', build_jdk: j, java_version: '21', os: Linux, processors: 2, max_memory: 1}"
    return (f"repository: {{vcs: {vcs}, vcs_processed: {vcs}, config: {{}}}}\nlabels:\n{labels}"
            f"evaluator:\n  start_time: t0\n  end_time: t1\n  environment: {environment}\n  violations:\n{violations}")


def test_summary_lists_are_capped_at_ten(capsys, tmp_path):
    """Each list and map shows ten entries and how many more, in the text
    as "and N more" and in the JSON as KEY_more; a count keeps its total;
    --all shows everything in both."""
    path = write(tmp_path / "result.yml", many_entries_result(15))
    status, text, _ = run(capsys, "summary", path)
    assert status == 0
    rules = ", ".join(f"R{i:02} 1" for i in range(10))
    assert re.search(rf"^  by rule: +15 \({rules}, and 5 more\)$", text, re.M)
    violation_lines = re.findall(r"^    - severity: ERROR, rule: (R\d+)", text, re.M)
    assert violation_lines == [f"R{i:02}" for i in range(10)]
    assert "\n    - severity: ERROR, rule: R09, package: none, license: none\n    and 5 more\n" in text
    assert "\n  l09: v\n  and 5 more\n" in text

    figures = json.loads(run(capsys, "summary", "--json", path)[1])
    evaluator = figures["evaluator"]
    assert (len(evaluator["violation_list"]), evaluator["violation_list_more"]) == (10, 5)
    assert (len(evaluator["by_rule"]), evaluator["by_rule_more"]) == (10, 5)
    assert (len(figures["labels"]), figures["labels_more"]) == (10, 5)
    assert "by_severity_more" not in evaluator and evaluator["rule_violations"] == 15

    every = json.loads(run(capsys, "summary", "--json", "--all", path)[1])
    assert len(every["evaluator"]["violation_list"]) == 15 and "labels_more" not in every
    assert " more" not in run(capsys, "summary", "--all", path)[1]
