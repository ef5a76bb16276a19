// Free-form values: null, boolean, integer, float, string, list, or map with
// string keys held sorted. Plain scalars are typed; quoted ones are strings.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "describe/codec.hpp"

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
        for (const FreeValue& element : list) write(sink, element);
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
