"""Mistakes in describing the model that the build must refuse: a record
description that misses a member, an enumeration whose names are not
paired with its enumerators in order, a field codec without a buffered
form. Each snippet is compiled against the project's headers; a correct
variant of it must compile, so that the failure is the check's own."""

import os
import pathlib
import shutil
import subprocess

import pytest

SRC = pathlib.Path(__file__).resolve().parent.parent / "src"

RECORD = """
#include "describe/record_table.hpp"
namespace d = ombrix::describe;
struct R { std::string_view a; std::uint32_t b = 0; };
template <> struct d::Describe<R> {
    using T = R;
    static constexpr std::string_view name = "R";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields = std::tuple{FIELDS};
};
template const d::RecordTable& d::record_table<R>();
"""

ENUM = """
#include "describe/enumeration.hpp"
namespace d = ombrix::describe;
enum class E { A, B, C };
template <> struct d::EnumDescribe<E> {
    static constexpr std::string_view name = "E";
    static constexpr EnumValue<E> values[] = {VALUES};
};
static_assert(sizeof(d::Codec<E>) > 0);
"""

CODEC = """
#include "describe/record_table.hpp"
namespace d = ombrix::describe;
struct TextOnTape {
    using written_as = std::string_view;
    static bool read(d::Reader& r, std::size_t i, const d::Path& p, std::string_view& out) {
        return d::Codec<std::string_view>::read(r, i, p, out);
    }
    BUFFERED
};
struct R { std::string_view a; };
template <> struct d::Describe<R> {
    using T = R;
    static constexpr std::string_view name = "R";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields = std::tuple{field_with<TextOnTape>("a", &T::a, required)};
};
template const d::RecordTable& d::record_table<R>();
"""

BUFFERED = """static bool read_buffered(const d::YamlValue& v, std::string_view& out, d::Conversion& c) {
        return d::Codec<std::string_view>::read_buffered(v, out, c);
    }"""


def compile_snippet(tmp_path, text):
    compiler = shutil.which("c++") or shutil.which("g++")
    if not compiler:
        pytest.skip("no C++ compiler here")
    source = tmp_path / "snippet.cpp"
    source.write_text(text)
    # The compiler runs without the sanitizer runtimes the test run may preload.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    return subprocess.run([compiler, "-std=c++20", "-fsyntax-only", f"-I{SRC}", str(source)],
                          capture_output=True, text=True, env=env)


@pytest.mark.parametrize(
    "template, good, bad, complaint",
    [
        (RECORD, {"FIELDS": 'field("a", &T::a, required), field("b", &T::b, defaulted)'},
         {"FIELDS": 'field("a", &T::a, required)'},
         "must name every member"),
        (ENUM, {"VALUES": '{E::A, "A"}, {E::B, "B"}, {E::C, "C"}'},
         {"VALUES": '{E::A, "A"}, {E::C, "C"}, {E::B, "B"}'},
         "lists each enumerator once"),
        (ENUM, {"VALUES": '{E::A, "A"}, {E::B, "B"}, {E::C, "C"}'},
         {"VALUES": '{E::A, "A"}, {E::B, "B"}'},
         "lists each enumerator once"),
        (CODEC, {"BUFFERED": BUFFERED}, {"BUFFERED": ""},
         "reads from the tape and from a buffered value"),
    ],
)
def test_the_build_refuses(tmp_path, template, good, bad, complaint):
    def fill(values):
        text = template
        for key, value in values.items():
            text = text.replace(key, value)
        return text

    accepted = compile_snippet(tmp_path, fill(good))
    assert accepted.returncode == 0, accepted.stderr
    refused = compile_snippet(tmp_path, fill(bad))
    assert refused.returncode != 0
    assert complaint in refused.stderr
