// The generic YAML value: a node read whole and typed, kept for reading it
// again later by other rules. Coded enumerations, the coercing readers, the
// keys a run sets aside for its embedded record and values that are matched
// against several forms all start from one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "describe/shared_list.hpp"
#include "read/reader.hpp"

namespace ombrix::describe {

using read::Path;
using read::Reader;
using yaml::Event;
using yaml::EventKind;

// Text of the model: a view into the document's own text storage.
using Text = std::string_view;

struct YamlValue {
    enum class Kind : std::uint8_t {
        Null,
        Bool,
        Unsigned,  // a non-negative integer
        Negative,  // a negative integer (or "-0")
        Float,     // finite or not
        String,
        Sequence,  // items: the elements
        Mapping,   // items: key, value, key, value, ...
        Tagged,    // text: the tag; items: the one tagged value
    };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::uint64_t unsigned_value = 0;
    std::int64_t negative_value = 0;
    double floating = 0;
    Text text;  // a scalar: its text as written; Tagged: the tag
    SharedList<YamlValue> items;
    yaml::Mark mark;  // a sequence or mapping: where it starts

    bool is_null() const { return kind == Kind::Null; }
    // Tags do not change how records, maps and sequences are read.
    const YamlValue& untagged() const { return kind == Kind::Tagged ? items[0].untagged() : *this; }
    std::size_t entry_count() const { return items.size() / 2; }
    const YamlValue& key(std::size_t entry) const { return items[2 * entry]; }
    const YamlValue& value(std::size_t entry) const { return items[2 * entry + 1]; }
};

// Reads the node at `index` whole: plain scalars typed (null, boolean,
// integer, float, otherwise string), quoted scalars as strings, non-core
// tags as tagged values, aliases replayed (sharing what they replay). An
// integer beyond 64 bits but within 128 fails: "invalid type: integer `N`
// as u128, expected any YAML value".
bool read_yaml_value(Reader& reader, std::size_t index, const Path& path, YamlValue& out);

// Fails where reading the node whole would, and keeps nothing of it: for
// values that are read only to be dropped.
bool check_yaml_value(Reader& reader, std::size_t index, const Path& path);

// Whether the node at `index` carries YAML's own string tag (`!!str 5`):
// such a scalar is a string, however it looks.
bool tagged_as_string(Reader& reader, std::size_t index);

// What a value is, in the words of "invalid type" messages.
std::string describe_found(const YamlValue& value);

// The value as enumeration errors show it: a string as itself, a number as
// its text, anything else as a debug rendering ("Null", "Bool(true)",
// "Sequence [...]", "Mapping {...}", "TaggedValue {...}").
std::string render_for_message(const YamlValue& value);

// A buffered key as it stands in the path of its value: a scalar's text as
// written (tags aside), nothing for a sequence or mapping.
inline Text key_path_text(const YamlValue& key) {
    const YamlValue& value = key.untagged();
    if (value.kind == YamlValue::Kind::Sequence || value.kind == YamlValue::Kind::Mapping)
        return {};
    return value.text;
}

// A scalar as text: booleans as "true"/"false", integers in decimal, floats
// in their shortest form (".nan", ".inf", "-.inf" when not finite), strings
// as themselves; nothing for null, sequences, mappings and tagged values.
std::optional<std::string> scalar_to_string(const YamlValue& value);

}  // namespace ombrix::describe
