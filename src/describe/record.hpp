// The codec every described record gets. The walking of a record's mapping
// (keys found, repeated, missing or unknown, defaults, merged keys), of its
// buffered form and of its output is done once, for all records, over a
// table of field functions (describe/record.cpp); the table of a record is
// made from its description in the one file of its family that includes
// describe/record_table.hpp and instantiates it:
//
//     template const RecordTable& record_table<models::ort::PathExclude>();
//
// and every header that describes records declares those instantiations
// `extern template`, so no other file makes them again.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "describe/description.hpp"

namespace ombrix::describe {

enum class Presence : unsigned char { required, optional, optional_omitted, defaulted };

struct TypeDescriptor;  // describe/type_descriptor.hpp
struct UpgradeRule;     // describe/upgrade.hpp

// One key of a record, with the functions that read and default its member
// in a record passed as `void*`, and what the member is.
struct FieldEntry {
    std::string_view key;
    Presence presence;
    bool (*read)(Reader& reader, std::size_t index, const Path& path, void* record);
    bool (*read_buffered)(const YamlValue& value, void* record, Conversion& conversion);
    void (*set_default)(void* record);      // null for required keys
    void (*set_unknown)(void* record);      // the value-initialized member, for upgrade rules
    bool (*is_absent)(const void* record);  // for keys not written when absent
    const TypeDescriptor* type;             // what the member is
    const void* (*member_of)(const void* record);
};

struct RecordTable {
    std::string_view name;
    std::string_view expecting;  // "struct Name"
    UnknownKeys unknown_keys;
    const FieldEntry* fields;
    std::size_t count;
    // A record with merged keys: the embedded record's table and member.
    const RecordTable& (*merged)();
    void* (*merged_member)(void* record);
    const void* (*merged_member_of)(const void* record);
    // Where the record type's number is kept once given (record_id).
    std::atomic<std::uint32_t>* id;
    // The older forms read in upgrade mode (describe/upgrade.hpp).
    const UpgradeRule* upgrades = nullptr;
    std::size_t upgrade_count = 0;
    // Written by people, not by a tool (a repository configuration): its
    // unknown keys stay errors in upgrade mode too.
    bool written_by_people = false;
};

// A small number of its own for each record type, 1, 2, 3, ... in the order
// they are first asked for: an index into tables that code walking many
// records keeps per record type.
std::uint32_t record_id(const RecordTable& table);

// The most keys a record may declare.
inline constexpr std::size_t max_fields = 64;

// How buffered keys pick a record's field.
enum class BufferedKeys {
    record,  // strings by name, non-negative integers by position, others fail
    merged,  // strings by name only; everything else is dropped
};

bool read_record(Reader& reader, std::size_t index, const Path& path, const RecordTable& table,
                 void* out);
// The same in upgrade mode, the reader carrying a report.
bool read_record_upgrading(Reader& reader, std::size_t index, const Path& path,
                           const RecordTable& table, void* out);
// A buffered mapping, or a sequence of the field values in key order.
bool read_buffered_record(const YamlValue& value, const RecordTable& table, void* out,
                          Conversion& conversion);
// The entries of a buffered mapping, then the missing keys and defaults.
// `holder`: the record whose merged keys these are, whose rules may name
// them.
bool read_buffered_entries(const YamlValue& mapping, BufferedKeys keys, const RecordTable& table,
                           void* out, Conversion& conversion,
                           const RecordTable* holder = nullptr);

// "unknown field `k`, expected ..." with the declared keys in order.
std::string unknown_field_message(std::string_view key, const RecordTable& table);

template <Described T>
const RecordTable& record_table();

template <Described T>
struct Codec<T> {
    static constexpr std::string_view expecting = StructExpecting<Describe<T>>::value;

    // A mapping, or an empty plain scalar read as an empty mapping.
    static bool read(Reader& reader, std::size_t index, const Path& path, T& out) {
        // Upgrade mode goes its own way from here: each level of a deep
        // document then stacks the frames of one reading, not of both.
        if (reader.upgrade())
            return read_record_upgrading(reader, index, path, record_table<T>(), &out);
        return read_record(reader, index, path, record_table<T>(), &out);
    }
    static bool read_buffered(const YamlValue& value, T& out, Conversion& conversion) {
        return read_buffered_record(value, record_table<T>(), &out, conversion);
    }
};

}  // namespace ombrix::describe
