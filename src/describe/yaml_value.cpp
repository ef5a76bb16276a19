/*
 * Turns a node of the event tape into a typed value, or walks it only to learn whether that would
 * succeed, and puts finished values into words for messages. A read goes through the shared alias
 * and anchor handling, is sent on by event kind, and for sequences and mappings comes back to the
 * same entry for each child. One pointer, `out`, picks the mode all the way down: when it is null
 * nothing is handed back, and only mapping keys are still built, because the paths of their values
 * need them. A node's tag is applied last, around the value already read. The rendering half works
 * on finished values alone and needs no reader.
 */
#include "describe/yaml_value.hpp"

#include <cmath>

#include "describe/codec.hpp"
#include "describe/whole_read.hpp"
#include "write/number_format.hpp"

namespace ombrix::describe {
namespace {

// What `!!` stands for in YAML by default: `!!str` is this prefix followed by `str`. Tags that
// start with it get no Tagged wrapper.
constexpr std::string_view core_tag_prefix = "tag:yaml.org,2002:";

// Sets the kind and the one member that goes with it, and leaves the other members as they are, so
// `out` should be a fresh value. The 128-bit kinds must be turned away before the call: here they
// would fall into the default case and pass for strings.
void set_typed(YamlValue& out, const yaml::TypedScalar& typed, Text text) {
    using Kind = yaml::TypedScalar::Kind;
    switch (typed.kind) {
        case Kind::Null:
            out.kind = YamlValue::Kind::Null;
            break;
        case Kind::Bool:
            out.kind = YamlValue::Kind::Bool;
            out.boolean = typed.boolean;
            break;
        case Kind::Unsigned:
            out.kind = YamlValue::Kind::Unsigned;
            out.unsigned_value = typed.unsigned_value;
            break;
        case Kind::Negative:
            out.kind = YamlValue::Kind::Negative;
            out.negative_value = typed.negative_value;
            break;
        case Kind::Float:
            out.kind = YamlValue::Kind::Float;
            out.floating = typed.floating;
            break;
        default:
            out.kind = YamlValue::Kind::String;
            out.text = text;
    }
}

// A scalar into `out`, or only checked when `out` is null.
[[gnu::noinline]] bool read_scalar(Reader& reader, std::size_t index, const Path& path,
                                   YamlValue* out) {
    const Event& e = reader.event(index);
    const Text text = out ? reader.buffered_text(e) : reader.text(e);  // checked: nothing kept
    // Quoted scalars and those tagged `!!str` skip typing altogether, so `"5"` and `!!str 5` both
    // become the string 5, and a quoted integer too long for 64 bits passes where a plain one
    // fails.
    if (!e.plain || tagged_as_string(reader, index)) {
        if (out) {
            out->kind = YamlValue::Kind::String;
            out->text = text;
        }
        return true;
    }
    // Typed even when only checking, because the failure below depends on the type and a check
    // must fail where a read does.
    const yaml::TypedScalar typed = yaml::type_plain_scalar(text);
    // YamlValue has room for 64-bit integers only; 18446744073709551616, one more than the largest
    // unsigned one, is refused here rather than cut short.
    if (typed.kind == yaml::TypedScalar::Kind::Unsigned128 ||
        typed.kind == yaml::TypedScalar::Kind::Negative128) {
        return reader.fail_invalid_type(index, "any YAML value", path);
    }
    if (out) {
        set_typed(*out, typed, text);
        // key_path_text takes this text for every scalar kind, so without this line a key such as
        // `true` or `1.50` would leave an empty step in the path. The float 1.5 keeps `1.50` here.
        out->text = text;  // kept as written, for keys read as text
    }
    return true;
}

}  // namespace

// The flag on the event is tested first, so the tag is looked up only for a node that has one. The
// two tests on the tag may share a colon: the prefix ends with the one that `:str` begins with.
bool tagged_as_string(Reader& reader, std::size_t index) {
    if (!reader.event(index).tagged)
        return false;
    const std::string_view tag = reader.tag(index);
    return tag.starts_with(core_tag_prefix) && tag.ends_with(":str");
}

namespace {

// Wraps `out` in a tagged value when the node carries a tag outside the
// core schema.
void apply_tag(Reader& reader, std::size_t index, YamlValue& out) {
    if (!reader.event(index).tagged)
        return;
    const std::string_view tag = reader.tag(index);
    // A core tag such as `!!int` leaves no trace: the value stays as its text was typed.
    if (tag.starts_with(core_tag_prefix))
        return;
    YamlValue tagged;
    tagged.kind = YamlValue::Kind::Tagged;
    tagged.text = tag;
    std::vector<YamlValue> inner;
    // The whole value moves inside before `out` is overwritten, so everything it should carry must
    // be set by now. The list holds exactly one item, which untagged() and append_debug read as
    // items[0].
    inner.push_back(std::move(out));
    tagged.items = SharedList<YamlValue>(std::move(inner));
    out = std::move(tagged);
}

// A scalar with its tag applied.
[[gnu::noinline]] bool read_tagged_scalar(Reader& reader, std::size_t index, const Path& path,
                                          YamlValue* out) {
    if (!read_scalar(reader, index, path, out))
        return false;
    if (out)
        apply_tag(reader, index, *out);
    return true;
}

// A sequence or mapping read into `out`, with its tag applied.
[[gnu::noinline]] bool set_container(Reader& reader, std::size_t index,
                                     std::vector<YamlValue>&& items, YamlValue& out) {
    // Kind, items and mark are all set before apply_tag, which may move them into the inner value
    // of a tagged one.
    out.kind = reader.event(index).kind == EventKind::SequenceStart ? YamlValue::Kind::Sequence
                                                                    : YamlValue::Kind::Mapping;
    out.items = SharedList<YamlValue>(std::move(items));
    out.mark = reader.event(index).mark();
    apply_tag(reader, index, out);
    // The constant result lets the callers chain this call after a successful read with `&&`.
    return true;
}

void append_debug(std::string& out, const YamlValue& value);

// For number kinds only: whatever is neither Unsigned nor Negative is taken for a float. Values
// that are not finite are caught before append_float and spelled as YAML writes them.
void append_number(std::string& out, const YamlValue& value) {
    switch (value.kind) {
        case YamlValue::Kind::Unsigned:
            write::append_unsigned(out, value.unsigned_value);
            break;
        case YamlValue::Kind::Negative:
            write::append_integer(out, value.negative_value);
            break;
        default:
            if (std::isnan(value.floating)) {
                out += ".nan";
            } else if (std::isinf(value.floating)) {
                out += value.floating < 0 ? "-.inf" : ".inf";
            } else {
                write::append_float(out, value.floating);
            }
    }
}

// Calls itself for nested values and appends to the one string, so `[1, true]` comes out as
// `Sequence [Number(1), Bool(true)]`.
void append_debug(std::string& out, const YamlValue& value) {
    switch (value.kind) {
        case YamlValue::Kind::Null:
            out += "Null";
            break;
        case YamlValue::Kind::Bool:
            out += value.boolean ? "Bool(true)" : "Bool(false)";
            break;
        case YamlValue::Kind::Unsigned:
        case YamlValue::Kind::Negative:
        case YamlValue::Kind::Float:
            out += "Number(";
            append_number(out, value);
            out += ')';
            break;
        case YamlValue::Kind::String:
            out += "String(" + yaml::quoted_for_message(value.text) + ")";
            break;
        case YamlValue::Kind::Sequence:
            out += "Sequence [";
            for (std::size_t i = 0; i < value.items.size(); ++i) {
                if (i > 0)
                    out += ", ";
                append_debug(out, value.items[i]);
            }
            out += ']';
            break;
        case YamlValue::Kind::Mapping:
            out += "Mapping {";
            for (std::size_t i = 0; i < value.entry_count(); ++i) {
                if (i > 0)
                    out += ", ";
                append_debug(out, value.key(i));
                out += ": ";
                append_debug(out, value.value(i));
            }
            out += '}';
            break;
        case YamlValue::Kind::Tagged:
            out += "TaggedValue { tag: ";
            // A tag that already starts with `!` is shown as it is, any other gets one in front:
            // `!env 5` gives `TaggedValue { tag: !env, value: Number(5) }`.
            out += value.text.starts_with('!') ? "" : "!";
            out += value.text;
            out += ", value: ";
            append_debug(out, value.items[0]);
            out += " }";
            break;
    }
}

}  // namespace

// Reading whole goes down once per level of the node, so the functions on
// that path keep their frames small (deep documents must read on small
// thread stacks): what is not needed at every level is out of line.
namespace {

// Declared ahead because the readers below and this function call each other in a ring.
bool read_whole(Reader& reader, std::size_t index, const Path& path, YamlValue* out);

// A resolved sequence into `out`, or only checked when `out` is null.
[[gnu::noinline]] bool read_sequence(Reader& reader, std::size_t index, const Path& path,
                                     YamlValue* out) {
    // The guard lives until the function returns, so it covers the reading of all the elements;
    // when it tests false, none is read.
    Reader::Nesting nesting(reader, reader.event(index));
    if (!nesting)
        return false;
    std::vector<YamlValue> items;
    const bool read =
        reader.for_each_element(index, [&](std::size_t position, std::size_t element) {
            const Path element_path = path.index(position);
            // The address points into `items`, which may move when it grows. That is fine here:
            // nested reads fill vectors of their own, and the next element is added only once this
            // one is done.
            return read_whole(reader, element, element_path, out ? &new_element(items) : nullptr);
        });
    // `out` is first touched here, after every element was read, so a failed read leaves it as it
    // was.
    return read && (!out || set_container(reader, index, std::move(items), *out));
}

// A resolved mapping into `out`, its keys and values one after the other in
// its items, or only checked when `out` is null.
[[gnu::noinline]] bool read_mapping(Reader& reader, std::size_t index, const Path& path,
                                    YamlValue* out) {
    Reader::Nesting nesting(reader, reader.event(index));
    if (!nesting)
        return false;
    std::vector<YamlValue> items;
    const bool read = reader.for_each_entry(index, [&](std::size_t key, std::size_t value) {
        // The key is read even when only checking: its text is in the path.
        YamlValue& read_key = new_element(items);
        if (!read_whole(reader, key, path, &read_key))
            return false;
        // Must come before anything is added to or removed from `items`, since `read_key` refers
        // to its last element. The key itself was read under the mapping's own path, as its text
        // was not known yet.
        const Path value_path = path.key(key_path_text(read_key));
        // When checking, the key goes as soon as its text is in the path, so `items` holds one
        // value at most however long the mapping is.
        if (!out)
            items.pop_back();
        // Added right after its key, which gives the layout key() and value() count on: entry 1
        // has its key at items[2] and its value at items[3].
        return read_whole(reader, value, value_path, out ? &new_element(items) : nullptr);
    });
    return read && (!out || set_container(reader, index, std::move(items), *out));
}

// The resolved node at `index`, into `out` or only checked.
bool read_node(Reader& reader, std::size_t index, const Path& path, YamlValue* out) {
    // Aliases are resolved before this is called, so what reaches the default case is read as a
    // scalar.
    switch (reader.event(index).kind) {
        case EventKind::SequenceStart:
            return read_sequence(reader, index, path, out);
        case EventKind::MappingStart:
            return read_mapping(reader, index, path, out);
        default:
            return read_tagged_scalar(reader, index, path, out);
    }
}

// Reads (or checks, when `out` is null) the node at `index`.
bool read_whole(Reader& reader, std::size_t index, const Path& path, YamlValue* out) {
    // A check remembers a null pointer for an anchored node, while a read into `out` copies from
    // what is shared, so the two must not go under one rule.
    const auto rule = out ? Reader::WholeRead::yaml_value : Reader::WholeRead::checked;
    // Qualified to reach the template: the plain name would find this function itself, which hides
    // it.
    return describe::read_whole<YamlValue, read_node>(reader, index, path, rule, out);
}

}  // namespace

bool read_yaml_value(Reader& reader, std::size_t index, const Path& path, YamlValue& out) {
    return read_whole(reader, index, path, &out);
}

bool check_yaml_value(Reader& reader, std::size_t index, const Path& path) {
    return read_whole(reader, index, path, nullptr);
}

// A tagged value is named by its wrapper without a look inside, so `!env 5` is an "enum", not an
// integer.
std::string describe_found(const YamlValue& value) {
    std::string out;
    switch (value.kind) {
        case YamlValue::Kind::Null:
            return "unit value";
        case YamlValue::Kind::Bool:
            return value.boolean ? "boolean `true`" : "boolean `false`";
        case YamlValue::Kind::Unsigned:
        case YamlValue::Kind::Negative:
            out = "integer `";
            append_number(out, value);
            return out + "`";
        case YamlValue::Kind::Float:
            return "floating point `" + yaml::float_for_message(value.floating) + "`";
        case YamlValue::Kind::String:
            return "string " + yaml::quoted_for_message(value.text);
        case YamlValue::Kind::Sequence:
            return "sequence";
        case YamlValue::Kind::Mapping:
            return "map";
        case YamlValue::Kind::Tagged:
            return "enum";
    }
    return out;
}

// Only the outermost value is shown bare: 5 gives `5`, but `[5]` gives `Sequence [Number(5)]`.
std::string render_for_message(const YamlValue& value) {
    std::string out;
    switch (value.kind) {
        case YamlValue::Kind::String:
            return std::string(value.text);
        case YamlValue::Kind::Unsigned:
        case YamlValue::Kind::Negative:
        case YamlValue::Kind::Float:
            append_number(out, value);
            return out;
        default:
            append_debug(out, value);
            return out;
    }
}

// Numbers are written anew from the typed value, not from the text kept beside it, so a scalar
// written `1.50` gives "1.5". A tagged scalar gives nothing unless the caller passes its
// untagged() value.
std::optional<std::string> scalar_to_string(const YamlValue& value) {
    std::string out;
    switch (value.kind) {
        case YamlValue::Kind::Bool:
            return value.boolean ? "true" : "false";
        case YamlValue::Kind::Unsigned:
        case YamlValue::Kind::Negative:
        case YamlValue::Kind::Float:
            append_number(out, value);
            return out;
        case YamlValue::Kind::String:
            return std::string(value.text);
        default:
            return std::nullopt;
    }
}

}  // namespace ombrix::describe
