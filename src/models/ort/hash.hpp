// Hashes and remote artifacts: a digest with its algorithm, and a file to
// download with its optional hash. Algorithms are held by canonical name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "describe/record.hpp"
#include "describe/text_form.hpp"

namespace ombrix::models::ort {

using describe::Text;

// "SHA-256" and "SHA256" are "SHA256"; anything not listed is "UNKNOWN".
Text canonical_algorithm(Text algorithm);

// A hash algorithm, read as text and held by its canonical name.
struct HashAlgorithm {
    Text text;
};

struct Hash {
    Text value;
    HashAlgorithm algorithm;
};

struct RemoteArtifact {
    Text url;
    std::optional<Hash> hash;
};

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template <>
struct TextForm<models::ort::HashAlgorithm> {
    static constexpr std::string_view name = "HashAlgorithm";
    static bool from_text(Text text, models::ort::HashAlgorithm& out, Conversion&) {
        out = {models::ort::canonical_algorithm(text)};
        return true;
    }
    static Text to_text(const models::ort::HashAlgorithm& algorithm) { return algorithm.text; }
};

template <>
struct Describe<models::ort::Hash> {
    using T = models::ort::Hash;
    static constexpr std::string_view name = "Hash";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
    static constexpr auto fields = std::tuple{
        field("value", &T::value, required),
        field("algorithm", &T::algorithm, required),
    };
};

template <>
struct Describe<models::ort::RemoteArtifact> {
    using T = models::ort::RemoteArtifact;
    static constexpr std::string_view name = "RemoteArtifact";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
    static constexpr auto fields = std::tuple{
        field("url", &T::url, defaulted),
        field("hash", &T::hash, optional),
    };
};

// Made in hash.cpp.
extern template const RecordTable& record_table<models::ort::Hash>();
extern template const RecordTable& record_table<models::ort::RemoteArtifact>();

}  // namespace ombrix::describe
