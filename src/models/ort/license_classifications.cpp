#include "models/ort/license_classifications.hpp"

#include "describe/record_table.hpp"

#include <string>

#include "describe/identity.hpp"

namespace ombrix::models {

// Three passes, each complete before the next: unique category names,
// unique categorization ids, then only known categories referenced.
// Each failure names the element it is about: the second category of a
// name, the second categorization of an id, the categorization that names
// an unknown category.
std::optional<ValidationError> Model<ort::LicenseClassifications>::validate(
    const ort::LicenseClassifications& root) {
    describe::FlatIndex<std::string_view> category_names;
    for (std::size_t i = 0; i < root.categories.size(); ++i) {
        const auto& category = root.categories[i];
        if (category_names.find_or_add(category.name, 0)) {
            return ValidationError::invalid_element(
                "categories", i, "duplicate license category name: " + std::string(category.name));
        }
    }
    describe::FlatIndex<std::string_view> ids;
    ids.reserve(root.categorizations.size());
    for (std::size_t i = 0; i < root.categorizations.size(); ++i) {
        const auto& categorization = root.categorizations[i];
        if (ids.find_or_add(categorization.id, 0)) {
            return ValidationError::invalid_element(
                "categorizations", i,
                "duplicate license categorization id: " + std::string(categorization.id));
        }
    }
    for (std::size_t i = 0; i < root.categorizations.size(); ++i) {
        const auto& categorization = root.categorizations[i];
        for (std::string_view name : categorization.categories) {
            if (!category_names.find(name)) {
                return ValidationError::invalid_element(
                    "categorizations", i,
                    "categorization '" + std::string(categorization.id) +
                        "' references unknown category '" + std::string(name) + "'");
            }
        }
    }
    return std::nullopt;
}

}  // namespace ombrix::models

namespace ombrix::describe {

template const RecordTable& record_table<models::ort::LicenseCategory>();
template const RecordTable& record_table<models::ort::LicenseCategorization>();
template const RecordTable& record_table<models::ort::LicenseClassifications>();

}  // namespace ombrix::describe
