// Hashes and remote artifacts: a digest with its algorithm, and a file to
// download with its optional hash. Algorithms are held by canonical name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "describe/buffered.hpp"
#include "describe/record.hpp"

namespace ombrix::models::ort {

using describe::Text;

// "SHA-256" and "SHA256" are "SHA256"; anything not listed is "UNKNOWN".
Text canonical_algorithm(Text algorithm);

// A hash algorithm, read as text and held by its canonical name.
struct HashAlgorithm {
    Text name;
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
struct Codec<models::ort::HashAlgorithm> {
    static constexpr std::string_view expecting = "a string";
    static bool read(Reader& reader, std::size_t index, const Path& path,
                     models::ort::HashAlgorithm& out) {
        Text text;
        if (!Codec<Text>::read(reader, index, path, text)) return false;
        out.name = models::ort::canonical_algorithm(text);
        return true;
    }
    template <class Sink>
    static void write(Sink& sink, const models::ort::HashAlgorithm& algorithm) {
        sink.string(algorithm.name);
    }
};

template <>
struct BufferedCodec<models::ort::HashAlgorithm> {
    static bool read(const YamlValue& value, models::ort::HashAlgorithm& out, std::string& error) {
        Text text;
        if (!BufferedCodec<Text>::read(value, text, error)) return false;
        out.name = models::ort::canonical_algorithm(text);
        return true;
    }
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

}  // namespace ombrix::describe
