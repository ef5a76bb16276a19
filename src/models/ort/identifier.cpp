/*
 * Converts identifiers between their colon-separated text and their four parts, and hashes them.
 * Reading enters through from_text, which leaves the splitting to parse_identifier and hands its
 * error message to the Conversion.
 */
#include "models/ort/identifier.hpp"

#include <array>
#include <functional>

namespace ombrix::models::ort {

// Chains the four parts in a fixed order, with the hash of the type as the seed.
std::size_t Identifier::hash() const {
    describe::IdentityHash hasher;
    std::size_t seed = hasher(type);
    for (Text part : {namespace_, name, version}) {
        seed = describe::IdentityHash::combine(seed, hasher(part));
    }
    return seed;
}

std::string Identifier::text() const {
    std::string out;
    // The 3 is for the colons between the four parts.
    out.reserve(type.size() + namespace_.size() + name.size() + version.size() + 3);
    out.append(type)
        .append(":")
        .append(namespace_)
        .append(":")
        .append(name)
        .append(":")
        .append(version);
    return out;
}

bool parse_identifier(Text text, Identifier& out, ValidationError& error) {
    std::array<Text, 4> parts;
    std::size_t count = 0;
    std::size_t start = 0;
    // Empty parts count: "NPM::lodash:1.0" has an empty namespace and is accepted, while
    // "NPM:lodash:1.0" has three parts and fails.
    while (true) {
        const std::size_t colon = text.find(':', start);
        const Text part = text.substr(start, colon == Text::npos ? Text::npos : colon - start);
        // Tested before storing, so a fifth part is never written past the array: "a:b:c:d:e"
        // arrives here with count 4 and leaves with 5, which fails the check below.
        if (count == parts.size()) {
            count = parts.size() + 1;  // a fifth part: too many
            break;
        }
        parts[count++] = part;
        if (colon == Text::npos)
            break;
        start = colon + 1;
    }
    if (count != parts.size()) {
        error = ValidationError::invalid_field(
            "identifier", "must be in the format 'type:namespace:name:version'");
        return false;
    }
    // Assigned only on success, so a failed parse leaves `out` as it was. The parts are plain
    // slices of `text`, neither trimmed nor unescaped.
    out = Identifier{parts[0], parts[1], parts[2], parts[3]};
    return true;
}

}  // namespace ombrix::models::ort

namespace ombrix::describe {

bool TextForm<models::ort::Identifier>::from_text(Text text, models::ort::Identifier& out,
                                                  Conversion& conversion) {
    models::ValidationError error;
    if (models::ort::parse_identifier(text, out, error))
        return true;
    return conversion.fail(error.message());
}

}  // namespace ombrix::describe
