// Free-form values: null, boolean, integer, float, string, list, or map with
// string keys held sorted. Plain scalars are typed; quoted ones, and those
// tagged `!!str`, are strings.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "describe/codec.hpp"
#include "describe/description.hpp"
#include "describe/shared_list.hpp"

namespace ombrix::describe {

struct FreeEntry;

// Lists and maps share their elements: a node that aliases replay is held
// once in the model, while every place that holds it reads as a value of
// its own.
struct FreeValue {
    using List = SharedList<FreeValue>;
    using Map = SharedList<FreeEntry>;  // sorted by key, keys unique
    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, Text, List, Map> value;

    bool operator==(const FreeValue&) const;
};

struct FreeEntry {
    Text first;
    FreeValue second;

    bool operator==(const FreeEntry&) const = default;
};

inline bool FreeValue::operator==(const FreeValue&) const = default;

template <>
struct Codec<FreeValue> {
    static constexpr std::string_view expecting = "any valid JSON value";

    static bool read(Reader& reader, std::size_t index, const Path& path, FreeValue& out);
    static bool read_buffered(const YamlValue& value, FreeValue& out, Conversion& conversion);
};

// A node read as a free-form value, handed on in the generic form that
// enumerations match and render: tags other than YAML's string tag are
// ignored, infinities and NaN are null, and integers beyond 64 bits fail as
// free-form numbers do.
bool read_as_free_form(Reader& reader, std::size_t index, const Path& path, YamlValue& out);
bool buffered_as_free_form(const YamlValue& raw, YamlValue& out, Conversion& conversion);

// Why the free-form value of a free-form map record cannot be written as
// its keys: "can only flatten structs and maps (got a string)".
std::string free_map_error(const FreeValue& value);

}  // namespace ombrix::describe

namespace ombrix::describe {

// A record that is a free-form map as a whole: every key of its mapping is
// taken, with a free-form value, and the entries are written as the record's
// own keys (sorted), like a record with merged keys. `Name::name` is its name.
// Its entries are always a map once read; a value that is not cannot be
// written (free_map_error).
template <class Name>
struct FreeMapRecord {
    FreeValue entries;  // always a map once read
};

template <class Name>
struct Codec<FreeMapRecord<Name>> {
    static constexpr std::string_view expecting = StructExpecting<Name>::value;

    static bool read(Reader& reader, std::size_t index, const Path& path,
                     FreeMapRecord<Name>& out) {
        if (!reader.resolve(index))
            return false;
        const Event& e = reader.event(index);
        if (Reader::is_empty_plain(e)) {
            out.entries.value = FreeValue::Map{};
            return true;
        }
        if (e.kind != EventKind::MappingStart) {
            return reader.fail_invalid_type(index, expecting, path);
        }
        return Codec<FreeValue>::read(reader, index, path, out.entries);
    }

    static bool read_buffered(const YamlValue& raw, FreeMapRecord<Name>& out,
                              Conversion& conversion) {
        const YamlValue& value = raw.untagged();
        if (value.is_null()) {
            out.entries.value = FreeValue::Map{};
            return true;
        }
        if (value.kind != YamlValue::Kind::Mapping)
            return conversion.fail_invalid_type(value, expecting);
        return Codec<FreeValue>::read_buffered(value, out.entries, conversion);
    }
};

}  // namespace ombrix::describe
