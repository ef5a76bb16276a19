// Values read from a text and turned into the model's form, which may fail
// with a message of their own: an identifier, a hash algorithm held by its
// canonical name, a known VCS type. A type opts in with
//
//     template <> struct TextForm<X> {
//         // false after conversion.fail(message) when the text is not an X
//         static bool from_text(Text text, X& out, Conversion& conversion);
//         static auto to_text(const X& value);  // a Text or a std::string
//     };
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

template <TextFormed T>
struct Codec<T> {
    static constexpr std::string_view expecting = "a string";

    static bool read(Reader& reader, std::size_t index, const Path& path, T& out) {
        Text text;
        if (!reader.resolve(index) || !Codec<Text>::read(reader, index, path, text))
            return false;
        Conversion conversion(reader);
        if (TextForm<T>::from_text(text, out, conversion))
            return true;
        return reader.fail(conversion.take_error(), path, reader.event(index).mark);
    }
    static bool read_buffered(const YamlValue& value, T& out, Conversion& conversion) {
        Text text;
        return Codec<Text>::read_buffered(value, text, conversion) &&
               TextForm<T>::from_text(text, out, conversion);
    }
    static void write(Sink& sink, const T& value) { sink.string(TextForm<T>::to_text(value)); }
    static void write_key(Sink& sink, const T& value) { sink.map_key(TextForm<T>::to_text(value)); }
};

}  // namespace ombrix::describe
