// Identifier: "type:namespace:name:version", the name of a package or
// project. Read from a string split at every colon into exactly four parts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "describe/buffered.hpp"
#include "describe/codec.hpp"
#include "models/model.hpp"

namespace ombrix::models::ort {

using describe::Text;

struct Identifier {
    Text type;
    Text namespace_;
    Text name;
    Text version;

    bool operator==(const Identifier&) const = default;
    std::size_t hash() const;
    std::string text() const;
};

// Splits `text` at every colon; four parts make an identifier, the parts
// viewing `text`. Anything else is an InvalidField error for "identifier".
bool parse_identifier(Text text, Identifier& out, ValidationError& error);

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template <>
struct Identity<models::ort::Identifier> {
    static models::ort::Identifier key(const models::ort::Identifier& id) { return id; }
};

template <>
struct Codec<models::ort::Identifier> {
    static constexpr std::string_view expecting = "a string";

    static bool read(Reader& reader, std::size_t index, const Path& path,
                     models::ort::Identifier& out);
    template <class Sink>
    static void write(Sink& sink, const models::ort::Identifier& id) {
        sink.string(id.text());
    }
};

template <>
struct KeyCodec<models::ort::Identifier> {
    static bool read(Reader& reader, std::size_t index, const Path& path,
                     models::ort::Identifier& out) {
        return Codec<models::ort::Identifier>::read(reader, index, path, out);
    }
    template <class Sink>
    static void write(Sink& sink, const models::ort::Identifier& id) {
        sink.map_key(id.text());
    }
};

template <>
struct BufferedCodec<models::ort::Identifier> {
    static bool read(const YamlValue& value, models::ort::Identifier& out, std::string& error);
};

}  // namespace ombrix::describe
