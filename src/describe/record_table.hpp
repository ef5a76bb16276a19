// The table of field functions of a described record, made from its
// description. Include this only in the file that instantiates the tables
// of a record family (see describe/record.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "describe/record.hpp"
#include "describe/type_descriptor.hpp"
#include "describe/upgrade.hpp"

namespace ombrix::describe {

// The functions of the key at position I of record T.
template <Described T, std::size_t I>
struct FieldFunctions {
    // Binds to the description's own constexpr tuple element, so nothing is copied; F then strips
    // the reference and const to reach the field's nested types.
    static constexpr const auto& f = std::get<I>(Describe<T>::fields);
    using F = std::remove_cvref_t<decltype(f)>;
    using Member = typename F::member_type;
    using FieldCodec = typename F::codec;
    using PresenceTag = std::remove_cvref_t<decltype(f.presence)>;

    // The cast from void* is unchecked: `record` must point to a T itself, not to a record
    // embedded in it or holding it.
    static Member& member(void* record) { return static_cast<T*>(record)->*(f.member); }
    static const Member& member(const void* record) {
        return static_cast<const T*>(record)->*(f.member);
    }

    static bool read(Reader& reader, std::size_t index, const Path& path, void* record) {
        return FieldCodec::read(reader, index, path, member(record));
    }
    static bool read_buffered(const YamlValue& value, void* record, Conversion& conversion) {
        return FieldCodec::read_buffered(value, member(record), conversion);
    }
    // As a member of a class template, this body is compiled only once something uses it. entry()
    // takes its address just for keys that aren't required, so the assertion below stays silent
    // unless a required key is given a default.
    static void set_default(void* record) {
        if constexpr (std::is_same_v<PresenceTag, Required>) {
            static_assert(!sizeof(T), "a required key has no default");
        } else if constexpr (std::is_same_v<PresenceTag, DefaultEmpty> || F::is_optional_field) {
            member(record) = Member{};
        } else if constexpr (std::is_invocable_v<decltype(f.presence.value)>) {
            member(record) = f.presence.value();  // a default made anew for each record
        } else {
            // An explicit conversion, so the described default may have another type than the
            // member, such as an int given for a std::uint64_t.
            member(record) = Member(f.presence.value);
        }
    }
    // Set for required keys too, unlike set_default: a value-initialised member, such as 0 or an
    // empty list.
    static void set_unknown(void* record) { member(record) = Member{}; }
    // Compiles only for a member with has_value(), so entry() names it for OptionalOmitted alone.
    static bool is_absent(const void* record) { return !member(record).has_value(); }
    static const void* member_of(const void* record) { return &member(record); }

    static constexpr Presence presence() {
        if constexpr (std::is_same_v<PresenceTag, Required>) {
            return Presence::required;
        } else if constexpr (std::is_same_v<PresenceTag, Optional>) {
            return Presence::optional;
        } else if constexpr (std::is_same_v<PresenceTag, OptionalOmitted>) {
            return Presence::optional_omitted;
        } else {
            return Presence::defaulted;
        }
    }

    static constexpr FieldEntry entry() {
        // Filled by position, so the order must match FieldEntry's members. The two bare nulls are
        // set_default and is_absent, set below where the key has them.
        FieldEntry out{f.key,     presence(),   &read,   &read_buffered,
                       nullptr,   &set_unknown, nullptr, FieldType<FieldCodec, Member>::get(),
                       &member_of};
        // Must be `if constexpr`: a plain `if` would still instantiate set_default for a required
        // key and trip its assertion.
        if constexpr (!std::is_same_v<PresenceTag, Required>)
            out.set_default = &set_default;
        if constexpr (std::is_same_v<PresenceTag, OptionalOmitted>)
            out.is_absent = &is_absent;
        return out;
    }
};

template <Described T, std::size_t... I>
constexpr auto field_entries(std::index_sequence<I...>) {
    // The expansion keeps the description's order, so with three keys entries 0, 1 and 2 are the
    // first, second and third described.
    return std::array<FieldEntry, sizeof...(I)>{FieldFunctions<T, I>::entry()...};
}

template <Described T>
struct MergedMember {
    static void* get(void* record) { return &(static_cast<T*>(record)->*(Describe<T>::merged)); }
    static const void* get_const(const void* record) {
        return &(static_cast<const T*>(record)->*(Describe<T>::merged));
    }
};

template <Described T>
struct RecordId {
    // One mutable counter per record type, kept outside the table because the table is constexpr;
    // the table holds only its address.
    static inline std::atomic<std::uint32_t> id{0};
};

template <Described T>
const RecordTable& record_table() {
    using D = Describe<T>;
    static_assert(describes_every_member<T>(),
                  "the description of a record must name every member of its struct");
    static_assert(field_count<T> <= max_fields, "too many keys in one record");
    // Static because the table keeps a pointer into this array, which must outlive the call and be
    // usable in a constant expression.
    static constexpr auto entries = field_entries<T>(std::make_index_sequence<field_count<T>>{});
    static constexpr RecordTable table = [] {
        RecordTable out{D::name,         StructExpecting<D>::value,
                        D::unknown_keys, entries.data(),
                        entries.size(),  nullptr,
                        nullptr,         nullptr,
                        &RecordId<T>::id};
        if constexpr (Merged<T>) {
            using Base = std::remove_cvref_t<decltype(std::declval<T&>().*(D::merged))>;
            // Stores the function, not its result, so building this table doesn't need the
            // embedded record's table.
            out.merged = &record_table<Base>;
            out.merged_member = &MergedMember<T>::get;
            out.merged_member_of = &MergedMember<T>::get_const;
        }
        if constexpr (HasUpgrades<T>) {
            out.upgrades = UpgradeTable<T>::entries.data();
            out.upgrade_count = UpgradeTable<T>::count;
        }
        if constexpr (WrittenByPeople<T>)
            out.written_by_people = true;
        return out;
    }();
    return table;
}

}  // namespace ombrix::describe
