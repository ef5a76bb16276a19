// Readers that take any YAML scalar where the model wants text, turning
// booleans and numbers into their text form ("1.10" unquoted gives "1.1").
#pragma once

#include <optional>
#include <string_view>

#include "describe/codec.hpp"
#include "describe/yaml_value.hpp"

namespace ombrix::models::ort {

using describe::Conversion;
using describe::Map;
using describe::Path;
using describe::Reader;
using describe::Text;
using describe::YamlValue;

// An optional string from any scalar: null, and a scalar whose text is
// empty, give no value; a sequence, mapping or tagged value fails with
// "expected a string or an integer scalar".
struct OptionalStringFromScalar {
    static constexpr std::string_view expecting = "a string";
    using written_as = std::optional<Text>;  // written as any optional string

    static bool read(Reader& reader, std::size_t index, const Path& path, std::optional<Text>& out);
    static bool read_buffered(const YamlValue& value, std::optional<Text>& out,
                              Conversion& conversion);
};

// An optional map from string to string whose values are any scalars: null
// gives no map; a value that is not a scalar (null included) fails with
// "option '<key>' is not a scalar".
struct OptionalStringMapFromScalars {
    static constexpr std::string_view expecting = "a map";
    using written_as = std::optional<Map<Text, Text>>;  // written as any optional map

    static bool read(Reader& reader, std::size_t index, const Path& path,
                     std::optional<Map<Text, Text>>& out);
    static bool read_buffered(const YamlValue& value, std::optional<Map<Text, Text>>& out,
                              Conversion& conversion);
};

}  // namespace ombrix::models::ort
