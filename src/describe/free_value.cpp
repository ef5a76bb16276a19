/*
 * Turns YAML into free-form values (null, boolean, integer, float, text, list or map) and back
 * into generic YAML values. From the tape, the codec hands `read_node` to `read_whole`;
 * `read_node` picks the scalar, list or map reader, and the last two call the codec again for
 * their children. From a buffered value, `read_buffered` recurses by itself. Both routes build
 * maps through `sorted_by_key`, so they agree on key order and repeated keys. The two free-form
 * functions at the end chain either route with `as_yaml_value`.
 */
#include "describe/free_value.hpp"

#include <algorithm>
#include <cmath>

#include "describe/whole_read.hpp"

namespace ombrix::describe {
namespace {

// An integer that fits neither 64-bit type, however long: typed as a 128-bit
// integer, and beyond 128 bits as a float (decimal) or as text (0x, 0o, 0b).
bool is_integer_beyond_64_bits(const yaml::TypedScalar& typed, std::string_view text) {
    using Kind = yaml::TypedScalar::Kind;
    // The kind alone can't tell: a longer integer may be typed as a float or a string, so the
    // spelling is checked too. 18446744073709551615 is Unsigned and stops at the first test; one
    // more no longer fits and is caught.
    return typed.kind != Kind::Unsigned && typed.kind != Kind::Negative &&
           yaml::is_integer_form(text);
}

// Reading goes down once per level of the value, so the functions on that
// path keep their frames small (deep documents must read on small thread
// stacks): what is not needed at every level is out of line.
[[gnu::noinline]] bool read_scalar(Reader& reader, std::size_t index, const Path& path,
                                   FreeValue& out) {
    const Event& e = reader.event(index);
    const Text text = reader.text(e);
    // Quoted or string-tagged scalars skip typing, so "12" in quotes stays text and is never
    // refused as a number.
    if (!e.plain || tagged_as_string(reader, index)) {
        out.value = reader.keep(text);
        return true;
    }
    const yaml::TypedScalar typed = yaml::type_plain_scalar(text);
    // Must come before the switch, which would otherwise store such an integer as a rounded float
    // or as text without any error.
    if (is_integer_beyond_64_bits(typed, text)) {
        return reader.fail("JSON number out of range", path, e.mark());
    }
    using Kind = yaml::TypedScalar::Kind;
    switch (typed.kind) {
        case Kind::Null:
            out.value = std::monostate{};
            break;
        case Kind::Bool:
            out.value = typed.boolean;
            break;
        case Kind::Unsigned:
            out.value = typed.unsigned_value;
            break;
        case Kind::Negative:
            out.value = typed.negative_value;
            break;
        case Kind::Float:
            // Infinity and NaN have no JSON form: they become null.
            if (std::isfinite(typed.floating)) {
                out.value = typed.floating;
            } else {
                out.value = std::monostate{};
            }
            break;
        case Kind::Unsigned128:
        case Kind::Negative128:  // refused above
        case Kind::String:
            out.value = reader.keep(text);
            break;
    }
    return true;
}

bool set_list(std::vector<FreeValue>&& list, FreeValue& out);

[[gnu::noinline]] bool read_list(Reader& reader, std::size_t index, const Path& path,
                                 FreeValue& out) {
    // Named so that it lives until the function returns and covers the reading of the elements; a
    // temporary would end on this line.
    Reader::Nesting nesting(reader, reader.event(index));
    if (!nesting)
        return false;
    std::vector<FreeValue> list;
    const bool ok = reader.for_each_element(index, [&](std::size_t position, std::size_t element) {
        const Path element_path = path.index(position);
        // Each element is read straight into its slot in `list`. Nested lists fill vectors of
        // their own, so this one does not grow while the slot is being written.
        return Codec<FreeValue>::read(reader, element, element_path, new_element(list));
    });
    // `out` is assigned only once the elements have all been read; after a failure the partial
    // list is dropped.
    return ok && set_list(std::move(list), out);
}

// Kept apart from `read_list` so that the temporary built here takes no room in a frame that
// recurs at every level.
[[gnu::noinline]] bool set_list(std::vector<FreeValue>&& list, FreeValue& out) {
    out.value = FreeValue::List(std::move(list));
    return true;
}

// Sorted by key (byte order); of repeated keys the last one read stays. The
// entries are ordered through their positions, so each moves only once.
[[gnu::noinline]] FreeValue::Map sorted_by_key(std::vector<FreeEntry> entries) {
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // The sort has to be stable: equal keys then stay in reading order, which makes the last of a
    // run the last one read. For b=1, a=2, b=3 the positions become 1, 0, 2; b=1 is passed over
    // because b follows it, leaving a=2, b=3.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return entries[a].first < entries[b].first;
    });
    std::vector<FreeEntry> sorted;
    sorted.reserve(entries.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        // Compared before the move below, and only with the next position, so neither entry looked
        // at has been moved from yet.
        const bool replaced_later =
            k + 1 < order.size() && entries[order[k + 1]].first == entries[order[k]].first;
        if (!replaced_later)
            sorted.push_back(std::move(entries[order[k]]));
    }
    return FreeValue::Map(std::move(sorted));
}

[[gnu::noinline]] bool set_map(std::vector<FreeEntry>&& map, FreeValue& out) {
    out.value = sorted_by_key(std::move(map));
    return true;
}

[[gnu::noinline]] bool read_map(Reader& reader, std::size_t index, const Path& path,
                                FreeValue& out) {
    Reader::Nesting nesting(reader, reader.event(index));
    if (!nesting)
        return false;
    std::vector<FreeEntry> map;
    const bool ok =
        reader.for_each_entry(index, [&](std::size_t key_index, std::size_t value_index) {
            Text key;
            // A bad key is reported at the map's own path, since the value's path can't be built
            // until the key is known.
            if (!Codec<Text>::read(reader, key_index, path, key))
                return false;
            const Path value_path = path.key(key);
            // Repeated keys are appended too and settled in `sorted_by_key`, so a value that a
            // later key replaces is still read and can still fail the map.
            FreeEntry& entry = new_element(map);
            entry.first = key;
            return Codec<FreeValue>::read(reader, value_index, value_path, entry.second);
        });
    return ok && set_map(std::move(map), out);
}

// The resolved node at `index` into `*out` (never null: free-form values
// are always kept).
bool read_node(Reader& reader, std::size_t index, const Path& path, FreeValue* out) {
    switch (reader.event(index).kind) {
        case EventKind::SequenceStart:
            return read_list(reader, index, path, *out);
        case EventKind::MappingStart:
            return read_map(reader, index, path, *out);
        default:
            return read_scalar(reader, index, path, *out);
    }
}

}  // namespace

// What aliases replay is shared.
bool Codec<FreeValue>::read(Reader& reader, std::size_t index, const Path& path, FreeValue& out) {
    // Children come back through here rather than through `read_node`, so `read_whole` handles
    // every level, not just the root.
    return read_whole<FreeValue, read_node>(reader, index, path, Reader::WholeRead::free_value,
                                            &out);
}

}  // namespace ombrix::describe

namespace ombrix::describe {
namespace {

// A buffered key as text: strings as they are, other scalars as written.
bool buffered_key(const YamlValue& raw, Text& out, Conversion& conversion) {
    const YamlValue& key = raw.untagged();
    switch (key.kind) {
        case YamlValue::Kind::Sequence:
        case YamlValue::Kind::Mapping:
            return conversion.fail_invalid_type(key, "a string");
        default:
            // The key comes from the text, not from the typed value: a key written 0x10 stays
            // "0x10" and does not become 16.
            out = conversion.keep(key.text);
            return true;
    }
}

}  // namespace

std::string free_map_error(const FreeValue& value) {
    // Indexed by the variant's active alternative, so the words must keep the order of the
    // alternatives in `FreeValue`. Unsigned and negative integers are separate alternatives, hence
    // the repeated word.
    static constexpr const char* words[] = {"unit",    "a boolean", "an integer", "an integer",
                                            "a float", "a string",  "a sequence", "a map"};
    return std::string("can only flatten structs and maps (got ") + words[value.value.index()] +
           ")";
}

bool Codec<FreeValue>::read_buffered(const YamlValue& raw, FreeValue& out, Conversion& conversion) {
    const YamlValue& value = raw.untagged();
    switch (value.kind) {
        case YamlValue::Kind::Null:
            out.value = std::monostate{};
            return true;
        case YamlValue::Kind::Bool:
            out.value = value.boolean;
            return true;
        case YamlValue::Kind::Unsigned:
            out.value = value.unsigned_value;
            return true;
        case YamlValue::Kind::Negative:
            out.value = value.negative_value;
            return true;
        case YamlValue::Kind::Float:
            // Infinity and NaN have no JSON form: they become null.
            if (std::isfinite(value.floating)) {
                out.value = value.floating;
            } else {
                out.value = std::monostate{};
            }
            return true;
        case YamlValue::Kind::Sequence: {
            // Sized up front, so elements are filled in place; an empty sequence gives an empty
            // list.
            std::vector<FreeValue> list(value.items.size());
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (!read_buffered(value.items[i], list[i], conversion))
                    return false;
            }
            out.value = FreeValue::List(std::move(list));
            return true;
        }
        case YamlValue::Kind::Mapping: {
            std::vector<FreeEntry> map(value.entry_count());
            for (std::size_t i = 0; i < map.size(); ++i) {
                // The key is converted first, and a sequence or mapping used as a key ends the
                // conversion before its value is looked at.
                if (!buffered_key(value.key(i), map[i].first, conversion) ||
                    !read_buffered(value.value(i), map[i].second, conversion)) {
                    return false;
                }
            }
            out.value = sorted_by_key(std::move(map));
            return true;
        }
        default:
            out.value = conversion.keep(value.text);
            return true;
    }
}

namespace {

YamlValue as_yaml_value(const FreeValue& free);

// Each overload sets the kind and the one member that goes with it, leaving the others alone, so
// `out` must start as a fresh value.
struct ToYamlValue {
    YamlValue& out;

    void operator()(std::monostate) const { out.kind = YamlValue::Kind::Null; }
    void operator()(bool value) const {
        out.kind = YamlValue::Kind::Bool;
        out.boolean = value;
    }
    void operator()(std::uint64_t value) const {
        out.kind = YamlValue::Kind::Unsigned;
        out.unsigned_value = value;
    }
    // Signed integers map to Negative without a sign check, because both readers fill this
    // alternative only from values of that kind.
    void operator()(std::int64_t value) const {
        out.kind = YamlValue::Kind::Negative;
        out.negative_value = value;
    }
    void operator()(double value) const {
        out.kind = YamlValue::Kind::Float;
        out.floating = value;
    }
    void operator()(Text value) const {
        out.kind = YamlValue::Kind::String;
        out.text = value;
    }
    void operator()(const FreeValue::List& list) const {
        out.kind = YamlValue::Kind::Sequence;
        std::vector<YamlValue> items;
        items.reserve(list.size());
        for (const FreeValue& element : list)
            items.push_back(as_yaml_value(element));
        out.items = SharedList<YamlValue>(std::move(items));
    }
    void operator()(const FreeValue::Map& map) const {
        out.kind = YamlValue::Kind::Mapping;
        std::vector<YamlValue> items;
        // Keys and values alternate in one flat list, hence twice the size: {a: 1, b: 2} becomes
        // a, 1, b, 2.
        items.reserve(2 * map.size());
        for (const auto& [key, element] : map) {
            YamlValue& key_value = items.emplace_back();
            key_value.kind = YamlValue::Kind::String;
            key_value.text = key;
            items.push_back(as_yaml_value(element));
        }
        out.items = SharedList<YamlValue>(std::move(items));
    }
};

YamlValue as_yaml_value(const FreeValue& free) {
    YamlValue out;
    std::visit(ToYamlValue{out}, free.value);
    return out;
}

}  // namespace

// The round trip is what applies the free-form rules: .nan, for instance, comes back as Null.
// Numbers and booleans come back without their source text, so callers must go by the kind and its
// typed member, as `enum_from_value` does.
bool read_as_free_form(Reader& reader, std::size_t index, const Path& path, YamlValue& out) {
    FreeValue free;
    if (!Codec<FreeValue>::read(reader, index, path, free))
        return false;
    out = as_yaml_value(free);
    return true;
}

// Errors go to `conversion` as a message without a place, and `out` is left untouched then.
bool buffered_as_free_form(const YamlValue& raw, YamlValue& out, Conversion& conversion) {
    FreeValue free;
    if (!Codec<FreeValue>::read_buffered(raw, free, conversion))
        return false;
    out = as_yaml_value(free);
    return true;
}

}  // namespace ombrix::describe
