// File lists: for each provenance a scanner looked at, the files found
// there with their SHA-1 checksums, held as text.
#pragma once

#include <string_view>
#include <tuple>

#include "describe/record.hpp"
#include "models/ort/provenance.hpp"

namespace ombrix::models::ort {

using describe::Set;
using describe::Text;

struct FileListEntry {
    Text path;
    // Plain text with no check of length or digits, so a consumer that needs a well-formed
    // checksum has to test it.
    Text sha1;
};

struct FileList {
    Provenance provenance;
    // The key is required, so a provenance without files still has to write `files`.
    Set<FileListEntry> files;
};

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template <>
struct Describe<models::ort::FileListEntry> {
    using T = models::ort::FileListEntry;
    static constexpr std::string_view name = "FileListEntry";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields = std::tuple{
        field("path", &T::path, required),
        field("sha1", &T::sha1, required),
    };
    // The path alone is the identity: two entries for a.c with different checksums are duplicates
    // in `files`.
    static constexpr auto identity = identity_parts(&T::path);
};

template <>
struct Describe<models::ort::FileList> {
    using T = models::ort::FileList;
    static constexpr std::string_view name = "FileList";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields = std::tuple{
        field("provenance", &T::provenance, required),
        field("files", &T::files, required),
    };
    // Lists are told apart by provenance and not by their files, so a set of file lists has one
    // list for each provenance. Provenance must itself be usable as an identity part.
    static constexpr auto identity = identity_parts(&T::provenance);
};

// Made in file_list.cpp.
extern template const RecordTable& record_table<models::ort::FileListEntry>();
extern template const RecordTable& record_table<models::ort::FileList>();

}  // namespace ombrix::describe
