#include "describe/record.hpp"

#include <bitset>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "describe/type_descriptor.hpp"
#include "describe/upgrade.hpp"

namespace ombrix::describe {

using read::UpgradeReport;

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

// ---- Upgrade mode: the rules of older forms, and tolerance -------------

// Texts joined by appending: g++ 12 warns, wrongly, of overlapping copies
// in chains of `"text" + std::string` once they are inlined.
template <class... Parts>
std::string joined(const Parts&... parts) {
    std::string out;
    (out.append(std::string_view(parts)), ...);
    return out;
}

// A key as messages show it.
std::string quoted_key(std::string_view key) {
    return joined("`", key, "`");
}

int field_index(const RecordTable& table, std::string_view key) {
    std::size_t next = 0;
    return find_field(table, key, next);
}

const UpgradeRule* find_rule(const RecordTable* table, std::string_view key,
                             bool (*of_kind)(UpgradeKind)) {
    if (!table)
        return nullptr;
    for (std::size_t i = 0; i < table->upgrade_count; ++i) {
        const UpgradeRule& rule = table->upgrades[i];
        if (rule.key == key && of_kind(rule.kind))
            return &rule;
    }
    return nullptr;
}

// Rules keyed by a key the model does not declare.
bool keyed_by_old_key(UpgradeKind kind) {
    return kind == UpgradeKind::renamed || kind == UpgradeKind::dropped_flag ||
           kind == UpgradeKind::dropped_value || kind == UpgradeKind::dropped_empty ||
           kind == UpgradeKind::singular || kind == UpgradeKind::appended;
}
bool is_missing(UpgradeKind kind) {
    return kind == UpgradeKind::missing;
}
bool is_reshaped(UpgradeKind kind) {
    return kind == UpgradeKind::reshaped;
}

bool is_container(const TypeDescriptor& type) {
    return type.kind == TypeKind::list || type.kind == TypeKind::set || type.kind == TypeKind::map;
}

// The unknown value of a type, as the report names it.
std::string unknown_value_text(const TypeDescriptor& type) {
    switch (type.kind) {
        case TypeKind::text:
            return "\"\"";
        case TypeKind::signed_integer:
        case TypeKind::unsigned_integer:
            return "0";
        case TypeKind::list:
        case TypeKind::set:
            return "[]";
        case TypeKind::map:
            return "{}";
        case TypeKind::record:
            return joined("an empty ", type.name, " (every value unknown)");
        default:
            return "its empty value";
    }
}

// Where a record being read stands, for its report entries: a path on the
// reading stack (read from the tape), or the path's text (read buffered).
struct Place {
    const Path* path = nullptr;
    std::string_view text;
    yaml::Mark mark;

    std::string record_text() const { return path ? path->text() : std::string(text); }
};

// Gives every absent key its default, as complete_fields does, and reads a
// missing required key by the record's rule for it (or its holder's, for
// merged keys), or, where the reader tolerates it, as empty when it holds
// a list, set or map.
int complete_upgrading(const RecordTable& table, Seen& seen, void* out, const RecordTable* holder,
                       UpgradeReport& report, const Place& place, bool tolerate) {
    for (std::size_t i = 0; i < table.count; ++i) {
        if (seen[i])
            continue;
        const FieldEntry& field = table.fields[i];
        if (field.set_default) {
            field.set_default(out);
            continue;
        }
        const UpgradeRule* rule = find_rule(&table, field.key, is_missing);
        if (!rule)
            rule = find_rule(holder, field.key, is_missing);
        const bool empty = !rule && tolerate && report.tolerant() && is_container(*field.type);
        if (!rule && !empty)
            return static_cast<int>(i);
        field.set_unknown(out);
        seen.set(i);
        report.add(rule ? rule->rule : "empty-default", place.record_text(), place.mark,
                   joined("absent ", quoted_key(field.key), " read as ",
                          unknown_value_text(*field.type)));
    }
    return not_found;
}

// The kind of the node at `index`, an alias's node for an alias.
EventKind node_kind(const Reader& reader, std::size_t index) {
    if (!reader.has(index))
        return EventKind::Scalar;
    const Event& e = reader.event(index);
    return e.kind == EventKind::Alias ? reader.event(e.ref()).kind : e.kind;
}

// A scalar's text for a report's detail, quoted; nothing for other nodes.
std::string scalar_detail(Reader& reader, std::size_t index) {
    if (!reader.has(index))
        return {};
    const Event* e = &reader.event(index);
    if (e->kind == EventKind::Alias)
        e = &reader.event(e->ref());
    if (e->kind != EventKind::Scalar)
        return {};
    return joined(": ", yaml::quoted_for_message(reader.text(*e)));
}

// An old key (or a declared key's value in an older shape) whose rule is
// applied once the whole mapping has been seen: whether the model's key is
// there too decides.
struct Pending {
    const UpgradeRule* rule;
    std::size_t key;  // the key's event, resolved
    std::size_t value;
};

// What the reading of a mapping in upgrade mode keeps besides: kept apart,
// so that strict reading, which deep documents stack once per level, has
// frames no larger than it needs.
struct Upgrading {
    std::size_t index;  // of the mapping
    UpgradeReport* report;
    std::unique_ptr<std::vector<Pending>> pending;
};
struct Strict {};

// The reading of one record's mapping, entry by entry; in upgrade mode
// (`upgrading`) with the rules of the record's older forms.
template <bool upgrading>
class MappingRead {
  public:
    MappingRead(Reader& reader, const RecordTable& table, std::size_t index, const Path& path,
                void* out)
        : reader_(reader), table_(table), start_(reader.event(index)), path_(path), out_(out) {
        if constexpr (upgrading)
            state_ = {index, reader.upgrade(), nullptr};
    }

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
            if constexpr (upgrading) {
                if (const UpgradeRule* rule = find_rule(&table_, key, keyed_by_old_key))
                    return defer(*rule, key_index, value_index);
            }
            if (table_.merged)
                return set_entry_aside(key_index, value_index);
            if (table_.unknown_keys == UnknownKeys::reject) {
                if constexpr (upgrading) {
                    if (state_.report->tolerant())
                        return skip_unknown(key, key_event);
                }
                return reader_.fail(unknown_field_message(key, table_), path_, key_event.mark());
            }
            return true;  // skipped with its whole value, unread
        }
        if (seen_[found])
            return reader_.fail(duplicate_field_message(key), path_, start_.mark());
        seen_.set(found);
        if constexpr (upgrading) {
            if (table_.upgrade_count && node_kind(reader_, value_index) == EventKind::MappingStart) {
                if (const UpgradeRule* rule = find_rule(&table_, key, is_reshaped))
                    return defer(*rule, key_index, value_index);
            }
        }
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
        int missing = not_found;
        if constexpr (upgrading) {
            if (state_.pending && !apply_pending())
                return false;
            missing = complete_upgrading(table_, seen_, out_, nullptr, *state_.report,
                                         Place{&path_, {}, start_.mark()}, true);
        } else {
            missing = complete_fields(table_, seen_, out_);
        }
        if (missing != not_found)
            return reader_.fail(missing_field_message(table_, missing), path_, start_.mark());
        if (table_.merged) {
            YamlValue set_aside;
            set_aside.kind = YamlValue::Kind::Mapping;
            set_aside.items = SharedList<YamlValue>(std::move(set_aside_));
            set_aside.mark = start_.mark();
            Conversion conversion(reader_);
            if constexpr (upgrading)
                conversion.upgrade_under(path_.text());
            if (!read_buffered_entries(set_aside, BufferedKeys::merged, table_.merged(),
                                       table_.merged_member(out_), conversion, &table_)) {
                return reader_.fail(conversion.take_error(), path_, start_.mark());
            }
        }
        return true;
    }

  private:
    // The functions of upgrade mode are out of line: `entry` runs once per
    // level of deep documents, and its frame stays as small as strict
    // reading's.
    [[gnu::noinline]] bool defer(const UpgradeRule& rule, std::size_t key_index,
                                 std::size_t value_index) {
        auto& pending = state_.pending;
        if (!pending)
            pending = std::make_unique<std::vector<Pending>>();
        for (const Pending& earlier : *pending) {
            if (earlier.rule->key == rule.key)
                return reader_.fail(duplicate_field_message(rule.key), path_, start_.mark());
        }
        pending->push_back({&rule, key_index, value_index});
        return true;
    }

    [[gnu::noinline]] bool skip_unknown(std::string_view key, const Event& key_event) {
        state_.report->add("unknown-key", path_.key(key).text(), key_event.mark(),
                           joined(quoted_key(key), " is not a key of ", table_.name, ", skipped"));
        return true;
    }

    void report(const UpgradeRule& rule, const Path& path, yaml::Mark mark, std::string detail) {
        state_.report->add(rule.rule, path.text(), mark, std::move(detail));
    }

    // Renamed keys first, so that every other rule sees the model's keys
    // they stand for.
    [[gnu::noinline]] bool apply_pending() {
        for (const Pending& pending : *state_.pending) {
            if (pending.rule->kind == UpgradeKind::renamed && !apply(pending))
                return false;
        }
        for (const Pending& pending : *state_.pending) {
            if (pending.rule->kind != UpgradeKind::renamed && !apply(pending))
                return false;
        }
        return true;
    }

    bool apply(const Pending& pending) {
        const UpgradeRule& rule = *pending.rule;
        const yaml::Mark at = reader_.event(pending.key).mark();
        const Path old_path = path_.key(rule.key);
        const std::string key = quoted_key(rule.key);
        switch (rule.kind) {
            case UpgradeKind::renamed: {
                const int target = field_index(table_, rule.target);
                if (seen_[target])
                    return reader_.fail(unknown_field_message(rule.key, table_), path_, at);
                if (!read_field(target, pending.value, old_path))
                    return false;
                report(rule, old_path, at,
                       joined(key, " read as ", quoted_key(rule.target),
                              scalar_detail(reader_, pending.value)));
                return true;
            }
            case UpgradeKind::dropped_flag: {
                bool value = false;
                if (!Codec<bool>::read(reader_, pending.value, old_path, value))
                    return false;
                report(rule, old_path, at, joined(key, " dropped: ", value ? "true" : "false"));
                return true;
            }
            case UpgradeKind::dropped_value: {
                Text value;
                if (!Codec<Text>::read(reader_, pending.value, old_path, value))
                    return false;
                report(rule, old_path, at,
                       joined(key, " dropped", scalar_detail(reader_, pending.value)));
                return true;
            }
            case UpgradeKind::dropped_empty:
                return drop_empty(rule, pending, old_path, at);
            case UpgradeKind::singular:
                return read_singular(rule, pending, old_path, at);
            case UpgradeKind::appended:
                return append(rule, pending, old_path);
            case UpgradeKind::reshaped:
                return reshape(rule, pending, old_path, at);
            case UpgradeKind::wrapper:
            case UpgradeKind::missing:
                break;
        }
        return true;
    }

    // Reads the value at `value` as the field `target`, which is then seen.
    bool read_field(int target, std::size_t value, const Path& value_path) {
        seen_.set(target);
        if (!table_.fields[target].read(reader_, value, value_path, out_)) {
            reader_.place_in_holder(path_, start_.mark());
            return false;
        }
        return true;
    }

    bool drop_empty(const UpgradeRule& rule, const Pending& pending, const Path& old_path,
                    yaml::Mark at) {
        const int conflicting = field_index(table_, rule.target);
        if (conflicting != not_found && seen_[conflicting])
            return reader_.fail(unknown_field_message(rule.key, table_), path_, at);
        std::size_t value = pending.value;
        bool empty = false;
        if (!open_container(reader_, value, EventKind::MappingStart, "a map", old_path, empty))
            return false;
        if (!empty && reader_.event(value + 1).kind != EventKind::MappingEnd) {
            return reader_.fail(
                joined(quoted_key(rule.key), " holds entries, which ", rule.rule, " does not convert"),
                path_, at);
        }
        report(rule, old_path, at, joined("empty ", quoted_key(rule.key), " dropped"));
        return true;
    }

    // The value of the model's key `key` in this mapping, or the tape's end.
    std::size_t value_of(std::string_view key) {
        std::size_t found = Reader::nowhere;
        reader_.for_each_entry(state_.index, [&](std::size_t key_index, std::size_t value_index) {
            const Event& e = reader_.event(key_index);
            if (e.kind == EventKind::Scalar && reader_.text(e) == key) {
                found = value_index;
                return false;
            }
            return true;
        });
        return found;
    }

    bool read_singular(const UpgradeRule& rule, const Pending& pending, const Path& old_path,
                       yaml::Mark at) {
        const int target = field_index(table_, rule.target);
        YamlValue single;
        if (!read_yaml_value(reader_, pending.value, old_path, single))
            return false;
        const std::string key = quoted_key(rule.key);
        const std::string both = joined(key, " beside ", quoted_key(rule.target));
        if (seen_[target]) {
            YamlValue set;
            if (!read_yaml_value(reader_, value_of(rule.target), path_.key(rule.target), set))
                return false;
            const YamlValue& element = single.untagged();
            bool held = element.is_null();
            for (const YamlValue& item : set.untagged().items) {
                const YamlValue& plain = item.untagged();
                held = held || (plain.kind == element.kind && plain.text == element.text);
            }
            if (!held) {
                return reader_.fail(joined(both, " that does not hold its value",
                                           scalar_detail(reader_, pending.value)),
                                    path_, at);
            }
            report(rule, old_path, at, joined(both, " that holds its value, dropped"));
            return true;
        }
        YamlValue set;
        set.kind = YamlValue::Kind::Sequence;
        if (!single.is_null()) {
            std::vector<YamlValue> items;
            items.push_back(std::move(single));
            set.items = SharedList<YamlValue>(std::move(items));
        }
        Conversion conversion(reader_);
        seen_.set(target);
        if (!table_.fields[target].read_buffered(set, out_, conversion))
            return reader_.fail(conversion.take_error(), old_path, at);
        report(rule, old_path, at,
               joined(key, " read as the one element of ", quoted_key(rule.target),
                      scalar_detail(reader_, pending.value)));
        return true;
    }

    // Each element is a mapping of the list's element record's keys only,
    // then appended after what the model's key holds.
    bool append(const UpgradeRule& rule, const Pending& pending, const Path& old_path) {
        const int target = field_index(table_, rule.target);
        const FieldEntry& field = table_.fields[target];
        const RecordTable& element = field.type->element->record();
        std::size_t value = pending.value;
        bool empty = false;
        if (!open_container(reader_, value, EventKind::SequenceStart, "a sequence", old_path,
                            empty)) {
            return false;
        }
        std::vector<std::pair<Path, yaml::Mark>> converted;
        if (!empty) {
            const bool checked = reader_.for_each_element(value, [&](std::size_t i, std::size_t at) {
                if (!check_element_keys(rule, element, at, old_path.index(i)))
                    return false;
                converted.emplace_back(old_path.index(i), reader_.event(at).mark());
                return true;
            });
            if (!checked)
                return false;
        }
        if (!seen_[target]) {
            field.set_default(out_);
            seen_.set(target);
        }
        if (!rule.read(reader_, pending.value, old_path, out_)) {
            reader_.place_in_holder(path_, start_.mark());
            return false;
        }
        for (const auto& [path, mark] : converted) {
            report(rule, path, mark, joined(rule.element, " appended to ", quoted_key(rule.target)));
        }
        return true;
    }

    bool check_element_keys(const UpgradeRule& rule, const RecordTable& element,
                            std::size_t index, const Path& path) {
        if (node_kind(reader_, index) != EventKind::MappingStart)
            return true;  // the element's own reading says what is wrong
        if (!reader_.resolve(index))
            return false;
        return reader_.for_each_entry(index, [&](std::size_t key_index, std::size_t) {
            const Event& e = reader_.event(key_index);
            if (e.kind == EventKind::Scalar && field_index(element, reader_.text(e)) != not_found)
                return true;
            const std::string key =
                e.kind == EventKind::Scalar ? quoted_key(reader_.text(e)) : "a key not a text";
            return reader_.fail(joined(key, " is not converted by ", rule.rule, ": a ", rule.element,
                                       " reads as a ", element.name, " only with its keys"),
                                path, e.mark());
        });
    }

    bool reshape(const UpgradeRule& rule, const Pending& pending, const Path& old_path,
                 yaml::Mark at) {
        const int target = field_index(table_, rule.key);
        for (std::string_view key : rule.absent) {
            const int other = key.empty() ? not_found : field_index(table_, key);
            if (other != not_found && seen_[other])
                return read_field(target, pending.value, old_path);  // fails as strictly
        }
        if (!rule.read(reader_, pending.value, old_path, out_)) {
            reader_.place_in_holder(path_, start_.mark());
            return false;
        }
        for (std::string_view key : rule.absent) {
            const int other = key.empty() ? not_found : field_index(table_, key);
            if (other != not_found)
                seen_.set(other);
        }
        report(rule, old_path, at,
               joined(quoted_key(rule.key), " in its older shape, a mapping, read as the model's keys"));
        return true;
    }

    // Only the entries the embedded record takes are kept: those whose key
    // names one of its fields. A key it does not take is dropped, and its
    // value only checked; a repeated key is kept without its value, which
    // the embedded record never reads, as it fails on the key.
    bool set_entry_aside(std::size_t key_index, std::size_t value_index) {
        // What is set aside is read when the mapping ends, when the events
        // of its texts may have gone.
        Reader::KeepingTexts keeping(reader_);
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
    const Event start_;  // a copy: the tape may let the event go while its entries are read
    const Path& path_;
    void* out_;
    [[no_unique_address]] std::conditional_t<upgrading, Upgrading, Strict> state_;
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

}  // namespace

namespace {

// A record's mapping (resolved), read entry by entry.
template <bool upgrading>
bool read_mapping(Reader& reader, std::size_t index, const Path& path, const RecordTable& table,
                  void* out) {
    const Event& start = reader.event(index);
    const bool empty = Reader::is_empty_plain(start);
    if (!empty && start.kind != EventKind::MappingStart)
        return reader.fail_invalid_type(index, table.expecting, path);
    MappingRead<upgrading> mapping(reader, table, index, path, out);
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

// A record's mapping in upgrade mode: the walk of its entries in one frame,
// as in strict reading, since deep documents stack it once per level.
[[gnu::noinline]] bool read_mapping_upgrading(Reader& reader, std::size_t index, const Path& path,
                                              const RecordTable& table, void* out) {
    return read_mapping<true>(reader, index, path, table, out);
}

// The wrapper around a record's mapping that a rule of the record names:
// the mapping at `index` holds the rule's key, optionally the list beside
// it, and nothing else.
struct Wrapper {
    const UpgradeRule* rule = nullptr;
    std::size_t key = 0;
    std::size_t value = 0;
    std::optional<std::size_t> beside;
    std::string_view beside_key;
};

std::optional<Wrapper> find_wrapper(Reader& reader, std::size_t index, const RecordTable& table) {
    Wrapper found;
    bool fits = true;
    reader.for_each_entry(index, [&](std::size_t key_index, std::size_t value_index) {
        const Event& e = reader.event(key_index);
        fits = e.kind == EventKind::Scalar;
        if (!fits)
            return false;
        const std::string_view key = reader.text(e);
        for (std::size_t i = 0; i < table.upgrade_count; ++i) {
            const UpgradeRule& rule = table.upgrades[i];
            if (rule.kind != UpgradeKind::wrapper)
                continue;
            if (rule.key == key && !found.rule) {
                found.rule = &rule;
                found.key = key_index;
                found.value = value_index;
                return true;
            }
            if (rule.target == key && !found.beside) {
                found.beside = value_index;
                found.beside_key = key;
                return true;
            }
        }
        fits = false;
        return false;
    });
    if (!fits || !found.rule || reader.failed())
        return std::nullopt;
    if (found.beside && found.beside_key != found.rule->target)
        return std::nullopt;  // the list of another wrapper's kind
    return found;
}

// The record read from inside its wrapper; the list beside it checked and
// counted, then dropped.
bool read_unwrapped(Reader& reader, const Wrapper& wrapper, const Path& path,
                    const RecordTable& table, void* out) {
    const UpgradeRule& rule = *wrapper.rule;
    std::size_t dropped = 0;
    if (wrapper.beside) {
        const Path beside_path = path.key(rule.target);
        std::size_t list = *wrapper.beside;
        bool empty = false;
        if (!check_yaml_value(reader, list, beside_path) ||
            !open_container(reader, list, EventKind::SequenceStart, "a sequence", beside_path,
                            empty)) {
            return false;
        }
        if (!empty)
            dropped = reader.count_elements(list, std::numeric_limits<std::size_t>::max());
    }
    std::size_t value = wrapper.value;
    const Path inner = path.key(rule.key);
    if (!reader.resolve(value) || !read_mapping_upgrading(reader, value, inner, table, out))
        return false;
    reader.upgrade()->add(rule.rule, inner.text(), reader.event(wrapper.key).mark(),
                          joined(quoted_key(rule.key), " wrapper read as the ", table.name, ", ",
                                 std::to_string(dropped), " ", rule.target, " dropped"));
    return true;
}

// A record that its rules may read from inside a wrapper: 1 when it was,
// 0 when it failed, -1 when it has no wrapper.
[[gnu::noinline]] int read_if_wrapped(Reader& reader, std::size_t index, const Path& path,
                                      const RecordTable& table, void* out) {
    if (auto wrapper = find_wrapper(reader, index, table))
        return read_unwrapped(reader, *wrapper, path, table, out) ? 1 : 0;
    return -1;
}

bool read_upgrading(Reader& reader, std::size_t index, const Path& path,
                    const RecordTable& table, void* out);

// A record written by people, and what it holds, read without tolerance.
[[gnu::noinline]] bool read_intolerant(Reader& reader, std::size_t index, const Path& path,
                                       const RecordTable& table, void* out) {
    UpgradeReport::Intolerant intolerant(*reader.upgrade());
    return read_upgrading(reader, index, path, table, out);
}

// Out of line, so that the frame of read_record stays as small as strict
// reading needs; what only some records need is further out.
[[gnu::noinline]] bool read_upgrading(Reader& reader, std::size_t index, const Path& path,
                                      const RecordTable& table, void* out) {
    if (!reader.resolve(index))
        return false;
    if (table.written_by_people && reader.upgrade()->tolerant())
        return read_intolerant(reader, index, path, table, out);
    if (table.upgrade_count && reader.event(index).kind == EventKind::MappingStart) {
        const int wrapped = read_if_wrapped(reader, index, path, table, out);
        if (wrapped >= 0)
            return wrapped == 1;
    }
    return read_mapping_upgrading(reader, index, path, table, out);
}

}  // namespace

bool read_record(Reader& reader, std::size_t index, const Path& path, const RecordTable& table,
                 void* out) {
    if (reader.upgrade())
        return read_record_upgrading(reader, index, path, table, out);
    if (!reader.resolve(index))
        return false;
    return read_mapping<false>(reader, index, path, table, out);
}

bool read_record_upgrading(Reader& reader, std::size_t index, const Path& path,
                           const RecordTable& table, void* out) {
    return read_upgrading(reader, index, path, table, out);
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
                           void* out, Conversion& conversion, const RecordTable* holder) {
    Seen seen;
    std::size_t next = 0;
    const bool upgrading = conversion.upgrading();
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
        if (!upgrading) {
            if (!table.fields[found].read_buffered(mapping.value(i), out, conversion))
                return false;
            continue;
        }
        // The report's paths below follow the key.
        std::string& path = conversion.upgrade_path();
        const std::string holder_path = path;
        path = path == "." ? std::string(table.fields[found].key)
                           : path + "." + std::string(table.fields[found].key);
        const bool read = table.fields[found].read_buffered(mapping.value(i), out, conversion);
        path = holder_path;
        if (!read)
            return false;
    }
    const int missing =
        upgrading ? complete_upgrading(table, seen, out, holder, *conversion.reader().upgrade(),
                                       Place{nullptr, conversion.upgrade_path(), mapping.mark},
                                       false)
                  : complete_fields(table, seen, out);
    if (missing != not_found)
        return conversion.fail(missing_field_message(table, missing));
    return true;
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
    std::string message = joined("unknown field ", quoted_key(key), ", ");
    auto quoted = [&](std::size_t i) { return quoted_key(table.fields[i].key); };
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
