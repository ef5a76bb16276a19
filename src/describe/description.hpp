// Records described once. A description names the record, says whether keys
// it does not declare are rejected or skipped, and lists its keys in order,
// each with its member, its presence and (rarely) a codec of its own:
//
//     template <> struct Describe<LicenseCategory> {
//         using T = LicenseCategory;
//         static constexpr std::string_view name = "LicenseCategory";
//         static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
//         static constexpr auto fields = std::tuple{
//             field("name", &T::name, required),
//             field("description", &T::description, defaulted),
//         };
//     };
//
// From that alone come the record's reader (from the tape and from a
// buffered value), its JSON writer and its Python conversion, so they can
// never disagree on keys, order or defaults. The description must cover
// every member of the struct; the build fails otherwise.
//
// A record held in a set names the parts of its identity, members or
// functions of the record (`static constexpr auto identity =
// identity_parts(&T::from, &T::to)`); without them, the whole record is its
// identity. A record whose mapping also holds the keys of an embedded record
// adds `static constexpr auto merged = &T::member` (the embedded record
// comes first in its output).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "describe/codec.hpp"

namespace ombrix::describe {

enum class UnknownKeys { reject, skip };

// Presence of a key.
struct Required {};         // absent: "missing field"
struct Optional {};         // absent or null: no value, written as null
struct OptionalOmitted {};  // absent or null: no value, and the key is not written
struct DefaultEmpty {};     // absent: the value-initialized member ("", false, empty)
template <class V>
struct DefaultTo {  // absent: the given value, or what the given function returns
    V value;
};
struct Defaulted {
    constexpr DefaultTo<const char*> operator()(const char* value) const { return {value}; }
    template <class V>
    constexpr DefaultTo<V> operator()(V value) const {
        return {value};
    }
};

inline constexpr Required required{};
inline constexpr Optional optional{};
inline constexpr OptionalOmitted optional_omitted{};
inline constexpr Defaulted defaulted_to{};
// `defaulted` alone is the value-initialized default.
inline constexpr DefaultEmpty defaulted{};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class Owner, class Member, class Presence, class FieldCodec>
struct Field {
    std::string_view key;
    Member Owner::*member;
    Presence presence;

    using owner = Owner;
    using member_type = Member;
    using codec = FieldCodec;
    static constexpr bool is_optional_field =
        std::is_same_v<Presence, Optional> || std::is_same_v<Presence, OptionalOmitted>;
    static_assert(!is_optional_field || is_optional<Member>::value,
                  "an optional key needs a std::optional member");
    static_assert(CodecFor<FieldCodec, Member>,
                  "a field's codec reads from the tape and from a buffered value");
};

template <class Owner, class Member, class Presence>
constexpr auto field(std::string_view key, Member Owner::*member, Presence presence) {
    return Field<Owner, Member, Presence, Codec<Member>>{key, member, presence};
}

// A key read and written by a codec of its own, for the few keys whose
// reading rule differs from their type's (coercing readers, say).
template <class FieldCodec, class Owner, class Member, class Presence>
constexpr auto field_with(std::string_view key, Member Owner::*member, Presence presence) {
    return Field<Owner, Member, Presence, FieldCodec>{key, member, presence};
}

template <class T>
struct Describe;

template <class T>
concept Described = requires {
    Describe<T>::name;
    Describe<T>::fields;
    Describe<T>::unknown_keys;
};

template <class T>
concept Merged = Described<T> && requires {
    Describe<T>::merged;
};

// A record written by people (`static constexpr bool written_by_people =
// true`): a misspelt key there must fail, in upgrade mode too.
template <class T>
concept WrittenByPeople = Described<T> && requires {
    requires Describe<T>::written_by_people;
};

template <Described T>
constexpr std::size_t field_count =
    std::tuple_size_v<std::remove_cvref_t<decltype(Describe<T>::fields)>>;

// "struct Name", a record's expectation text in type errors, for a type
// whose `Named::name` is the record's name.
template <class Named>
struct StructExpecting {
    static constexpr auto text = [] {
        constexpr std::string_view prefix = "struct ";
        std::array<char, prefix.size() + Named::name.size()> out{};
        std::size_t i = 0;
        for (char c : prefix)
            out[i++] = c;
        for (char c : Named::name)
            out[i++] = c;
        return out;
    }();
    static constexpr std::string_view value{text.data(), text.size()};
};

// ---- Every member described --------------------------------------------

// Converts to any member type; used to count the members of an aggregate
// by how many initializers it takes.
struct AnyMember {
    template <class M>
    operator M&() const&& noexcept;  // never called: only counted
};

template <class T, std::size_t... I>
constexpr bool initializes_with(std::index_sequence<I...>) {
    return requires {
        T{((void)I, AnyMember{})...};
    };
}

template <class T, std::size_t N = 0>
constexpr std::size_t member_count() {
    if constexpr (!initializes_with<T>(std::make_index_sequence<N + 1>{})) {
        return N;
    } else {
        return member_count<T, N + 1>();
    }
}

template <Described T>
constexpr bool describes_every_member() {
    constexpr std::size_t embedded = Merged<T> ? 1 : 0;
    return member_count<T>() == field_count<T> + embedded;
}

// ---- Identity ----------------------------------------------------------

template <class... Parts>
struct IdentityParts {
    std::tuple<Parts...> parts;
};

// The parts of a record's identity: members (`&T::id`) or functions of the
// record (`[](const T& x) { return x.vcs_info.url; }`).
template <class... Parts>
constexpr IdentityParts<Parts...> identity_parts(Parts... parts) {
    return {{parts...}};
}

template <class T>
concept HasIdentityParts = Described<T> && requires {
    Describe<T>::identity;
};

template <class T, class Part>
auto identity_part(const T& value, const Part& part) {
    if constexpr (std::is_member_object_pointer_v<Part>) {
        return identity_of(value.*part);
    } else {
        return identity_of(part(value));
    }
}

// A record's identity: its declared parts (one part stands alone, several
// make a tuple), or all its fields, the embedded record's first.
template <Described T>
struct Identity<T> {
    static auto key(const T& value) {
        if constexpr (HasIdentityParts<T>) {
            return std::apply(
                [&](const auto&... part) {
                    if constexpr (sizeof...(part) == 1) {
                        return identity_part(value, part...);
                    } else {
                        return std::tuple{identity_part(value, part)...};
                    }
                },
                Describe<T>::identity.parts);
        } else {
            auto own = std::apply(
                [&](const auto&... f) { return std::tuple{identity_of(value.*(f.member))...}; },
                Describe<T>::fields);
            if constexpr (Merged<T>) {
                return std::tuple_cat(std::tuple{identity_of(value.*(Describe<T>::merged))},
                                      std::move(own));
            } else {
                return own;
            }
        }
    }
};

}  // namespace ombrix::describe
