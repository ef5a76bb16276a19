// The older forms of a record that the upgrade mode reads. Each is a
// read-time alternative of one record, keyed by an old key or by a missing
// key, named as the catalogue of older ORT forms names it, and declared in
// the record's description beside its keys:
//
//     static constexpr auto upgrades = std::tuple{
//         renamed_key("name", "pattern", "scope-exclude-name"),
//     };
//
// A rule fires only when the reader has an upgrade report (a strict read
// never looks at them) and only on the old form it names: where the old and
// the model's key are both present, the record fails as a strict read
// fails. Every rule that fires adds one entry to the report. The walking is
// done once, for all records, in describe/record.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "describe/codec.hpp"

namespace ombrix::describe {

enum class UpgradeKind : unsigned char {
    renamed,        // the old key's value is the value of the key `target`
    dropped_flag,   // a boolean the model has no place for: checked, dropped
    dropped_value,  // a scalar the model has no place for: dropped
    dropped_empty,  // an empty mapping, dropped; fails beside `target`
    missing,        // an absent required key reads as its unknown value
    wrapper,        // the record's mapping wrapped in {key: record, target: list}
    singular,       // one element under the old key: the set of `target`
    appended,       // a list under the old key, appended to the list `target`
    reshaped,       // an older shape of `target`'s value, read by `read`
};

// The most keys whose absence a reshaped value needs.
inline constexpr std::size_t max_absent_keys = 4;

struct UpgradeRule {
    UpgradeKind kind;
    std::string_view rule;    // its name in the catalogue: "scope-exclude-name"
    std::string_view key;     // the old key, or the missing one
    std::string_view target;  // the model's key it reads into; wrapper: the list beside it
    // Reshaped: keys that must all be absent for the old shape to be read.
    std::array<std::string_view, max_absent_keys> absent{};
    // Appended and reshaped: reads the old value at `value` into the record.
    bool (*read)(Reader& reader, std::size_t value, const Path& path, void* record) = nullptr;
    std::string_view element;  // appended: what one element is, in messages
};

// Read the old key `old_key` as the key `new_key`.
constexpr UpgradeRule renamed_key(std::string_view old_key, std::string_view new_key,
                                  std::string_view rule) {
    return {UpgradeKind::renamed, rule, old_key, new_key, {}, nullptr, {}};
}

// Drop the boolean under `key`; anything but a boolean fails.
constexpr UpgradeRule dropped_flag(std::string_view key, std::string_view rule) {
    return {UpgradeKind::dropped_flag, rule, key, {}, {}, nullptr, {}};
}

// Drop the scalar under `key`; anything but a scalar fails.
constexpr UpgradeRule dropped_value(std::string_view key, std::string_view rule) {
    return {UpgradeKind::dropped_value, rule, key, {}, {}, nullptr, {}};
}

// Drop the empty mapping under `key`; a mapping with entries fails, and so
// does the key beside `conflicting` (by its own name or an older one).
constexpr UpgradeRule dropped_if_empty(std::string_view key, std::string_view conflicting,
                                       std::string_view rule) {
    return {UpgradeKind::dropped_empty, rule, key, conflicting, {}, nullptr, {}};
}

// An absent required `key` reads as the unknown value of its type: the
// empty text, 0, an empty list, set or map, a record of unknown values. In
// a record with merged keys, `key` may be one of the embedded record's.
constexpr UpgradeRule missing_as_unknown(std::string_view key, std::string_view rule) {
    return {UpgradeKind::missing, rule, key, {}, {}, nullptr, {}};
}

// A mapping that holds `key` (the record itself) and, optionally, the list
// `beside` (dropped, its length reported), and nothing else, is read as the
// record under `key`.
constexpr UpgradeRule wrapped_in(std::string_view key, std::string_view beside,
                                 std::string_view rule) {
    return {UpgradeKind::wrapper, rule, key, beside, {}, nullptr, {}};
}

// The single value under `old_key` reads as the set `set_key` of that one
// element (null: the empty set). Both present: the old value must be in
// the set, and is dropped.
constexpr UpgradeRule singular_key(std::string_view old_key, std::string_view set_key,
                                   std::string_view rule) {
    return {UpgradeKind::singular, rule, old_key, set_key, {}, nullptr, {}};
}

// The list under `old_key` is appended, after what `list_key` holds, to the
// list `member` of the record; each element may hold only the keys of the
// list's element record (`element` names it in the message otherwise).
template <class T, class Element>
struct AppendedKey {
    std::string_view old_key;
    std::vector<Element> T::*member;
    std::string_view list_key;
    std::string_view element;
    std::string_view rule;
};

template <class T, class Element>
constexpr AppendedKey<T, Element> appended_key(std::string_view old_key,
                                               std::vector<Element> T::*member,
                                               std::string_view list_key,
                                               std::string_view element, std::string_view rule) {
    return {old_key, member, list_key, element, rule};
}

// A value of `key` in an older shape (a mapping where the model has a
// sequence), read by `read` into the record, when none of `absent` is
// present; `read` fills those keys' members too.
struct ReshapedKey {
    std::string_view key;
    std::array<std::string_view, max_absent_keys> absent;
    bool (*read)(Reader& reader, std::size_t value, const Path& path, void* record);
    std::string_view rule;
};

constexpr ReshapedKey reshaped_key(
    std::string_view key, std::array<std::string_view, max_absent_keys> absent,
    bool (*read)(Reader& reader, std::size_t value, const Path& path, void* record),
    std::string_view rule) {
    return {key, absent, read, rule};
}

template <class T>
concept HasUpgrades = requires {
    Describe<T>::upgrades;
};

// ---- The table entries of a record's rules ------------------------------

template <class T, std::size_t I>
struct UpgradeRuleEntry {
    static constexpr const auto& r = std::get<I>(Describe<T>::upgrades);
    using R = std::remove_cvref_t<decltype(r)>;

    static bool append(Reader& reader, std::size_t value, const Path& path, void* record) {
        using List = std::remove_reference_t<decltype(std::declval<T&>().*(r.member))>;
        List read_list;
        if (!Codec<List>::read(reader, value, path, read_list))
            return false;
        List& list = static_cast<T*>(record)->*(r.member);
        for (auto& element : read_list)
            list.push_back(std::move(element));
        return true;
    }

    static constexpr UpgradeRule entry() {
        if constexpr (std::is_same_v<R, UpgradeRule>) {
            return r;
        } else if constexpr (std::is_same_v<R, ReshapedKey>) {
            return {UpgradeKind::reshaped, r.rule, r.key, r.key, r.absent, r.read, {}};
        } else {
            return {UpgradeKind::appended, r.rule, r.old_key, r.list_key, {}, &append, r.element};
        }
    }
};

template <class T, std::size_t... I>
constexpr auto upgrade_entries(std::index_sequence<I...>) {
    return std::array<UpgradeRule, sizeof...(I)>{UpgradeRuleEntry<T, I>::entry()...};
}

template <class T>
struct UpgradeTable {
    static constexpr std::size_t count =
        std::tuple_size_v<std::remove_cvref_t<decltype(Describe<T>::upgrades)>>;
    static constexpr auto entries = upgrade_entries<T>(std::make_index_sequence<count>{});
};

}  // namespace ombrix::describe
