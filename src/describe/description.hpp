// Records described once. A description names the record, says whether keys
// it does not declare are rejected or skipped, and lists its keys in order,
// each with its member, its presence and (rarely) a codec of its own:
//
//     template <> struct Describe<LicenseCategory> {
//         static constexpr std::string_view name = "LicenseCategory";
//         static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
//         static constexpr auto fields = std::tuple{
//             field("name", &LicenseCategory::name, required),
//             field("description", &LicenseCategory::description, defaulted),
//         };
//     };
//
// From that alone come the record's reader, its JSON writer and its Python
// conversion, so the three can never disagree on keys, order or defaults.
// A record held in a set adds `static auto identity(const T&)`. A record
// whose mapping also holds the keys of an embedded record adds
// `static constexpr auto merged = &T::member` (the embedded record comes
// first in its output).
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <optional>
#include <string>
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
struct DefaultTo {  // absent: the given value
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

    using codec = FieldCodec;
    static constexpr bool is_optional_field =
        std::is_same_v<Presence, Optional> || std::is_same_v<Presence, OptionalOmitted>;
    static_assert(!is_optional_field || is_optional<Member>::value,
                  "an optional key needs a std::optional member");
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
concept DescribedWithIdentity = Described<T> && requires(const T& value) {
    Describe<T>::identity(value);
};

template <DescribedWithIdentity T>
struct Identity<T> {
    static auto key(const T& value) { return Describe<T>::identity(value); }
};

// "unknown field `k`, expected ..." with the declared keys in order.
std::string unknown_field_message(std::string_view key, const std::string_view* keys,
                                  std::size_t count);

template <class T>
concept Merged = Described<T> && requires {
    Describe<T>::merged;
};

template <Described T>
constexpr std::size_t field_count =
    std::tuple_size_v<std::remove_cvref_t<decltype(Describe<T>::fields)>>;

// The declared keys of a record, in order.
template <Described T>
constexpr auto field_keys = [] {
    std::array<std::string_view, field_count<T>> out{};
    std::size_t i = 0;
    std::apply([&](const auto&... f) { ((out[i++] = f.key), ...); }, Describe<T>::fields);
    return out;
}();

// Whether each key has a default (optional and required keys do not).
template <Described T>
constexpr auto field_has_default = [] {
    std::array<bool, field_count<T>> out{};
    std::size_t i = 0;
    std::apply(
        [&](const auto&... f) {
            ((out[i++] = !std::is_same_v<std::remove_cvref_t<decltype(f.presence)>, Required> &&
                         !std::remove_cvref_t<decltype(f)>::is_optional_field),
             ...);
        },
        Describe<T>::fields);
    return out;
}();

template <Described T>
int field_index(std::string_view key) {
    for (std::size_t i = 0; i < field_count<T>; ++i) {
        if (field_keys<T>[i] == key)
            return static_cast<int>(i);
    }
    return -1;
}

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

template <Described T>
using RecordExpecting = StructExpecting<Describe<T>>;

// Calls `on_field(field)` for the field at run-time position `wanted`.
template <Described T, class OnField>
bool with_field(int wanted, OnField&& on_field) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        bool result = false;
        (void)((wanted == static_cast<int>(I)
                    ? (result = on_field(std::get<I>(Describe<T>::fields)), true)
                    : false) ||
               ...);
        return result;
    }
    (std::make_index_sequence<field_count<T>>{});
}

// Gives every absent key its default, in declaration order; the first
// required key that is absent is returned (by position) instead.
template <Described T, class Seen>
int complete_fields(const Seen& seen, T& out) {
    int missing = -1;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (void)((seen[I] || complete_field(std::get<I>(Describe<T>::fields), out) ||
                (missing = static_cast<int>(I), false)) &&
               ...);
    }
    (std::make_index_sequence<field_count<T>>{});
    return missing;
}

// Sets one absent field to its default; false when the field is required.
template <class F, class T>
bool complete_field(const F& f, T& out) {
    using Presence = std::remove_cvref_t<decltype(f.presence)>;
    using Member = std::remove_cvref_t<decltype(out.*(f.member))>;
    if constexpr (std::is_same_v<Presence, Required>) {
        return false;
    } else if constexpr (std::is_same_v<Presence, DefaultEmpty> || F::is_optional_field) {
        out.*(f.member) = Member{};
        return true;
    } else {
        out.*(f.member) = Member(f.presence.value);
        return true;
    }
}

}  // namespace ombrix::describe
