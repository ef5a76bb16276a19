/*
 * Maps the accepted spellings of hash algorithms to canonical names and instantiates the record
 * tables for hashes and remote artifacts.
 */
#include "models/ort/hash.hpp"

#include "describe/record_table.hpp"

#include <array>
#include <utility>

namespace ombrix::models::ort {

// Compares exactly, so case counts: "sha-256" matches no entry and gives "UNKNOWN", which is a
// value and not an error.
Text canonical_algorithm(Text algorithm) {
    // Each canonical name is also listed as accepted, so a name written out and read again stays
    // the same.
    static constexpr std::array<std::pair<Text, Text>, 13> names{{
        {"MD5", "MD5"},
        {"SHA-1", "SHA1"},
        {"SHA1", "SHA1"},
        {"SHA-256", "SHA256"},
        {"SHA256", "SHA256"},
        {"SHA-384", "SHA384"},
        {"SHA384", "SHA384"},
        {"SHA-512", "SHA512"},
        {"SHA512", "SHA512"},
        {"SHA-1-GIT", "SHA1GIT"},
        {"SHA1-GIT", "SHA1GIT"},
        {"SHA1GIT", "SHA1GIT"},
        {"SWHID", "SHA1GIT"},
    }};
    for (const auto& [accepted, canonical] : names) {
        if (accepted == algorithm)
            return canonical;
    }
    return "UNKNOWN";
}

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template const RecordTable& record_table<models::ort::Hash>();
template const RecordTable& record_table<models::ort::RemoteArtifact>();

}  // namespace ombrix::describe
