// License choices (for the repository and per package) and snippet choices.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "describe/enumeration.hpp"
#include "describe/record.hpp"
#include "models/ort/identifier.hpp"
#include "models/ort/license_finding.hpp"
#include "models/ort/provenance.hpp"

namespace ombrix::models::ort {

using describe::Text;

// The order matters in one place: the first enumerator has value zero and is what `reason{}` in
// SnippetChoiceCriteria starts with.
enum class SnippetChoiceReason { NO_RELEVANT_FINDING, ORIGINAL_FINDING, OTHER };

struct SpdxLicenseChoice {
    // Absent means that the record named no expression the choice is made from, which is not the
    // same as an empty text.
    std::optional<Text> given;
    Text choice;
};

struct PackageLicenseChoice {
    // Identifier has a TextForm and no Describe, so a record holds it as one text.
    // "Maven:org.example:lib:1.0" gives the four parts Maven, org.example, lib and 1.0, while
    // "Maven:lib:1.0" has three parts and is an error.
    Identifier package_id;
    std::vector<SpdxLicenseChoice> license_choices;
};

// The two lists are independent: nothing here merges them or settles which one wins when both
// cover the same package.
struct LicenseChoices {
    std::vector<SpdxLicenseChoice> repository_license_choices;
    std::vector<PackageLicenseChoice> package_license_choices;
};

// A record of its own around a single location, so the location sits one level deeper, under
// "given" and then "source_location".
struct SnippetChoiceGiven {
    TextLocation source_location;
};

struct SnippetChoiceCriteria {
    std::optional<Text> purl;  // plain text, not parsed
    // Empty braces give the zero value, NO_RELEVANT_FINDING. That is only a start value, as the
    // field is marked required and a record must state its reason.
    SnippetChoiceReason reason{};
    std::optional<Text> comment;
};

struct SnippetChoice {
    SnippetChoiceGiven given;
    SnippetChoiceCriteria choice;
};

struct SnippetChoices {
    // One provenance covers the whole list, so choices for another provenance need another
    // SnippetChoices.
    SnippetProvenance provenance;
    std::vector<SnippetChoice> choices;
};

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template <>
struct EnumDescribe<models::ort::SnippetChoiceReason> {
    using E = models::ort::SnippetChoiceReason;
    static constexpr std::string_view name = "SnippetChoiceReason";
    // The texts are written out by hand, so renaming an enumerator leaves the accepted text as it
    // is; changing a text changes which records can be read.
    static constexpr EnumValue<E> values[] = {
        {E::NO_RELEVANT_FINDING, "NO_RELEVANT_FINDING"},
        {E::ORIGINAL_FINDING, "ORIGINAL_FINDING"},
        {E::OTHER, "OTHER"},
    };
};

template <>
struct Describe<models::ort::SpdxLicenseChoice> {
    using T = models::ort::SpdxLicenseChoice;
    static constexpr std::string_view name = "SpdxLicenseChoice";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // The member `given` is a std::optional to match its optional mark; `choice` is plain text and
    // has to be present.
    static constexpr auto fields = std::tuple{
        field("given", &T::given, optional),
        field("choice", &T::choice, required),
    };
};

template <>
struct Describe<models::ort::PackageLicenseChoice> {
    using T = models::ort::PackageLicenseChoice;
    static constexpr std::string_view name = "PackageLicenseChoice";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // A package entry without choices is accepted and leaves the vector empty, but one without its
    // id is not.
    static constexpr auto fields = std::tuple{
        field("package_id", &T::package_id, required),
        field("license_choices", &T::license_choices, defaulted),
    };
};

template <>
struct Describe<models::ort::LicenseChoices> {
    using T = models::ort::LicenseChoices;
    static constexpr std::string_view name = "LicenseChoices";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // With both lists defaulted, an empty record is a valid LicenseChoices that holds no choices.
    static constexpr auto fields = std::tuple{
        field("repository_license_choices", &T::repository_license_choices, defaulted),
        field("package_license_choices", &T::package_license_choices, defaulted),
    };
};

template <>
struct Describe<models::ort::SnippetChoiceGiven> {
    using T = models::ort::SnippetChoiceGiven;
    static constexpr std::string_view name = "SnippetChoiceGiven";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields =
        std::tuple{field("source_location", &T::source_location, required)};
};

template <>
struct Describe<models::ort::SnippetChoiceCriteria> {
    using T = models::ort::SnippetChoiceCriteria;
    static constexpr std::string_view name = "SnippetChoiceCriteria";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // Only the reason is required: a choice with neither purl nor comment is complete, whichever
    // reason it gives. No rule here ties the presence of a purl to the reason.
    static constexpr auto fields = std::tuple{
        field("purl", &T::purl, optional),
        field("reason", &T::reason, required),
        field("comment", &T::comment, optional),
    };
};

template <>
struct Describe<models::ort::SnippetChoice> {
    using T = models::ort::SnippetChoice;
    static constexpr std::string_view name = "SnippetChoice";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields = std::tuple{
        field("given", &T::given, required),
        field("choice", &T::choice, required),
    };
};

template <>
struct Describe<models::ort::SnippetChoices> {
    using T = models::ort::SnippetChoices;
    static constexpr std::string_view name = "SnippetChoices";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    // The list is required here, unlike the defaulted lists of LicenseChoices, so leaving out
    // "choices" is an error and not an empty list.
    static constexpr auto fields = std::tuple{
        field("provenance", &T::provenance, required),
        field("choices", &T::choices, required),
    };
};

// Made in license_choices.cpp.
extern template const RecordTable& record_table<models::ort::SpdxLicenseChoice>();
extern template const RecordTable& record_table<models::ort::PackageLicenseChoice>();
extern template const RecordTable& record_table<models::ort::LicenseChoices>();
extern template const RecordTable& record_table<models::ort::SnippetChoiceGiven>();
extern template const RecordTable& record_table<models::ort::SnippetChoiceCriteria>();
extern template const RecordTable& record_table<models::ort::SnippetChoice>();
extern template const RecordTable& record_table<models::ort::SnippetChoices>();

}  // namespace ombrix::describe
