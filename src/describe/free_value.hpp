// Free-form values: null, boolean, integer, float, string, list, or map with
// string keys held sorted. Plain scalars are typed; quoted ones are strings.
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

namespace ombrix::describe {

struct FreeValue {
    using List = std::vector<FreeValue>;
    using Map = std::vector<std::pair<Text, FreeValue>>;  // sorted by key, keys unique
    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, Text, List, Map> value;

    bool operator==(const FreeValue&) const = default;
};

template <>
struct Codec<FreeValue> {
    static constexpr std::string_view expecting = "any valid JSON value";

    static bool read(Reader& reader, std::size_t index, const Path& path, FreeValue& out);

    template <class Sink>
    static void write(Sink& sink, const FreeValue& free) {
        std::visit([&](const auto& value) { write_value(sink, value); }, free.value);
    }

  private:
    template <class Sink>
    static void write_value(Sink& sink, std::monostate) {
        sink.null();
    }
    template <class Sink>
    static void write_value(Sink& sink, bool value) {
        sink.boolean(value);
    }
    template <class Sink>
    static void write_value(Sink& sink, std::int64_t value) {
        sink.integer(value);
    }
    template <class Sink>
    static void write_value(Sink& sink, std::uint64_t value) {
        sink.unsigned_integer(value);
    }
    template <class Sink>
    static void write_value(Sink& sink, double value) {
        sink.floating(value);
    }
    template <class Sink>
    static void write_value(Sink& sink, Text value) {
        sink.string(value);
    }
    template <class Sink>
    static void write_value(Sink& sink, const FreeValue::List& list) {
        sink.begin_list();
        for (const FreeValue& element : list)
            write(sink, element);
        sink.end_list();
    }
    template <class Sink>
    static void write_value(Sink& sink, const FreeValue::Map& map) {
        sink.begin_map();
        for (const auto& [key, element] : map) {
            sink.map_key(key);
            write(sink, element);
        }
        sink.end_map();
    }
};

}  // namespace ombrix::describe

namespace ombrix::describe {

// A record that is a free-form map as a whole: every key of its mapping is
// taken, with a free-form value, and the entries are written as the record's
// own keys (sorted), like a record with merged keys. `Name::name` is its name.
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

    template <class Sink>
    static void write(Sink& sink, const FreeMapRecord<Name>& record) {
        const auto* map = std::get_if<FreeValue::Map>(&record.entries.value);
        if (!map) {
            sink.fail("can only flatten structs and maps (got " + kind_words(record.entries) + ")");
            sink.null();
            return;
        }
        sink.begin_merged_record(Name::name);
        for (const auto& [key, value] : *map) {
            sink.field(key);
            Codec<FreeValue>::write(sink, value);
        }
        sink.end_merged_record();
    }

  private:
    static std::string kind_words(const FreeValue& value) {
        static constexpr const char* words[] = {"unit",    "a boolean", "an integer", "an integer",
                                                "a float", "a string",  "a sequence", "a map"};
        return words[value.value.index()];
    }
};

}  // namespace ombrix::describe
