"""The configurations that the analyzer, scanner and advisor runs of a result
record, with the storage settings of the scanner: defaults, the rules for
null and empty values, the messages for keys that are undeclared, missing or
of the wrong type, free-form options and storages, and the configuration
blocks of the real results of the corpus. Read through the probe record's
`analyzer_config`, `scanner_config` and `advisor_config` keys."""

import json

import pytest

from conftest import PROBE_BASE as BASE
from conftest import probe_error as error
from conftest import read_probe as read
import yaml


DEFAULT_PACKAGE_MANAGERS = [
    "Bazel", "Bower", "Bundler", "Cargo", "Carthage", "CocoaPods", "Composer", "Conan",
    "GoMod", "GradleInspector", "Maven", "NPM", "NuGet", "PIP", "Pipenv", "PNPM", "Poetry",
    "Pub", "SBT", "SpdxDocumentFile", "Stack", "SwiftPM", "Tycho", "Unmanaged", "Yarn", "Yarn2",
]

ANALYZER_DEFAULTS = [
    ("allow_dynamic_versions", False),
    ("enabled_package_managers", DEFAULT_PACKAGE_MANAGERS),
    ("disabled_package_managers", None),
    ("package_managers", None),
    ("skip_excluded", False),
]

SCANNER_DEFAULTS = [
    ("skip_concluded", False),
    ("skip_excluded", False),
    ("include_files_without_findings", False),
    ("archive", None),
    ("detected_license_mapping", {}),
    ("file_list_storage", None),
    ("scanners", None),
    ("storages", None),
    ("storage_readers", None),
    ("storage_writers", None),
    ("ignore_patterns", []),
    ("provenance_storage", None),
]

CONNECTION_DEFAULTS = [
    ("url", "u"),
    ("schema", "public"),
    ("username", "n"),
    ("password", ""),
    ("sslmode", "verify-full"),
    ("sslcert", None),
    ("sslkey", None),
    ("sslrootcert", None),
    ("connection_timeout", None),
    ("idle_timeout", None),
    ("keepalive_time", None),
    ("max_lifetime", None),
    ("maximum_pool_size", None),
    ("minimum_idle", None),
]

CONNECTION = "{url: u, username: n}"
POSTGRES = "{connection: %s}" % CONNECTION


def scanner(probe, body):
    return read(probe, "scanner_config: %s\n" % body)["scanner_config"]


def nested(path, value):
    """Flow text of mappings nesting `value` under the keys of `path`."""
    for key in reversed(path):
        value = "{%s: %s}" % (key, value)
    return value


# ---- Analyzer ------------------------------------------------------------


def test_analyzer_defaults(probe):
    out = read(probe, "analyzer_config: {}\n")["analyzer_config"]
    assert list(out.items()) == ANALYZER_DEFAULTS


@pytest.mark.parametrize(
    "text, expected",
    [
        ("[Maven]", ["Maven"]),
        ("[]", []),
        ("", []),  # an empty value is an empty list, not the default list
        ("[Gradle, maven, Maven, Maven]", ["Gradle", "maven", "Maven", "Maven"]),
        ("[Yarn2, Bazel]", ["Yarn2", "Bazel"]),
        ("[1.10, true, ~]", ["1.10", "true", "~"]),
    ],
)
def test_enabled_package_managers_replace_the_default_list(probe, text, expected):
    out = read(probe, f"analyzer_config:\n  enabled_package_managers: {text}\n")
    assert out["analyzer_config"]["enabled_package_managers"] == expected


def test_analyzer_values_as_written(probe):
    out = read(probe, (
        "analyzer_config:\n"
        "  skip_excluded: true\n"
        "  allow_dynamic_versions: True\n"
        "  disabled_package_managers: [Maven, Gradle]\n"
        "  enabled_package_managers: [Maven]\n"
        "  package_managers:\n"
        "    Gradle: {must_run_after: [Maven], options: {b: 1, a: true, c: ''}}\n"
        "    NPM: {}\n"
        "    Yarn:\n"
    ))["analyzer_config"]
    assert list(out.items()) == [
        ("allow_dynamic_versions", True),
        # enabled and disabled are not reconciled
        ("enabled_package_managers", ["Maven"]),
        ("disabled_package_managers", ["Maven", "Gradle"]),
        ("package_managers", {
            "Gradle": {"must_run_after": ["Maven"], "options": {"b": "1", "a": "true", "c": ""}},
            "NPM": {"must_run_after": None, "options": None},
            "Yarn": {"must_run_after": None, "options": None},
        }),
        ("skip_excluded", True),
    ]


@pytest.mark.parametrize(
    "text, message",
    [
        ("package_managers: {NPM: {options: {a: [1]}}}",
         "analyzer_config.package_managers.NPM.options: option 'a' is not a scalar"),
        ("package_managers: {NPM: {must_run_after: Maven}}",
         "analyzer_config.package_managers.NPM.must_run_after: invalid type: string \"Maven\", "
         "expected a sequence"),
        ("package_managers: {NPM: {bogus: 1}}",
         "analyzer_config.package_managers.NPM: unknown field `bogus`, "
         "expected `must_run_after` or `options`"),
        ("package_managers: [NPM]",
         "analyzer_config.package_managers: invalid type: sequence, expected a map"),
    ],
)
def test_package_manager_settings_errors(probe, text, message):
    assert error(probe, f"analyzer_config: {{{text}}}\n").startswith(message + " at line 2 column ")


# ---- Scanner and advisor ---------------------------------------------------


def test_scanner_defaults(probe):
    assert list(scanner(probe, "{}").items()) == SCANNER_DEFAULTS


def test_advisor_defaults(probe):
    out = read(probe, "advisor_config: {}\n")["advisor_config"]
    assert list(out.items()) == [("skip_excluded", False), ("advisors", None)]


@pytest.mark.parametrize("key", ["analyzer_config", "scanner_config", "advisor_config"])
@pytest.mark.parametrize("value", ["", "~", "null", "NULL"])
def test_a_configuration_under_an_optional_key_may_be_absent(probe, key, value):
    assert read(probe, f"{key}: {value}\n")[key] is None


def test_scanner_values_as_written(probe):
    out = scanner(probe, (
        "{skip_concluded: true, include_files_without_findings: true, skip_excluded: false,"
        " detected_license_mapping: {LicenseRef-a: NOASSERTION, 1.10: true, x: 007},"
        " storage_readers: [local, nowhere], storage_writers: [],"
        " ignore_patterns: ['**/META-INF/**', '*.txt']}"
    ))
    assert out["skip_concluded"] is True and out["skip_excluded"] is False
    assert out["include_files_without_findings"] is True
    # both sides as text, exactly as written
    assert out["detected_license_mapping"] == {
        "LicenseRef-a": "NOASSERTION", "1.10": "true", "x": "007"}
    # names are not checked against `storages`
    assert out["storage_readers"] == ["local", "nowhere"] and out["storage_writers"] == []
    assert out["ignore_patterns"] == ["**/META-INF/**", "*.txt"]
    assert out["storages"] is None


@pytest.mark.parametrize("key, value, expected", [
    ("ignore_patterns", "", []), ("ignore_patterns", "[]", []), ("detected_license_mapping", "", {}),
    ("detected_license_mapping", "{}", {}), ("storage_readers", "[]", []), ("scanners", "{}", {})])
def test_scanner_empty_values_stay_empty(probe, key, value, expected):
    assert scanner(probe, "{%s: %s}" % (key, value))[key] == expected


@pytest.mark.parametrize(
    "record, key",
    [("scanner_config", "scanners"), ("advisor_config", "advisors")],
)
def test_free_form_options_with_sorted_keys(probe, record, key):
    body = (
        "{%s: {Zed: {options: {b: 1, a: [true, ~, 2.5, '5', -3, {y: 1, x: 2}]}, c: x},"
        " Alpha: ~, Beta: 5, Gamma: [b, a]}}" % key
    )
    text = probe(BASE + f"{record}: {body}\n")
    options = json.loads(text)[record][key]
    assert options["Zed"] == {"c": "x", "options": {"a": [True, None, 2.5, "5", -3, {"x": 2, "y": 1}],
                                                     "b": 1}}
    assert list(options["Zed"]) == ["c", "options"]
    assert list(options["Zed"]["options"]) == ["a", "b"]
    assert list(options["Zed"]["options"]["a"][5]) == ["x", "y"]
    assert options["Alpha"] is None and options["Beta"] == 5 and options["Gamma"] == ["b", "a"]
    assert '"b": 1\n' in text and '"y": 1\n' in text  # the last keys close their objects


def test_advisor_values_as_written(probe):
    out = read(probe, "advisor_config:\n  advisors: {}\n  skip_excluded: TRUE\n")
    assert out["advisor_config"] == {"skip_excluded": True, "advisors": {}}


# ---- Storages --------------------------------------------------------------


def test_postgres_storage_defaults(probe):
    out = scanner(probe, nested(["provenance_storage", "postgres_storage"], POSTGRES))
    postgres = out["provenance_storage"]["postgres_storage"]
    assert list(postgres) == ["connection", "type"]
    assert postgres["type"] == "PROVENANCE_BASED"
    assert list(postgres["connection"].items()) == CONNECTION_DEFAULTS
    assert out["provenance_storage"]["file_storage"] is None


def test_postgres_connection_as_written(probe):
    connection = (
        "{minimum_idle: 0, maximum_pool_size: 9223372036854775807, max_lifetime: -1,"
        " keepalive_time: 0x10, idle_timeout: -9223372036854775808, connection_timeout: +30,"
        " sslrootcert: /r.pem, sslkey: '', sslcert: 'null', sslmode: Verify-Full,"
        " password: \"p@ss: w'rd\", username: 007, schema: scan_storage,"
        " url: 'jdbc:postgresql://host:5432/ort'}"
    )
    out = scanner(probe, nested(
        ["file_list_storage", "postgres_storage"], "{type: 1, connection: %s}" % connection))
    postgres = out["file_list_storage"]["postgres_storage"]
    assert postgres["type"] == "PACKAGE_BASED"
    assert list(postgres["connection"].items()) == [
        ("url", "jdbc:postgresql://host:5432/ort"),
        ("schema", "scan_storage"),
        ("username", "007"),
        ("password", "p@ss: w'rd"),
        ("sslmode", "Verify-Full"),
        ("sslcert", "null"),
        ("sslkey", ""),
        ("sslrootcert", "/r.pem"),
        ("connection_timeout", 30),
        ("idle_timeout", -9223372036854775808),
        ("keepalive_time", 16),
        ("max_lifetime", -1),
        ("maximum_pool_size", 9223372036854775807),
        ("minimum_idle", 0),
    ]


@pytest.mark.parametrize(
    "path, value, expected",
    [
        (["storage", "local_file_storage"], "{directory: /d}",
         [("directory", "/d"), ("compression", True)]),
        (["storage", "local_file_storage"], "{compression: false, directory: 1.10}",
         [("directory", "1.10"), ("compression", False)]),
        (["storage", "s3_file_storage"], "{bucket_name: b}",
         [("access_key_id", None), ("aws_region", None), ("bucket_name", "b"),
          ("compression", False), ("custom_endpoint", None), ("path_style_access", False),
          ("secret_access_key", None)]),
        (["storage", "s3_file_storage"],
         "{secret_access_key: s3cr3t, path_style_access: true, custom_endpoint: 'http://m:9000',"
         " compression: true, bucket_name: b, aws_region: eu-central-1, access_key_id: AKIA}",
         [("access_key_id", "AKIA"), ("aws_region", "eu-central-1"), ("bucket_name", "b"),
          ("compression", True), ("custom_endpoint", "http://m:9000"),
          ("path_style_access", True), ("secret_access_key", "s3cr3t")]),
        (["storage", "http_file_storage"], "{url: 'https://h/x'}",
         [("url", "https://h/x"), ("query", ""), ("headers", {})]),
        (["storage", "http_file_storage"],
         "{headers: {Authorization: Bearer t, X-N: 5, X-N: 6}, query: '?a=1', url: u}",
         [("url", "u"), ("query", "?a=1"), ("headers", {"Authorization": "Bearer t", "X-N": "6"})]),
    ],
)
def test_file_storage_kinds(probe, path, value, expected):
    full = ["archive", "file_storage"] + path[1:]
    out = scanner(probe, nested(full, value))
    assert list(out["archive"]["file_storage"][path[1]].items()) == expected


@pytest.mark.parametrize("value", ["{}", ""])
def test_file_storage_may_hold_none_of_its_kinds(probe, value):
    out = scanner(probe, "{archive: {file_storage: {}}, file_list_storage: {file_storage: %s}}" % value)
    empty = {"http_file_storage": None, "local_file_storage": None, "s3_file_storage": None}
    assert out["archive"]["file_storage"] == empty
    # an empty value under an optional key is no value at all
    assert out["file_list_storage"]["file_storage"] == (empty if value else None)


def test_file_storage_with_several_kinds(probe):
    out = scanner(probe, nested(
        ["provenance_storage", "file_storage"],
        "{s3_file_storage: {bucket_name: b}, local_file_storage: {directory: d}}"))
    storage = out["provenance_storage"]["file_storage"]
    assert list(storage) == ["http_file_storage", "local_file_storage", "s3_file_storage"]
    assert storage["http_file_storage"] is None
    assert storage["local_file_storage"] == {"directory": "d", "compression": True}
    assert storage["s3_file_storage"]["bucket_name"] == "b"


@pytest.mark.parametrize("slot", ["provenance_storage", "file_list_storage"])
def test_storage_slots(probe, slot):
    out = scanner(probe, "{%s: {postgres_storage: %s, file_storage: {local_file_storage:"
                         " {directory: d}}}}" % (slot, POSTGRES))
    assert list(out[slot]) == ["file_storage", "postgres_storage"]
    assert out[slot]["file_storage"]["local_file_storage"]["directory"] == "d"
    assert out[slot]["postgres_storage"]["type"] == "PROVENANCE_BASED"
    assert scanner(probe, "{%s: {}}" % slot)[slot] == {"file_storage": None, "postgres_storage": None}


@pytest.mark.parametrize(
    "value, expected",
    [
        ("{}", {"enabled": True, "file_storage": None, "postgres_storage": None}),
        ("{enabled: false, postgres_storage: ~, file_storage: null}",
         {"enabled": False, "file_storage": None, "postgres_storage": None}),
        ("{postgres_storage: %s}" % POSTGRES,
         {"enabled": True, "file_storage": None,
          "postgres_storage": {"connection": dict(CONNECTION_DEFAULTS), "type": "PROVENANCE_BASED"}}),
    ],
)
def test_file_archiver(probe, value, expected):
    out = scanner(probe, "{archive: %s}" % value)["archive"]
    assert out == expected and list(out) == list(expected)


@pytest.mark.parametrize(
    "text, expected",
    [
        ("PACKAGE_BASED", "PACKAGE_BASED"),
        ("PROVENANCE_BASED", "PROVENANCE_BASED"),
        ("'PACKAGE_BASED'", "PACKAGE_BASED"),
        ('"PROVENANCE_BASED"', "PROVENANCE_BASED"),
        ("1", "PACKAGE_BASED"),
        ("2", "PROVENANCE_BASED"),
        ("+1", "PACKAGE_BASED"),
        ("0x2", "PROVENANCE_BASED"),
    ],
)
def test_storage_type_by_name_or_number(probe, text, expected):
    out = scanner(probe, nested(["archive", "postgres_storage"],
                                    "{connection: %s, type: %s}" % (CONNECTION, text)))
    assert out["archive"]["postgres_storage"]["type"] == expected


@pytest.mark.parametrize(
    "text, rendering",
    [
        ("package_based", "package_based"),
        ("Package_Based", "Package_Based"),
        ("3", "3"),
        ("0", "0"),
        ("-1", "-1"),
        ("'1'", "1"),
        ("1.0", "1.0"),
        ("", "Null"),
        ("~", "Null"),
        ("false", "Bool(false)"),
        ("[1]", "Sequence "),
        ("{a: 1}", "Mapping "),
    ],
)
def test_storage_type_errors(probe, text, rendering):
    line = f"    postgres_storage: {{connection: {CONNECTION}, type: {text}}}\n"
    message = error(probe, "scanner_config:\n  archive:\n" + line)
    column = line.index("type: ") + len("type: ") + 1
    prefix = f"scanner_config.archive.postgres_storage.type: invalid StorageType value: {rendering}"
    assert message.startswith(prefix)
    assert message.endswith(f" at line 4 column {column}")


# ---- Free-form storages ----------------------------------------------------


def test_storage_keys_sorted_and_values_typed(probe):
    text = probe(BASE + "scanner_config: {storages: {s: {type: t, b: [true, 5, 5.0, '5'], a: 1}}}\n")
    storage = json.loads(text)["scanner_config"]["storages"]["s"]
    assert list(storage) == ["a", "b", "type"]
    assert [type(v) for v in storage["b"]] == [bool, int, float, str]
    assert storage["b"] == [True, 5, 5.0, "5"] and storage["type"] == "t"
    assert "5.0" in text


@pytest.mark.parametrize(
    "value, expected",
    [
        ("", {}),
        ("{}", {}),
        ("{a: 1, a: 2}", {"a": 2}),  # the last of a repeated key stays
        ("{~: 1, 1: 2, '': 3}", {"": 3, "1": 2, "~": 1}),
        ("{backend: {local_file_storage: {directory: d, compression: true}}, type: PROVENANCE_BASED}",
         {"backend": {"local_file_storage": {"compression": True, "directory": "d"}},
          "type": "PROVENANCE_BASED"}),
        ("{undeclared: {anything: [goes, {here: .inf}]}}", {"undeclared": {"anything": ["goes", {"here": None}]}}),
    ],
)
def test_storage_entries(probe, value, expected):
    out = scanner(probe, "{storages: {s: %s}}" % value)["storages"]["s"]
    assert out == expected and list(out) == sorted(expected)


@pytest.mark.parametrize(
    "value, found",
    [("[1]", "sequence"), ("5", "integer `5`"), ("~", "unit value"), ("'x'", 'string "x"')],
)
def test_storage_that_is_not_a_mapping(probe, value, found):
    line = "scanner_config: {storages: {s: %s}}\n" % value
    column = line.index("{s: ") + 5
    assert error(probe, line) == (
        f"scanner_config.storages.s: invalid type: {found}, expected struct "
        f"ScanStorageConfiguration at line 2 column {column}")


def test_storage_number_out_of_range(probe):
    message = error(probe, "scanner_config: {storages: {s: {n: 18446744073709551616}}}\n")
    assert message.startswith("scanner_config.storages.s.n: JSON number out of range at line 2 column ")


@pytest.mark.parametrize(
    "tag",
    ["!<.FileBasedStorageConfiguration>", "!<.PostgresStorageConfiguration>", "!Local", "!!map"],
)
def test_tagged_storage_loads_as_its_mapping(probe, tag):
    # The tag names a class of the program that wrote the result; the
    # mapping under it is read as if it were untagged.
    value = "{backend: %s {local_file_storage: {directory: d}}, type: PROVENANCE_BASED}"
    tagged = scanner(probe, "{storages: {s: %s %s}}" % (tag, value % tag))
    untagged = scanner(probe, "{storages: {s: %s}}" % (value % ""))
    assert tagged == untagged
    assert tagged["storages"]["s"]["backend"] == {"local_file_storage": {"directory": "d"}}


def test_tagged_options_load_as_their_mapping(probe):
    out = read(probe, "advisor_config: {advisors: {A: !<.Options> {b: 1, a: 2}}}\n")
    assert list(out["advisor_config"]["advisors"]["A"].items()) == [("a", 2), ("b", 1)]


# ---- Nulls, types, undeclared, missing and repeated keys ------------------


@pytest.mark.parametrize(
    "text, expected",
    [
        # optional keys: absent
        ("analyzer_config: {disabled_package_managers: ~}", ("analyzer_config", "disabled_package_managers", None)),
        ("analyzer_config: {package_managers: null}", ("analyzer_config", "package_managers", None)),
        ("scanner_config: {storages: Null}", ("scanner_config", "storages", None)),
        ("scanner_config: {scanners: ~}", ("scanner_config", "scanners", None)),
        ("scanner_config: {storage_writers: }", ("scanner_config", "storage_writers", None)),
        ("scanner_config: {provenance_storage: ~}", ("scanner_config", "provenance_storage", None)),
        ("advisor_config: {advisors: ~}", ("advisor_config", "advisors", None)),
        # defaulted strings: the text as written
        ("scanner_config: {archive: {postgres_storage: {connection: {url: u, username: n, schema: ~,"
         " password: null, sslmode: NULL}}}}",
         ("scanner_config", "archive", {"enabled": True, "file_storage": None, "postgres_storage": {
             "connection": dict(CONNECTION_DEFAULTS, schema="~", password="null", sslmode="NULL"),
             "type": "PROVENANCE_BASED"}})),
        ("scanner_config: {archive: {file_storage: {http_file_storage: {url: ~, query: ~}}}}",
         ("scanner_config", "archive", {"enabled": True, "postgres_storage": None, "file_storage": {
             "http_file_storage": {"url": "~", "query": "~", "headers": {}},
             "local_file_storage": None, "s3_file_storage": None}})),
        # optional strings: absent, unless quoted
        ("scanner_config: {archive: {file_storage: {s3_file_storage: {bucket_name: b,"
         " access_key_id: ~, aws_region: 'null', custom_endpoint: , secret_access_key: \"~\"}}}}",
         ("scanner_config", "archive", {"enabled": True, "postgres_storage": None, "file_storage": {
             "http_file_storage": None, "local_file_storage": None, "s3_file_storage": {
                 "access_key_id": None, "aws_region": "null", "bucket_name": "b",
                 "compression": False, "custom_endpoint": None, "path_style_access": False,
                 "secret_access_key": "~"}}})),
    ],
)
def test_null_for_optional_keys_and_defaulted_strings(probe, text, expected):
    record, key, value = expected
    assert read(probe, text + "\n")[record][key] == value


@pytest.mark.parametrize(
    "record, key, expecting",
    [
        ("analyzer_config", "allow_dynamic_versions", "a boolean"),
        ("analyzer_config", "enabled_package_managers", "a sequence"),
        ("analyzer_config", "skip_excluded", "a boolean"),
        ("scanner_config", "skip_concluded", "a boolean"),
        ("scanner_config", "skip_excluded", "a boolean"),
        ("scanner_config", "include_files_without_findings", "a boolean"),
        ("scanner_config", "detected_license_mapping", "a map"),
        ("scanner_config", "ignore_patterns", "a sequence"),
        ("advisor_config", "skip_excluded", "a boolean"),
        ("scanner_config.archive", "enabled", "a boolean"),
        ("scanner_config.archive.file_storage.local_file_storage", "compression", "a boolean"),
        ("scanner_config.archive.file_storage.s3_file_storage", "compression", "a boolean"),
        ("scanner_config.archive.file_storage.s3_file_storage", "path_style_access", "a boolean"),
        ("scanner_config.archive.file_storage.http_file_storage", "headers", "a map"),
    ],
)
@pytest.mark.parametrize("null", ["~", "null", "Null"])
def test_null_for_a_defaulted_key_is_a_type_error(probe, record, key, expecting, null):
    path = record.split(".")
    line = "%s: %s\n" % (path[0], nested(path[1:], "{%s: %s}" % (key, null)))
    column = line.index(f"{key}: ") + len(key) + 3
    assert error(probe, line) == (
        f"{record}.{key}: invalid type: unit value, expected {expecting} at line 2 column {column}")


@pytest.mark.parametrize(
    "record, key, value, found, expecting",
    [
        ("analyzer_config", "skip_excluded", "yes", 'string "yes"', "a boolean"),
        ("analyzer_config", "allow_dynamic_versions", "'true'", 'string "true"', "a boolean"),
        ("analyzer_config", "allow_dynamic_versions", "1", "integer `1`", "a boolean"),
        ("scanner_config", "skip_concluded", "on", 'string "on"', "a boolean"),
        ("advisor_config", "skip_excluded", '"false"', 'string "false"', "a boolean"),
        ("analyzer_config", "enabled_package_managers", "{Maven: 1}", "map", "a sequence"),
        ("analyzer_config", "enabled_package_managers", "Maven", 'string "Maven"', "a sequence"),
        ("analyzer_config", "disabled_package_managers", "Maven", 'string "Maven"', "a sequence"),
        ("scanner_config", "ignore_patterns", "'*.txt'", 'string "*.txt"', "a sequence"),
        ("scanner_config", "storage_readers", "{a: b}", "map", "a sequence"),
        ("scanner_config", "storage_writers", "5", "integer `5`", "a sequence"),
        ("scanner_config", "detected_license_mapping", "[MIT]", "sequence", "a map"),
        ("scanner_config", "scanners", "[ScanCode]", "sequence", "a map"),
        ("scanner_config", "storages", "x", 'string "x"', "a map"),
        ("advisor_config", "advisors", "[OssIndex]", "sequence", "a map"),
        ("scanner_config", "archive", "[]", "sequence", "struct FileArchiverConfiguration"),
        ("scanner_config", "file_list_storage", "5", "integer `5`", "struct FileListStorageConfiguration"),
        ("scanner_config", "provenance_storage", "x", 'string "x"', "struct ProvenanceStorageConfiguration"),
        ("scanner_config.archive", "file_storage", "[]", "sequence", "struct FileStorageConfiguration"),
        ("scanner_config.archive", "postgres_storage", "1.5", "floating point `1.5`",
         "struct PostgresStorageConfiguration"),
        ("scanner_config.archive.postgres_storage", "connection", "~", "unit value", "struct PostgresConnection"),
        ("scanner_config.archive.file_storage", "http_file_storage", "[]", "sequence",
         "struct HttpFileStorageConfiguration"),
        ("scanner_config.archive.file_storage", "local_file_storage", "d", 'string "d"',
         "struct LocalFileStorageConfiguration"),
        ("scanner_config.archive.file_storage", "s3_file_storage", "true", "boolean `true`",
         "struct S3FileStorageConfiguration"),
        ("scanner_config.archive.file_storage.local_file_storage", "directory", "[d]", "sequence", "a string"),
        ("scanner_config.archive.postgres_storage.connection", "url", "{a: 1}", "map", "a string"),
        ("scanner_config.archive.postgres_storage.connection", "sslcert", "[c]", "sequence", "a string"),
        ("scanner_config.archive.postgres_storage.connection", "connection_timeout", "1.5",
         "floating point `1.5`", "i64"),
        ("scanner_config.archive.postgres_storage.connection", "idle_timeout", "'5'", 'string "5"', "i64"),
        ("scanner_config.archive.postgres_storage.connection", "max_lifetime", "30s", 'string "30s"', "i64"),
        ("scanner_config.archive.postgres_storage.connection", "minimum_idle", "true", "boolean `true`", "i64"),
        ("scanner_config.archive.postgres_storage.connection", "keepalive_time", "9223372036854775808",
         "integer `9223372036854775808`", "i64"),
        ("scanner_config.archive.postgres_storage.connection", "maximum_pool_size", "-9223372036854775809",
         "integer `-9223372036854775809` as i128", "i64"),
    ],
)
def test_wrong_types(probe, record, key, value, found, expecting):
    path = record.split(".")
    line = "%s: %s\n" % (path[0], nested(path[1:], "{%s: %s}" % (key, value)))
    column = line.index(f"{key}: ") + len(key) + 3
    assert error(probe, line) == (
        f"{record}.{key}: invalid type: {found}, expected {expecting} at line 2 column {column}")


@pytest.mark.parametrize(
    "line, where, found, expecting",
    [
        ("scanner_config: {archive: {file_storage: {http_file_storage: {url: u, headers: {a: [1]}}}}}",
         "scanner_config.archive.file_storage.http_file_storage.headers.a", "sequence", "a string"),
        ("scanner_config: {detected_license_mapping: {MIT: {a: 1}}}",
         "scanner_config.detected_license_mapping.MIT", "map", "a string"),
        ("scanner_config: {ignore_patterns: ['*.txt', [1]]}", "scanner_config.ignore_patterns[1]",
         "sequence", "a string"),
        ("scanner_config: {storage_readers: [{a: 1}]}", "scanner_config.storage_readers[0]", "map",
         "a string"),
        ("analyzer_config: {enabled_package_managers: [Maven, [1]]}",
         "analyzer_config.enabled_package_managers[1]", "sequence", "a string"),
        ("analyzer_config: {package_managers: {NPM: [1]}}", "analyzer_config.package_managers.NPM",
         "sequence", "struct PackageManagerConfiguration"),
    ],
)
def test_errors_inside_maps_and_lists(probe, line, where, found, expecting):
    column = line.index("[1]" if found == "sequence" else "{a: 1}") + 1
    assert error(probe, line + "\n") == (
        f"{where}: invalid type: {found}, expected {expecting} at line 2 column {column}")


UNDECLARED = [
    ("analyzer_config",
     "one of `allow_dynamic_versions`, `enabled_package_managers`, `disabled_package_managers`, "
     "`package_managers`, `skip_excluded`"),
    ("scanner_config",
     "one of `skip_concluded`, `skip_excluded`, `include_files_without_findings`, `archive`, "
     "`detected_license_mapping`, `file_list_storage`, `scanners`, `storages`, `storage_readers`, "
     "`storage_writers`, `ignore_patterns`, `provenance_storage`"),
    ("advisor_config", "`skip_excluded` or `advisors`"),
    ("scanner_config.provenance_storage", "`file_storage` or `postgres_storage`"),
    ("scanner_config.file_list_storage", "`file_storage` or `postgres_storage`"),
    ("scanner_config.archive", "one of `enabled`, `file_storage`, `postgres_storage`"),
    ("scanner_config.archive.file_storage",
     "one of `http_file_storage`, `local_file_storage`, `s3_file_storage`"),
    ("scanner_config.archive.file_storage.http_file_storage", "one of `url`, `query`, `headers`"),
    ("scanner_config.archive.file_storage.local_file_storage", "`directory` or `compression`"),
    ("scanner_config.archive.file_storage.s3_file_storage",
     "one of `access_key_id`, `aws_region`, `bucket_name`, `compression`, `custom_endpoint`, "
     "`path_style_access`, `secret_access_key`"),
    ("scanner_config.archive.postgres_storage", "`connection` or `type`"),
    ("scanner_config.archive.postgres_storage.connection",
     "one of `url`, `schema`, `username`, `password`, `sslmode`, `sslcert`, `sslkey`, "
     "`sslrootcert`, `connection_timeout`, `idle_timeout`, `keepalive_time`, `max_lifetime`, "
     "`maximum_pool_size`, `minimum_idle`"),
]


def block(path, last_line):
    """Block text nesting `last_line` under the keys of `path`."""
    lines = [("  " * depth) + key + ":" for depth, key in enumerate(path)]
    return "\n".join(lines + ["  " * len(path) + last_line]) + "\n"


@pytest.mark.parametrize("record, expected", UNDECLARED)
@pytest.mark.parametrize("key", ["config", "bogus", "<<", "Skip_Excluded", "1"])
def test_undeclared_keys(probe, record, expected, key):
    # Rejected at once, before the record's missing keys are looked at.
    path = record.split(".")
    message = error(probe, block(path, f"{key}: [x]"))
    assert message == (
        f"{record}: unknown field `{key}`, expected {expected} "
        f"at line {len(path) + 2} column {2 * len(path) + 1}")


@pytest.mark.parametrize(
    "record, body, missing",
    [
        ("scanner_config.archive.postgres_storage", "{type: 1}", "connection"),
        ("scanner_config.archive.postgres_storage.connection", "{}", "url"),
        ("scanner_config.archive.postgres_storage.connection",
         "{password: p, username: n, schema: s}", "url"),
        ("scanner_config.archive.postgres_storage.connection", "{url: u, password: p}", "username"),
        ("scanner_config.archive.file_storage.http_file_storage", "{query: q, headers: {}}", "url"),
        ("scanner_config.archive.file_storage.local_file_storage", "{compression: true}", "directory"),
        ("scanner_config.archive.file_storage.s3_file_storage", "{aws_region: r, compression: true}",
         "bucket_name"),
        ("scanner_config.provenance_storage.postgres_storage", "{}", "connection"),
        ("scanner_config.file_list_storage.file_storage.s3_file_storage", "{}", "bucket_name"),
    ],
)
def test_missing_keys(probe, record, body, missing):
    path = record.split(".")
    text = block(path[:-1], f"{path[-1]}: {body}")
    column = 2 * (len(path) - 1) + len(path[-1]) + 3
    assert error(probe, text) == (
        f"{record}: missing field `{missing}` at line {len(path) + 1} column {column}")


@pytest.mark.parametrize(
    "record, key, value",
    [
        ("analyzer_config", "enabled_package_managers", "[]"),
        ("scanner_config", "storages", "{}"),
        ("advisor_config", "skip_excluded", "true"),
        ("scanner_config.archive", "enabled", "false"),
        ("scanner_config.archive.postgres_storage.connection", "password", "p"),
        ("scanner_config.archive.file_storage.local_file_storage", "directory", "d"),
    ],
)
def test_repeated_key(probe, record, key, value):
    path = record.split(".")
    text = block(path[:-1], f"{path[-1]}: {{{key}: {value}, {key}: {value}}}")
    column = 2 * (len(path) - 1) + len(path[-1]) + 3
    assert error(probe, text) == (
        f"{record}: duplicate field `{key}` at line {len(path) + 1} column {column}")


def test_repeated_storage_name_keeps_the_last(probe):
    out = scanner(probe, "{storages: {s: {a: 1}, t: {}, s: {b: 2}}}")
    assert out["storages"] == {"s": {"b": 2}, "t": {}}


# ---- Python view -----------------------------------------------------------

FULL = """\
analyzer_config:
  enabled_package_managers: [Maven]
  package_managers: {Maven: {options: {a: 1}}}
scanner_config:
  archive: {file_storage: {local_file_storage: {directory: d}}}
  file_list_storage: {postgres_storage: {connection: {url: u, username: n}}}
  provenance_storage:
    postgres_storage: {connection: {url: u, username: n, password: secret}, type: 1}
    file_storage: {s3_file_storage: {bucket_name: b}, http_file_storage: {url: h, headers: {k: v}}}
  storages:
    local: !<.FileBasedStorageConfiguration> {type: PROVENANCE_BASED, b: 5, a: {y: 1, x: 2}}
    other: {}
  scanners: {ScanCode: {options: {b: 1, a: 2}}}
  detected_license_mapping: {x: y}
advisor_config: {advisors: {OssIndex: {options: {serverUrl: u}}}}
"""


@pytest.fixture
def full(probe_module):
    return probe_module.Probe.from_yaml_str(BASE + FULL)


def test_view_matches_json(full):
    plain = full.to_dict()
    written = json.loads(full.to_json())
    for key in ("analyzer_config", "scanner_config", "advisor_config"):
        assert plain[key] == written[key]
        assert list(full[key].keys()) == list(written[key])
    storages = full.scanner_config.storages
    assert list(storages["local"]) == list(written["scanner_config"]["storages"]["local"])


@pytest.mark.parametrize(
    "path, type_name",
    [
        (["analyzer_config"], "AnalyzerConfiguration"),
        (["analyzer_config", "package_managers", "Maven"], "PackageManagerConfiguration"),
        (["scanner_config"], "ScannerConfiguration"),
        (["advisor_config"], "AdvisorConfiguration"),
        (["scanner_config", "archive"], "FileArchiverConfiguration"),
        (["scanner_config", "archive", "file_storage"], "FileStorageConfiguration"),
        (["scanner_config", "archive", "file_storage", "local_file_storage"],
         "LocalFileStorageConfiguration"),
        (["scanner_config", "file_list_storage"], "FileListStorageConfiguration"),
        (["scanner_config", "file_list_storage", "postgres_storage"], "PostgresStorageConfiguration"),
        (["scanner_config", "file_list_storage", "postgres_storage", "connection"], "PostgresConnection"),
        (["scanner_config", "provenance_storage"], "ProvenanceStorageConfiguration"),
        (["scanner_config", "provenance_storage", "file_storage", "s3_file_storage"],
         "S3FileStorageConfiguration"),
        (["scanner_config", "provenance_storage", "file_storage", "http_file_storage"],
         "HttpFileStorageConfiguration"),
    ],
)
def test_records_are_objects_of_their_type(full, probe_module, path, type_name):
    value = full
    for key in path:
        value = value[key]
    assert isinstance(value, probe_module.Object)
    assert type(value).__name__ == type_name and value.__type__ == type_name


def test_free_form_parts_are_plain_values(full, probe_module):
    scanner_config = full.scanner_config
    storages = scanner_config.storages
    assert type(storages) is dict and set(storages) == {"local", "other"}
    for storage in storages.values():
        assert type(storage) is dict and not isinstance(storage, probe_module.Object)
    assert list(storages["local"].items()) == [("a", {"x": 2, "y": 1}), ("b", 5), ("type", "PROVENANCE_BASED")]
    assert list(storages["local"]["a"]) == ["x", "y"]
    assert storages["other"] == {}
    assert type(scanner_config.scanners["ScanCode"]) is dict
    assert list(scanner_config.scanners["ScanCode"]["options"]) == ["a", "b"]
    assert full.advisor_config.advisors == {"OssIndex": {"options": {"serverUrl": "u"}}}


def test_view_values(full):
    provenance = full.scanner_config.provenance_storage
    assert provenance.postgres_storage.type == "PACKAGE_BASED"
    assert provenance.postgres_storage.connection.password == "secret"
    assert provenance.postgres_storage.connection.minimum_idle is None
    assert provenance.file_storage.local_file_storage is None
    assert provenance.file_storage.http_file_storage.headers == {"k": "v"}
    assert full.scanner_config.archive.enabled is True
    assert full.scanner_config.storage_readers is None
    assert full.scanner_config.ignore_patterns == []
    assert full.analyzer_config.enabled_package_managers == ["Maven"]
    assert full.analyzer_config.package_managers["Maven"].options == {"a": "1"}


def test_view_of_defaults(probe_module):
    doc = probe_module.Probe.from_yaml_str(BASE + "analyzer_config: {}\nscanner_config: {}\n")
    assert doc.analyzer_config.enabled_package_managers == DEFAULT_PACKAGE_MANAGERS
    assert doc.analyzer_config.to_dict() == dict(ANALYZER_DEFAULTS)
    assert doc.scanner_config.keys() == [key for key, _ in SCANNER_DEFAULTS]
    assert doc.advisor_config is None


# ---- Real results ----------------------------------------------------------

# Keys of older result formats that the records do not declare.
OLD_FORMAT_KEYS = {
    # options of scanners and advisors under `config`, before `scanners` and `advisors`
    ("scanner", "config"),
    ("advisor", "config"),
    # dropped settings
    ("analyzer", "ignore_tool_versions"),
    ("scanner", "create_missing_archives"),
}


DEFAULTS = {
    "analyzer": ANALYZER_DEFAULTS,
    "scanner": SCANNER_DEFAULTS,
    "advisor": [("skip_excluded", False), ("advisors", None)],
}


# libyaml's loader and dumper where PyYAML has them (not on every interpreter).
LOADER = getattr(yaml, "CSafeLoader", yaml.SafeLoader)
DUMPER = getattr(yaml, "CSafeDumper", yaml.SafeDumper)


def config_nodes(path):
    """The YAML nodes of the `config` mappings of the result's runs, tags and
    scalar styles kept."""
    root = yaml.compose(path.read_text(encoding="utf-8-sig"), Loader=LOADER)
    for key, run in root.value:
        if key.value in ("analyzer", "scanner", "advisor") and isinstance(run, yaml.MappingNode):
            for run_key, value in run.value:
                if run_key.value == "config":
                    yield key.value, value


def probe_text(entries):
    """YAML text of a probe record holding the given nodes under its keys."""
    def string(text):
        return yaml.ScalarNode("tag:yaml.org,2002:str", text)

    def mapping(pairs):
        return yaml.MappingNode("tag:yaml.org,2002:map", [(string(k), v) for k, v in pairs])

    root = mapping([("required_item", mapping([("name", string("x"))]))] + entries)
    return yaml.serialize(root, Dumper=DUMPER)


def test_corpus_configurations(probe, corpus):
    files = sorted((corpus / "results").glob("*.yml"))
    assert files
    loaded = {"analyzer": 0, "scanner": 0, "advisor": 0}
    for path in files:
        for tool, node in config_nodes(path):
            key = f"{tool}_config"
            try:
                out = json.loads(probe(probe_text([(key, node)])))[key]
            except ValueError as caught:
                message = str(caught)
                assert message.startswith(f"{key}: unknown field `"), f"{path.name}: {message}"
                undeclared = message.split("`")[1]
                assert (tool, undeclared) in OLD_FORMAT_KEYS, f"{path.name}: {message}"
                continue
            loaded[tool] += 1
            assert list(out) == [k for k, _ in DEFAULTS[tool]], path.name
            # Every value the result gives is held as given.
            given = yaml.safe_load(yaml.serialize(untagged(node), Dumper=DUMPER)) or {}
            assert holds(out, given), f"{path.name}: {tool}.config"
    assert loaded["analyzer"] >= 30 and loaded["scanner"] >= 5


def test_corpus_tagged_storages(probe, corpus):
    # Results whose scanner configuration fails on an older key still hold
    # storages worth reading: tagged ones among them.
    tagged = 0
    for path in sorted((corpus / "results").glob("*.yml")):
        for tool, node in config_nodes(path):
            storages = [v for k, v in node.value if tool == "scanner" and k.value == "storages"]
            if not storages or not isinstance(storages[0], yaml.MappingNode):
                continue
            settings = yaml.MappingNode("tag:yaml.org,2002:map",
                                        [(yaml.ScalarNode("tag:yaml.org,2002:str", "storages"), storages[0])])
            out = json.loads(probe(probe_text([("scanner_config", settings)])))
            read_back = out["scanner_config"]["storages"]
            tags = {name.value: value.tag for name, value in storages[0].value}
            tagged += sum(not tag.startswith("tag:yaml.org,2002:") for tag in tags.values())
            plain = yaml.safe_load(yaml.serialize(untagged(storages[0]), Dumper=DUMPER))
            assert read_back == plain, path.name
    assert tagged >= 3


def holds(out, given):
    """Whether the output holds every value given; records may add the keys
    the result left out."""
    if isinstance(given, dict):
        return isinstance(out, dict) and all(k in out and holds(out[k], v) for k, v in given.items())
    if isinstance(given, list):
        return isinstance(out, list) and len(out) == len(given) and all(map(holds, out, given))
    return out == given and type(out) is type(given)


def untagged(node):
    """A copy of a node with the tags of its mappings made the plain ones."""
    if isinstance(node, yaml.MappingNode):
        return yaml.MappingNode("tag:yaml.org,2002:map",
                                [(untagged(k), untagged(v)) for k, v in node.value])
    if isinstance(node, yaml.SequenceNode):
        return yaml.SequenceNode(node.tag, [untagged(v) for v in node.value])
    return node
