/*
 * Turns YAML scalars into text for model fields that hold strings, either one value or a whole map
 * of options. Each reader has two entries: read takes events from a Reader, and read_buffered
 * takes a YamlValue already in memory. The single-value read buffers its value and hands it to
 * read_buffered, while the two map entries gather their options separately and share the helpers
 * for repeated keys and for conversion. Conversion keeps the resulting texts and carries the error
 * message, which the read entries then report with a path and a mark.
 */
#include "models/ort/coerce.hpp"

#include <string>

namespace ombrix::models::ort {

using describe::EventKind;

namespace {

// The text of a coerced scalar: a string as it is, a number or boolean in
// its text form.
Text kept_text(Conversion& conversion, const YamlValue& value, const std::string& text) {
    // A string is kept from the value's own text. For other scalars the text argument is a
    // temporary string of the caller, so it must be kept before the caller lets it go.
    if (value.kind == YamlValue::Kind::String)
        return conversion.keep(value.text);
    return conversion.keep(text);
}

// The options read (a repeated key keeps its last value), each turned into
// text; the first value that is not a scalar fails.
bool options_to_texts(const Map<Text, const YamlValue*>& options, Map<Text, Text>& out,
                      Conversion& conversion) {
    // Runs after repeated keys are settled, so a value that was replaced is not checked: with a:
    // [1] followed by a: 2, the result is a = "2" and no failure. On failure, out still holds the
    // options converted before the bad one.
    for (const auto& [key, value] : options.entries) {
        std::optional<std::string> text = describe::scalar_to_string(*value);
        if (!text)
            return conversion.fail("option '" + std::string(key) + "' is not a scalar");
        out.entries.emplace_back(key, kept_text(conversion, *value, *text));
    }
    return true;
}

// Adds an option or replaces the value of an earlier one with the same key. The key keeps its
// first place: a=1, b=2, a=3 gives a=3, b=2.
void put_option(Map<Text, const YamlValue*>& options, describe::SeenKeys<Text>& seen, Text key,
                const YamlValue* value) {
    // The count passed is the index a new key is about to get, so the entry must be appended right
    // after a miss or the recorded positions no longer match.
    if (auto position = seen.find_or_add(key, options.entries.size())) {
        options.entries[*position].second = value;
    } else {
        options.entries.emplace_back(key, value);
    }
}

}  // namespace

bool OptionalStringFromScalar::read(Reader& reader, std::size_t index, const Path& path,
                                    std::optional<Text>& out) {
    if (!reader.resolve(index))
        return false;
    YamlValue value;
    if (!describe::read_yaml_value(reader, index, path, value))
        return false;
    Conversion conversion(reader);
    if (read_buffered(value, out, conversion))
        return true;
    // Conversion knows the message but not the place, so the path and the mark of the event are
    // added here.
    return reader.fail(conversion.take_error(), path, reader.event(index).mark());
}

bool OptionalStringFromScalar::read_buffered(const YamlValue& value, std::optional<Text>& out,
                                             Conversion& conversion) {
    // Cleared first, so that null, empty text and a failure leave no value from before.
    out.reset();
    if (value.is_null())
        return true;
    // The value is passed without untagged(), unlike in the map reader below, so a tag is not
    // stripped.
    std::optional<std::string> text = describe::scalar_to_string(value);
    if (!text)
        return conversion.fail("expected a string or an integer scalar");
    if (!text->empty())
        out = kept_text(conversion, value, *text);
    return true;
}

// Reads the whole mapping into buffered values first and converts afterwards, since only then is
// it known which value of a repeated key is the last.
bool OptionalStringMapFromScalars::read(Reader& reader, std::size_t index, const Path& path,
                                        std::optional<Map<Text, Text>>& out) {
    if (!reader.resolve(index))
        return false;
    out.reset();
    const describe::Event start = reader.event(index);  // a copy: the event may go
    if (reader.is_null(start))
        return true;
    if (start.kind != EventKind::MappingStart) {
        return reader.fail_invalid_type(index, expecting, path);
    }
    Reader::Nesting nesting(reader, start);
    if (!nesting)
        return false;
    // The buffered values view the tape's texts until they are converted.
    Reader::Holding holding(reader);
    // Owns the values that the options point to later. It may move its elements while it grows, so
    // no pointer into it is taken until the loop below is done.
    std::vector<std::pair<Text, YamlValue>> read;
    const bool read_all =
        reader.for_each_entry(index, [&](std::size_t key_index, std::size_t value_index) {
            Text key;
            if (!describe::Codec<Text>::read(reader, key_index, path, key))
                return false;
            const Path value_path = path.key(key);
            // The reference is used only for this entry, before the next emplace_back could move
            // it.
            auto& [_, value] = read.emplace_back(key, YamlValue{});
            return describe::read_yaml_value(reader, value_index, value_path, value);
        });
    if (!read_all)
        return false;
    Map<Text, const YamlValue*> options;
    describe::SeenKeys<Text> seen;
    // From here read must neither grow nor go away, as options holds the addresses of its values.
    for (const auto& [key, value] : read)
        put_option(options, seen, key, &value);
    Conversion conversion(reader);
    // emplace makes an empty map first, so an empty mapping gives a map without entries and not an
    // absent one. A bad option is reported at the mark where the mapping starts, not at the
    // option.
    if (!options_to_texts(options, out.emplace(), conversion))
        return reader.fail(conversion.take_error(), path, start.mark());
    return true;
}

bool OptionalStringMapFromScalars::read_buffered(const YamlValue& raw,
                                                 std::optional<Map<Text, Text>>& out,
                                                 Conversion& conversion) {
    out.reset();
    // Tags on the mapping and, below, on its keys are dropped; the values are passed on as they
    // are.
    const YamlValue& value = raw.untagged();
    if (value.is_null())
        return true;
    if (value.kind != YamlValue::Kind::Mapping)
        return conversion.fail_invalid_type(value, expecting);
    Map<Text, const YamlValue*> options;
    describe::SeenKeys<Text> seen;
    for (std::size_t i = 0; i < value.entry_count(); ++i) {
        const YamlValue& key = value.key(i).untagged();
        // Keys of the other kinds go on by their text, so two keys with equal text count as
        // repeated.
        if (key.kind == YamlValue::Kind::Sequence || key.kind == YamlValue::Kind::Mapping)
            return conversion.fail_invalid_type(key, "a string");
        put_option(options, seen, conversion.keep(key.text), &value.value(i));
    }
    return options_to_texts(options, out.emplace(), conversion);
}

}  // namespace ombrix::models::ort
