// Package URL: "pkg:type/namespace/name@version?qualifiers#subpath", the
// name of a package across ecosystems. Read into its parts, held decoded
// (views into the document where decoding changed nothing), and written
// back in canonical form: lowercase type, qualifiers sorted by key, every
// part percent-encoded by its own rule.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "describe/text_form.hpp"

namespace ombrix::models::ort {

using describe::Text;

struct PackageUrlQualifier {
    Text key;    // lowercase ASCII letters, digits, ".", "-" and "_"
    Text value;  // decoded, never empty

    bool operator==(const PackageUrlQualifier&) const = default;
};

struct PackageUrl {
    Text type;                                    // lowercase
    Text namespace_;                              // decoded segments joined by "/"; may be empty
    Text name;                                    // decoded, never empty
    Text version;                                 // decoded; may be empty
    std::vector<PackageUrlQualifier> qualifiers;  // sorted by key, keys unique
    Text subpath;                                 // decoded segments joined by "/"; may be empty

    bool operator==(const PackageUrl&) const = default;
    // The canonical text; reading it again gives an equal value.
    std::string text() const;
};

// Reads `text` into `out`; false after conversion.fail(message) when it is
// not a Package URL. Texts that decoding or normalizing made are kept by
// the conversion.
bool parse_package_url(Text text, PackageUrl& out, describe::Conversion& conversion);

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template <>
struct TextForm<models::ort::PackageUrl> {
    static constexpr std::string_view name = "PackageUrl";
    static bool from_text(Text text, models::ort::PackageUrl& out, Conversion& conversion) {
        return models::ort::parse_package_url(text, out, conversion);
    }
    static std::string to_text(const models::ort::PackageUrl& purl) { return purl.text(); }
    static constexpr std::string_view expecting = "A PURL string";
};

}  // namespace ombrix::describe
