#include "describe/record.hpp"

#include <bitset>
#include <string>
#include <utility>
#include <vector>

namespace ombrix::describe {
namespace {

using Seen = std::bitset<max_fields>;

constexpr int not_found = -1;

// The position of `key` among the record's keys, searched from `next` on
// and around: keys written in declaration order are found at the first try.
int find_field(const RecordTable& table, std::string_view key, std::size_t& next) {
    for (std::size_t tried = 0; tried < table.count; ++tried) {
        std::size_t position = next + tried;
        if (position >= table.count)
            position -= table.count;
        if (table.fields[position].key == key) {
            next = position + 1 == table.count ? 0 : position + 1;
            return static_cast<int>(position);
        }
    }
    return not_found;
}

// Gives every absent key its default, in declaration order; returns the
// position of the first required key that is absent, or -1.
int complete_fields(const RecordTable& table, const Seen& seen, void* out) {
    for (std::size_t i = 0; i < table.count; ++i) {
        if (seen[i])
            continue;
        const FieldEntry& field = table.fields[i];
        if (!field.set_default)
            return static_cast<int>(i);
        field.set_default(out);
    }
    return not_found;
}

std::string missing_field_message(const RecordTable& table, int position) {
    return "missing field `" + std::string(table.fields[position].key) + "`";
}

std::string duplicate_field_message(std::string_view key) {
    return "duplicate field `" + std::string(key) + "`";
}

// The reading of one record's mapping, entry by entry.
class MappingRead {
  public:
    MappingRead(Reader& reader, const RecordTable& table, const Event& start, const Path& path,
                void* out)
        : reader_(reader), table_(table), start_(start), path_(path), out_(out) {}

    bool entry(std::size_t key_index, std::size_t value_index) {
        if (!reader_.resolve(key_index))
            return false;
        const Event& key_event = reader_.event(key_index);
        if (key_event.kind != EventKind::Scalar) {
            if (table_.merged)
                return set_entry_aside(key_index, value_index);
            return reader_.fail_invalid_type(key_index, "field identifier", path_);
        }
        const std::string_view key = reader_.text(key_event);
        const int found = find_field(table_, key, next_);
        if (found == not_found) {
            if (table_.merged)
                return set_entry_aside(key_index, value_index);
            if (table_.unknown_keys == UnknownKeys::reject)
                return reader_.fail(unknown_field_message(key, table_), path_, key_event.mark());
            return true;  // skipped with its whole value, unread
        }
        if (seen_[found])
            return reader_.fail(duplicate_field_message(key), path_, start_.mark());
        seen_.set(found);
        const Path value_path = path_.key(key);
        if (!table_.fields[found].read(reader_, value_index, value_path, out_)) {
            reader_.place_in_holder(path_, start_.mark());
            return false;
        }
        return true;
    }

    // Missing keys in declaration order, defaults for the other absent ones;
    // then, for merged keys, the embedded record from what was set aside,
    // its errors placed at the start of this record's mapping. Out of line:
    // what it needs would otherwise widen the frame of `read_record`, which
    // deep documents stack once per level.
    [[gnu::noinline]] bool finish() {
        const int missing = complete_fields(table_, seen_, out_);
        if (missing != not_found)
            return reader_.fail(missing_field_message(table_, missing), path_, start_.mark());
        if (table_.merged) {
            YamlValue set_aside;
            set_aside.kind = YamlValue::Kind::Mapping;
            set_aside.items = SharedList<YamlValue>(std::move(set_aside_));
            Conversion conversion(reader_);
            if (!read_buffered_entries(set_aside, BufferedKeys::merged, table_.merged(),
                                       table_.merged_member(out_), conversion)) {
                return reader_.fail(conversion.take_error(), path_, start_.mark());
            }
        }
        return true;
    }

  private:
    // Only the entries the embedded record takes are kept: those whose key
    // names one of its fields. A key it does not take is dropped, and its
    // value only checked; a repeated key is kept without its value, which
    // the embedded record never reads, as it fails on the key.
    bool set_entry_aside(std::size_t key_index, std::size_t value_index) {
        YamlValue key;
        if (!read_yaml_value(reader_, key_index, path_, key))
            return false;
        const Path value_path = path_.key(key_path_text(key));
        const int taken = merged_field(key);
        if (taken == not_found || merged_seen_[taken]) {
            if (!check_yaml_value(reader_, value_index, value_path))
                return false;
            if (taken != not_found) {
                set_aside_.push_back(std::move(key));
                set_aside_.emplace_back();
            }
            return true;
        }
        YamlValue value;
        if (!read_yaml_value(reader_, value_index, value_path, value))
            return false;
        merged_seen_.set(taken);
        set_aside_.push_back(std::move(key));
        set_aside_.push_back(std::move(value));
        return true;
    }

    // The field of the embedded record that a set-aside key names, as the
    // buffered reading of merged keys picks it.
    int merged_field(const YamlValue& key) {
        const YamlValue& plain = key.untagged();
        if (plain.kind != YamlValue::Kind::String)
            return not_found;
        return find_field(table_.merged(), plain.text, merged_next_);
    }

    Reader& reader_;
    const RecordTable& table_;
    const Event& start_;
    const Path& path_;
    void* out_;
    Seen seen_;
    std::size_t next_ = 0;
    // Keys a record with merged keys does not declare itself that its
    // embedded record takes, each followed by its value, in document order.
    std::vector<YamlValue> set_aside_;
    Seen merged_seen_;
    std::size_t merged_next_ = 0;
};

constexpr int skip_key = -1;
constexpr int failed_key = -2;

int pick_buffered_field(const YamlValue& key, BufferedKeys keys, const RecordTable& table,
                        std::size_t& next, Conversion& conversion) {
    if (key.kind == YamlValue::Kind::String) {
        const int found = find_field(table, key.text, next);
        if (found != not_found || keys == BufferedKeys::merged ||
            table.unknown_keys == UnknownKeys::skip) {
            return found != not_found ? found : skip_key;
        }
        conversion.fail(unknown_field_message(key.text, table));
        return failed_key;
    }
    if (keys == BufferedKeys::merged)
        return skip_key;
    if (key.kind == YamlValue::Kind::Unsigned) {
        return key.unsigned_value < table.count ? static_cast<int>(key.unsigned_value) : skip_key;
    }
    conversion.fail_invalid_type(key, "field identifier");
    return failed_key;
}

// Field values in key order; keys with a default may be left off at the end.
bool read_buffered_sequence(const YamlValue& sequence, const RecordTable& table, void* out,
                            Conversion& conversion) {
    const std::size_t given = sequence.items.size();
    if (given > table.count) {
        return conversion.fail("invalid length " + std::to_string(given) +
                               ", expected fewer elements in sequence");
    }
    Seen seen;
    for (std::size_t i = 0; i < given; ++i) {
        if (!table.fields[i].read_buffered(sequence.items[i], out, conversion))
            return false;
        seen.set(i);
    }
    for (std::size_t i = given; i < table.count; ++i) {
        if (!table.fields[i].set_default) {
            return conversion.fail("invalid length " + std::to_string(given) + ", expected " +
                                   std::string(table.expecting) + " with " +
                                   std::to_string(table.count) + " elements");
        }
    }
    complete_fields(table, seen, out);
    return true;
}

void write_fields(Sink& sink, const RecordTable& table, const void* record, bool as_entries) {
    for (std::size_t i = 0; i < table.count; ++i) {
        const FieldEntry& field = table.fields[i];
        if (field.is_absent && field.is_absent(record))
            continue;
        if (as_entries) {
            sink.entry(field.key);
        } else {
            sink.field(i, field.key);
        }
        field.write(sink, record);
    }
}

}  // namespace

bool read_record(Reader& reader, std::size_t index, const Path& path, const RecordTable& table,
                 void* out) {
    if (!reader.resolve(index))
        return false;
    const Event& start = reader.event(index);
    const bool empty = Reader::is_empty_plain(start);
    if (!empty && start.kind != EventKind::MappingStart)
        return reader.fail_invalid_type(index, table.expecting, path);
    MappingRead mapping(reader, table, start, path, out);
    if (!empty) {
        Reader::Nesting nesting(reader, start);
        if (!nesting)
            return false;
        const bool read_all = reader.for_each_entry(
            index, [&](std::size_t key, std::size_t value) { return mapping.entry(key, value); });
        if (!read_all)
            return false;
    }
    return mapping.finish();
}

bool read_buffered_record(const YamlValue& raw, const RecordTable& table, void* out,
                          Conversion& conversion) {
    const YamlValue& value = raw.untagged();
    if (value.kind == YamlValue::Kind::Mapping)
        return read_buffered_entries(value, BufferedKeys::record, table, out, conversion);
    if (value.kind == YamlValue::Kind::Sequence)
        return read_buffered_sequence(value, table, out, conversion);
    return conversion.fail_invalid_type(value, table.expecting);
}

bool read_buffered_entries(const YamlValue& mapping, BufferedKeys keys, const RecordTable& table,
                           void* out, Conversion& conversion) {
    Seen seen;
    std::size_t next = 0;
    for (std::size_t i = 0; i < mapping.entry_count(); ++i) {
        const int found =
            pick_buffered_field(mapping.key(i).untagged(), keys, table, next, conversion);
        if (found == skip_key)
            continue;
        if (found == failed_key)
            return false;
        if (seen[found])
            return conversion.fail(duplicate_field_message(table.fields[found].key));
        seen.set(found);
        if (!table.fields[found].read_buffered(mapping.value(i), out, conversion))
            return false;
    }
    const int missing = complete_fields(table, seen, out);
    if (missing != not_found)
        return conversion.fail(missing_field_message(table, missing));
    return true;
}

void write_record(Sink& sink, const RecordTable& table, const void* record) {
    if (table.merged) {
        sink.begin_merged_record(table.name);
        write_fields(sink, table.merged(), table.merged_member_of(record), true);
        write_fields(sink, table, record, true);
        sink.end_merged_record();
    } else {
        sink.begin_record(table);
        write_fields(sink, table, record, false);
        sink.end_record();
    }
}

std::uint32_t record_id(const RecordTable& table) {
    static std::atomic<std::uint32_t> last{0};
    std::uint32_t id = table.id->load(std::memory_order_acquire);
    if (id != 0)
        return id;
    const std::uint32_t made = last.fetch_add(1, std::memory_order_relaxed) + 1;
    // A racing thread may have given one first: its number stays.
    if (table.id->compare_exchange_strong(id, made, std::memory_order_acq_rel))
        return made;
    return id;
}

std::string unknown_field_message(std::string_view key, const RecordTable& table) {
    std::string message = "unknown field `" + std::string(key) + "`, ";
    auto quoted = [&](std::size_t i) { return "`" + std::string(table.fields[i].key) + "`"; };
    switch (table.count) {
        case 0:
            message += "there are no fields";
            break;
        case 1:
            message += "expected " + quoted(0);
            break;
        case 2:
            message += "expected " + quoted(0) + " or " + quoted(1);
            break;
        default:
            message += "expected one of ";
            for (std::size_t i = 0; i < table.count; ++i) {
                if (i > 0)
                    message += ", ";
                message += quoted(i);
            }
    }
    return message;
}

}  // namespace ombrix::describe
