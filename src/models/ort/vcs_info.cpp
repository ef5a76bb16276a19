/*
 * Reduces a VCS type read from a document to a known name or to the empty text, and instantiates
 * the table for `VcsInfo`. The header's `TextForm` calls `vcs_type_from_text` while reading; an
 * unknown name is not an error there, it yields an empty type.
 */
#include "models/ort/vcs_info.hpp"

#include "describe/record_table.hpp"

#include <array>

namespace ombrix::models::ort {
namespace {

bool equal_ignoring_ascii_case(Text a, Text b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Folds A to Z by hand, so the result does not depend on the locale as `std::tolower`
        // would.
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

}  // namespace

VcsType vcs_type_from_text(Text text) {
    static constexpr std::array<Text, 10> known{"git",      "github",    "gitlab", "gitrepo",
                                                "git-repo", "repo",      "hg",     "mercurial",
                                                "svn",      "subversion"};
    for (Text name : known) {
        // Returns the text given, not the table's spelling: "GitHub" matches `github` and stays
        // "GitHub".
        if (equal_ignoring_ascii_case(name, text))
            return VcsType{text};
    }
    return VcsType{};
}

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template const RecordTable& record_table<models::ort::VcsInfo>();

}  // namespace ombrix::describe
