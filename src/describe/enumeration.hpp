// Coded enumerations: each value has a name and a code (1, 2, 3, ... in the
// order of the names). A value is read by its exact name or its code and is
// written by its name; anything else fails with
// "invalid <Enumeration> value: <the value>". An enumeration is declared as
// a C++ enum whose values follow the names' order, plus its names:
//
//     enum class Severity { HINT, WARNING, ERROR };
//     template <> struct EnumDescribe<Severity> {
//         static constexpr std::string_view name = "Severity";
//         static constexpr std::array<std::string_view, 3> names{"HINT", "WARNING", "ERROR"};
//     };
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "describe/buffered.hpp"
#include "describe/yaml_value.hpp"

namespace ombrix::describe {

template <class E>
struct EnumDescribe;

template <class E>
concept Enumerated = requires {
    EnumDescribe<E>::name;
    EnumDescribe<E>::names;
};

template <Enumerated E>
bool enum_from_value(const YamlValue& value, E& out) {
    const auto& names = EnumDescribe<E>::names;
    if (value.kind == YamlValue::Kind::String) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == value.text) {
                out = static_cast<E>(i);
                return true;
            }
        }
    } else if (value.kind == YamlValue::Kind::Unsigned && value.unsigned_value >= 1 &&
               value.unsigned_value <= names.size()) {
        out = static_cast<E>(value.unsigned_value - 1);
        return true;
    }
    return false;
}

template <Enumerated E>
std::string invalid_enum_message(const YamlValue& value) {
    return "invalid " + std::string(EnumDescribe<E>::name) + " value: " + render_for_message(value);
}

template <Enumerated E>
std::string_view enum_name(E value) {
    return EnumDescribe<E>::names[static_cast<std::size_t>(value)];
}

template <Enumerated E>
struct Codec<E> {
    static constexpr std::string_view expecting = EnumDescribe<E>::name;

    static bool read(Reader& reader, std::size_t index, const Path& path, E& out) {
        if (!reader.resolve(index))
            return false;
        YamlValue value;
        if (!read_yaml_value(reader, index, path, value))
            return false;
        if (enum_from_value(value, out))
            return true;
        return reader.fail(invalid_enum_message<E>(value), path, reader.event(index).mark);
    }
    template <class Sink>
    static void write(Sink& sink, E value) {
        sink.enumeration(EnumDescribe<E>::name, enum_name(value));
    }
};

template <Enumerated E>
struct BufferedCodec<E> {
    static bool read(const YamlValue& value, E& out, std::string& error) {
        if (enum_from_value(value, out))
            return true;
        error = invalid_enum_message<E>(value);
        return false;
    }
};

}  // namespace ombrix::describe
