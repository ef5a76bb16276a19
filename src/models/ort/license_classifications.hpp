// License classifications: categories of licenses and the categories each
// license belongs to, checked for unique names and known categories.
#pragma once

#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "describe/record.hpp"
#include "models/model.hpp"

namespace ombrix::models::ort {

using describe::Set;
using describe::Text;

struct LicenseCategory {
    Text name;
    Text description;
};

// Puts one license, given by id, into categories by their names. The names are plain text, and
// only validate ties them to a LicenseCategory.
struct LicenseCategorization {
    Text id;
    Set<Text> categories;
};

// Reading fills both lists without comparing them. They are vectors, so duplicates survive reading
// and validate can report the index of the second one.
struct LicenseClassifications {
    std::vector<LicenseCategory> categories;
    std::vector<LicenseCategorization> categorizations;
};

}  // namespace ombrix::models::ort

namespace ombrix::describe {

template <>
struct Describe<models::ort::LicenseCategory> {
    using T = models::ort::LicenseCategory;
    static constexpr std::string_view name = "LicenseCategory";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields = std::tuple{
        field("name", &T::name, required),
        field("description", &T::description, defaulted),
    };
};

template <>
struct Describe<models::ort::LicenseCategorization> {
    using T = models::ort::LicenseCategorization;
    static constexpr std::string_view name = "LicenseCategorization";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr auto fields = std::tuple{
        field("id", &T::id, required),
        field("categories", &T::categories, defaulted),
    };
};

template <>
struct Describe<models::ort::LicenseClassifications> {
    using T = models::ort::LicenseClassifications;
    static constexpr std::string_view name = "LicenseClassifications";
    static constexpr UnknownKeys unknown_keys = UnknownKeys::reject;
    static constexpr bool written_by_people = true;
    // Both lists may be left out, and an empty root passes validate. Categorizations without a
    // categories list fail as soon as one of them names a category.
    static constexpr auto fields = std::tuple{
        field("categories", &T::categories, defaulted),
        field("categorizations", &T::categorizations, defaulted),
    };
};

// Made in license_classifications.cpp.
extern template const RecordTable& record_table<models::ort::LicenseCategory>();
extern template const RecordTable& record_table<models::ort::LicenseCategorization>();
extern template const RecordTable& record_table<models::ort::LicenseClassifications>();

}  // namespace ombrix::describe

namespace ombrix::models {

// This specialization must be declared before code uses Model for this type, so include this
// header wherever the root is validated.
template <>
struct Model<ort::LicenseClassifications> {
    // Gives no value when the root is consistent, otherwise the first error found. With the single
    // category "permissive", a first categorization "MIT" that lists "copyleft" gives an error for
    // categorizations at index 0.
    static std::optional<ValidationError> validate(const ort::LicenseClassifications& root);
};

}  // namespace ombrix::models
