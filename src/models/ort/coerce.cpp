#include "models/ort/coerce.hpp"

#include <string>

namespace ombrix::models::ort {

using describe::EventKind;
using describe::YamlValue;

namespace {

// The text of a coerced scalar: a string keeps its view into the document,
// a number or boolean gets text of its own.
Text kept_text(Reader& reader, const YamlValue& value, std::string text) {
    if (value.kind == YamlValue::Kind::String)
        return value.text;
    return reader.keep(std::move(text));
}

}  // namespace

bool OptionalStringFromScalar::read(Reader& reader, std::size_t index, const Path& path,
                                    std::optional<Text>& out) {
    if (!reader.resolve(index))
        return false;
    YamlValue value;
    if (!describe::read_yaml_value(reader, index, path, value))
        return false;
    out.reset();
    if (value.is_null())
        return true;
    std::optional<std::string> text = describe::scalar_to_string(value);
    if (!text) {
        return reader.fail("expected a string or an integer scalar", path,
                           reader.event(index).mark);
    }
    if (!text->empty())
        out = kept_text(reader, value, std::move(*text));
    return true;
}

bool OptionalStringMapFromScalars::read(Reader& reader, std::size_t index, const Path& path,
                                        std::optional<Map<Text, Text>>& out) {
    if (!reader.resolve(index))
        return false;
    out.reset();
    const describe::Event& start = reader.event(index);
    if (reader.is_null(start))
        return true;
    if (start.kind != EventKind::MappingStart) {
        return reader.fail_invalid_type(index, expecting, path);
    }
    // The options are read whole first (a repeated key keeps its last
    // value), then each value is turned into text.
    Map<Text, YamlValue> options;
    Reader::Nesting nesting(reader, start);
    if (!nesting)
        return false;
    describe::SeenKeys<Text> seen;
    const bool read_all =
        reader.for_each_entry(index, [&](std::size_t key_index, std::size_t value_index) {
            Text key;
            if (!describe::Codec<Text>::read(reader, key_index, path, key))
                return false;
            const Path value_path = path.key(key);
            YamlValue value;
            if (!describe::read_yaml_value(reader, value_index, value_path, value))
                return false;
            if (auto position = seen.find_or_add(key, options.entries.size())) {
                options.entries[*position].second = std::move(value);
            } else {
                options.entries.emplace_back(key, std::move(value));
            }
            return true;
        });
    if (!read_all)
        return false;
    Map<Text, Text>& texts = out.emplace();
    for (auto& [key, value] : options.entries) {
        std::optional<std::string> text = describe::scalar_to_string(value);
        if (!text) {
            return reader.fail("option '" + std::string(key) + "' is not a scalar", path,
                               start.mark);
        }
        texts.entries.emplace_back(key, kept_text(reader, value, std::move(*text)));
    }
    return true;
}

}  // namespace ombrix::models::ort
