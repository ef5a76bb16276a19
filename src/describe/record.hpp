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
// A record held in a set adds `static auto identity(const T&)`.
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

template <Described T>
struct Codec<T> {
    using D = Describe<T>;
    static constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(D::fields)>>;

    static constexpr auto keys = [] {
        std::array<std::string_view, count> out{};
        std::size_t i = 0;
        std::apply([&](const auto&... f) { ((out[i++] = f.key), ...); }, D::fields);
        return out;
    }();

    static constexpr auto expecting_text = [] {
        constexpr std::string_view prefix = "struct ";
        std::array<char, prefix.size() + D::name.size()> out{};
        std::size_t i = 0;
        for (char c : prefix) out[i++] = c;
        for (char c : D::name) out[i++] = c;
        return out;
    }();
    static constexpr std::string_view expecting{expecting_text.data(), expecting_text.size()};

    // A mapping (or an empty plain scalar, read as an empty mapping).
    static bool read(Reader& reader, std::size_t index, const Path& path, T& out) {
        if (!reader.resolve(index)) return false;
        const Event& start = reader.event(index);
        std::bitset<count> seen;
        if (Reader::is_empty_plain(start)) {
            return finish(reader, seen, start, path, out);
        }
        if (start.kind != EventKind::MappingStart) {
            return reader.fail_invalid_type(index, expecting, path);
        }
        Reader::Nesting nesting(reader, start);
        if (!nesting) return false;
        const bool read_all =
            reader.for_each_entry(index, [&](std::size_t key_index, std::size_t value_index) {
                return read_entry(reader, key_index, value_index, start, path, seen, out);
            });
        return read_all && finish(reader, seen, start, path, out);
    }

    template <class Sink>
    static void write(Sink& sink, const T& value) {
        sink.begin_record(D::name);
        write_fields(sink, value);
        sink.end_record();
    }

    template <class Sink>
    static void write_fields(Sink& sink, const T& value) {
        std::apply([&](const auto&... f) { (write_field(sink, value, f), ...); }, D::fields);
    }

private:
    static int field_index(std::string_view key) {
        for (std::size_t i = 0; i < count; ++i) {
            if (keys[i] == key) return static_cast<int>(i);
        }
        return -1;
    }

    static bool read_entry(Reader& reader, std::size_t key_index, std::size_t value_index,
                           const Event& start, const Path& path, std::bitset<count>& seen,
                           T& out) {
        if (!reader.resolve(key_index)) return false;
        const Event& key_event = reader.event(key_index);
        if (key_event.kind != EventKind::Scalar) {
            return reader.fail_invalid_type(key_index, "field identifier", path);
        }
        const std::string_view key = reader.text(key_event);
        const int found = field_index(key);
        if (found < 0) {
            if constexpr (D::unknown_keys == UnknownKeys::reject) {
                return reader.fail(unknown_field_message(key, keys.data(), count), path,
                                   key_event.mark);
            } else {
                return true;  // skipped with its whole value, unread
            }
        }
        if (seen[found]) {
            return reader.fail("duplicate field `" + std::string(key) + "`", path, start.mark);
        }
        seen.set(found);
        const Path value_path = path.key(key);
        return with_field(found, [&](const auto& f) {
            using F = std::remove_cvref_t<decltype(f)>;
            return F::codec::read(reader, value_index, value_path, out.*(f.member));
        });
    }

    // Missing keys in declaration order, then defaults for the absent ones.
    static bool finish(Reader& reader, const std::bitset<count>& seen, const Event& start,
                       const Path& path, T& out) {
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return (complete_field(reader, seen[I], std::get<I>(D::fields), start, path, out) &&
                    ...);
        }(std::make_index_sequence<count>{});
    }

    template <class F>
    static bool complete_field(Reader& reader, bool was_seen, const F& f, const Event& start,
                               const Path& path, T& out) {
        if (was_seen) return true;
        using Presence = std::remove_cvref_t<decltype(f.presence)>;
        using Member = std::remove_cvref_t<decltype(out.*(f.member))>;
        if constexpr (std::is_same_v<Presence, Required>) {
            return reader.fail("missing field `" + std::string(f.key) + "`", path, start.mark);
        } else if constexpr (std::is_same_v<Presence, DefaultEmpty> || F::is_optional_field) {
            out.*(f.member) = Member{};
        } else {
            out.*(f.member) = Member(f.presence.value);
        }
        return true;
    }

    template <class OnField>
    static bool with_field(int wanted, OnField&& on_field) {
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            bool result = false;
            (void)((wanted == static_cast<int>(I)
                        ? (result = on_field(std::get<I>(D::fields)), true)
                        : false) ||
                   ...);
            return result;
        }(std::make_index_sequence<count>{});
    }

    template <class Sink, class F>
    static void write_field(Sink& sink, const T& value, const F& f) {
        using Presence = std::remove_cvref_t<decltype(f.presence)>;
        if constexpr (std::is_same_v<Presence, OptionalOmitted>) {
            if (!(value.*(f.member))) return;
        }
        sink.field(f.key);
        F::codec::write(sink, value.*(f.member));
    }
};

}  // namespace ombrix::describe
