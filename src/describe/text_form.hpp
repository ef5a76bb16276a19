// Values read from a text and turned into the model's form, which may fail
// with a message of their own: an identifier, a hash algorithm held by its
// canonical name, a known VCS type. A type opts in with
//
//     template <> struct TextForm<X> {
//         // false after conversion.fail(message) when the text is not an X
//         static bool from_text(Text text, X& out, Conversion& conversion);
//         static auto to_text(const X& value);  // a Text or a std::string
//         static constexpr std::string_view expecting = "...";  // optional:
//     };                           // the words of type errors, "a string" if not given
//
// and is read wherever a string is (from the tape, from a buffered value,
// as a map key), its failures placed at the value.
#pragma once

#include <concepts>
#include <string_view>

#include "describe/codec.hpp"

namespace ombrix::describe {

template <class T>
struct TextForm;

template <class T>
concept TextFormed = requires(Text text, T& out, Conversion& conversion, const T& value) {
    { TextForm<T>::from_text(text, out, conversion) } -> std::same_as<bool>;
    TextForm<T>::to_text(value);
};

template <class T>
constexpr std::string_view text_form_expecting() {
    if constexpr (requires { TextForm<T>::expecting; }) {
        return TextForm<T>::expecting;
    } else {
        return "a string";
    }
}

template <TextFormed T>
struct Codec<T> {
    static constexpr std::string_view expecting = text_form_expecting<T>();

    static bool read(Reader& reader, std::size_t index, const Path& path, T& out) {
        if (!reader.resolve(index))
            return false;
        const Event& e = reader.event(index);
        if (e.kind != EventKind::Scalar)
            return reader.fail_invalid_type(index, expecting, path);
        const Text text = reader.keep(reader.text(e));
        Conversion conversion(reader);
        if (TextForm<T>::from_text(text, out, conversion))
            return true;
        return reader.fail(conversion.take_error(), path, reader.event(index).mark());
    }
    static bool read_buffered(const YamlValue& value, T& out, Conversion& conversion) {
        if (value.kind != YamlValue::Kind::String)
            return conversion.fail_invalid_type(value, expecting);
        return TextForm<T>::from_text(conversion.keep(value.text), out, conversion);
    }
};

}  // namespace ombrix::describe
