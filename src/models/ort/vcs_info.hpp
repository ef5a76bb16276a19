// Version control locations: the kind of system (`VcsType`) and a place in
// a repository (`VcsInfo`).
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "describe/record.hpp"
#include "describe/text_form.hpp"

namespace ombrix::models::ort {

using describe::Text;

// One of the known VCS names in the letter case it was read in, or the
// empty text for a type that is not known.
struct VcsType {
    Text text;
};

VcsType vcs_type_from_text(Text text);

struct VcsInfo {
    VcsType type;
    Text url;
    Text revision;
    Text path;
};

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template <>
struct TextForm<models::ort::VcsType> {
    static constexpr std::string_view name = "VcsType";
    static bool from_text(Text text, models::ort::VcsType& out, Conversion&) {
        out = models::ort::vcs_type_from_text(text);
        return true;
    }
    static Text to_text(const models::ort::VcsType& type) { return type.text; }
};

template <>
struct Describe<models::ort::VcsInfo> {
    using T = models::ort::VcsInfo;
    static constexpr std::string_view name = "VcsInfo";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
    static constexpr auto fields = std::tuple{
        field("type", &T::type, defaulted),
        field("url", &T::url, defaulted),
        field("revision", &T::revision, required),
        field("path", &T::path, defaulted),
    };
};

// Made in vcs_info.cpp.
extern template const RecordTable& record_table<models::ort::VcsInfo>();

}  // namespace ombrix::describe
