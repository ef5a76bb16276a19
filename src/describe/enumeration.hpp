// Coded enumerations: each value has a name and a code (1, 2, 3, ... in the
// order of the names). A value is read by its exact name or its code and is
// written by its name; anything else fails with
// "invalid <Enumeration> value: <the value>". An enumeration is a C++ enum
// whose enumerators are listed with their names, in code order:
//
//     enum class Severity { HINT, WARNING, ERROR };
//     template <> struct EnumDescribe<Severity> {
//         static constexpr std::string_view name = "Severity";
//         static constexpr EnumValue<Severity> values[] = {
//             {Severity::HINT, "HINT"},
//             {Severity::WARNING, "WARNING"},
//             {Severity::ERROR, "ERROR"},
//         };
//     };
//
// The build checks that the list holds every enumerator once, in the
// order they are declared.
//
// A description that sets `static constexpr bool read_as_free_form = true;`
// has its values read as free-form values first (tags other than YAML's
// string tag ignored, infinities and NaN null) rather than as generic YAML
// values.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>

#include "describe/codec.hpp"
#include "describe/free_value.hpp"

namespace ombrix::describe {

template <class E>
struct EnumValue {
    E value;
    std::string_view name;
};

template <class E>
struct EnumDescribe;

template <class E>
concept Enumerated = std::is_enum_v<E> && requires {
    EnumDescribe<E>::name;
    EnumDescribe<E>::values;
};

// Whether `V` is one of its enumeration's enumerators: the compiler spells
// a value without an enumerator of its own as a cast, "(E)3".
template <auto V>
constexpr bool is_enumerator() {
    constexpr std::string_view signature = __PRETTY_FUNCTION__;
    constexpr std::size_t at = signature.rfind("V = ") + 4;
    return signature[at] != '(';
}

// Every enumerator listed once, at the position of its value, and no
// enumerator after the last one listed.
template <Enumerated E>
constexpr bool lists_every_enumerator() {
    constexpr auto& values = EnumDescribe<E>::values;
    constexpr std::size_t count = std::size(values);
    for (std::size_t i = 0; i < count; ++i) {
        if (static_cast<std::size_t>(values[i].value) != i)
            return false;
    }
    return !is_enumerator<static_cast<E>(count)>();
}

template <class E>
concept ReadAsFreeForm = requires {
    requires EnumDescribe<E>::read_as_free_form;
};

template <Enumerated E>
constexpr std::size_t enum_count = std::size(EnumDescribe<E>::values);

template <Enumerated E>
std::string_view enum_name(E value) {
    return EnumDescribe<E>::values[static_cast<std::size_t>(value)].name;
}

template <Enumerated E>
bool enum_from_value(const YamlValue& value, E& out) {
    const auto& values = EnumDescribe<E>::values;
    if (value.kind == YamlValue::Kind::String) {
        for (const auto& known : values) {
            if (known.name == value.text) {
                out = known.value;
                return true;
            }
        }
    } else if (value.kind == YamlValue::Kind::Unsigned && value.unsigned_value >= 1 &&
               value.unsigned_value <= enum_count<E>) {
        out = values[value.unsigned_value - 1].value;
        return true;
    }
    return false;
}

template <Enumerated E>
std::string invalid_enum_message(const YamlValue& value) {
    return "invalid " + std::string(EnumDescribe<E>::name) + " value: " + render_for_message(value);
}

template <Enumerated E>
struct Codec<E> {
    static_assert(lists_every_enumerator<E>(),
                  "an enumeration's description lists each enumerator once, in declaration order");
    static constexpr std::string_view expecting = EnumDescribe<E>::name;

    static bool read(Reader& reader, std::size_t index, const Path& path, E& out) {
        if (!reader.resolve(index))
            return false;
        YamlValue value;
        if (!read_value(reader, index, path, value))
            return false;
        if (enum_from_value(value, out))
            return true;
        return reader.fail(invalid_enum_message<E>(value), path, reader.event(index).mark());
    }
    static bool read_buffered(const YamlValue& raw, E& out, Conversion& conversion) {
        if constexpr (ReadAsFreeForm<E>) {
            YamlValue value;
            return buffered_as_free_form(raw, value, conversion) && match(value, out, conversion);
        } else {
            return match(raw, out, conversion);
        }
    }
  private:
    static bool read_value(Reader& reader, std::size_t index, const Path& path, YamlValue& out) {
        if constexpr (ReadAsFreeForm<E>)
            return read_as_free_form(reader, index, path, out);
        else
            return read_yaml_value(reader, index, path, out);
    }
    static bool match(const YamlValue& value, E& out, Conversion& conversion) {
        return enum_from_value(value, out) || conversion.fail(invalid_enum_message<E>(value));
    }
};

}  // namespace ombrix::describe
