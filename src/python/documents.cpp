/*
 * Instantiates the DocumentClass template for three root record types, each with its own static
 * type slot, and hands the classes to mod.cpp through plain functions.
 */
#include "python/documents.hpp"

#include "models/ort/license_classifications.hpp"
#include "models/ort/ort_result.hpp"
#include "models/ort/repository_configuration.hpp"
#include "python/document_class.hpp"

namespace ombrix::python {

// Null when the class could not be created; add_class checks for it and makes the module's import
// fail.
PyTypeObject* license_classifications_type() {
    return DocumentClass<models::ort::LicenseClassifications>::get_type();
}

PyTypeObject* repository_configuration_type() {
    return DocumentClass<models::ort::RepositoryConfiguration>::get_type();
}

PyTypeObject* ort_result_type() {
    return DocumentClass<models::ort::OrtResult>::get_type();
}

}  // namespace ombrix::python
