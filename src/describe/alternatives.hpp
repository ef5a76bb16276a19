// Values with alternative forms and no key that says which: the node is
// read once into a buffered value, then each form is tried on it in the
// order given, and the first that fits is the value. A `NullForm` among the
// forms fits a null value and is written as null. No fitting form fails
// with "data did not match any variant of untagged enum <Name>", placed at
// the record that holds the value.
//
//     using Provenance = Alternatives<ProvenanceName, RepositoryProvenance,
//                                     ArtifactProvenance, NullForm>;
//
// The identity of such a value is its form's position with the identity of
// the form's value, so values of different forms are never the same.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "describe/codec.hpp"

namespace ombrix::describe {

struct NullForm {
    bool operator==(const NullForm&) const = default;
    std::size_t hash() const { return 0; }
};

template <>
struct Identity<NullForm> {
    static NullForm key(const NullForm&) { return {}; }
};

template <>
struct Codec<NullForm> {
    static constexpr std::string_view expecting = "unit";

    static bool read_buffered(const YamlValue& value, NullForm&, Conversion& conversion) {
        return value.is_null() || conversion.fail_invalid_type(value, expecting);
    }
};

// `Name::name` names the value in messages.
template <class Name, class... Forms>
struct Alternatives {
    std::variant<Forms...> form;
};

template <class Name, class... Forms>
struct Codec<Alternatives<Name, Forms...>> {
    using Value = Alternatives<Name, Forms...>;
    static constexpr std::string_view expecting = Name::name;

    static bool read(Reader& reader, std::size_t index, const Path& path, Value& out) {
        YamlValue value;
        if (!read_yaml_value(reader, index, path, value))
            return false;
        if (try_forms(value, out, reader))
            return true;
        return reader.fail_for_holder(no_match_message());
    }
    static bool read_buffered(const YamlValue& value, Value& out, Conversion& conversion) {
        return try_forms(value, out, conversion.reader()) || conversion.fail(no_match_message());
    }
  private:
    static std::string no_match_message() {
        return "data did not match any variant of untagged enum " + std::string(Name::name);
    }

    static bool try_forms(const YamlValue& value, Value& out, Reader& reader) {
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return (try_form<I>(value, out, reader) || ...);
        }
        (std::index_sequence_for<Forms...>{});
    }

    template <std::size_t I>
    static bool try_form(const YamlValue& value, Value& out, Reader& reader) {
        using Form = std::variant_alternative_t<I, std::variant<Forms...>>;
        Form form{};
        Conversion trial(reader);  // why a form does not fit is not reported
        if (!Codec<Form>::read_buffered(value, form, trial))
            return false;
        out.form.template emplace<I>(std::move(form));
        return true;
    }
};

template <class Name, class... Forms>
struct Identity<Alternatives<Name, Forms...>> {
    using Key = std::variant<IdentityKey<Forms>...>;

    static Key key(const Alternatives<Name, Forms...>& value) {
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            Key out;
            (void)((value.form.index() == I
                        ? (out.template emplace<I>(identity_of(std::get<I>(value.form))), true)
                        : false) ||
                   ...);
            return out;
        }
        (std::index_sequence_for<Forms...>{});
    }
};

}  // namespace ombrix::describe
